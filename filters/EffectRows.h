// Raw pixel rows as the effect kernels see them: a pointer to the first row in memory, the
// stride and the size. Kernels count rows in memory order, so a band of a bitmap is just a
// shorter view. The filter classes build these views on their bitmaps; the tests build them
// on plain vectors.
#ifndef VANDARO_FILTERS_EFFECTROWS_H
#define VANDARO_FILTERS_EFFECTROWS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace vandaro {

struct RowsView {
    uint8_t* bits = nullptr;  // first row in memory
    ptrdiff_t stride = 0;     // bytes from one row to the next
    int width = 0;
    int height = 0;

    uint8_t* Row(int y) const { return bits + stride * y; }
    template <typename T>
    T* RowAs(int y) const {
        return reinterpret_cast<T*>(bits + stride * y);
    }
};

// Called after each output row with (rows done, rows in all); answers false to cancel.
// An empty function never cancels.
using RowProgress = std::function<bool(int done, int total)>;

inline bool Tick(const RowProgress& progress, int done, int total) {
    return !progress || progress(done, total);
}

inline uint8_t ClampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

inline uint16_t ClampWord(int v) { return static_cast<uint16_t>(std::clamp(v, 0, 65535)); }

}  // namespace vandaro

#endif
