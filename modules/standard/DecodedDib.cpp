// Packed DIBs for the decoders: allocation under the pixel limit, the EXIF turns and the
// composition of alpha over white.
//
// Decoders write straight into the block's rows (bottom-up, as a DIB with a positive height
// stores them), so a picture that needs no turn is copied nowhere. A turn makes one copy; for
// the sizes the album path decodes at, that costs little next to the decoding itself.
#include "modules/standard/DecodedDib.h"

#include "modules/frame/FaultRelease.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vandaro::standard {

namespace {

// A block a faulted call was filling (its Dib's frame is gone).
void FreeBlock(void* block) { TPI_GlobalFree(static_cast<HGLOBAL>(block)); }

}  // namespace

Dib::~Dib() { Reset(); }

Dib::Dib(Dib&& other) noexcept { *this = std::move(other); }

Dib& Dib::operator=(Dib&& other) noexcept {
    if (this != &other) {
        Reset();
        block_ = std::exchange(other.block_, nullptr);
        bits_ = std::exchange(other.bits_, nullptr);
        palette_ = std::exchange(other.palette_, nullptr);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        bitCount_ = std::exchange(other.bitCount_, 0);
        colours_ = std::exchange(other.colours_, 0);
        stride_ = std::exchange(other.stride_, 0);
    }
    return *this;
}

void Dib::Reset() {
    if (block_) {
        DropForFault(block_);
        TPI_GlobalUnlock(block_);
        TPI_GlobalFree(block_);
    }
    block_ = nullptr;
    bits_ = nullptr;
    palette_ = nullptr;
    width_ = height_ = bitCount_ = colours_ = 0;
    stride_ = 0;
}

int Dib::Create(int32_t width, int32_t height, int bitCount, int colours) {
    Reset();
    if (bitCount != 8 && bitCount != 24) return kBadArgument;
    if (width <= 0 || height <= 0) return kBadArgument;
    if (!PixelsAllowed(static_cast<uint64_t>(width), static_cast<uint64_t>(height)))
        return kTooLarge;
    if (colours < 0) colours = bitCount == 8 ? 256 : 0;
    if (colours > 256) colours = 256;
    uint32_t stride = TPI_DibStride(width, bitCount);
    // Under the pixel limit the product fits easily in 64 bits: 1e8 * 4 bytes.
    size_t imageSize = static_cast<size_t>(stride) * static_cast<size_t>(height);
    size_t total =
        sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD) * static_cast<size_t>(colours) + imageSize;
    if (imageSize > 0xffffffffull) return kTooLarge;  // biSizeImage is 32-bit
    HGLOBAL block = TPI_GlobalAlloc(GHND, total);
    if (!block) return kNoMemory;
    auto* base = static_cast<uint8_t*>(TPI_GlobalLock(block));
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(base);
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = static_cast<uint16_t>(bitCount);
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<uint32_t>(imageSize);
    header->biClrUsed = static_cast<uint32_t>(colours);
    header->biClrImportant = static_cast<uint32_t>(colours);
    block_ = block;
    HoldForFault(&FreeBlock, block);
    palette_ = colours ? reinterpret_cast<RGBQUAD*>(base + sizeof(BITMAPINFOHEADER)) : nullptr;
    bits_ = base + sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD) * static_cast<size_t>(colours);
    width_ = width;
    height_ = height;
    bitCount_ = bitCount;
    colours_ = colours;
    stride_ = stride;
    for (int i = 0; i < colours; ++i) {
        uint8_t v =
            static_cast<uint8_t>(colours > 1 ? (i * 255 + (colours - 1) / 2) / (colours - 1) : 0);
        palette_[i] = RGBQUAD{v, v, v, 0};
    }
    return kOk;
}

HGLOBAL Dib::Release() {
    HGLOBAL block = block_;
    if (block) {
        DropForFault(block);
        TPI_GlobalUnlock(block);
    }
    block_ = nullptr;
    Reset();
    return block;
}

namespace {

// Where output pixel (x, y) of the upright picture comes from in the stored one (w x h).
struct Mapping {
    // source x = ax * x + bx * y + cx, source y = ay * x + by * y + cy
    int64_t ax, bx, cx, ay, by, cy;
};

Mapping MappingFor(int orientation, int64_t w, int64_t h) {
    switch (orientation) {
    case 2:
        return {-1, 0, w - 1, 0, 1, 0};  // mirrored left to right
    case 3:
        return {-1, 0, w - 1, 0, -1, h - 1};  // half turn
    case 4:
        return {1, 0, 0, 0, -1, h - 1};  // mirrored top to bottom
    case 5:
        return {0, 1, 0, 1, 0, 0};  // transposed
    case 6:
        return {0, 1, 0, -1, 0, h - 1};  // needs a quarter turn clockwise
    case 7:
        return {0, -1, w - 1, -1, 0, h - 1};  // transversed
    case 8:
        return {0, -1, w - 1, 1, 0, 0};  // needs a quarter turn anticlockwise
    default:
        return {1, 0, 0, 0, 1, 0};
    }
}

}  // namespace

int Orient(Dib* dib, int orientation) {
    if (orientation < 2 || orientation > 8 || dib->Empty()) return kOk;
    const int32_t w = dib->Width(), h = dib->Height();
    const bool swap = OrientationSwaps(orientation);
    Dib out;
    int rc = out.Create(swap ? h : w, swap ? w : h, dib->BitCount(), dib->Colours());
    if (rc != kOk) return rc;
    if (dib->Colours())
        std::memcpy(out.Palette(), dib->Palette(), sizeof(RGBQUAD) * dib->Colours());
    const Mapping m = MappingFor(orientation, w, h);
    const int bpp = dib->BitCount() / 8;
    for (int32_t y = 0; y < out.Height(); ++y) {
        uint8_t* dst = out.Row(y);
        // Along an output row the source moves by (ax, ay) per pixel: one of them is zero.
        int64_t sx = m.bx * y + m.cx, sy = m.by * y + m.cy;
        if (m.ay == 0) {
            const uint8_t* src = dib->Row(static_cast<int32_t>(sy));
            if (bpp == 3) {
                for (int32_t x = 0; x < out.Width(); ++x, sx += m.ax)
                    std::memcpy(dst + 3 * x, src + 3 * sx, 3);
            } else {
                for (int32_t x = 0; x < out.Width(); ++x, sx += m.ax) dst[x] = src[sx];
            }
        } else {
            const uint8_t* col = dib->Row(0) + sx * bpp;
            // Row(y) of a bottom-up DIB lies at a lower address as y grows.
            const int64_t rowStep = -static_cast<int64_t>(dib->Stride());
            const uint8_t* src = col + sy * rowStep;
            const int64_t step = m.ay * rowStep;
            if (bpp == 3) {
                for (int32_t x = 0; x < out.Width(); ++x, src += step)
                    std::memcpy(dst + 3 * x, src, 3);
            } else {
                for (int32_t x = 0; x < out.Width(); ++x, src += step) dst[x] = *src;
            }
        }
    }
    *dib = std::move(out);
    return kOk;
}

namespace {

// c * a / 255 + 255 * (255 - a) / 255, rounded: the colour of a pixel laid over white.
inline uint8_t OverWhite(uint32_t c, uint32_t a) {
    uint32_t v = c * a + 255u * (255u - a) + 128u;
    return static_cast<uint8_t>((v + (v >> 8)) >> 8);
}

}  // namespace

void RgbaRowOverWhite(const uint8_t* in, uint8_t* bgr, int32_t width, bool inIsRgba) {
    const int r = inIsRgba ? 0 : 2, b = inIsRgba ? 2 : 0;
    for (int32_t x = 0; x < width; ++x, in += 4, bgr += 3) {
        uint32_t a = in[3];
        if (a == 255) {
            bgr[0] = in[b];
            bgr[1] = in[1];
            bgr[2] = in[r];
        } else {
            bgr[0] = OverWhite(in[b], a);
            bgr[1] = OverWhite(in[1], a);
            bgr[2] = OverWhite(in[r], a);
        }
    }
}

void PremultipliedRgbaRowOverWhite(const uint8_t* in, uint8_t* bgr, int32_t width) {
    for (int32_t x = 0; x < width; ++x, in += 4, bgr += 3) {
        // A premultiplied colour already carries its share; white fills the rest.
        const uint32_t rest = 255u - in[3];
        bgr[0] = static_cast<uint8_t>(std::min<uint32_t>(255u, in[2] + rest));
        bgr[1] = static_cast<uint8_t>(std::min<uint32_t>(255u, in[1] + rest));
        bgr[2] = static_cast<uint8_t>(std::min<uint32_t>(255u, in[0] + rest));
    }
}

void GreyAlphaRowOverWhite(const uint8_t* in, uint8_t* grey, int32_t width) {
    for (int32_t x = 0; x < width; ++x, in += 2) grey[x] = OverWhite(in[0], in[1]);
}

}  // namespace vandaro::standard
