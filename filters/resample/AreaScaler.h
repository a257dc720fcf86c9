// The fast area-average downscaler of the scaling entry and its 3 x 3 sharpening stage.
//
// AreaScaler reduces a picture row by row in 12-bit fixed point (4096 units per output pixel):
// every source row covers stepY = MulDiv(th, 4096, sh) units of output rows and every source
// column stepX = MulDiv(tw, 4096, sw) units of output columns. Column accumulators collect the
// shares of the source rows of the current output row; when a source row completes it, the
// finished row of sw entries is reduced along the row the same way. The first output row and
// the first output pixel of a row gather only 2048 units (half a pixel) and are normalised by
// a shift of 11; every later one gathers 4096 units on a rounding bias of 2048 and is shifted
// by 12. Each source pixel is read once; memory is a few rows.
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
    // completes one; true when it did.
    bool FeedRow(const uint8_t* sourceRow, uint8_t* out);

    // One step of the horizontal reduction: the entry it takes, the units of it that complete
    // an output pixel (0: none), and the units it leaves for the next pixel.
    struct Share {
        int32_t index;
        uint32_t need;
        uint32_t have;
    };

private:
    bool MakeSchedule();
    void ReadComponents(const uint8_t* row);  // the row's component values into values_
    void ReduceRow(const uint8_t* entries, uint8_t* out) const;

    int32_t sw_ = 0, tw_ = 0, th_ = 0;
    int32_t stepX_ = 0, stepY_ = 0;
    int32_t needY_ = 2048, haveY_ = 0;
    int32_t rowsDone_ = 0;
    int bits_ = 0;
    bool grey_ = false, sharpen_ = false, grey16_ = false;
    int comps_ = 3;
    RGBQUAD palette_[256] = {};
    std::vector<uint32_t> acc_;     // comps_ x sw accumulators
    std::vector<uint8_t> values_;  // comps_ x sw component values of the current row
    std::vector<uint8_t> rowBuffer_;  // the finished row of sw entries
    std::vector<Share> schedule_;     // the horizontal reduction, the same for every row
    RowSharpener sharpener_;
};

}  // namespace vandaro

#endif
