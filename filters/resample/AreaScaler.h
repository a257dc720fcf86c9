// The fast area-average downscaler of the scaling entry and its 3 x 3 sharpening stage.
//
// AreaScaler reduces a picture row by row in 12-bit fixed point (4096 units per output pixel).
// Along each axis, output pixel j covers the source span [j x s / t, (j + 1) x s / t) for a
// source of s pixels and a target of t: the edge of source pixel i lies at
// Edge(i) = round(i x t x 4096 / s) units, so source pixel i carries Edge(i + 1) - Edge(i)
// units (the exact share, rounded without drift), the edges of the output pixels fall at
// multiples of 4096, and every output pixel gathers exactly 4096 units: a flat picture stays
// flat and the picture neither moves nor loses its last rows or columns, at any ratio (above
// 4096:1 some source pixels carry no unit). Column accumulators start at a rounding bias of
// 2048 and collect the shares of the source rows of the current output row; the source row
// that crosses an output row's edge completes it (entry = accumulator >> 12) and starts the
// next output row with the rest of its share. The finished row of sw entries is reduced along
// the row the same way. Each source pixel is read once (rows of no share are skipped); memory
// is a few rows.
//
// Sources: 1-, 4- and 8-bit pictures through their colour table, 5-5-5 widened to 8 bits as
// (c x 255 + 16) / 31, 24-bit as they are. The output is 8-bit grey when the source has a grey
// colour table, else 24-bit. Three formats have no rule of their own and are read thus:
// 32-bit pixels by their blue, green and red bytes (the fourth byte carries no colour), 64-bit
// pixels by the high bytes of their red, green and blue words (as the 64-to-24-bit conversion
// does), both giving 24-bit output; 16-bit grey by the high byte of each sample, giving 8-bit
// grey output. So every format the image model can send reduces in one pass without a
// converted copy.
//
// RowSharpener sharpens the reduced rows with the kernel 28 at the centre, -2 at the four side
// neighbours and -1 at the four corners (sum 16), leaving the first and last pixel of each row
// and the first and last row as they are. It holds three rows.
#ifndef VANDARO_FILTERS_RESAMPLE_AREASCALER_H
#define VANDARO_FILTERS_RESAMPLE_AREASCALER_H

#include <cstdint>
#include <vector>

#include "image/BitmapBuffer.h"

namespace vandaro {

class RowSharpener {
public:
    // width x height rows of bitCount 8 or 24. False when memory is short.
    bool Init(int32_t width, int32_t height, int bitCount);
    // The buffer the next reduced row is written into before Receive.
    uint8_t* Input() { return input_.data(); }
    // Takes the row in Input() (or, after the height-th row, none: the final delivery) and
    // writes an output row into out when one is due; true when it wrote one.
    bool Receive(uint8_t* out);

private:
    void Sharpen(const uint8_t* older, const uint8_t* middle, const uint8_t* newest,
                 uint8_t* out) const;
    int32_t width_ = 0, height_ = 0, count_ = 0;
    int comps_ = 3;
    size_t rowBytes_ = 0;
    std::vector<uint8_t> input_, older_, middle_, newest_;
};

class AreaScaler {
public:
    // Set up for source to tw x th (each at least 1 and no larger than the source). The
    // output format is OutputBitCount(). False for a source the area way cannot read or short
    // memory.
    bool Init(const BitmapBuffer& source, int32_t tw, int32_t th, bool sharpen);
    // 8 (grey) or 24.
    int OutputBitCount() const { return grey_ ? 8 : 24; }
    // Takes one source row (memory order) and writes an output row into out when this row
    // completes one; true when it did. The last source row completes the last output row;
    // rows fed after that add nothing (they let the sharpener deliver its last row).
    bool FeedRow(const uint8_t* sourceRow, uint8_t* out);

    // One step of the horizontal reduction: the entry it takes, the units of it that complete
    // an output pixel (0: none), and the units it leaves for the next pixel.
    struct Share {
        int32_t index;
        uint32_t need;
        uint32_t have;
    };

private:
    // The edge of source pixel i along an axis of source pixels reduced to target, in units.
    static int64_t Edge(int64_t i, int32_t target, int32_t source);
    // The share of the source span [lo, hi) units when done of total output pixels are
    // complete: what completes pixel done (need, 0 when the span ends before its edge) and what
    // is left for the next (have). index is left 0.
    static Share Split(int64_t lo, int64_t hi, int32_t done, int32_t total);
    bool MakeSchedule();
    void ReadComponents(const uint8_t* row);  // the row's component values into values_
    void ReduceRow(const uint8_t* entries, uint8_t* out) const;

    int32_t sw_ = 0, sh_ = 0, tw_ = 0, th_ = 0;
    int32_t rowsFed_ = 0;   // source rows fed so far
    int32_t rowsDone_ = 0;  // output rows completed so far
    int bits_ = 0;
    bool grey_ = false, sharpen_ = false, grey16_ = false;
    int comps_ = 3;
    RGBQUAD palette_[256] = {};
    std::vector<uint32_t> acc_;       // comps_ x sw accumulators, each from the bias
    std::vector<uint8_t> values_;     // comps_ x sw component values of the current row
    std::vector<uint8_t> rowBuffer_;  // the finished row of sw entries
    std::vector<Share> schedule_;     // the horizontal reduction, the same for every row
    RowSharpener sharpener_;
};

}  // namespace vandaro

#endif
