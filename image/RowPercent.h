// RowPercent: the progress contract of the whole-picture transforms. After each source row
// the caller reports (data, percent, 100) whenever the whole-number percentage of rows done has
// grown; a zero answer stops the transform.
#ifndef VANDARO_IMAGE_ROWPERCENT_H
#define VANDARO_IMAGE_ROWPERCENT_H

#include <cstdint>

#include "vandaro/Vandaro.h"  // ProgressCallback

namespace vandaro {

class RowPercent {
public:
    RowPercent(ProgressCallback progress, void* data, int32_t rows)
        : progress_(progress), data_(data), rows_(rows) {}

    // Row `done` (1-based count of rows finished) is done; false when the callback says stop.
    bool RowDone(int32_t done) {
        if (!progress_ || rows_ <= 0) return true;
        const int percent = static_cast<int>(int64_t(done) * 100 / rows_);
        if (percent <= last_) return true;
        last_ = percent;
        return progress_(data_, percent, 100) != 0;
    }

    // Rows first+1 .. last are done (a block of rows finished together): the same calls as
    // reporting them one by one.
    bool RowsDone(int32_t first, int32_t last) {
        if (!progress_) return true;
        for (int32_t r = first + 1; r <= last; ++r)
            if (!RowDone(r)) return false;
        return true;
    }

private:
    ProgressCallback progress_;
    void* data_;
    int32_t rows_;
    int last_ = 0;
};

}  // namespace vandaro

#endif
