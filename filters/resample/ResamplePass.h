// The separable resampling pass of methods 0..6 on raw pixel rows.
//
// The pass filters each source row it needs horizontally (one output-width row of working
// entries), then forms each output row from the working rows its vertical list names. A ring
// of working rows holds just the rows the lists still need, so every source row is read and
// filtered once, in memory order, and both passes run along rows. This gives the same bytes
// as filtering one source column at a time into a working column and forming the output
// column from it (the values of the entries do not depend on the order in which they are made),
// without striding down columns.
#ifndef VANDARO_FILTERS_RESAMPLE_RESAMPLEPASS_H
#define VANDARO_FILTERS_RESAMPLE_RESAMPLEPASS_H

#include <cstdint>

#include "vandaro/Progress.h"

namespace vandaro {

// How the pixels of a row are filtered.
enum class ResampleLayout {
    kGrey8,          // one byte, 32-bit sums, clamp table
    kGrey16,         // one 16-bit sample, 64-bit sums clamped to 0..65535
    kColour24,       // three bytes in memory order, 32-bit sums, clamp table
    kColour64,       // four 16-bit components, 64-bit sums clamped; equality on the first three
    kColour64Float,  // four 16-bit components, single-precision working entries
};

struct ResampleRows {
    const uint8_t* srcBits = nullptr;  // first source row in memory
    uint32_t srcStride = 0;
    int32_t srcWidth = 0;   // n
    int32_t srcHeight = 0;  // h
    uint8_t* dstBits = nullptr;
    uint32_t dstStride = 0;
    int32_t dstWidth = 0;   // m
    int32_t dstHeight = 0;  // g
    ResampleLayout layout = ResampleLayout::kColour24;
    int32_t method = 5;    // 0..6
    bool centred = false;  // a reduction samples the middle of each span (ResampleKernels.h)
    int32_t firstRow = 0;  // output rows (memory order) this pass computes
    int32_t endRow = 0;
    ProgressCallback progress = nullptr;  // p percent of the rows done, when p changes
    void* progressData = nullptr;
    bool baseline = false;  // use the baseline compilation even where AVX2 is there (tests)
};

enum class PassResult { kDone, kNoMemory, kStopped, kBadArguments };

// Computes output rows firstRow .. endRow - 1. Reads only the source rows their vertical lists
// name. Progress: after each output row k (0-based among the rows computed, of `total`), when
// p = MulDiv(k, 100, total) differs from MulDiv(k - 1, 100, total), progress(data, p, 100);
// a zero answer stops the pass.
PassResult RunResamplePass(const ResampleRows& rows);

// The lowest and highest source row (memory order) that output rows first .. end - 1 take;
// false for bad arguments. Used to see what a half of a split run reads.
bool ResampleSourceRows(int32_t method, int32_t srcHeight, int32_t dstHeight, int32_t first,
                        int32_t end, int32_t* lowest, int32_t* highest, bool centred = false);

}  // namespace vandaro

#endif
