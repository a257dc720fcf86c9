// Two-pass colour reduction by median cut.
//
// The method is Heckbert's median cut as the Independent JPEG Group's two-pass quantizer does
// it, with the histogram axes in this library's blue, green, red order:
// - the histogram has 5 bits of blue, 6 of green and 5 of red; distances weigh red x 2, green
//   x 3 and blue x 1 (in component units), so a box's scaled sides are red x 16, green x 12 and
//   blue x 8 cells;
// - while the boxes are at most half the wanted number the box with most occupied cells is
//   split, then the box of largest volume, always at the midpoint of its longest scaled side;
//   splitting by population first and by volume last keeps small, vivid areas their colours;
// - each box's colour is the count-weighted mean of its cell centres;
// - pass 2 diffuses errors serpentine, limited by the error-limit table, and maps each corrected
//   pixel through an inverse map kept in the histogram's cells, filled lazily one block of
//   4 x 8 x 4 cells at a time: the candidates for a block are the map colours whose least
//   distance to the block is within the smallest greatest distance of any colour, and each cell
//   takes the nearest candidate by incremental distances.
#include "image/MedianCutQuantizer.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "image/ErrorLimit.h"

namespace vandaro {

namespace {

constexpr int kBlueCells = 32, kGreenCells = 64, kRedCells = 32;
constexpr int kBlueShift = 3, kGreenShift = 2, kRedShift = 3;  // value >> shift = cell
constexpr int kBlueScale = 1, kGreenScale = 3, kRedScale = 2;
constexpr int kHistogramCells = kBlueCells * kGreenCells * kRedCells;

// Blocks of the inverse map: 4 x 8 x 4 cells.
constexpr int kBlockBlue = 4, kBlockGreen = 8, kBlockRed = 4;

inline int Cell(int b, int g, int r) { return b << 11 | g << 5 | r; }

struct Box {
    int b0, b1, g0, g1, r0, r1;  // inclusive cell ranges
    int64_t volume;
    int64_t count;  // occupied cells
};

// Shrinks a box to its occupied cells and computes its volume and count.
void UpdateBox(const uint16_t* h, Box& box) {
    auto planeB = [&](int b) {
        for (int g = box.g0; g <= box.g1; ++g)
            for (int r = box.r0; r <= box.r1; ++r)
                if (h[Cell(b, g, r)]) return true;
        return false;
    };
    auto planeG = [&](int g) {
        for (int b = box.b0; b <= box.b1; ++b)
            for (int r = box.r0; r <= box.r1; ++r)
                if (h[Cell(b, g, r)]) return true;
        return false;
    };
    auto planeR = [&](int r) {
        for (int b = box.b0; b <= box.b1; ++b)
            for (int g = box.g0; g <= box.g1; ++g)
                if (h[Cell(b, g, r)]) return true;
        return false;
    };
    while (box.b0 < box.b1 && !planeB(box.b0)) ++box.b0;
    while (box.b1 > box.b0 && !planeB(box.b1)) --box.b1;
    while (box.g0 < box.g1 && !planeG(box.g0)) ++box.g0;
    while (box.g1 > box.g0 && !planeG(box.g1)) --box.g1;
    while (box.r0 < box.r1 && !planeR(box.r0)) ++box.r0;
    while (box.r1 > box.r0 && !planeR(box.r1)) --box.r1;

    const int64_t db = (int64_t(box.b1 - box.b0) << kBlueShift) * kBlueScale;
    const int64_t dg = (int64_t(box.g1 - box.g0) << kGreenShift) * kGreenScale;
    const int64_t dr = (int64_t(box.r1 - box.r0) << kRedShift) * kRedScale;
    box.volume = db * db + dg * dg + dr * dr;
    int64_t count = 0;
    for (int b = box.b0; b <= box.b1; ++b)
        for (int g = box.g0; g <= box.g1; ++g)
            for (int r = box.r0; r <= box.r1; ++r)
                if (h[Cell(b, g, r)]) ++count;
    box.count = count;
}

}  // namespace

MedianCutQuantizer::MedianCutQuantizer(int colours, int32_t width)
    : wanted_(std::clamp(colours, 1, 256)), width_(width) {
    std::memset(map_, 0, sizeof map_);
    if (width < 1) return;
    histogram_.assign(kHistogramCells, 0);
    errors_.assign((static_cast<size_t>(width) + 2) * 3, 0);
    ok_ = true;
}

void MedianCutQuantizer::AddRow(const uint8_t* bgr) {
    if (!ok_) return;
    uint16_t* h = histogram_.data();
    for (int32_t x = 0; x < width_; ++x, bgr += 3) {
        uint16_t& cell = h[Cell(bgr[0] >> kBlueShift, bgr[1] >> kGreenShift, bgr[2] >> kRedShift)];
        if (cell != 0xFFFF) ++cell;
    }
}

void MedianCutQuantizer::FinishPass1() {
    if (!ok_) return;
    const uint16_t* h = histogram_.data();
    std::vector<Box> boxes;
    boxes.reserve(wanted_);
    boxes.push_back(Box{0, kBlueCells - 1, 0, kGreenCells - 1, 0, kRedCells - 1, 0, 0});
    UpdateBox(h, boxes[0]);
    if (boxes[0].count == 0) {  // no pixels: one black entry
        mapColours_ = 1;
        map_[0][0] = map_[1][0] = map_[2][0] = 0;
        StartPass2();
        return;
    }
    while (static_cast<int>(boxes.size()) < wanted_) {
        Box* pick = nullptr;
        if (static_cast<int>(boxes.size()) * 2 <= wanted_) {
            int64_t most = 0;
            for (Box& box : boxes)
                if (box.count > most && box.volume > 0) most = box.count, pick = &box;
        } else {
            int64_t most = 0;
            for (Box& box : boxes)
                if (box.volume > most) most = box.volume, pick = &box;
        }
        if (!pick) break;
        Box second = *pick;
        const int64_t sb = (int64_t(pick->b1 - pick->b0) << kBlueShift) * kBlueScale;
        const int64_t sg = (int64_t(pick->g1 - pick->g0) << kGreenShift) * kGreenScale;
        const int64_t sr = (int64_t(pick->r1 - pick->r0) << kRedShift) * kRedScale;
        // ties go to green, then red, blue last
        int axis = 1;
        int64_t longest = sg;
        if (sr > longest) longest = sr, axis = 2;
        if (sb > longest) axis = 0;
        if (axis == 0) {
            const int mid = (pick->b0 + pick->b1) / 2;
            pick->b1 = mid, second.b0 = mid + 1;
        } else if (axis == 1) {
            const int mid = (pick->g0 + pick->g1) / 2;
            pick->g1 = mid, second.g0 = mid + 1;
        } else {
            const int mid = (pick->r0 + pick->r1) / 2;
            pick->r1 = mid, second.r0 = mid + 1;
        }
        UpdateBox(h, *pick);
        UpdateBox(h, second);
        boxes.push_back(second);
    }

    mapColours_ = static_cast<int>(boxes.size());
    for (int i = 0; i < mapColours_; ++i) {
        const Box& box = boxes[i];
        int64_t total = 0, tb = 0, tg = 0, tr = 0;
        for (int b = box.b0; b <= box.b1; ++b)
            for (int g = box.g0; g <= box.g1; ++g)
                for (int r = box.r0; r <= box.r1; ++r) {
                    const int64_t n = h[Cell(b, g, r)];
                    if (!n) continue;
                    total += n;
                    tb += ((b << kBlueShift) + (1 << kBlueShift) / 2) * n;
                    tg += ((g << kGreenShift) + (1 << kGreenShift) / 2) * n;
                    tr += ((r << kRedShift) + (1 << kRedShift) / 2) * n;
                }
        map_[0][i] = uint8_t((tb + total / 2) / total);
        map_[1][i] = uint8_t((tg + total / 2) / total);
        map_[2][i] = uint8_t((tr + total / 2) / total);
    }
    StartPass2();
}

void MedianCutQuantizer::SetColourMap(const RGBQUAD* table, int count) {
    if (!ok_ || !table) return;
    mapColours_ = std::clamp(count, 1, 256);
    for (int i = 0; i < mapColours_; ++i) {
        map_[0][i] = table[i].rgbBlue;
        map_[1][i] = table[i].rgbGreen;
        map_[2][i] = table[i].rgbRed;
    }
    StartPass2();
}

void MedianCutQuantizer::StartPass2() {
    std::fill(histogram_.begin(), histogram_.end(), 0);
    std::fill(errors_.begin(), errors_.end(), 0);
    row_ = 0;
}

// Fills the inverse-map block that holds cell (b, g, r).
void MedianCutQuantizer::FillInverse(int b, int g, int r) {
    const int b0 = b & ~(kBlockBlue - 1), g0 = g & ~(kBlockGreen - 1), r0 = r & ~(kBlockRed - 1);
    // centres of the block's first and last cells, in component units
    const int minB = (b0 << kBlueShift) + (1 << kBlueShift) / 2;
    const int minG = (g0 << kGreenShift) + (1 << kGreenShift) / 2;
    const int minR = (r0 << kRedShift) + (1 << kRedShift) / 2;
    const int maxB = minB + ((kBlockBlue - 1) << kBlueShift);
    const int maxG = minG + ((kBlockGreen - 1) << kGreenShift);
    const int maxR = minR + ((kBlockRed - 1) << kRedShift);

    // Candidates: least distance to the block within the smallest greatest distance.
    int64_t minDist[256];
    int64_t minMax = INT64_MAX;
    auto axis = [](int x, int lo, int hi, int scale, int64_t& mn, int64_t& mx) {
        const int centre = (lo + hi) >> 1;
        int64_t t;
        if (x < lo) {
            t = int64_t(x - lo) * scale, mn = t * t;
            t = int64_t(x - hi) * scale, mx = t * t;
        } else if (x > hi) {
            t = int64_t(x - hi) * scale, mn = t * t;
            t = int64_t(x - lo) * scale, mx = t * t;
        } else {
            mn = 0;
            t = int64_t(x <= centre ? x - hi : x - lo) * scale, mx = t * t;
        }
    };
    for (int i = 0; i < mapColours_; ++i) {
        int64_t mn0, mx0, mn1, mx1, mn2, mx2;
        axis(map_[0][i], minB, maxB, kBlueScale, mn0, mx0);
        axis(map_[1][i], minG, maxG, kGreenScale, mn1, mx1);
        axis(map_[2][i], minR, maxR, kRedScale, mn2, mx2);
        minDist[i] = mn0 + mn1 + mn2;
        minMax = std::min(minMax, mx0 + mx1 + mx2);
    }
    uint8_t candidates[256];
    int n = 0;
    for (int i = 0; i < mapColours_; ++i)
        if (minDist[i] <= minMax) candidates[n++] = uint8_t(i);

    // Nearest candidate per cell; (d + step)^2 - d^2 = 2 d step + step^2 walks the cells.
    constexpr int stepB = (1 << kBlueShift) * kBlueScale;
    constexpr int stepG = (1 << kGreenShift) * kGreenScale;
    constexpr int stepR = (1 << kRedShift) * kRedScale;
    constexpr int kBlockCells = kBlockBlue * kBlockGreen * kBlockRed;
    int32_t best[kBlockCells];
    uint8_t bestColour[kBlockCells];
    std::fill(best, best + kBlockCells, INT32_MAX);
    std::fill(bestColour, bestColour + kBlockCells, 0);
    for (int k = 0; k < n; ++k) {
        const int i = candidates[k];
        const int ib = (minB - map_[0][i]) * kBlueScale;
        const int ig = (minG - map_[1][i]) * kGreenScale;
        const int ir = (minR - map_[2][i]) * kRedScale;
        int32_t dist0 = ib * ib + ig * ig + ir * ir;
        int32_t xb = ib * (2 * stepB) + stepB * stepB;
        int cell = 0;
        for (int cb = 0; cb < kBlockBlue; ++cb) {
            int32_t dist1 = dist0;
            int32_t xg = ig * (2 * stepG) + stepG * stepG;
            for (int cg = 0; cg < kBlockGreen; ++cg) {
                int32_t dist2 = dist1;
                int32_t xr = ir * (2 * stepR) + stepR * stepR;
                for (int cr = 0; cr < kBlockRed; ++cr, ++cell) {
                    if (dist2 < best[cell]) best[cell] = dist2, bestColour[cell] = uint8_t(i);
                    dist2 += xr;
                    xr += 2 * stepR * stepR;
                }
                dist1 += xg;
                xg += 2 * stepG * stepG;
            }
            dist0 += xb;
            xb += 2 * stepB * stepB;
        }
    }
    uint16_t* h = histogram_.data();
    int cell = 0;
    for (int cb = 0; cb < kBlockBlue; ++cb)
        for (int cg = 0; cg < kBlockGreen; ++cg)
            for (int cr = 0; cr < kBlockRed; ++cr, ++cell)
                h[Cell(b0 + cb, g0 + cg, r0 + cr)] = uint16_t(bestColour[cell] + 1);
}

// Serpentine Floyd-Steinberg; errors_ holds one entry per column plus one at each end (ahead
// of the current column the previous row's errors for this one, behind it this row's for the
// next).
void MedianCutQuantizer::MapRow(const uint8_t* bgr, uint8_t* out) {
    if (!ok_ || mapColours_ == 0) return;
    const bool forward = (row_++ & 1) == 0;
    const int dir = forward ? 1 : -1;
    const int dir3 = 3 * dir;
    int32_t x = forward ? 0 : width_ - 1;
    int16_t* e = errors_.data() + (forward ? 0 : (static_cast<size_t>(width_) + 1) * 3);
    const uint8_t* in = bgr + 3 * static_cast<size_t>(x);
    uint16_t* h = histogram_.data();
    int cb = 0, cg = 0, cr = 0;  // 7/16 of the last error, carried to the next pixel
    int belowB = 0, belowG = 0, belowR = 0, prevB = 0, prevG = 0, prevR = 0;
    for (int32_t n = 0; n < width_; ++n, x += dir, e += dir3, in += dir3) {
        int vb = LimitError((cb + e[dir3] + 8) >> 4) + in[0];
        int vg = LimitError((cg + e[dir3 + 1] + 8) >> 4) + in[1];
        int vr = LimitError((cr + e[dir3 + 2] + 8) >> 4) + in[2];
        vb = vb < 0 ? 0 : vb > 255 ? 255 : vb;
        vg = vg < 0 ? 0 : vg > 255 ? 255 : vg;
        vr = vr < 0 ? 0 : vr > 255 ? 255 : vr;
        uint16_t* cell = &h[Cell(vb >> kBlueShift, vg >> kGreenShift, vr >> kRedShift)];
        if (*cell == 0) FillInverse(vb >> kBlueShift, vg >> kGreenShift, vr >> kRedShift);
        const int index = *cell - 1;
        out[x] = uint8_t(index);
        int errB = vb - map_[0][index], errG = vg - map_[1][index], errR = vr - map_[2][index];
        // 1/16 below ahead (carried), 5/16 below, 3/16 below behind, 7/16 ahead
        e[0] = int16_t(prevB + 3 * errB);
        e[1] = int16_t(prevG + 3 * errG);
        e[2] = int16_t(prevR + 3 * errR);
        prevB = belowB + 5 * errB;
        prevG = belowG + 5 * errG;
        prevR = belowR + 5 * errR;
        belowB = errB, belowG = errG, belowR = errR;
        cb = 7 * errB, cg = 7 * errG, cr = 7 * errR;
    }
    e[0] = int16_t(prevB);
    e[1] = int16_t(prevG);
    e[2] = int16_t(prevR);
}

int MedianCutQuantizer::WriteColourMap(RGBQUAD* table) const {
    if (!table) return mapColours_;
    for (int i = 0; i < mapColours_; ++i) table[i] = RGBQUAD{map_[0][i], map_[1][i], map_[2][i], 0};
    return mapColours_;
}

}  // namespace vandaro
