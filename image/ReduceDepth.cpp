// Depth reduction of decoded pictures, on the two quantizers. Every source row is first
// widened to 24 bits, so any supported source format can be reduced.
#include "image/ReduceDepth.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "image/MedianCutQuantizer.h"
#include "image/RowPixels.h"
#include "image/UniformQuantizer.h"

namespace vandaro {

// The median cut leaves room for the 20 colours a display reserves for itself.
constexpr int kMedianCutColours = 236;

// Checks the arguments, then takes one of two paths: 8 bits with mode 3 or a palette goes through
// MedianCutQuantizer, everything else through UniformQuantizer. The result is held by a smart
// pointer until release(), so an early return frees it, and on success the caller owns it.
BitmapBuffer* ReduceDepth(const BitmapBuffer* source, int ditherMode, int bitCount, int colourCount,
                          const RGBQUAD* palette) {
    if (!source || !source->header || !source->bits) return nullptr;
    // This test ignores bitCount: at 16 bits a palette with mode 2 is accepted, but the palette is
    // then not used.
    if (palette && ditherMode != kReduceFloydSteinberg) return nullptr;
    if (bitCount == 8 ? (colourCount < 2 || colourCount > 256)
                      : (bitCount != 16 || colourCount != 0))
        return nullptr;
    const RowWidener widener(source->FormatCode(), source->Palette(), source->ColourCount());
    if (!widener.ok()) return nullptr;
    const int32_t w = source->Width(), h = source->Height();
    // The signed biHeight is passed, not Height(), so the result keeps the source's row order.
    BitmapBufferPtr out(BitmapBuffer::CreateBitmap(w, source->header->biHeight, bitCount,
                                                   bitCount == 8 ? colourCount : 0, nullptr,
                                                   nullptr, false, kBitmapOwnPixels));
    if (!out) return nullptr;
    std::vector<uint8_t> row(3 * static_cast<size_t>(w));

    if (bitCount == 8 && (ditherMode == kReduceMedianCut || palette)) {
        // A colourCount of 256 gives 236 and 16 stays 16; a given palette must hold at least this
        // many entries.
        const int colours = std::min(kMedianCutColours, colourCount);
        MedianCutQuantizer q(colours, w);
        if (!q.ok()) return nullptr;
        if (palette) {
            q.SetColourMap(palette, colours);
        } else {
            // The map depends on the counts of the whole picture, so the source is read twice:
            // here to count, below to map.
            for (int32_t y = 0; y < h; ++y) {
                const uint8_t* in = source->Row(y);
                if (widener.code() != kFormat24) {
                    widener.Widen(in, row.data(), w);
                    in = row.data();
                }
                q.AddRow(in);
            }
            q.FinishPass1();
        }
        // Rows must go in order, because each one takes up the errors its predecessor left.
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* in = source->Row(y);
            if (widener.code() != kFormat24) {
                widener.Widen(in, row.data(), w);
                in = row.data();
            }
            q.MapRow(in, out->Row(y));
        }
        // The map may have fewer entries than the table, so the rest are zeroed first: with
        // colourCount 256 at least 20 stay black.
        std::memset(out->Palette(), 0, 4u * static_cast<size_t>(colourCount));
        q.WriteColourMap(out->Palette());
        return out.release();
    }

    int type;
    // Mode 3 gets here only at 16 bits, where it truncates. At 8 bits modes 0 to 2 are passed on
    // by value, so the enum must keep matching the quantizer's dither types.
    if (bitCount == 16)
        type = ditherMode == kReduceOrdered ? kDither555 : kDitherNone;
    else
        type = ditherMode >= kReduceNone && ditherMode <= kReduceFloydSteinberg ? ditherMode
                                                                                : kDitherNone;
    UniformQuantizer q(bitCount == 16 ? 65536 : colourCount, type, w, 24, nullptr);
    if (!q.ok()) return nullptr;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* in = source->Row(y);
        if (widener.code() != kFormat24) {
            widener.Widen(in, row.data(), w);
            in = row.data();
        }
        q.MapRow(in, out->Row(y), y);
    }
    if (bitCount == 8) {
        std::memset(out->Palette(), 0, 4u * static_cast<size_t>(colourCount));
        q.WriteColourMap(out->Palette());
    }
    return out.release();
}

}  // namespace vandaro
