// Opening a codec object beside the module: the system's loader, which the module (built against
// the plug-in header alone) uses for this one service.
#include "modules/frame/CodecObject.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace vandaro::frame {

namespace {

// The folder of the file this code was loaded from (the module), with its closing slash;
// empty when the loader cannot tell.
std::string OwnFolder() {
    static const int anchor = 0;
    Dl_info info{};
    if (!dladdr(&anchor, &info) || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The releases of the objects this module opened, in the order they were opened. A module
// opens a handful (the standard module four).
constexpr int kMaxObjects = 16;
std::atomic<ReleaseFunction> releases[kMaxObjects];
std::atomic<int> releaseCount{0};

void Remember(ReleaseFunction release) {
    const int at = releaseCount.fetch_add(1);
    if (at < kMaxObjects) releases[at].store(release);
}

// The program headers a loadable object may have, at most (ours have about ten).
constexpr size_t kMaxHeadBytes = 64 * 1024;

// Reads the head of the file at path and checks it (SegmentsWithin).
bool WholeFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    std::vector<uint8_t> head(kMaxHeadBytes);
    ssize_t n = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = pread(fd, head.data(), head.size(), 0);
    close(fd);
    return n > 0 &&
           SegmentsWithin(head.data(), static_cast<size_t>(n), static_cast<uint64_t>(st.st_size));
}

}  // namespace

bool SegmentsWithin(const uint8_t* head, size_t headSize, uint64_t fileSize) {
    using Header = ElfW(Ehdr);
    using Segment = ElfW(Phdr);
    Header h;
    if (!head || headSize < sizeof h || headSize > fileSize) return false;
    std::memcpy(&h, head, sizeof h);
    if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0 || h.e_phentsize != sizeof(Segment) ||
        h.e_phnum == 0)
        return false;
    const uint64_t tableEnd = uint64_t(h.e_phoff) + uint64_t(h.e_phnum) * sizeof(Segment);
    if (h.e_phoff > headSize || tableEnd > headSize) return false;
    for (size_t i = 0; i < h.e_phnum; ++i) {
        Segment segment;
        std::memcpy(&segment, head + h.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
        if (segment.p_offset > fileSize || segment.p_filesz > fileSize - segment.p_offset)
            return false;
    }
    return true;
}

const void* CodecObject::Load(uint32_t version, uint32_t size) {
    std::call_once(once_, [&] {
        const std::string folder = OwnFolder();
        if (folder.empty()) return;
        const std::string path = folder + fileName_;
        if (!WholeFile(path)) return;
        // Its names stay its own: two modules' objects never meet.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        void* symbol = dlsym(handle, VANDARO_CODEC_FACTORY_NAME);
        CodecFactory factory = nullptr;
        // Function and object pointers have one size and form wherever such loading exists.
        static_assert(sizeof symbol == sizeof factory);
        std::memcpy(&factory, &symbol, sizeof factory);
        ReleaseFunction release = nullptr;
        table_ = factory ? factory(version, size, &release) : nullptr;
        if (table_) Remember(release);
        // An object that is not one of ours stays open: closing a library that started
        // threads or registered handlers as it loaded is not safe.
    });
    return table_;
}

void ReleaseStrandedInCodecObjects() {
    const int count = releaseCount.load();
    for (int i = 0; i < count && i < kMaxObjects; ++i)
        if (ReleaseFunction release = releases[i].load()) release();
}

}  // namespace vandaro::frame
