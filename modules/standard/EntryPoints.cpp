// IDE_Standard.tpi: the standard image decoder (on the frame, modules/frame/Frame.h) and
// encoder (IEP_).
//
// The module holds what a host start asks of it (its descriptions) and what picks a codec (the
// picture's signature, not its extension); the codecs themselves live in codec objects beside
// it (CodecObjects.h), opened at the first picture that needs one, so that loading the module
// loads no image library. The decoder opens from the host's mapped bytes alone.
#include <memory>

#include "modules/frame/CodecObject.h"
#include "modules/frame/Frame.h"
#include "modules/standard/CodecObjects.h"
#include "modules/standard/Encoder.h"
#include "modules/standard/Picture.h"

// Exposes two groups of C functions over the C++ codecs. On the decoding side the host opens a
// picture from memory, gets a handle, queries it and decodes pages through it, then closes it;
// that handle holds all state between those calls. On the encoding side nothing outlives a call:
// one function checks the record, picks an encoder by format code and writes the file. Both sides
// describe themselves through static tables built on first request, and results cross the border
// as integer codes because C++ exceptions must not reach the host.
TPI_MODULE_VERSION(1, 0, 0, 1);

namespace vandaro::standard {
namespace {

using frame::CopyText;
using frame::ErrorText;

TPI_FormatEntry Entry(uint32_t code, const char* name, const char* extension, const char* list) {
    TPI_FormatEntry e{};
    e.formatCode = code;
    CopyText(e.formatName, sizeof e.formatName, name);
    CopyText(e.defaultExtension, sizeof e.defaultExtension, extension);
    // Only the pointer is stored, so the list must live as long as the entry; string literals do.
    // Each extension ends in a zero, and the literal's own terminator adds the second zero that
    // closes the list.
    e.extensions = list;
    return e;
}

// The formats this build decodes. HEIC and AVIF are listed without asking libheif which codecs
// it carries: asking would load it with every start of the module, and Debian's libheif always
// brings decoders for both. A picture whose codec is missing is refused when it is opened.
struct DecoderDescription {
    // The constructor fills exactly nine entries; a further format needs a larger array as well as
    // another line there.
    TPI_FormatEntry formats[9];
    TPI_PlugInInfo info{};

    DecoderDescription() {
        int n = 0;
        formats[n++] =
            Entry(TPI_FORMAT_CODE('J', 'P', 'G', 0), "JPEG", "jpg", "jpg\0jpeg\0jpe\0jfif\0");
        formats[n++] = Entry(TPI_FORMAT_CODE('P', 'N', 'G', 0), "PNG", "png", "png\0");
        formats[n++] = Entry(TPI_FORMAT_CODE('G', 'I', 'F', 0), "GIF", "gif", "gif\0");
        formats[n++] = Entry(TPI_FORMAT_CODE('T', 'I', 'F', 0), "TIFF", "tif", "tif\0tiff\0");
        formats[n++] = Entry(TPI_FORMAT_CODE('W', 'E', 'B', 'P'), "WebP", "webp", "webp\0");
        formats[n++] =
            Entry(TPI_FORMAT_CODE('H', 'E', 'I', 'C'), "HEIF", "heic", "heic\0heif\0hif\0");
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
        // Must match the length of the formats array above.
        info.formatCount = 3;
        info.formats = formats;
    }
};

// The codec object that decodes a format (the images object also encodes).
frame::CodecObject& ObjectOf(Format format) {
    static frame::CodecObject images("IDE_Standard-images.so");
    static frame::CodecObject heif("IDE_Standard-heif.so");
    static frame::CodecObject tiff("IDE_Standard-tiff.so");
    static frame::CodecObject svg("IDE_Standard-svg.so");
    switch (format) {
    case Format::Heif:
        return heif;
    case Format::Tiff:
        return tiff;
    case Format::Svg:
        return svg;
    default:
        return images;
    }
}

}  // namespace
}  // namespace vandaro::standard

namespace vandaro::frame {

const TPI_PlugInInfo& ModuleDescription() {
    static const standard::DecoderDescription description;
    return description.info;
}

int OpenModulePicture(Span bytes, std::unique_ptr<Picture>* out) {
    using namespace standard;
    Format format;
    if (!SniffFormat(bytes, &format)) return kUnknownFormat;
    const StandardCodecs* codecs = ObjectOf(format).Get<StandardCodecs>();
    if (!codecs) return kNoCodec;
    std::unique_ptr<standard::Picture> picture;
    int rc = codecs->open(format, bytes, &picture);
    if (rc == kOk) *out = std::move(picture);
    return rc;
}

}  // namespace vandaro::frame

using namespace vandaro::standard;

extern "C" {

int IEP_Init(const TPI_HostBlock*) { return kOk; }
int IEP_Free(void) { return kOk; }

int IEP_GetPlugInInfo(const TPI_EncoderInfo** info) {
    if (!info) return kBadArgument;
    static const EncoderDescription description;
    *info = &description.info;
    return kOk;
}

int IEP_GetError(int32_t code, char* text, int32_t size) { return ErrorText(code, text, size); }

// As the decoder's IDP_ErrorHandler (the frame's): what the faulted call held is released.
int IEP_ErrorHandler(int32_t*) { return vandaro::frame::ReleaseAfterFault(); }

int IEP_GetDefaultEncodeParams(uint32_t formatCode, TPI_EncodeParams* params) {
    int count = 0;
    // The lookup serves only to test that the format code is known; the count is not used.
    if (!params || !PixelFormatsOf(formatCode, &count)) return kBadArgument;
    *params = TPI_EncodeParams{36, 0, 85, 6, 2, 85, 2, 0, 0};
    return kOk;
}

// On entry count holds the room in formats, on return the number written. With three known
// formats, room for two gives the first two, which are the preferred ones, and room for five gives
// three. Null formats is accepted only with a count of 0.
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
    int known = 0;
    int rc = ReadEncodeInput(image, &input);
    if (rc != kOk) return rc;
    // The quality field is the third of the record; a record too short to hold it gets 85.
    const int quality = params && params->size >= 12 ? params->quality : 85;
    if (!PixelFormatsOf(target->formatCode, &known)) return kBadArgument;
    try {
        const StandardCodecs* codecs = ObjectOf(Format::Jpeg).Get<StandardCodecs>();
        if (!codecs || !codecs->encode) return kNoCodec;
        Progress progress(callback);
        return codecs->encode(target->formatCode, input, quality, &progress, target->path);
    } catch (...) {
        return kNoMemory;
    }
}

}  // extern "C"
