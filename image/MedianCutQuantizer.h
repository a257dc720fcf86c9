// MedianCutQuantizer: two-pass reduction of 24-bit rows to an adaptive colour map found by
// median cut, mapped with serpentine Floyd-Steinberg error diffusion.
//
// Pass 1 (AddRow) counts pixels in a 32 x 64 x 32 histogram (blue 5 bits, green 6, red 5, blue
// varying slowest) of 16-bit counts that stop at 65535; FinishPass1 runs the median cut. A map
// may be given instead (SetColourMap), which skips pass 1. Pass 2 (MapRow) maps rows in order;
// the first row mapped runs left to right. One quantizer serves one conversion on one thread.
#ifndef VANDARO_IMAGE_MEDIANCUTQUANTIZER_H
#define VANDARO_IMAGE_MEDIANCUTQUANTIZER_H

#include <cstdint>
#include <vector>

#include "vandaro/tpi_dib.h"

namespace vandaro {

class MedianCutQuantizer {
public:
    // For at most colours (clamped to 1..256) map entries and rows of width pixels.
    MedianCutQuantizer(int colours, int32_t width);

    // False when the width is below 1 or memory was short.
    bool ok() const { return ok_; }

    // Pass 1: counts the width 24-bit pixels of a row.
    void AddRow(const uint8_t* bgr);
    // Ends pass 1: cuts the histogram into at most the wanted number of boxes, makes each box's
    // count-weighted mean colour a map entry, and prepares pass 2. A histogram with no pixel
    // gives one black entry.
    void FinishPass1();
    // Uses the first count (1..256) entries of table as the map instead of pass 1.
    void SetColourMap(const RGBQUAD* table, int count);

    // Pass 2: maps the width 24-bit pixels of a row to width map indices.
    void MapRow(const uint8_t* bgr, uint8_t* out);

    // Entries of the map (0 before FinishPass1 or SetColourMap).
    int MapColours() const { return mapColours_; }
    // Writes the map into table and answers the number of entries.
    int WriteColourMap(RGBQUAD* table) const;

private:
    void FillInverse(int b, int g, int r);
    void StartPass2();

    bool ok_ = false;
    int wanted_;
    int32_t width_;
    std::vector<uint16_t> histogram_;  // pass 1 counts; pass 2: map index + 1, 0 = not filled
    int mapColours_ = 0;
    uint8_t map_[3][256];          // blue, green, red of each entry
    std::vector<int16_t> errors_;  // (width + 2) x 3 errors in 16ths (at most 9 x 255 in size)
    int row_ = 0;
};

}  // namespace vandaro

#endif
