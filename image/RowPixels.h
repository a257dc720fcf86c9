// Rows of pixels: widening any supported row to 24-bit blue-green-red, the grey level of a
// colour, and packing index bytes into 1- and 4-bit rows and back.
//
// Widening rules: 5-5-5 words give blue = low five bits << 3, green = (word >> 2) & 0xF8,
// red = (word >> 7) & 0xF8 (no bit replication); indexed pixels take their colour-table entry
// (indices beyond the table read black); 16-bit grey and 64-bit pixels give the high byte of
// each sample; 32-bit pixels drop their fourth byte.
#ifndef VANDARO_IMAGE_ROWPIXELS_H
#define VANDARO_IMAGE_ROWPIXELS_H

#include <cstdint>

#include "vandaro/tpi_dib.h"

namespace vandaro {

class RowWidener {
public:
    // For rows of the format code (any code but 0) whose colour table has count entries.
    RowWidener(int code, const RGBQUAD* table, unsigned count);
    // False for format code 0 (rows it cannot read).
    bool ok() const { return code_ != 0; }
    int code() const { return code_; }
    // Writes width 24-bit pixels widened from the row in to out (3 x width bytes).
    void Widen(const uint8_t* in, uint8_t* out, int32_t width) const;
    // The colour of table entry i (black beyond the table), as blue-green-red-0.
    const RGBQUAD& Entry(unsigned i) const { return table_[i & 255]; }

private:
    int code_;
    RGBQUAD table_[256];
    uint32_t packed_[256];  // entry as blue | green << 8 | red << 16
};

// The grey level (117 x blue + 601 x green + 306 x red) >> 10.
inline uint8_t GreyLevel(unsigned blue, unsigned green, unsigned red) {
    return static_cast<uint8_t>((117 * blue + 601 * green + 306 * red) >> 10);
}

// Packs width index bytes of 0 or 1 eight to a byte, first pixel in the most significant bit,
// a last partial byte left-aligned.
void PackBits1(const uint8_t* indices, uint8_t* out, int32_t width);
// Packs width 4-bit values two to a byte, first pixel in the high nibble.
void PackBits4(const uint8_t* indices, uint8_t* out, int32_t width);
// Unpacks width pixels of a 1- or 4-bit row to one index byte each.
void UnpackBits(const uint8_t* in, int bits, uint8_t* indices, int32_t width);

}  // namespace vandaro

#endif
