// Opening a codec object beside the module: the system's loader, which the module (built against
// the plug-in header alone) uses for this one service.
#include "modules/frame/CodecObject.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <string>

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

}  // namespace

const void* CodecObject::Load(uint32_t version, uint32_t size) {
    std::call_once(once_, [&] {
        const std::string folder = OwnFolder();
        if (folder.empty()) return;
        // Its names stay its own: two modules' objects never meet.
        void* handle = dlopen((folder + fileName_).c_str(), RTLD_NOW | RTLD_LOCAL);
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
