// ID_CamRaw.tpi: a decoder of camera RAW files through LibRaw, on the frame (modules/frame/
// Frame.h). The module holds its format table and the first look at the bytes; LibRaw and the
// decoding live in its codec object, ID_CamRaw-raw.so beside it, opened at the first file that
// may be a RAW. The bytes, not the extension, decide: a file the module does not take (a plain
// TIFF offered first because of the CR2 format code, a JPEG named .dng) is refused at once,
// with no library loaded, so the host goes on to the next decoder.
#include <memory>

#include "modules/camraw/RawPicture.h"
#include "modules/camraw/RawSignature.h"
#include "modules/frame/CodecObject.h"
#include "modules/frame/Frame.h"

TPI_MODULE_VERSION(1, 0, 0, 1);

namespace vandaro::camraw {
namespace {

using frame::CopyText;

struct Format {
    char code[5];
    const char* name;
    const char* extensions;  // the first is the default
};

// The makers' RAW formats LibRaw reads, each under its own code. CR2's code also makes the
// host offer files named .tif here first; they are refused unless they are RAWs.
constexpr Format kFormats[] = {
    {"DNG", "Digital Negative", "dng\0"}, {"CR2", "Canon RAW 2", "cr2\0"},
    {"CR3", "Canon RAW 3", "cr3\0"},      {"CRW", "Canon RAW", "crw\0"},
    {"NEF", "Nikon RAW", "nef\0nrw\0"},   {"ARW", "Sony RAW", "arw\0srf\0sr2\0"},
    {"ORF", "Olympus RAW", "orf\0"},      {"RW2", "Panasonic RAW", "rw2\0rwl\0raw\0"},
    {"RAF", "Fujifilm RAW", "raf\0"},     {"PEF", "Pentax RAW", "pef\0"},
    {"SRW", "Samsung RAW", "srw\0"},      {"3FR", "Hasselblad RAW", "3fr\0fff\0"},
    {"IIQ", "Phase One RAW", "iiq\0"},    {"MRW", "Minolta RAW", "mrw\0"},
    {"X3F", "Sigma RAW", "x3f\0"},        {"ERF", "Epson RAW", "erf\0"},
    {"KDC", "Kodak RAW", "kdc\0dcr\0"},   {"MEF", "Mamiya RAW", "mef\0mos\0"},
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

namespace vandaro::frame {

const TPI_PlugInInfo& ModuleDescription() {
    static const camraw::DecoderDescription description;
    return description.info;
}

int OpenModulePicture(Span bytes, std::unique_ptr<Picture>* out) {
    if (!camraw::MayBeRaw(bytes.data, bytes.size)) return kUnknownFormat;
    static CodecObject object("ID_CamRaw-raw.so");
    const camraw::RawCodecs* codecs = object.Get<camraw::RawCodecs>();
    return codecs ? codecs->open(bytes, out) : kNoCodec;
}

}  // namespace vandaro::frame
