// The entry points of IDE_Standard.tpi: the standard image decoder (IDP_) and encoder (IEP_).
//
// Every entry point checks its records, never lets an exception out, and answers 0 or one of
// the module's negative codes (Codec.h). The decoder opens from the host's mapped bytes alone:
// it reads no file of its own, and the picture's signature, not its extension, picks the codec.
#include <cstring>
#include <memory>
#include <new>

#include <libheif/heif.h>

#include "modules/standard/Codec.h"
#include "modules/standard/Encoder.h"
#include "modules/standard/FaultRelease.h"
#include "modules/standard/Picture.h"

TPI_MODULE_VERSION(1, 0, 0, 1);

namespace vandaro::standard {
namespace {

struct OpenPictureHandle {
    uint32_t magic = kMagic;
    std::unique_ptr<Picture> picture;
    static constexpr uint32_t kMagic = 0x49445053;  // "SPDI"
};

OpenPictureHandle* HandleOf(TPI_HIMAGE image) {
    auto* h = static_cast<OpenPictureHandle*>(image);
    return h && h->magic == OpenPictureHandle::kMagic && h->picture ? h : nullptr;
}

void CopyText(char* field, size_t size, const char* text) {
    std::strncpy(field, text, size - 1);
    field[size - 1] = '\0';
}

TPI_FormatEntry Entry(uint32_t code, const char* name, const char* extension, const char* list) {
    TPI_FormatEntry e{};
    e.formatCode = code;
    CopyText(e.formatName, sizeof e.formatName, name);
    CopyText(e.defaultExtension, sizeof e.defaultExtension, extension);
    e.extensions = list;
    return e;
}

// The formats this build decodes. HEIC and AVIF are listed without asking libheif which codecs
// it carries: asking would load it with every start of the module (LoadedLibrary.h), and
// Debian's libheif always brings decoders for both. A picture whose codec is missing is
// refused when it is opened.
struct DecoderDescription {
    TPI_FormatEntry formats[9];
    TPI_PlugInInfo info{};

    DecoderDescription() {
        int n = 0;
        formats[n++] = Entry(TPI_FORMAT_CODE('J', 'P', 'G', 0), "JPEG", "jpg", "jpg\0jpeg\0jpe\0jfif\0");
        formats[n++] = Entry(TPI_FORMAT_CODE('P', 'N', 'G', 0), "PNG", "png", "png\0");
        formats[n++] = Entry(TPI_FORMAT_CODE('G', 'I', 'F', 0), "GIF", "gif", "gif\0");
        formats[n++] = Entry(TPI_FORMAT_CODE('T', 'I', 'F', 0), "TIFF", "tif", "tif\0tiff\0");
        formats[n++] = Entry(TPI_FORMAT_CODE('W', 'E', 'B', 'P'), "WebP", "webp", "webp\0");
        formats[n++] = Entry(TPI_FORMAT_CODE('H', 'E', 'I', 'C'), "HEIF", "heic", "heic\0heif\0hif\0");
        formats[n++] = Entry(TPI_FORMAT_CODE('A', 'V', 'I', 'F'), "AVIF", "avif", "avif\0");
        formats[n++] = Entry(TPI_FORMAT_CODE('B', 'M', 'P', 0), "BMP", "bmp", "bmp\0dib\0");
        formats[n++] = Entry(TPI_FORMAT_CODE('S', 'V', 'G', 0), "SVG", "svg", "svg\0");
        info.version = 1;
        CopyText(info.name, sizeof info.name, "Standard image decoder");
        info.formatCount = n;
        info.formats = formats;
    }
};

TPI_EncoderFormatEntry EncoderEntry(uint32_t code, const char* name, const char* extension) {
    TPI_EncoderFormatEntry e{};
    e.formatCode = code;
    CopyText(e.formatName, sizeof e.formatName, name);
    CopyText(e.defaultExtension, sizeof e.defaultExtension, extension);
    return e;
}

struct EncoderDescription {
    TPI_EncoderFormatEntry formats[3] = {EncoderEntry(kJpegCode, "JPEG", "jpg"),
                                         EncoderEntry(kPngCode, "PNG", "png"),
                                         EncoderEntry(kBmpCode, "BMP", "bmp")};
    TPI_EncoderInfo info{};
    EncoderDescription() {
        info.version = 1;
        CopyText(info.name, sizeof info.name, "Standard image encoder");
        info.formatCount = 3;
        info.formats = formats;
    }
};

int ErrorText(int32_t code, char* text, int32_t size) {
    const char* message = ResultText(code);
    if (!message || !text || size <= 0) return kBadArgument;
    CopyText(text, static_cast<size_t>(size), message);
    return kOk;
}

}  // namespace
}  // namespace vandaro::standard

using namespace vandaro::standard;

extern "C" {

int IDP_Init(const TPI_HostBlock*) { return kOk; }
int IDP_Free(void) { return kOk; }

int IDP_GetPlugInInfo(const TPI_PlugInInfo** info) {
    if (!info) return kBadArgument;
    try {
        static const DecoderDescription description;
        *info = &description.info;
        return kOk;
    } catch (...) {
        return kNoMemory;
    }
}

int IDP_GetError(int32_t code, char* text, int32_t size) { return ErrorText(code, text, size); }

// Called by the host right after it caught a fault of this module, on the thread that faulted:
// what the faulted call held is released (FaultRelease.h). The grade is that of a module without
// a handler, tell the user (which the host does not do for its standard module).
int IDP_ErrorHandler(int32_t*) {
    ReleaseStranded();
    return TPI_GRADE_TELL_USER;
}

int IDP_OpenImage(const TPI_OpenRecord* open, TPI_HIMAGE* image) {
    if (!image) return kBadArgument;
    *image = nullptr;
    if (!open || !open->data || open->size == 0) return kBadArgument;
    // A source that cannot promise all its bytes now is not read: the decoders take the
    // whole span at once.
    if (open->available && !open->available(open->context, open->size, nullptr)) return kBadArgument;
    try {
        std::unique_ptr<Picture> picture;
        int rc = OpenPicture(Span{open->data, open->size}, &picture);
        if (rc != kOk) return rc;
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
    info->flags = callerFlags | (h->picture->PageCount() > 1 ? uint32_t(TPI_IMAGE_MULTIPAGE_1) : 0u);
    info->valid = 1;
    info->own3 = static_cast<int32_t>(h->picture->GetFormat());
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
        // A drawn picture goes over as a vector picture the host draws at the size it needs.
        int rc = h->picture->DecodeVector(params->page, &result->metafile);
        if (rc != kUnsupported) return rc;
        Dib dib;
        rc = h->picture->Decode(params->page, params->width > 0 ? params->width : 0,
                                params->height > 0 ? params->height : 0, &dib);
        if (rc != kOk) return rc;
        result->dib = dib.Release();
        return kOk;
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    } catch (...) {
        return kCorrupt;
    }
}

int IEP_Init(const TPI_HostBlock*) { return kOk; }
int IEP_Free(void) { return kOk; }

int IEP_GetPlugInInfo(const TPI_EncoderInfo** info) {
    if (!info) return kBadArgument;
    static const EncoderDescription description;
    *info = &description.info;
    return kOk;
}

int IEP_GetError(int32_t code, char* text, int32_t size) { return ErrorText(code, text, size); }

int IEP_ErrorHandler(int32_t* value) { return IDP_ErrorHandler(value); }

int IEP_GetDefaultEncodeParams(uint32_t formatCode, TPI_EncodeParams* params) {
    int count = 0;
    if (!params || !PixelFormatsOf(formatCode, &count)) return kBadArgument;
    *params = TPI_EncodeParams{36, 0, 85, 6, 2, 85, 2, 0, 0};
    return kOk;
}

int IEP_GetValidPixelFormats(uint32_t formatCode, const TPI_EncodeParams*, int32_t* count,
                             int32_t* formats) {
    int known = 0;
    const int32_t* list = PixelFormatsOf(formatCode, &known);
    if (!list || !count || *count < 0 || (*count > 0 && !formats)) return kBadArgument;
    const int n = known < *count ? known : *count;
    for (int i = 0; i < n; ++i) formats[i] = list[i];
    *count = n;
    return kOk;
}

int IEP_ImageEncode(const TPI_EncodeTarget* target, const TPI_EncodeParams* params,
                    const TPI_EncodeOptions*, const TPI_EncodeImage* image,
                    const TPI_EncodeCallback* callback) {
    if (!target || target->kind != 0 || !target->path || !target->path[0]) return kBadArgument;
    EncodeInput input;
    int rc = ReadEncodeInput(image, &input);
    if (rc != kOk) return rc;
    // The quality field is the third of the record; a record too short to hold it gets 85.
    const int quality = params && params->size >= 12 ? params->quality : 85;
    try {
        Progress progress(callback);
        switch (target->formatCode) {
        case kJpegCode: return EncodeJpeg(input, quality, &progress, target->path);
        case kPngCode: return EncodePng(input, &progress, target->path);
        case kBmpCode: return EncodeBmp(input, &progress, target->path);
        default: return kBadArgument;
        }
    } catch (...) {
        return kNoMemory;
    }
}

}  // extern "C"
