// The layer's drawing objects are made, read and deleted from several threads at once; the
// set of live objects keeps every handle check consistent.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Dib.h"

namespace vandaro {
namespace {

TEST(DibObjects, ConcurrentMakeReadDelete) {
    std::atomic<int> failures{0};
    auto work = [&failures](int seed) {
        BITMAPINFOHEADER h{40, 8 + seed, -4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        PALETTEENTRY e[4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 0}};
        for (int i = 0; i < 2000; ++i) {
            void* bits = nullptr;
            HBITMAP s = CreateDIBSection(&h, DIB_RGB_COLORS, &bits);
            HPALETTE p = CreatePalette(0x300, 4, e);
            DIBSECTION ds;
            if (!s || !p || !GetDibSection(s, &ds) || ds.dsBm.bmWidth != 8 + seed ||
                GetPaletteEntries(p, 0, 0, nullptr) != 4)
                ++failures;
            static_cast<uint8_t*>(bits)[0] = uint8_t(i);
            if (!DeleteObject(s) || !DeleteObject(p) || DeleteObject(s)) ++failures;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(work, t);
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace vandaro
