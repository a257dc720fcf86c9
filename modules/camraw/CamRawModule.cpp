// The entry points of ID_CamRaw.tpi: a decoder (IDP_) of camera RAW files through LibRaw.
//
// Every entry point checks its records, never lets an exception out, and answers 0 or one of
// the standard module's negative codes (Codec.h), whose texts IDP_GetError gives. The decoder
// reads from the host's mapped bytes alone, and the bytes, not the extension, decide: a file
// the module does not take (a plain TIFF offered first because of the CR2 format code, a JPEG
// named .dng) is refused at once, so the host goes on to the next decoder.
#include <cstring>
#include <memory>
#include <new>

#include "modules/camraw/RawPicture.h"
#include "modules/standard/FaultRelease.h"

TPI_MODULE_VERSION(1, 0, 0, 1);

namespace vandaro::camraw {
namespace {

struct RawHandle {
    uint32_t magic = kMagic;
    std::unique_ptr<RawPicture> picture;
    static constexpr uint32_t kMagic = 0x57415243;  // "CRAW"
};

RawHandle* HandleOf(TPI_HIMAGE image) {
    auto* h = static_cast<RawHandle*>(image);
    return h && h->magic == RawHandle::kMagic && h->picture ? h : nullptr;
}

void CopyText(char* field, size_t size, const char* text) {
    std::strncpy(field, text, size - 1);
    field[size - 1] = '\0';
}

struct Format {
    char code[5];
    const char* name;
    const char* extensions;  // the first is the default
};

// The makers' RAW formats LibRaw reads, each under its own code. CR2's code also makes the
// host offer files named .tif here first; they are refused unless they are RAWs.
constexpr Format kFormats[] = {
    {"DNG", "Digital Negative", "dng\0"},
    {"CR2", "Canon RAW 2", "cr2\0"},
    {"CR3", "Canon RAW 3", "cr3\0"},
    {"CRW", "Canon RAW", "crw\0"},
    {"NEF", "Nikon RAW", "nef\0nrw\0"},
    {"ARW", "Sony RAW", "arw\0srf\0sr2\0"},
    {"ORF", "Olympus RAW", "orf\0"},
    {"RW2", "Panasonic RAW", "rw2\0rwl\0raw\0"},
    {"RAF", "Fujifilm RAW", "raf\0"},
    {"PEF", "Pentax RAW", "pef\0"},
    {"SRW", "Samsung RAW", "srw\0"},
    {"3FR", "Hasselblad RAW", "3fr\0fff\0"},
    {"IIQ", "Phase One RAW", "iiq\0"},
    {"MRW", "Minolta RAW", "mrw\0"},
    {"X3F", "Sigma RAW", "x3f\0"},
    {"ERF", "Epson RAW", "erf\0"},
    {"KDC", "Kodak RAW", "kdc\0dcr\0"},
    {"MEF", "Mamiya RAW", "mef\0mos\0"},
};
constexpr int kFormatCount = sizeof kFormats / sizeof kFormats[0];

struct DecoderDescription {
    TPI_FormatEntry formats[kFormatCount];
    TPI_PlugInInfo info{};

    DecoderDescription() {
        for (int i = 0; i < kFormatCount; ++i) {
            const Format& f = kFormats[i];
            TPI_FormatEntry& e = formats[i];
            e = TPI_FormatEntry{};
            e.formatCode = TPI_FORMAT_CODE(f.code[0], f.code[1], f.code[2], f.code[3]);
            CopyText(e.formatName, sizeof e.formatName, f.name);
            CopyText(e.defaultExtension, sizeof e.defaultExtension, f.extensions);
            e.extensions = f.extensions;
        }
        info.version = 1;
        CopyText(info.name, sizeof info.name, "Camera RAW decoder");
        info.formatCount = kFormatCount;
        info.formats = formats;
    }
};

}  // namespace
}  // namespace vandaro::camraw

using namespace vandaro::camraw;
using namespace vandaro::standard;

extern "C" {

int IDP_Init(const TPI_HostBlock*) { return kOk; }
int IDP_Free(void) { return kOk; }

// Called by the host right after it caught a fault of this module, on the thread that faulted:
// what the faulted call held is released (FaultRelease.h); the grade is that of a module
// without a handler.
int IDP_ErrorHandler(int32_t*) {
    ReleaseStranded();
    return TPI_GRADE_TELL_USER;
}

int IDP_GetPlugInInfo(const TPI_PlugInInfo** info) {
    if (!info) return kBadArgument;
    static const DecoderDescription description;
    *info = &description.info;
    return kOk;
}

int IDP_GetError(int32_t code, char* text, int32_t size) {
    const char* message = ResultText(code);
    if (!message || !text || size <= 0) return kBadArgument;
    CopyText(text, static_cast<size_t>(size), message);
    return kOk;
}

int IDP_OpenImage(const TPI_OpenRecord* open, TPI_HIMAGE* image) {
    if (!image) return kBadArgument;
    *image = nullptr;
    if (!open || !open->data || open->size == 0) return kBadArgument;
    if (open->available && !open->available(open->context, open->size, nullptr)) return kBadArgument;
    try {
        std::unique_ptr<RawPicture> picture;
        int rc = RawPicture::Open(Span{open->data, open->size}, &picture);
        if (rc != kOk) return rc;
        auto* handle = new RawHandle;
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
    RawHandle* h = HandleOf(image);
    if (!h) return kBadArgument;
    h->magic = 0;
    delete h;
    return kOk;
}

int IDP_GetImageInfo(TPI_HIMAGE image, TPI_ImageInfo* info) {
    RawHandle* h = HandleOf(image);
    if (!h || !info) return kBadArgument;
    const uint32_t callerFlags = info->flags & TPI_IMAGE_TAKES_BLOCK;
    *info = TPI_ImageInfo{};
    info->flags = callerFlags;
    info->valid = 1;
    info->pageCount = 1;
    return kOk;
}

int IDP_GetPageInfo(TPI_HIMAGE image, int32_t page, TPI_PageInfo* info) {
    RawHandle* h = HandleOf(image);
    if (!h || !info) return kBadArgument;
    if (page != 0) return kNoPage;
    const uint32_t callerFlags = info->flags & TPI_PAGE_TAKES_BLOCK;
    *info = TPI_PageInfo{};
    info->flags = callerFlags;
    info->width = h->picture->Width();
    info->height = h->picture->Height();
    return kOk;
}

int IDP_IsAutoRotated(TPI_HIMAGE image) {
    RawHandle* h = HandleOf(image);
    if (!h) return kBadArgument;
    return h->picture->Turned() ? 0 : 1;
}

int IDP_PageDecode(TPI_HIMAGE image, const TPI_DecodeParams* params, TPI_DecodeResult* result) {
    RawHandle* h = HandleOf(image);
    if (!h || !params || !result) return kBadArgument;
    *result = TPI_DecodeResult{};
    if (params->page != 0) return kNoPage;
    try {
        Dib dib;
        int rc = h->picture->Decode(params->width, params->height, &dib);
        if (rc != kOk) return rc;
        // The path taken, for whoever wants to know: 1 preview, 2 half size, 3 full.
        result->own4 = static_cast<int32_t>(h->picture->LastPath());
        result->dib = dib.Release();
        return kOk;
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    } catch (...) {
        return kCorrupt;
    }
}

}  // extern "C"
