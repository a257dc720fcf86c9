// Packed DIBs in global memory blocks: what every decoder of the module delivers.
#ifndef VANDARO_MODULES_STANDARD_DECODEDDIB_H
#define VANDARO_MODULES_STANDARD_DECODEDDIB_H

#include <cstdint>

#include "modules/standard/Codec.h"

namespace vandaro::standard {

// A packed DIB under construction: header, colour table and bottom-up rows in one movable global
// block. Rows are addressed top row first; the block is handed over by Release.
class Dib {
public:
    Dib() = default;
    ~Dib();
    Dib(const Dib&) = delete;
    Dib& operator=(const Dib&) = delete;
    Dib(Dib&& other) noexcept;
    Dib& operator=(Dib&& other) noexcept;

    // Makes a width x height DIB of bitCount bits (8 or 24) with colours palette entries
    // (an 8-bit one gets a grey ramp until the caller writes its own). Answers kOk, kTooLarge
    // (over the pixel limit) or kNoMemory; the pixel rows are zero-filled.
    int Create(int32_t width, int32_t height, int bitCount, int colours = -1);

    bool Empty() const { return block_ == nullptr; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int BitCount() const { return bitCount_; }
    uint32_t Stride() const { return stride_; }
    // Row y counted from the top of the picture.
    uint8_t* Row(int32_t y) { return bits_ + static_cast<size_t>(height_ - 1 - y) * stride_; }
    const uint8_t* Row(int32_t y) const {
        return bits_ + static_cast<size_t>(height_ - 1 - y) * stride_;
    }
    RGBQUAD* Palette() { return palette_; }
    int Colours() const { return colours_; }

    // Unlocks the block and hands it to the caller, who frees it; the Dib is empty afterwards.
    HGLOBAL Release();

private:
    void Reset();

    HGLOBAL block_ = nullptr;
    uint8_t* bits_ = nullptr;
    RGBQUAD* palette_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int bitCount_ = 0;
    int colours_ = 0;
    uint32_t stride_ = 0;
};

// Turns the picture upright for an EXIF orientation value (1 to 8; others leave it as it is).
// The Dib is replaced by the turned copy; answers kOk or kNoMemory (the Dib is unchanged then).
int Orient(Dib* dib, int orientation);

// True when the orientation swaps width and height (5 to 8).
inline bool OrientationSwaps(int orientation) { return orientation >= 5 && orientation <= 8; }

// Composes one row of 8-bit pixels with alpha over white: RGBA (inIsRgba) or BGRA in, to
// BGR out, or grey+alpha to grey.
void RgbaRowOverWhite(const uint8_t* in, uint8_t* bgr, int32_t width, bool inIsRgba);
// The same for RGBA with premultiplied (associated) alpha.
void PremultipliedRgbaRowOverWhite(const uint8_t* in, uint8_t* bgr, int32_t width);
void GreyAlphaRowOverWhite(const uint8_t* in, uint8_t* grey, int32_t width);

}  // namespace vandaro::standard

#endif
