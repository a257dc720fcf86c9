// Loadable modules: plug-in modules are ELF shared objects loaded by path, their entry points
// found by name; plus the paths of the library's own module and of the host's executable, a
// file's size and time as the plug-in cache records them, and the module version that a
// module declares with TPI_MODULE_VERSION (include/vandaro/tpi.h), read from the file without
// loading it.
#ifndef VANDARO_PLATFORM_MODULE_H
#define VANDARO_PLATFORM_MODULE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vandaro {

using ModuleHandle = void*;

// Loads the module at path with every symbol bound at once and kept local to it (its own
// dependencies are found through its RUNPATH). Answers its handle, or null with the loader's
// text in *error (when error is not null).
ModuleHandle LoadModule(const char* path, std::string* error);

// The address of the named symbol of the module, or null.
void* ModuleSymbol(ModuleHandle module, const char* name);

// Releases one load of the module; null is ignored.
void FreeModule(ModuleHandle module);

// Stops every further use of the dynamic loader in this process: LoadModule then fails,
// ModuleSymbol answers null and FreeModule leaves modules loaded. Called after a fault inside
// a module's constructors or destructors, which run with the loader's lock held: the fault
// trap jumped out with that lock still taken, so another thread's next load, look-up or
// unload would wait for it for ever.
void StopModuleLoader();
bool ModuleLoaderStopped();

// How many times LoadModule was called in this process (tests count loads with it).
uint64_t ModuleLoadCount();

// The full path of the file that holds this library's code (the shared library, or the
// executable it is linked into); empty when unknown.
std::string OwnModulePath();

// The full path of the running executable; empty when unknown.
std::string ExecutablePath();

// A file time: 100-ns intervals since 1601-01-01 UTC.
uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);

// Size and last-write time of a file. Answers false (outputs untouched) when it cannot be
// read; files of 4 GiB and more report their size cut to 32 bits.
bool FileSizeAndTime(const char* path, uint32_t* size, uint64_t* fileTime);

// The version note of a module file: major, minor, third and fourth part. Answers false when
// the file is not a readable 64-bit or 32-bit ELF file or carries no version note.
bool ReadModuleVersion(const char* path, uint16_t version[4]);

// The same over any byte source: read(offset, size, buffer) answers true when it filled the
// buffer. Used by ReadModuleVersion and by its fuzz target.
using ByteReader = std::function<bool(uint64_t offset, size_t size, void* buffer)>;
bool ParseModuleVersion(const ByteReader& read, uint64_t fileSize, uint16_t version[4]);

}  // namespace vandaro

#endif
