/*
 * Wraps the system loader; RTLD_NOW binds a library's undefined functions at open, so a missing
 * one fails there, not mid-decode.
 */
#include "modules/standard/LoadedLibrary.h"

#include <dlfcn.h>

namespace vandaro::standard {

void* OpenLibrary(const char* soname) { return dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

void* LibraryFunction(void* library, const char* name) {
    return library ? dlsym(library, name) : nullptr;
}

void CloseLibrary(void* library) {
    if (library) dlclose(library);
}

}  // namespace vandaro::standard
