// The confinement of the SVG helper (SvgHelper.cpp), entered after the request is read and
// before the document is parsed.
#ifndef VANDARO_MODULES_STANDARD_SVGHELPERSANDBOX_H
#define VANDARO_MODULES_STANDARD_SVGHELPERSANDBOX_H

#include "modules/standard/SvgHelperProtocol.h"

namespace vandaro::standard {

// Closes every descriptor from kSvgFirstFreeFd up: whatever the host left open without
// close-on-exec is not the helper's.
void CloseUnhandedDescriptors();

// Limits and confinement for the request (platform/README.md says what each one is): address
// space, processor time, no files written or created, no core file, the helper killed with the
// thread that started it; the file system held to reading the fonts and libraries, no new
// processes, no sockets, no programs run, no signals to other processes. False when a limit
// that bounds the draw could not be set (then the document is not parsed); a confinement the
// system does not offer is left out.
bool EnterSvgSandbox(const SvgRequest& request);

}  // namespace vandaro::standard

#endif
