// IDE_Standard-images.so: the light codecs (libjpeg, libpng, giflib, libwebp, Little CMS) and
// the encoders.
#include "modules/standard/CodecObjects.h"

namespace vandaro::standard {
namespace {

// The format only picks the decoder, which still judges the bytes itself: OpenJpeg, for one,
// answers kUnknownFormat unless they start with FF D8.
int Open(Format format, Span bytes, std::unique_ptr<Picture>* out) {
    switch (format) {
    case Format::Jpeg:
        return OpenJpeg(bytes, out);
    case Format::Png:
        return OpenPng(bytes, out);
    case Format::Gif:
        return OpenGif(bytes, out);
    case Format::Webp:
        return OpenWebp(bytes, out);
    case Format::Bmp:
        return OpenBmp(bytes, out);
    // Format::Heif lands here too, as its decoder sits behind the Open of HeifObject.cpp.
    default:
        return kUnknownFormat;
    }
}

// Only JPEG takes the quality; for PNG and BMP it is dropped unchecked. GIF and WebP can be opened
// above but have no case here, so they give kBadArgument.
int Encode(uint32_t formatCode, const EncodeInput& in, int quality, Progress* progress,
           const char* path) {
    switch (formatCode) {
    case kJpegCode:
        return EncodeJpeg(in, quality, progress, path);
    case kPngCode:
        return EncodePng(in, progress, path);
    case kBmpCode:
        return EncodeBmp(in, progress, path);
    default:
        return kBadArgument;
    }
}

}  // namespace
}  // namespace vandaro::standard

VANDARO_STANDARD_CODEC_OBJECT(vandaro::standard::Open, vandaro::standard::Encode)
