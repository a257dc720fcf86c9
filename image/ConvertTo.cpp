// Whole-buffer conversion: the direct converters between 24-bit, 16-bit grey and 64-bit
// buffers, and the road through the row converters for everything else.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/Convert.h"
#include "image/FormatCode.h"

namespace vandaro {

namespace {

// Chooses a route for a whole buffer and keeps track of who owns each intermediate. ConvertTo
// first answers the source itself when nothing needs doing, then tries a direct converter, and
// otherwise goes through the row converters, with a 24-bit buffer in between where neither handles
// the pair alone. The helpers may answer their input instead of a new buffer, so pointers are
// compared before anything is deleted. The source is never released here, and a failure at any
// stage gives null.
enum class Direct { k64To24, k24To64, k24ToGrey16, kGrey16To24, kGrey16To64, k64ToGrey16 };

// A new owned buffer of the source's size filled row by row by the direct converter; null on
// short memory or a stop.
BitmapBuffer* ConvertDirect(const BitmapBuffer& src, Direct kind, ProgressCallback progress,
                            void* data) {
    const bool toGrey = kind == Direct::k24ToGrey16 || kind == Direct::k64ToGrey16;
    const bool to64 = kind == Direct::k24To64 || kind == Direct::kGrey16To64;
    const int bits = toGrey ? 16 : to64 ? 64 : 24;
    BitmapBufferPtr out(BitmapBuffer::CreateBitmap(src.header->biWidth, src.header->biHeight, bits,
                                                   0, nullptr, nullptr, toGrey, kBitmapOwnPixels));
    if (!out || !src.bits) return nullptr;
    out->header->biXPelsPerMeter = src.header->biXPelsPerMeter;
    out->header->biYPelsPerMeter = src.header->biYPelsPerMeter;
    const int32_t w = src.Width(), h = src.Height();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* in = src.Row(y);
        uint8_t* o = out->Row(y);
        const auto* in16 = reinterpret_cast<const uint16_t*>(in);
        auto* o16 = reinterpret_cast<uint16_t*>(o);
        switch (kind) {
        case Direct::k64To24:  // words red, green, blue, spare -> bytes blue, green, red
            for (int32_t x = 0; x < w; ++x, in16 += 4, o += 3) {
                // Only the high byte of each word survives: 0x12FF becomes 0x12.
                o[0] = uint8_t(in16[2] >> 8);
                o[1] = uint8_t(in16[1] >> 8);
                o[2] = uint8_t(in16[0] >> 8);
            }
            break;
        case Direct::k24To64:
            for (int32_t x = 0; x < w; ++x, in += 3, o16 += 4) {
                o16[0] = uint16_t(in[2] << 8);
                o16[1] = uint16_t(in[1] << 8);
                o16[2] = uint16_t(in[0] << 8);
                o16[3] = 0xFFFF;
            }
            break;
        case Direct::k24ToGrey16:
            // (0.11 blue + 0.59 green + 0.30 red) / 255 x 65535, truncated, in exact integers
            for (int32_t x = 0; x < w; ++x, in += 3) {
                // White sums to 100 x 255 = 25500 and so gives exactly 65535; pure red gives 7650
                // x 65535 / 25500 = 19660.5, stored as 19660.
                const uint64_t s = 11u * in[0] + 59u * in[1] + 30u * in[2];
                o16[x] = uint16_t(s * 65535u / 25500u);
            }
            // Rows are padded to four bytes, so an odd width leaves one spare word: width 3 uses 6
            // of 8 bytes and o16[3] is padding. An even width has none, and the write would land
            // beyond the row.
            if (w & 1) o16[w] = 0;
            break;
        case Direct::kGrey16To24:
            for (int32_t x = 0; x < w; ++x, o += 3) o[0] = o[1] = o[2] = uint8_t(in16[x] >> 8);
            break;
        case Direct::kGrey16To64:
            for (int32_t x = 0; x < w; ++x, o16 += 4) {
                o16[0] = o16[1] = o16[2] = in16[x];
                o16[3] = 0xFFFF;
            }
            break;
        case Direct::k64ToGrey16:
            // 0.59 green + 0.30 red + 0.11 blue, truncated
            for (int32_t x = 0; x < w; ++x, in16 += 4) {
                // The words already span 16 bits, so dividing by the weights' sum is enough: pure
                // red of 65535 gives 1966050 / 100 = 19660.
                const uint64_t s = 30u * in16[0] + 59u * in16[1] + 11u * in16[2];
                o16[x] = uint16_t(s / 100u);
            }
            if (w & 1) o16[w] = 0;
            break;
        }
        if (progress && !progress(data, y, h)) return nullptr;
    }
    return out.release();
}

// The row converters applied to a buffer: a new buffer owning what they made, the source itself
// when they answered their input, or null.
BitmapBuffer* ViaRows(BitmapBuffer* src, int to, ProgressCallback progress, void* data,
                      const RGBQUAD* palette, int paletteSize) {
    BITMAPINFOHEADER* header = nullptr;
    uint8_t* pixels = nullptr;
    if (!ConvertRows(src->FormatCode(), src->header, src->bits, to, &header, &pixels, progress,
                     data, palette, paletteSize))
        return nullptr;
    // ConvertRows answered its input, which src still owns; adopting it would give the same memory
    // two owners.
    if (header == src->header) return src;
    BitmapBuffer* out = BitmapBuffer::Adopt(header, pixels);
    if (!out) {
        std::free(header);
        std::free(pixels);
    }
    return out;
}

// ViaRows to 24 bits, then a direct converter; the intermediate is released.
BitmapBuffer* Via24(BitmapBuffer* src, Direct kind, ProgressCallback progress, void* data) {
    // kind must be a converter that reads 24-bit pixels. Both stages report against the full
    // height, so the callback sees the positions run from 0 twice.
    BitmapBuffer* mid = ViaRows(src, kFormat24, progress, data, nullptr, 0);
    if (!mid) return nullptr;
    BitmapBuffer* out = ConvertDirect(*mid, kind, progress, data);
    if (mid != src) delete mid;
    return out;
}

}  // namespace

BitmapBuffer* ConvertTo(BitmapBuffer* source, int to, ProgressCallback progress, void* progressData,
                        const RGBQUAD* palette, int paletteSize) {
    if (!source || !source->header || !source->bits) return nullptr;
    const int from = source->FormatCode();
    if (from == kFormatNone) return nullptr;
    if (to == from && (source->BitCount() > 8 || !palette)) return source;

    // Has to come before the 16-bit grey branch below, whose route through 24 bits starts with a
    // row converter that refuses 64-bit sources.
    if (from == kFormat64 && to == kFormatGrey16)
        return ConvertDirect(*source, Direct::k64ToGrey16, progress, progressData);
    if (to == kFormat64) {
        if (from == kFormatGrey16)
            return ConvertDirect(*source, Direct::kGrey16To64, progress, progressData);
        if (from == kFormat24)
            return ConvertDirect(*source, Direct::k24To64, progress, progressData);
        return Via24(source, Direct::k24To64, progress, progressData);
    }
    if (to == kFormatGrey16) {
        if (from == kFormat24)
            return ConvertDirect(*source, Direct::k24ToGrey16, progress, progressData);
        return Via24(source, Direct::k24ToGrey16, progress, progressData);
    }
    if (from == kFormat64 || from == kFormatGrey16) {
        // The row converters cannot widen these two formats, so a 24-bit copy is made first. It is
        // the final result when 24 bits were asked for, and otherwise a temporary that feeds
        // ViaRows.
        BitmapBuffer* mid =
            ConvertDirect(*source, from == kFormat64 ? Direct::k64To24 : Direct::kGrey16To24,
                          progress, progressData);
        if (!mid || to == kFormat24) return mid;
        BitmapBuffer* out = ViaRows(mid, to, progress, progressData, palette, paletteSize);
        // This also holds when out is null, so the temporary is deleted after a failed second
        // stage too.
        if (out != mid) delete mid;
        return out;
    }
    return ViaRows(source, to, progress, progressData, palette, paletteSize);
}

}  // namespace vandaro
