// The filter base class, the parameter record and the runner's decisions.
#include <gtest/gtest.h>

#include "filters/ImageFilter.h"

namespace vandaro {
namespace {

struct PlainParams : CFilterParams {
    PlainParams* Clone() const override { return new PlainParams(*this); }
};

class PlainFilter : public CImageFilter {
public:
    BitmapBuffer* Apply(const BitmapBuffer*, const CFilterParams*) override { return nullptr; }
};

TEST(FilterBase, DefaultsOfTheBaseClass) {
    PlainFilter f;
    EXPECT_EQ(f.SupportedFormats(), std::vector<int>{kFormat24});
    EXPECT_EQ(f.GetType(), 0);
    EXPECT_FALSE(f.CanSplit());
    EXPECT_FALSE(f.SplitsOutput());
    EXPECT_EQ(f.GetOverlap(100, nullptr), 0);
    std::unique_ptr<BitmapBuffer> b(BitmapBuffer::CreateBitmap(7, -5, 24, 0, nullptr, nullptr,
                                                               false, kBitmapOwnPixels));
    int32_t w = 0, h = 0;
    f.GetOutputSize(b.get(), nullptr, &w, &h);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 5);
}

TEST(FilterBase, CloneAndIsEqualCoverTheCommonFields) {
    PlainParams p;
    p.allowThreads = 0;
    p.firstRow = 3;
    p.progressTo = 0.5;
    std::unique_ptr<CFilterParams> c(p.Clone());
    EXPECT_TRUE(c->IsEqual(p));
    c->endRow = 9;
    EXPECT_FALSE(c->IsEqual(p));
}

int Record(void* data, int done, int total) {
    auto* calls = static_cast<std::vector<std::pair<int, int>>*>(data);
    calls->push_back({done, total});
    return calls->size() < 2;
}

TEST(FilterBase, RowProgressMapsIntoTheRange) {
    std::vector<std::pair<int, int>> calls;
    PlainParams p;
    p.progress = Record;
    p.progressData = &calls;
    p.progressFrom = 0.5;
    p.progressTo = 1.0;
    EXPECT_TRUE(p.ReportRows(1, 3));   // (0.5 + 0.5 / 3) * 100 = 66.7 -> 66
    EXPECT_FALSE(p.ReportRows(3, 3));  // second call answers stop
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair(66, 100));
    EXPECT_EQ(calls[1], std::make_pair(100, 100));
    PlainParams none;
    EXPECT_TRUE(none.ReportRows(1, 2));
    EXPECT_TRUE(none.Report(1, 2));
}

TEST(FilterTable, UnknownCodesMakeNoFilter) {
    for (int code : {0, 3, 5, 8, 15, 16, 25, 27, 28, 31, -1}) EXPECT_EQ(CreateFilter(code), nullptr);
}

}  // namespace
}  // namespace vandaro
