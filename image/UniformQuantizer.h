// UniformQuantizer: one-pass colour reduction to a uniform colour cube, with ordered or
// Floyd-Steinberg dithering, or to 5-5-5 words.
//
// Levels: 240 colours are blue 5 x green 8 x red 6; otherwise n levels each with n^3 within the
// maximum, then green, red and blue are raised by one in that order while the product stays
// within it (the first that cannot be raised stops). Map index b x nG x nR + g x nR + r.
// Dither types: 0 nearest level (above 256 colours: truncation to 5-5-5), 1 ordered dithering
// to the map, 2 serpentine Floyd-Steinberg to the map, 3 ordered dithering to 5-5-5 words, 4
// ordered dithering keeping 24-bit pixels with 5 significant bits. One quantizer serves one
// conversion on one thread.
#ifndef VANDARO_IMAGE_UNIFORMQUANTIZER_H
#define VANDARO_IMAGE_UNIFORMQUANTIZER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "image/RowPixels.h"
#include "vandaro/tpi_dib.h"

namespace vandaro {

enum UniformDither : int {
    kDitherNone = 0,
    kDitherOrdered = 1,
    kDitherFloydSteinberg = 2,
    kDither555 = 3,
    kDither24 = 4,
};

class UniformQuantizer {
public:
    // Rows of width pixels at sourceBits (1, 4 or 8 through the sourceTable of sourceColours
    // entries; 16 as 5-5-5; 24; 32) are mapped; see ok().
    UniformQuantizer(int maxColours, int ditherType, int32_t width, int sourceBits,
                     const RGBQUAD* sourceTable, unsigned sourceColours = 256);

    // False when the quantizer cannot map: an unknown dither type or source, a width below 1,
    // or a map type (0 to 2 with at most 256 colours) with fewer than two levels.
    bool ok() const { return ok_; }
    int LevelsBlue() const { return levels_[0]; }
    int LevelsGreen() const { return levels_[1]; }
    int LevelsRed() const { return levels_[2]; }
    // Entries of the colour map (0 when none is built: above 256 colours).
    int MapColours() const { return mapColours_; }

    // Maps one row; rowIndex (memory order, from the first row converted) picks the dither row.
    // Writes width index bytes (types 0 to 2 with a map), width little-endian 5-5-5 words
    // (type 3, or type 0 without a map) or width 24-bit pixels (type 4).
    void MapRow(const uint8_t* in, uint8_t* out, int32_t rowIndex);

    // Writes the colour map into table (MapColours() entries) and answers their number.
    int WriteColourMap(RGBQUAD* table) const;

private:
    void MapOrdered(const uint8_t* in, uint8_t* out, int32_t y) const;
    void MapFloydSteinberg(const uint8_t* in, uint8_t* out);
    void MapFive(const uint8_t* in, uint8_t* out, int32_t y) const;

    bool ok_ = false;
    int type_;
    int32_t width_;
    int maxColours_;
    int levels_[3] = {1, 1, 1};  // blue, green, red
    int mapColours_ = 0;
    RGBQUAD map_[256];
    RowWidener widener_;
    std::vector<uint8_t> scratch_;  // the row widened to 24 bits
    // Per component: the map contribution and the level value of each value 0..255, the
    // contribution table padded by 255 on both sides for dithering offsets.
    int16_t index_[3][256 + 510];
    uint8_t value_[3][256];
    // Ordered dithering: per cell (64) and component, a 256-entry table of contributions
    // (type 1) or dithered values (types 3 and 4).
    std::vector<uint8_t> cells_;
    std::vector<int> errors_;  // Floyd-Steinberg: (width + 2) x 3 errors in 16ths
    int fsRow_ = 0;
};

}  // namespace vandaro

#endif
