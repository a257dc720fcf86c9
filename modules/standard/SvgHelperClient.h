// The module's side of the SVG helper (SvgHelperProtocol.h): the document and the pixels in
// memory files, and one helper process run per request, within its time.
#ifndef VANDARO_MODULES_STANDARD_SVGHELPERCLIENT_H
#define VANDARO_MODULES_STANDARD_SVGHELPERCLIENT_H

#include <cstddef>
#include <cstdint>

#include "modules/standard/SvgHelperProtocol.h"

namespace vandaro::standard {

// The helper program's file name; it is installed beside the module.
constexpr const char* kSvgHelperName = "IDE_Standard.svghelper";

// Where the helper is looked for: beside the file this code was loaded from (the module),
// unless a program that links the codecs itself names it here first (before its first SVG).
void SetSvgHelperPath(const char* path);

// A memory file of this process, mapped while it lives.
class SvgMemory {
public:
    SvgMemory() = default;
    ~SvgMemory();
    SvgMemory(const SvgMemory&) = delete;
    SvgMemory& operator=(const SvgMemory&) = delete;

    // A copy of the bytes, sealed against every change (the helper reads it, no one writes).
    int CreateSealedCopy(const uint8_t* bytes, size_t size);
    // `size` bytes mapped for writing here, their size sealed (a helper writes into them but can
    // neither shrink them under this mapping nor grow them).
    int CreateFixedSize(size_t size);

    int fd() const { return fd_; }
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    int fd_ = -1;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Runs one helper for the request over the document (and, to draw, the pixels) and waits for
// it within kSvgHelperSeconds. Answers the helper's result with *reply filled; kStopped when
// the time ran out (the helper is killed) or the helper went over its processor time;
// kCorrupt when it died otherwise or answered anything but one well-formed reply;
// kUnsupported when there is no helper to run; kNoMemory when it could not be started.
int RunSvgHelper(const SvgRequest& request, const SvgMemory& document, const SvgMemory* pixels,
                 SvgReply* reply);

}  // namespace vandaro::standard

#endif
