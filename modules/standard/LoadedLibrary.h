// Image libraries that the module loads by their sonames the first time a picture needs them,
// instead of linking them.
//
// A linked library is loaded with the module, and the module is loaded at every start of every
// host (the plug-in manager loads its default module to check it). Some of the image libraries
// are costly to load: libheif brings its codec libraries, which start themselves as they load,
// libtiff brings a string of compression libraries; together many milliseconds of every start,
// spent even when no HEIF or TIFF picture is ever opened. (librsvg and cairo are not loaded
// at all: SVG documents are drawn by the module's helper program, SvgHelper.cpp.) The others (libjpeg, libpng, libgif,
// libwebp, Little CMS) cost a few tenths of a millisecond together, which is most of what is
// left of loading the module. Such a library's functions that the module calls are defined in
// the module under the library's own names (the *Library.cpp files), each forwarding to the
// library's own once it is loaded; the module's link keeps those definitions inside the module.
// Each decoder and encoder asks its library to be ready before its first call into it, and
// fails with a code when it is not.
//
// This service uses the system's loader itself: the module is built against the plug-in
// interface alone and cannot use the library's platform layer.
#ifndef VANDARO_MODULES_STANDARD_LOADEDLIBRARY_H
#define VANDARO_MODULES_STANDARD_LOADEDLIBRARY_H

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vandaro::standard {

// Opens the library of that soname with its names kept to itself; null when it cannot.
void* OpenLibrary(const char* soname);
// The address of the library's function name, or null.
void* LibraryFunction(void* library, const char* name);
// Releases what OpenLibrary answered (null: nothing).
void CloseLibrary(void* library);

// Stores the library's function name into slot; false (and slot null) when it is missing.
template <class F>
bool ResolveFunction(void* library, const char* name, F*& slot) {
    void* address = LibraryFunction(library, name);
    // Function and object pointers have one size and form wherever such loading exists.
    static_assert(sizeof address == sizeof slot);
    std::memcpy(&slot, &address, sizeof slot);
    return address != nullptr;
}

// A library's functions, loaded once. Functions is a record of function pointers whose
// bool Resolve(void* handle) fills them (false when one is missing) and whose bool Start()
// runs once they are all there (false: the library is not used). The first Ready call loads the
// library (on whichever thread asks first; the others wait for it); every call answers whether
// it is there. Once loaded, a library stays for the rest of the process: closing it from the
// module's destructors at exit would race its own (libheif's heif_deinit then frees again what
// its destructors freed), and a module loaded again finds it in place.
template <class Functions>
class LoadedLibrary {
public:
    explicit LoadedLibrary(const char* soname) : soname_(soname) {}

    bool Ready() {
        std::call_once(once_, [this] {
            void* handle = OpenLibrary(soname_);
            if (handle && functions.Resolve(handle) && functions.Start()) {
                ready_ = true;
                return;
            }
            CloseLibrary(handle);
            functions = Functions{};
        });
        return ready_;
    }

    Functions functions;

private:
    const char* soname_;
    std::once_flag once_;
    bool ready_ = false;
};

// The library answers ready only after each of these has been called.
bool HeifLibraryReady();  // libheif loaded and started with heif_init (HeifLibrary.cpp)
bool TiffLibraryReady();  // libtiff loaded (TiffLibrary.cpp)
bool JpegLibraryReady();  // libjpeg loaded (JpegLibrary.cpp)
bool PngLibraryReady();   // libpng loaded (PngLibrary.cpp)
bool GifLibraryReady();   // libgif loaded (GifLibrary.cpp)
bool WebpLibraryReady();  // libwebpdemux and the libwebp it links loaded (WebpLibrary.cpp)
bool LcmsLibraryReady();  // Little CMS loaded (LcmsLibrary.cpp)

}  // namespace vandaro::standard

// The pieces of a library's forwarding file: X(result, name, (parameters), (arguments)) lists
// its functions. VANDARO_LOADED_SLOT declares a slot per function in the Functions record,
// VANDARO_LOADED_RESOLVE resolves one (into the bool `complete`, from `handle`),
// VANDARO_LOADED_FORWARD defines the forwarder that calls it through `library.functions`,
// loading the library first when nothing has yet: a program that links the codecs together
// with the library itself (the test programs that write pictures) reaches the forwarders
// before any picture was opened.
#define VANDARO_LOADED_SLOT(result, name, parameters, arguments) result(*name) parameters = nullptr;
#define VANDARO_LOADED_RESOLVE(result, name, parameters, arguments) \
    complete = ::vandaro::standard::ResolveFunction(handle, #name, name) && complete;
#define VANDARO_LOADED_FORWARD(result, name, parameters, arguments) \
    result name parameters {                                     \
        library.Ready();                                         \
        return library.functions.name arguments;                 \
    }
// The library's record of functions (resolved from `handle`; started by the expression start,
// `true` for most), its LoadedLibrary `library` of that soname, and the answer of ready(), from
// the list of its functions. The forwarders are then defined with LIST(VANDARO_LOADED_FORWARD)
// inside extern "C".
#define VANDARO_LOADED_LIBRARY(LIST, soname, ready, start)                   \
    namespace {                                                              \
    struct Functions {                                                       \
        LIST(VANDARO_LOADED_SLOT)                                            \
        bool Resolve(void* handle) {                                         \
            bool complete = true;                                            \
            LIST(VANDARO_LOADED_RESOLVE)                                     \
            return complete;                                                 \
        }                                                                    \
        bool Start() { return start; }                                       \
    };                                                                       \
    ::vandaro::standard::LoadedLibrary<Functions> library(soname);           \
    }                                                                        \
    bool vandaro::standard::ready() { return library.Ready(); }
// The forwarder of a function that never returns (it jumps out to the caller's handler).
#define VANDARO_LOADED_FORWARD_NORETURN(result, name, parameters, arguments) \
    result name parameters {                                              \
        library.Ready();                                                  \
        library.functions.name arguments;                                 \
        std::abort();                                                     \
    }

#endif
