// Opening a picture in the calling program, with every codec linked in: the fuzz targets, the
// benchmarks and the tests that drive the codecs directly. The module itself opens through its
// codec objects (EntryPoints.cpp).
#include "modules/standard/Picture.h"

namespace vandaro::standard {

int OpenPicture(Span bytes, std::unique_ptr<Picture>* out) {
    Format format;
    if (!SniffFormat(bytes, &format)) return kUnknownFormat;
    switch (format) {
    case Format::Jpeg:
        return OpenJpeg(bytes, out);
    case Format::Png:
        return OpenPng(bytes, out);
    case Format::Gif:
        return OpenGif(bytes, out);
    case Format::Tiff:
        return OpenTiff(bytes, out);
    case Format::Webp:
        return OpenWebp(bytes, out);
    case Format::Heif:
        return OpenHeif(bytes, out);
    case Format::Bmp:
        return OpenBmp(bytes, out);
    case Format::Svg:
        return OpenSvg(bytes, out);
    }
    return kUnknownFormat;
}

}  // namespace vandaro::standard
