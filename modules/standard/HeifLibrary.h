// libheif, loaded when the first HEIF picture is opened instead of with the module.
//
// Loading libheif loads its codec libraries with it, and they start themselves then (tables,
// encoder and decoder registrations): several milliseconds, more than the rest of the module's
// start, spent on every start of every host even when it never sees a HEIF picture. So the
// module does not link libheif: the heif_* functions of <libheif/heif.h> that it calls are
// defined in HeifLibrary.cpp, each forwarding to libheif's own, which the first call of
// HeifLibraryReady loads by its soname and starts with heif_init.
#ifndef VANDARO_MODULES_STANDARD_HEIFLIBRARY_H
#define VANDARO_MODULES_STANDARD_HEIFLIBRARY_H

namespace vandaro::standard {

// Loads and starts libheif the first time it is called (once, on whichever thread asks
// first; other threads wait for that start); true when libheif and every function the module
// uses are there. No heif_* function may be called before this answered true.
bool HeifLibraryReady();

}  // namespace vandaro::standard

#endif
