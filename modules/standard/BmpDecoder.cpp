// BMP decoding, by hand: the Windows bitmap file (a BITMAPFILEHEADER, then a BITMAPCOREHEADER,
// BITMAPINFOHEADER or one of its V2 to V5 extensions, masks, colour table, pixels).
//
// Depths 1, 4 and 8 (uncompressed or RLE) come out as an 8-bit palette DIB; 16 and 32 bits
// (5-5-5 by default, or any bit-field masks) and 24 bits as 24-bit, a mask for alpha meaning
// composition over white. Rows may be stored bottom-up (positive height) or top-down. Every
// offset and length in the file is checked against the end of the bytes before it is used; a
// file whose pixels end early is damaged, not padded.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "modules/frame/FaultRelease.h"
#include "modules/standard/Picture.h"

namespace vandaro::standard {

namespace {

uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

enum : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

// One channel of a bit-field mask: where it sits and how to widen it to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    uint8_t Get(uint32_t pixel) const {
        if (!mask) return 255;
        uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
        uint32_t max = (1u << bits) - 1;
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
    static Channel Of(uint32_t mask) {
        Channel c;
        c.mask = mask;
        if (!mask) return c;
        while (!((mask >> c.shift) & 1)) ++c.shift;
        while (c.shift + c.bits < 32 && ((mask >> (c.shift + c.bits)) & 1)) ++c.bits;
        return c;
    }
};

struct BmpLayout {
    int32_t width = 0, height = 0;  // height positive; topDown tells the order
    bool topDown = false;
    uint32_t bitCount = 0, compression = 0;
    uint32_t pixelOffset = 0;
    uint32_t masks[4] = {};  // red, green, blue, alpha
    std::vector<RGBQUAD> palette;
};

int ParseLayout(Span b, BmpLayout* l) {
    if (b.size < 26 || b.data[0] != 'B' || b.data[1] != 'M') return kUnknownFormat;
    const uint8_t* d = b.data;
    l->pixelOffset = U32(d + 10);
    const uint32_t headerSize = U32(d + 14);
    if (headerSize != 12 && headerSize != 16 && headerSize < 40) return kCorrupt;
    if (headerSize > b.size - 14) return kCorrupt;
    const uint8_t* h = d + 14;
    int64_t height;
    uint32_t colours = 0;
    if (headerSize == 12) {
        l->width = static_cast<int32_t>(U16(h + 4));
        height = static_cast<int16_t>(U16(h + 6));
        l->bitCount = U16(h + 10);
    } else {
        if (headerSize < 40) return kUnsupported;  // the 16-byte OS/2 header form
        l->width = static_cast<int32_t>(U32(h + 4));
        height = static_cast<int32_t>(U32(h + 8));
        l->bitCount = U16(h + 14);
        l->compression = U32(h + 16);
        colours = U32(h + 32);
    }
    if (l->width <= 0 || height == 0 || height == INT32_MIN) return kCorrupt;
    l->topDown = height < 0;
    l->height = static_cast<int32_t>(height < 0 ? -height : height);
    if (!PixelsAllowed(static_cast<uint64_t>(l->width), static_cast<uint64_t>(l->height)))
        return kTooLarge;
    size_t at = 14 + headerSize;
    switch (l->bitCount) {
    case 1:
    case 4:
    case 8:
        if (l->compression != kRgb && !(l->compression == kRle8 && l->bitCount == 8) &&
            !(l->compression == kRle4 && l->bitCount == 4))
            return kUnsupported;
        break;
    case 16:
    case 32:
        if (l->compression == kBitFields || l->compression == kAlphaBitFields) {
            const int count = l->compression == kAlphaBitFields ? 4 : 3;
            const uint8_t* m = h + 40;
            if (headerSize == 40) {  // masks follow the header
                if (b.size - at < 4u * count) return kCorrupt;
                m = d + at;
                at += 4u * count;
            } else if (headerSize < 40u + 4u * count) {
                return kCorrupt;
            }
            for (int i = 0; i < count; ++i) l->masks[i] = U32(m + 4 * i);
            if (headerSize >= 56) l->masks[3] = U32(h + 52);
        } else if (l->compression == kRgb) {
            if (l->bitCount == 16) {
                l->masks[0] = 0x7C00, l->masks[1] = 0x03E0, l->masks[2] = 0x001F;
            } else {
                l->masks[0] = 0xFF0000, l->masks[1] = 0x00FF00, l->masks[2] = 0x0000FF;
            }
        } else {
            return kUnsupported;
        }
        break;
    case 24:
        if (l->compression != kRgb) return kUnsupported;
        break;
    default:
        return kUnsupported;
    }
    if (l->bitCount <= 8) {
        const uint32_t most = 1u << l->bitCount;
        const uint32_t count = colours == 0 || colours > most ? most : colours;
        const size_t entry = headerSize == 12 ? 3 : 4;
        if (at > b.size || (b.size - at) / entry < count) return kCorrupt;
        l->palette.resize(most, RGBQUAD{0, 0, 0, 0});
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* p = d + at + i * entry;
            l->palette[i] = RGBQUAD{p[0], p[1], p[2], 0};
        }
    }
    if (l->pixelOffset >= b.size) return kCorrupt;
    return kOk;
}

// RLE8 / RLE4 (the bitmap compression of Windows 3.0): runs and absolute runs, with end-of-line,
// end-of-bitmap and delta escapes. Rows run bottom-up; pixels outside the picture are skipped.
int DecodeRle(Span b, const BmpLayout& l, Dib* out) {
    const uint8_t* p = b.data + l.pixelOffset;
    const uint8_t* end = b.data + b.size;
    const bool four = l.compression == kRle4;
    int64_t x = 0, y = 0;  // y counted from the bottom
    auto put = [&](int index) {
        if (x < l.width && y < l.height)
            out->Row(static_cast<int32_t>(l.height - 1 - y))[x] = static_cast<uint8_t>(index);
        ++x;
    };
    while (end - p >= 2) {
        const uint8_t count = p[0], value = p[1];
        p += 2;
        if (count) {
            for (int i = 0; i < count; ++i) put(four ? (i & 1 ? value & 0x0F : value >> 4) : value);
            continue;
        }
        if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return kOk;
        } else if (value == 2) {
            if (end - p < 2) return kCorrupt;
            x += p[0];
            y += p[1];
            p += 2;
        } else {
            const size_t bytes = four ? (value + 1u) / 2u : value;
            const size_t padded = (bytes + 1u) & ~size_t(1);
            if (static_cast<size_t>(end - p) < bytes) return kCorrupt;
            for (int i = 0; i < value; ++i)
                put(four ? (i & 1 ? p[i / 2] & 0x0F : p[i / 2] >> 4) : p[i]);
            p += std::min(padded, static_cast<size_t>(end - p));
        }
        if (y >= l.height) return kOk;
    }
    return kCorrupt;  // no end-of-bitmap escape: the file ends early
}

int DecodeBmp(Span b, const BmpLayout& l, Dib* out) {
    const bool indexed = l.bitCount <= 8;
    int rc = out->Create(l.width, l.height, indexed ? 8 : 24, indexed ? 256 : 0);
    if (rc != kOk) return rc;
    if (indexed) std::memcpy(out->Palette(), l.palette.data(), sizeof(RGBQUAD) * l.palette.size());
    if (l.compression == kRle8 || l.compression == kRle4) return DecodeRle(b, l, out);
    const uint64_t stride = TPI_DibStride(l.width, static_cast<int32_t>(l.bitCount));
    if ((b.size - l.pixelOffset) / stride < static_cast<uint64_t>(l.height)) return kCorrupt;
    const Channel r = Channel::Of(l.masks[0]), g = Channel::Of(l.masks[1]),
                  bl = Channel::Of(l.masks[2]), a = Channel::Of(l.masks[3]);
    Held<std::vector<uint8_t>> heldRgba(
        indexed || l.bitCount == 24 ? 0 : 4 * static_cast<size_t>(l.width));
    std::vector<uint8_t>& rgba = *heldRgba;  // on the heap, for a fault's release
    for (int32_t row = 0; row < l.height; ++row) {
        const uint8_t* src = b.data + l.pixelOffset + stride * static_cast<uint64_t>(row);
        uint8_t* dst = out->Row(l.topDown ? row : l.height - 1 - row);
        switch (l.bitCount) {
        case 1:
            for (int32_t x = 0; x < l.width; ++x) dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
            break;
        case 4:
            for (int32_t x = 0; x < l.width; ++x)
                dst[x] = x & 1 ? src[x >> 1] & 0x0F : src[x >> 1] >> 4;
            break;
        case 8:
            std::memcpy(dst, src, static_cast<size_t>(l.width));
            break;
        case 24:
            std::memcpy(dst, src, 3 * static_cast<size_t>(l.width));
            break;
        default:
            for (int32_t x = 0; x < l.width; ++x) {
                const uint32_t px = l.bitCount == 16 ? U16(src + 2 * x) : U32(src + 4 * x);
                rgba[4 * x] = r.Get(px);
                rgba[4 * x + 1] = g.Get(px);
                rgba[4 * x + 2] = bl.Get(px);
                rgba[4 * x + 3] = a.Get(px);
            }
            RgbaRowOverWhite(rgba.data(), dst, l.width, true);
        }
    }
    return kOk;
}

class BmpPicture : public Picture {
public:
    BmpPicture(Span bytes, BmpLayout layout)
        : Picture(Format::Bmp), bytes_(bytes), layout_(std::move(layout)) {
        width_ = layout_.width;
        height_ = layout_.height;
    }

protected:
    int DecodeStored(int page, int32_t, int32_t, Dib* out) override {
        if (page != 0) return kNoPage;
        return DecodeBmp(bytes_, layout_, out);
    }

private:
    Span bytes_;
    BmpLayout layout_;
};

}  // namespace

int OpenBmp(Span bytes, std::unique_ptr<Picture>* out) {
    BmpLayout layout;
    int rc = ParseLayout(bytes, &layout);
    if (rc != kOk) return rc;
    out->reset(new BmpPicture(bytes, std::move(layout)));
    return kOk;
}

}  // namespace vandaro::standard
