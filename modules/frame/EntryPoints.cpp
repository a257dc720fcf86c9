// The decoder entry points of every module built on the frame (Frame.h).
//
// Every entry point checks its records, never lets an exception out, and answers 0 or one of
// the frame's negative codes. The picture is opened from the host's mapped bytes alone.
#include <cstring>
#include <memory>
#include <new>

#include "modules/frame/CodecObject.h"
#include "modules/frame/FaultRelease.h"
#include "modules/frame/Frame.h"

namespace vandaro::frame {

namespace {

// What the host holds for an open picture; the mark tells a handle of this module from
// anything else passed in.
struct OpenPictureHandle {
    uint32_t magic = kMagic;
    std::unique_ptr<Picture> picture;
    static constexpr uint32_t kMagic = 0x4d415246;  // "FRAM"
};

OpenPictureHandle* HandleOf(TPI_HIMAGE image) {
    auto* h = static_cast<OpenPictureHandle*>(image);
    return h && h->magic == OpenPictureHandle::kMagic && h->picture ? h : nullptr;
}

}  // namespace

int ReleaseAfterFault() {
    ReleaseStranded();
    ReleaseStrandedInCodecObjects();
    return TPI_GRADE_TELL_USER;
}

}  // namespace vandaro::frame

using namespace vandaro::frame;

extern "C" {

int IDP_Init(const TPI_HostBlock*) { return kOk; }
int IDP_Free(void) { return kOk; }

int IDP_GetPlugInInfo(const TPI_PlugInInfo** info) {
    if (!info) return kBadArgument;
    try {
        *info = &ModuleDescription();
        return kOk;
    } catch (...) {
        return kNoMemory;
    }
}

int IDP_GetError(int32_t code, char* text, int32_t size) { return ErrorText(code, text, size); }

// Called by the host right after it caught a fault of this module, on the thread that faulted:
// what the faulted call held is released (FaultRelease.h). The grade is that of a module without
// a handler, tell the user (which the host does not do for its standard module).
int IDP_ErrorHandler(int32_t*) { return ReleaseAfterFault(); }

int IDP_OpenImage(const TPI_OpenRecord* open, TPI_HIMAGE* image) {
    if (!image) return kBadArgument;
    *image = nullptr;
    if (!open || !open->data || open->size == 0) return kBadArgument;
    // A source that cannot promise all its bytes now is not read: the decoders take the
    // whole span at once.
    if (open->available && !open->available(open->context, open->size, nullptr))
        return kBadArgument;
    try {
        std::unique_ptr<Picture> picture;
        int rc = OpenModulePicture(Span{open->data, open->size}, &picture);
        if (rc != kOk) return rc;
        if (!picture) return kCorrupt;
        auto* handle = new OpenPictureHandle;
        handle->picture = std::move(picture);
        *image = handle;
        return kOk;
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    } catch (...) {
        return kCorrupt;
    }
}

int IDP_CloseImage(TPI_HIMAGE image) {
    OpenPictureHandle* h = HandleOf(image);
    if (!h) return kBadArgument;
    h->magic = 0;
    delete h;
    return kOk;
}

int IDP_GetImageInfo(TPI_HIMAGE image, TPI_ImageInfo* info) {
    OpenPictureHandle* h = HandleOf(image);
    if (!h || !info) return kBadArgument;
    const uint32_t callerFlags = info->flags & TPI_IMAGE_TAKES_BLOCK;
    *info = TPI_ImageInfo{};
    info->flags =
        callerFlags | (h->picture->PageCount() > 1 ? uint32_t(TPI_IMAGE_MULTIPAGE_1) : 0u);
    info->valid = 1;
    info->own3 = h->picture->FormatNumber();
    info->pageCount = h->picture->PageCount();
    return kOk;
}

int IDP_GetPageInfo(TPI_HIMAGE image, int32_t page, TPI_PageInfo* info) {
    OpenPictureHandle* h = HandleOf(image);
    if (!h || !info) return kBadArgument;
    const uint32_t callerFlags = info->flags & TPI_PAGE_TAKES_BLOCK;
    int32_t width = 0, height = 0;
    try {
        int rc = h->picture->PageSize(page, &width, &height);
        if (rc != kOk) return rc;
    } catch (...) {
        return kNoMemory;
    }
    *info = TPI_PageInfo{};
    info->flags = callerFlags;
    info->width = width;
    info->height = height;
    return kOk;
}

int IDP_IsAutoRotated(TPI_HIMAGE image) {
    OpenPictureHandle* h = HandleOf(image);
    if (!h) return kBadArgument;
    return h->picture->Turned() ? 0 : 1;
}

int IDP_PageDecode(TPI_HIMAGE image, const TPI_DecodeParams* params, TPI_DecodeResult* result) {
    OpenPictureHandle* h = HandleOf(image);
    if (!h || !params || !result) return kBadArgument;
    *result = TPI_DecodeResult{};
    if (params->page < 0 || params->page >= h->picture->PageCount()) return kNoPage;
    try {
        int rc = h->picture->Deliver(params->page, params->width > 0 ? params->width : 0,
                                     params->height > 0 ? params->height : 0, result);
        if (rc != kOk) *result = TPI_DecodeResult{};
        return rc;
    } catch (const std::bad_alloc&) {
        *result = TPI_DecodeResult{};
        return kNoMemory;
    } catch (...) {
        *result = TPI_DecodeResult{};
        return kCorrupt;
    }
}

}  // extern "C"
