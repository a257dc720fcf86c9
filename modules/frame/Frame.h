// The frame every decoder module of the project is built on: the decoder entry points (IDP_),
// written once in EntryPoints.cpp, over pictures a module opens.
//
// A module supplies two things, and the frame does the rest (the handle the host holds, record
// checks, the page range, the texts of the result codes, and no exception ever leaving an
// entry point):
//   - ModuleDescription(): its description table (what IDP_GetPlugInInfo answers);
//   - OpenModulePicture(): its picture opener, over the host's mapped bytes.
// A picture is a class derived from Picture below. The module's codecs usually live in codec
// objects beside it (CodecObject.h), so that loading the module loads no image library.
//
// Written against the plug-in header alone: a module uses no library of the project.
#ifndef VANDARO_MODULES_FRAME_FRAME_H
#define VANDARO_MODULES_FRAME_FRAME_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vandaro/tpi.h"

namespace vandaro::frame {

// The result codes of the modules and their texts, one list. They stay clear of the codes the
// host answers for its guarded calls (-4, -7, -11, -12, -14), so a caller can tell them apart.
#define VANDARO_FRAME_RESULTS(X)                                                   \
    X(kBadArgument, -20, "invalid argument or record")                             \
    X(kUnknownFormat, -21, "not a picture this module reads")                      \
    X(kCorrupt, -22, "the picture is damaged or truncated")                        \
    X(kTooLarge, -23, "the picture has more pixels than the module decodes")       \
    X(kNoMemory, -24, "out of memory")                                             \
    X(kNoPage, -25, "the page does not exist")                                     \
    X(kStopped, -26, "stopped by the progress callback")                           \
    X(kWriteFailed, -27, "the file could not be written")                          \
    X(kBadPixelFormat, -28, "the format cannot hold this pixel format")            \
    X(kUnsupported, -29, "the picture uses a feature this module does not decode") \
    X(kNoCodec, -30, "the module's codec library is missing or damaged")

enum Result : int {
    kOk = 0,
#define VANDARO_FRAME_RESULT_ENUM(name, value, text) name = value,
    VANDARO_FRAME_RESULTS(VANDARO_FRAME_RESULT_ENUM)
#undef VANDARO_FRAME_RESULT_ENUM
};

// The text of a result code; null for a code that is not one of these.
const char* ResultText(int code);

// Bytes owned by someone else (the host's mapping of the picture file).
struct Span {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// An open picture over bytes owned by the caller, which stay valid while it lives. Opening
// reads the headers only; pages are decoded on request.
class Picture {
public:
    virtual ~Picture() = default;

    int PageCount() const { return pageCount_; }

    // What IDP_GetImageInfo reports in own3 (the module's own format number); 0 by default.
    virtual int32_t FormatNumber() const { return 0; }

    // The upright size of a page (after its orientation is applied): kOk, or kNoPage. The
    // default answers width_ x height_ for page 0.
    virtual int PageSize(int page, int32_t* width, int32_t* height);

    // Decodes a page (already checked to be in range) for a target of width x height of the
    // upright picture (0: the full side) into *result: a packed DIB or a vector picture, and
    // the module's own fields. Answers kOk or a negative code, *result empty then.
    virtual int Deliver(int page, int32_t targetWidth, int32_t targetHeight,
                        TPI_DecodeResult* result) = 0;

    // True after a decode that turned or mirrored the picture to make it upright.
    bool Turned() const { return turned_; }

protected:
    Picture() = default;

    int pageCount_ = 1;
    int32_t width_ = 0;  // upright size of page 0
    int32_t height_ = 0;
    bool turned_ = false;
};

// Copies text into a fixed field of size bytes, cut and always terminated.
void CopyText(char* field, size_t size, const char* text);

// The text of a result code into text (size bytes), as IDP_GetError and IEP_GetError answer:
// kOk, or kBadArgument for a code that is not one of these or no room.
int ErrorText(int32_t code, char* text, int32_t size);

// What the error handlers (IDP_ErrorHandler, a module's IEP_ErrorHandler) do after a fault: the
// module's and its codec objects' registrations released (FaultRelease.h); answers the grade.
int ReleaseAfterFault();

// Supplied by the module: its description, made once and kept (it may throw std::bad_alloc).
const TPI_PlugInInfo& ModuleDescription();
// Supplied by the module: opens the bytes as a picture. Answers kOk with *out set,
// kUnknownFormat when the bytes are not a picture it reads, or another negative code.
int OpenModulePicture(Span bytes, std::unique_ptr<Picture>* out);

}  // namespace vandaro::frame

#endif
