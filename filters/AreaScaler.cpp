// AreaScaler and RowSharpener (see AreaScaler.h).
#include "filters/AreaScaler.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/Time.h"

namespace vandaro {

bool RowSharpener::Init(int32_t width, int32_t height, int bitCount) {
    width_ = width;
    height_ = height;
    comps_ = bitCount == 8 ? 1 : 3;
    rowBytes_ = static_cast<size_t>(width) * comps_;
    count_ = 0;
    try {
        input_.assign(rowBytes_, 0);
        older_.assign(rowBytes_, 0);
        middle_.assign(rowBytes_, 0);
        newest_.assign(rowBytes_, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void RowSharpener::Sharpen(const uint8_t* older, const uint8_t* middle, const uint8_t* newest,
                           uint8_t* out) const {
    const int c = comps_;
    const size_t last = rowBytes_ - c;
    // The first and last pixel lack a neighbour on one side, so they are copied unsharpened.
    // Receive calls this only for widths above 2, which keeps i - c and i + c inside the row.
    std::memcpy(out, middle, c);
    std::memcpy(out + last, middle + last, c);
    for (size_t i = c; i < last; ++i) {
        // The weights sum to 28 - 8 - 4 = 16, so a flat area keeps its value: at 100, 2800 - 800 -
        // 400 = 1600, and (1600 + 7) >> 4 is 100. Sums above 4080 = 255 * 16 would not fit a byte;
        // an exact half rounds down.
        const int a = 28 * middle[i] -
                      2 * (middle[i - c] + middle[i + c] + older[i] + newest[i]) -
                      (older[i - c] + older[i + c] + newest[i - c] + newest[i + c]);
        out[i] = static_cast<uint8_t>(a < 0 ? 0 : a > 4080 ? 255 : (a + 7) >> 4);
    }
}

// Takes the row waiting in input_ and writes at most one finished row. Sharpening a row needs the
// one after it, so output runs one row behind: for width and height 5, call 1 gives nothing and
// calls 2 to 6 give rows 1 to 5, the first and last copied as they are.
bool RowSharpener::Receive(uint8_t* out) {
    // With two rows or columns at most, no pixel has all eight neighbours, so rows pass straight
    // through without delay.
    if (width_ <= 2 || height_ <= 2) {
        std::memcpy(out, input_.data(), rowBytes_);
        return true;
    }
    ++count_;
    // The swaps rotate the buffers without copying pixels, so the address of input_ changes with
    // each row. Past height_ no new row arrives, and another swap would push the last row out of
    // newest_ before it is delivered.
    if (count_ <= height_) {
        older_.swap(middle_);
        middle_.swap(newest_);
        newest_.swap(input_);  // the received row becomes the newest
    }
    if (count_ == 1) return false;
    if (count_ == 2) {
        std::memcpy(out, middle_.data(), rowBytes_);
        return true;
    }
    if (count_ <= height_) {
        Sharpen(older_.data(), middle_.data(), newest_.data(), out);
        return true;
    }
    if (count_ == height_ + 1) {
        std::memcpy(out, newest_.data(), rowBytes_);
        return true;
    }
    return false;
}

bool AreaScaler::Init(const BitmapBuffer& source, int32_t tw, int32_t th, bool sharpen) {
    const int32_t sw = source.Width(), sh = source.Height();
    if (!source.header || sw < 1 || sh < 1 || tw < 1 || th < 1 || tw > sw || th > sh)
        return false;
    bits_ = source.BitCount();
    grey16_ = source.header->biCompression == kCompressionGrey16;
    if (grey16_) {
        if (bits_ != 16) return false;
    } else if (bits_ != 1 && bits_ != 4 && bits_ != 8 && bits_ != 16 && bits_ != 24 &&
               bits_ != 32 && bits_ != 64) {
        return false;
    }
    grey_ = grey16_ || source.HasGreyPalette();
    comps_ = grey_ ? 1 : 3;
    if (bits_ <= 8) {
        const RGBQUAD* p = source.Palette();
        const unsigned n = std::min(source.ColourCount(), 256u);
        // Cleared first, so that a pixel index beyond the source's colour count reads as black and
        // not as an entry left by an earlier Init.
        std::memset(palette_, 0, sizeof palette_);
        if (p) std::memcpy(palette_, p, n * sizeof(RGBQUAD));
    }
    sw_ = sw;
    tw_ = tw;
    th_ = th;
    // A share below half a unit would round to nothing and never complete a pixel.
    stepX_ = std::max(MulDiv(tw, 4096, sw), 1);
    stepY_ = std::max(MulDiv(th, 4096, sh), 1);
    // A source row offers stepY_ units and an output row takes 4096, except the first, which is
    // complete at 2048. For 3 rows reduced to 2, stepY_ is 2731.
    needY_ = 2048;
    haveY_ = stepY_;
    rowsDone_ = 0;
    sharpen_ = sharpen;
    try {
        acc_.assign(static_cast<size_t>(sw) * comps_, 0);
        values_.assign(static_cast<size_t>(sw) * comps_, 0);
        rowBuffer_.assign(static_cast<size_t>(sw) * comps_, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return !sharpen || sharpener_.Init(tw, th, OutputBitCount());
}

void AreaScaler::ReadComponents(const uint8_t* row) {
    uint16_t* v = values_.data();
    const int32_t sw = sw_;
    auto fromPalette = [&](int32_t i, unsigned index) {
        const RGBQUAD& q = palette_[index];
        if (grey_) {
            v[i] = q.rgbGreen;
        } else {
            v[3 * i] = q.rgbBlue;
            v[3 * i + 1] = q.rgbGreen;
            v[3 * i + 2] = q.rgbRed;
        }
    };
    switch (bits_) {
    case 1:
        for (int32_t i = 0; i < sw; ++i) fromPalette(i, (row[i >> 3] >> (7 - (i & 7))) & 1);
        break;
    case 4:
        for (int32_t i = 0; i < sw; ++i) fromPalette(i, (row[i >> 1] >> ((i & 1) ? 0 : 4)) & 15);
        break;
    case 8:
        for (int32_t i = 0; i < sw; ++i) fromPalette(i, row[i]);
        break;
    case 16: {
        const auto* p = reinterpret_cast<const uint16_t*>(row);
        if (grey16_) {
            for (int32_t i = 0; i < sw; ++i) v[i] = static_cast<uint16_t>(p[i] >> 8);
        } else {
            for (int32_t i = 0; i < sw; ++i) {
                const unsigned px = p[i];
                // Scales 0..31 to 0..255 with rounding: 31 gives 7921 / 31 = 255 and 16 gives 4096
                // / 31 = 132.
                v[3 * i] = static_cast<uint16_t>(((px & 31) * 255 + 16) / 31);
                v[3 * i + 1] = static_cast<uint16_t>((((px >> 5) & 31) * 255 + 16) / 31);
                v[3 * i + 2] = static_cast<uint16_t>((((px >> 10) & 31) * 255 + 16) / 31);
            }
        }
        break;
    }
    case 24:
        for (int32_t i = 0; i < 3 * sw; ++i) v[i] = row[i];
        break;
    case 32:
        for (int32_t i = 0; i < sw; ++i)
            for (int c = 0; c < 3; ++c) v[3 * i + c] = row[4 * i + c];
        break;
    case 64: {
        const auto* p = reinterpret_cast<const uint16_t*>(row);  // red, green, blue, spare
        for (int32_t i = 0; i < sw; ++i) {
            v[3 * i] = static_cast<uint16_t>(p[4 * i + 2] >> 8);
            v[3 * i + 1] = static_cast<uint16_t>(p[4 * i + 1] >> 8);
            v[3 * i + 2] = static_cast<uint16_t>(p[4 * i] >> 8);
        }
        break;
    }
    default: break;
    }
}

namespace {

// The horizontal reduction of one row of C-component entries; the shares are the same for
// every component, so all components of an entry are taken together.
template <int C>
void ReduceEntries(const uint8_t* entries, int32_t sw, uint8_t* out, int32_t tw, int32_t stepX) {
    // needX is what the current output pixel still lacks, haveX what the current entry still
    // offers. For 3 entries reduced to 2, stepX is 2731: entry 0 gives 2048 to pixel 0 and its
    // other 683 to pixel 1, entry 1 gives all 2731, and entry 2 the missing 682, which makes 4096.
    int32_t needX = 2048, haveX = stepX;
    uint32_t sum[C];
    for (int c = 0; c < C; ++c) sum[c] = 0;
    int32_t written = 0;
    auto take = [&](const uint8_t* e) {
        // One entry completes at most one pixel, since stepX is at most 4096 and less than a full
        // pixel is left after a completion. The test on written keeps surplus shares from writing
        // beyond out.
        if (haveX >= needX && written < tw) {
            const int shift = written == 0 ? 11 : 12;
            const auto need = static_cast<uint32_t>(needX);
            for (int c = 0; c < C; ++c) {
                out[static_cast<size_t>(written) * C + c] =
                    static_cast<uint8_t>((sum[c] + e[c] * need) >> shift);
                // Starts the next sum at half of 4096, so that the shift by 12 rounds to nearest.
                sum[c] = 2048;
            }
            ++written;
            haveX -= needX;
            needX += 4096;
        }
        needX -= stepX;
        const auto have = static_cast<uint32_t>(haveX);
        for (int c = 0; c < C; ++c) sum[c] += e[c] * have;
        haveX = stepX;
    };
    for (int32_t i = 0; i < sw; ++i) take(entries + static_cast<size_t>(i) * C);
    // When the rounded shares fall short of the last pixel, the last entry completes it, as
    // the last source row completes the last output rows.
    while (written < tw) take(entries + static_cast<size_t>(sw - 1) * C);
}

// The vertical step over n component values v of one source row.
template <typename V>
void Accumulate(const V* v, size_t n, uint32_t* acc, bool complete, uint32_t need, int shift,
                uint32_t have, uint8_t* entries) {
    // On completion the row is split: need units finish the current output row and have units open
    // the next, on top of 2048 for rounding. Otherwise entries stays untouched.
    if (complete) {
        for (size_t i = 0; i < n; ++i) {
            entries[i] = static_cast<uint8_t>((v[i] * need + acc[i]) >> shift);
            acc[i] = 2048 + v[i] * have;
        }
    } else {
        for (size_t i = 0; i < n; ++i) acc[i] += v[i] * have;
    }
}

}  // namespace

void AreaScaler::ReduceRow(const uint8_t* entries, uint8_t* out) const {
    // At equal widths stepX is 4096 and the loop would mix each pixel half and half with its left
    // neighbour, so the row is copied instead.
    if (tw_ == sw_) {
        std::memcpy(out, entries, static_cast<size_t>(sw_) * comps_);
        return;
    }
    if (comps_ == 1)
        ReduceEntries<1>(entries, sw_, out, tw_, stepX_);
    else
        ReduceEntries<3>(entries, sw_, out, tw_, stepX_);
}

bool AreaScaler::FeedRow(const uint8_t* sourceRow, uint8_t* out) {
    // Once all output rows are reduced, sourceRow is no longer read. With sharpening and more than
    // two rows and columns, one further call is needed to bring out the last row.
    if (rowsDone_ == th_) return sharpen_ && sharpener_.Receive(out);
    const size_t n = static_cast<size_t>(sw_) * comps_;
    const bool complete = haveY_ >= needY_;
    const int shift = rowsDone_ == 0 ? 11 : 12;
    // The share of this row left for the next output row: what remains after completing the
    // current one, else all of it.
    const auto have = static_cast<uint32_t>(complete ? haveY_ - needY_ : haveY_);
    const auto need = static_cast<uint32_t>(needY_);
    uint8_t* entries = rowBuffer_.data();
    if (bits_ == 24) {
        Accumulate(sourceRow, n, acc_.data(), complete, need, shift, have, entries);
    } else {
        ReadComponents(sourceRow);
        Accumulate(values_.data(), n, acc_.data(), complete, need, shift, have, entries);
    }
    bool produced = false;
    if (complete) {
        ++rowsDone_;
        // With sharpening, the reduced row goes into the sharpener's input, which Receive then
        // takes over; out may stay unfilled in this call, and produced tells the caller so.
        ReduceRow(entries, sharpen_ ? sharpener_.Input() : out);
        haveY_ -= needY_;
        needY_ += 4096;
        produced = sharpen_ ? sharpener_.Receive(out) : true;
    }
    needY_ -= stepY_;
    haveY_ = stepY_;
    return produced;
}

}  // namespace vandaro
