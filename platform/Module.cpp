/*
 * Loads plug-in modules through the dynamic loader and reads a module's version without loading
 * it. LoadModule first checks the ELF headers against the file's size and only then calls dlopen;
 * the handle it answers goes to ModuleSymbol and FreeModule. One process-wide flag, set by
 * StopModuleLoader, turns all three into refusals. The version path is separate: ReadModuleVersion
 * hands a reader to ParseModuleVersion, which finds the note areas and searches each for the
 * version note.
 */
#include "platform/Module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "vandaro/tpi.h"

namespace vandaro {
namespace {

// Relaxed order is enough: the counter guards no other data.
std::atomic<uint64_t> loadCount{0};

// Reads little-endian values out of a byte buffer whose size the caller checked.
uint64_t Le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    // Starts at the highest byte: for 34 12 (hexadecimal), v becomes 0x12 and then 0x1234.
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Largest note area that is read (a version note is 24 bytes; other notes are small too).
constexpr uint64_t kMaxNoteBytes = 1u << 20;

// Walks the ELF notes of one area (the note rule: name size, descriptor size, type, name and
// descriptor each padded to the area's alignment) for the module version note.
bool FindVersionNote(const std::vector<uint8_t>& area, uint64_t align, uint16_t version[4]) {
    size_t pos = 0;
    // Rounds up to a multiple of align, which must be a power of two: with align 4, 5 becomes 8
    // and 8 stays 8.
    auto pad = [align](uint64_t n) { return (n + align - 1) & ~(align - 1); };
    // pos never passes area.size(), because next was checked before it became pos, so the
    // subtraction cannot wrap. A note's fixed head is three 4-byte fields, 12 bytes.
    while (area.size() - pos >= 12) {
        uint64_t nameSize = Le(&area[pos], 4);
        uint64_t descSize = Le(&area[pos + 4], 4);
        uint64_t type = Le(&area[pos + 8], 4);
        uint64_t nameAt = pos + 12;
        uint64_t descAt = nameAt + pad(nameSize);
        uint64_t next = descAt + pad(descSize);
        // The sizes are 32-bit values held in 64 bits, so these sums cannot overflow. The check
        // must precede the memcmp and the version reads, which rely on it to stay inside area.
        if (descAt > area.size() || next > area.size() || descAt + descSize > area.size()) break;
        if (nameSize == sizeof TPI_VERSION_NOTE_NAME && type == TPI_VERSION_NOTE_TYPE &&
            descSize >= 8 &&
            std::memcmp(&area[nameAt], TPI_VERSION_NOTE_NAME, sizeof TPI_VERSION_NOTE_NAME) == 0) {
            for (int i = 0; i < 4; ++i)
                version[i] = static_cast<uint16_t>(Le(&area[descAt + 2 * i], 2));
            return true;
        }
        if (next <= pos) break;
        pos = next;
    }
    return false;
}

// pread until size bytes are in or the file ends.
bool ReadAt(int fd, uint64_t offset, size_t size, void* buffer) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        ssize_t n = pread(fd, out, size, static_cast<off_t>(offset));
        // A file that ends early counts as failure, though buffer may be partly filled by then.
        if (n <= 0) return false;
        out += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The loader maps a module's segments without checking them against the file's size, and a
// truncated module then raises SIGBUS inside the loader. So before loading, the file must be
// a shared object of this machine's class whose every program header and segment lies within
// the file. Answers an empty text when it does, else why not.
std::string CheckLoadable(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::string("cannot open: ") + std::strerror(errno);
    struct stat st {};
    std::string why;
    uint8_t eh[64];
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
    } else if (st.st_size < 64 || !ReadAt(fd, 0, 64, eh) ||
               std::memcmp(eh,
                           "\x7f"
                           "ELF",
                           4) != 0) {
        why = "not an ELF file";
    } else if (eh[4] != (sizeof(void*) == 8 ? 2 : 1) || eh[5] != 1 ||
               Le(eh + 16, 2) != 3 /* ET_DYN */) {
        why = "not a shared object of this machine";
    } else {
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        const bool is64 = eh[4] == 2;
        const uint64_t phoff = is64 ? Le(eh + 32, 8) : Le(eh + 28, 4);
        const uint64_t phentsize = is64 ? Le(eh + 54, 2) : Le(eh + 42, 2);
        const uint64_t phnum = is64 ? Le(eh + 56, 2) : Le(eh + 44, 2);
        const uint64_t phMin = is64 ? 56 : 32;
        // phnum and phentsize are 16-bit, so their product cannot overflow, and testing phoff
        // first keeps size - phoff from wrapping. With size 1000, phoff 64 and entries of 56
        // bytes, 936 bytes remain: 10 entries (560) fit, 20 (1120) do not.
        if (phnum == 0 || phentsize < phMin || phoff > size || phnum * phentsize > size - phoff) {
            why = "truncated (program headers)";
        }
        uint8_t ph[56];
        for (uint64_t i = 0; why.empty() && i < phnum; ++i) {
            if (!ReadAt(fd, phoff + i * phentsize, phMin, ph)) {
                why = "truncated (program headers)";
                break;
            }
            uint64_t offset = is64 ? Le(ph + 8, 8) : Le(ph + 4, 4);
            uint64_t filesz = is64 ? Le(ph + 32, 8) : Le(ph + 16, 4);
            // Compared by subtraction because offset + filesz could wrap in a damaged header. The
            // size in the file is what counts; a segment's size in memory may rightly be larger,
            // as with zero-filled data.
            if (offset > size || filesz > size - offset) why = "truncated (segments)";
        }
    }
    close(fd);
    return why;
}

}  // namespace

namespace {
std::atomic<bool> loaderStopped{false};
}

// Nothing here clears the flag. From then on LoadModule fails, ModuleSymbol answers null and
// FreeModule does nothing, so modules already loaded stay in memory.
void StopModuleLoader() { loaderStopped.store(true); }
bool ModuleLoaderStopped() { return loaderStopped.load(); }

ModuleHandle LoadModule(const char* path, std::string* error) {
    // Counted before the checks, so refused and failed loads are included.
    loadCount.fetch_add(1, std::memory_order_relaxed);
    if (ModuleLoaderStopped()) {
        if (error) *error = "module loading stopped after a module faulted while loading";
        return nullptr;
    }
    std::string why = CheckLoadable(path);
    if (!why.empty()) {
        if (error) *error = std::string(path) + ": " + why;
        return nullptr;
    }
    // Clears an older pending error, so that the text read below belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the module's symbols from resolving those of modules loaded later.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle && error) {
        const char* text = dlerror();
        *error = text ? text : "unknown error";
    }
    return handle;
}

void* ModuleSymbol(ModuleHandle module, const char* name) {
    return module && !ModuleLoaderStopped() ? dlsym(module, name) : nullptr;
}

void FreeModule(ModuleHandle module) {
    if (module && !ModuleLoaderStopped()) dlclose(module);
}

uint64_t ModuleLoadCount() { return loadCount.load(std::memory_order_relaxed); }

std::string OwnModulePath() {
    Dl_info info{};
    // dladdr names the object that holds this function: the shared library if the code is linked
    // into one, else the executable. That name may be relative, hence realpath, with the plain
    // name as fallback.
    if (dladdr(reinterpret_cast<void*>(&OwnModulePath), &info) == 0 || !info.dli_fname) return {};
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved)) return resolved;
    return info.dli_fname;
}

std::string ExecutablePath() {
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the count.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<size_t>(n));
}

// Counts steps of 100 ns since 1601, dropping the remainder: 1 second and 250 ns give
// 116444736010000002.
uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
    // 11644473600 seconds lie between 1601-01-01 and 1970-01-01.
    return static_cast<uint64_t>(seconds + 11644473600LL) * 10000000u +
           static_cast<uint64_t>(nanoseconds / 100);
}

bool FileSizeAndTime(const char* path, uint32_t* size, uint64_t* fileTime) {
    struct stat st {};
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = static_cast<uint32_t>(st.st_size);
    *fileTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return true;
}

// Accepts both ELF classes, whatever this process's own is, since nothing gets loaded. version is
// written only when the answer is true.
bool ParseModuleVersion(const ByteReader& read, uint64_t fileSize, uint16_t version[4]) {
    uint8_t ident[64];
    // 52 bytes is the 32-bit header and enough to learn the class; a 64-bit file needs 64, so the
    // header is then read again in full.
    if (fileSize < 52 || !read(0, 52, ident)) return false;
    if (std::memcmp(ident,
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        ident[5] != 1 /* little-endian */)
        return false;
    const bool is64 = ident[4] == 2;
    if (!is64 && ident[4] != 1) return false;
    if (is64 && (fileSize < 64 || !read(0, 64, ident))) return false;

    // ELF header fields (System V ABI, "ELF Header").
    const uint64_t shoff = is64 ? Le(ident + 40, 8) : Le(ident + 32, 4);
    const uint64_t shentsize = is64 ? Le(ident + 58, 2) : Le(ident + 46, 2);
    const uint64_t shnum = is64 ? Le(ident + 60, 2) : Le(ident + 48, 2);
    const uint64_t phoff = is64 ? Le(ident + 32, 8) : Le(ident + 28, 4);
    const uint64_t phentsize = is64 ? Le(ident + 54, 2) : Le(ident + 42, 2);
    const uint64_t phnum = is64 ? Le(ident + 56, 2) : Le(ident + 44, 2);

    auto readArea = [&](uint64_t offset, uint64_t size, uint64_t align) {
        // Checked before the vector is made, so a damaged size field cannot ask for a huge
        // allocation. A refused area does not end the search; the loops go on to the next one.
        if (size == 0 || size > kMaxNoteBytes || offset > fileSize || size > fileSize - offset)
            return false;
        std::vector<uint8_t> area(size);
        if (!read(offset, size, area.data())) return false;
        return FindVersionNote(area, align == 8 ? 8 : 4, version);
    };

    // Note sections (type SHT_NOTE, 7).
    const uint64_t shMin = is64 ? 64 : 40;
    if (shoff && shnum && shentsize >= shMin && shoff < fileSize &&
        shnum * shentsize <= fileSize - shoff) {
        uint8_t sh[64];
        for (uint64_t i = 0; i < shnum; ++i) {
            if (!read(shoff + i * shentsize, shMin, sh)) return false;
            if (Le(sh + 4, 4) != 7) continue;
            uint64_t offset = is64 ? Le(sh + 24, 8) : Le(sh + 16, 4);
            uint64_t size = is64 ? Le(sh + 32, 8) : Le(sh + 20, 4);
            uint64_t align = is64 ? Le(sh + 48, 8) : Le(sh + 32, 4);
            if (readArea(offset, size, align)) return true;
        }
        // A usable section table is final: when it holds no version note, the segments are not
        // tried.
        return false;
    }
    // No section table (stripped to the bone): note segments (PT_NOTE, 4).
    const uint64_t phMin = is64 ? 56 : 32;
    if (phoff && phnum && phentsize >= phMin && phoff < fileSize &&
        phnum * phentsize <= fileSize - phoff) {
        uint8_t ph[56];
        for (uint64_t i = 0; i < phnum; ++i) {
            if (!read(phoff + i * phentsize, phMin, ph)) return false;
            // The type comes first in both classes, but the later fields sit at different places,
            // so each has two offsets.
            if (Le(ph, 4) != 4) continue;
            uint64_t offset = is64 ? Le(ph + 8, 8) : Le(ph + 4, 4);
            uint64_t size = is64 ? Le(ph + 32, 8) : Le(ph + 16, 4);
            uint64_t align = is64 ? Le(ph + 48, 8) : Le(ph + 28, 4);
            if (readArea(offset, size, align)) return true;
        }
    }
    return false;
}

bool ReadModuleVersion(const char* path, uint16_t version[4]) {
    if (!path) return false;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = false;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Parsed into a local array, so the caller's version is left alone on failure.
        uint16_t found[4];
        ok = ParseModuleVersion([fd](uint64_t offset, size_t size,
                                     void* buffer) { return ReadAt(fd, offset, size, buffer); },
                                static_cast<uint64_t>(st.st_size), found);
        if (ok) std::memcpy(version, found, sizeof found);
    }
    close(fd);
    return ok;
}

}  // namespace vandaro
