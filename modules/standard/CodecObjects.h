// The standard module's codec objects: shared objects beside IDE_Standard.tpi, each linked
// normally against the image libraries it uses, opened by the module at the first picture
// that needs one (modules/frame/CodecObject.h). The module itself keeps the descriptions, the
// format sniffing and the encoder entry points, and links no image library.
//   IDE_Standard-images.so  JPEG, PNG, GIF, WebP and BMP, colour profiles, the three encoders
//   IDE_Standard-heif.so    HEIF and AVIF
//   IDE_Standard-tiff.so    TIFF
//   IDE_Standard-svg.so     SVG
// Each defines its table and factory (VANDARO_STANDARD_CODEC_OBJECT) in its *Object.cpp file.
#ifndef VANDARO_MODULES_STANDARD_CODECOBJECTS_H
#define VANDARO_MODULES_STANDARD_CODECOBJECTS_H

#include <cstdint>
#include <memory>

#include "modules/frame/CodecObject.h"
#include "modules/standard/Encoder.h"
#include "modules/standard/Picture.h"

namespace vandaro::standard {

// What a codec object offers the module.
struct StandardCodecs {
    static constexpr uint32_t kVersion = 1;
    // Opens bytes of that format (one the object decodes; SniffFormat named it).
    int (*open)(Format format, Span bytes, std::unique_ptr<Picture>* out);
    // Writes the picture in the encoder format formatCode (kJpegCode, kPngCode, kBmpCode);
    // null in the objects that hold no encoder.
    int (*encode)(uint32_t formatCode, const EncodeInput& in, int quality, Progress* progress,
                  const char* path);
};

// The open function of an object that decodes one format, with that format's opener.
template <int (*Opener)(Span bytes, std::unique_ptr<Picture>* out)>
int OpenWith(Format, Span bytes, std::unique_ptr<Picture>* out) {
    return Opener(bytes, out);
}

}  // namespace vandaro::standard

// Defines a codec object's table (its open and encode functions) and its factory.
#define VANDARO_STANDARD_CODEC_OBJECT(open, encode)                          \
    namespace {                                                              \
    const ::vandaro::standard::StandardCodecs kStandardCodecs{open, encode}; \
    }                                                                        \
    VANDARO_CODEC_FACTORY(::vandaro::standard::StandardCodecs, kStandardCodecs)

#endif
