// Open pictures of the standard decoder: one class per file format behind one interface.
#ifndef VANDARO_MODULES_STANDARD_PICTURE_H
#define VANDARO_MODULES_STANDARD_PICTURE_H

#include <cstdint>
#include <memory>

#include "modules/frame/Frame.h"
#include "modules/standard/Codec.h"
#include "modules/standard/DecodedDib.h"

namespace vandaro::standard {

enum class Format { Jpeg, Png, Gif, Tiff, Webp, Heif, Bmp, Svg };

// An open picture of the standard decoder over bytes owned by the caller, which stay valid
// while it lives. Opening reads the headers only; pages are decoded on request.
class Picture : public frame::Picture {
public:
    Format GetFormat() const { return format_; }
    int32_t FormatNumber() const override { return static_cast<int32_t>(format_); }

    // Decodes a page, upright, into *out: a 24-bit or 8-bit (grey or palette) DIB. A decoder
    // that can decode at reduced size picks the smallest size that still covers target width x
    // height of the upright picture (0 takes the full side); others deliver the full size.
    // Answers kOk or a negative code, *out being empty then. Every format goes through this
    // one path: the stored picture is decoded, then turned by the page's orientation.
    int Decode(int page, int32_t targetWidth, int32_t targetHeight, Dib* out);

    // A drawn picture's page as a vector picture the caller takes over (tpi_vector.h); kOk, or
    // kUnsupported for pictures stored as pixels (the default).
    virtual int DecodeVector(int page, HENHMETAFILE* out) {
        *out = nullptr;
        return kUnsupported;
    }

    // The frame's decode: a drawn picture as a vector picture the host draws at the size it
    // needs, any other as the DIB of Decode.
    int Deliver(int page, int32_t targetWidth, int32_t targetHeight,
                TPI_DecodeResult* result) override;

protected:
    explicit Picture(Format format) : format_(format) {}

    // The EXIF orientation (1 to 8) the decoded stored picture of the page still needs; 1 for
    // formats whose library turns it (or that have none).
    virtual int StoredOrientation(int page);

    // Decodes the page as stored into *out, for a target given in the stored picture's sides.
    // Answers kOk or a negative code; *out may hold anything after a failure (the caller
    // empties it). A decoder whose library turns the picture itself sets turned_.
    virtual int DecodeStored(int page, int32_t targetWidth, int32_t targetHeight, Dib* out) = 0;

    Format format_;
};

// Each opener answers kOk with *out set, kUnknownFormat when the bytes are not of its format,
// kTooLarge over the pixel limit, or another negative code for a damaged header.
int OpenJpeg(Span bytes, std::unique_ptr<Picture>* out);
int OpenPng(Span bytes, std::unique_ptr<Picture>* out);
int OpenGif(Span bytes, std::unique_ptr<Picture>* out);
int OpenTiff(Span bytes, std::unique_ptr<Picture>* out);
int OpenWebp(Span bytes, std::unique_ptr<Picture>* out);
int OpenHeif(Span bytes, std::unique_ptr<Picture>* out);
int OpenBmp(Span bytes, std::unique_ptr<Picture>* out);
int OpenSvg(Span bytes, std::unique_ptr<Picture>* out);  // SvgDecoder.cpp

// The format the bytes' signature names, by its first bytes alone; false for none.
bool SniffFormat(Span bytes, Format* format);

// Opens the picture with the decoder its signature names (the file's extension plays no part),
// in the calling program: for programs that link the codecs themselves (Openers.cpp). The
// module opens its pictures through its codec objects instead (EntryPoints.cpp).
int OpenPicture(Span bytes, std::unique_ptr<Picture>* out);

}  // namespace vandaro::standard

#endif
