// The filter base class, the parameter record and the runner: thread decisions, the split-output
// and band ways, the merge, conversion around a filter and cancellation in either half.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "FilterTestSupport.h"
#include "filters/ImageFilter.h"
#include "image/Convert.h"

namespace vandaro {
namespace {

using test::MakeBitmap;

struct PlainParams : CFilterParams {
    int32_t failFirstHalf = 0;  // the half whose firstRow is 0 (or the upper band) fails
    int32_t holdWorker = 0;     // the worker half waits after its first row for the caller's stop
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
    BitmapBufferPtr b(
        BitmapBuffer::CreateBitmap(7, -5, 24, 0, nullptr, nullptr, false, kBitmapOwnPixels));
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
    EXPECT_FALSE(p.ReportRows(3, 3));  // the second call answers stop
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair(66, 100));
    EXPECT_EQ(calls[1], std::make_pair(100, 100));
    PlainParams none;
    EXPECT_TRUE(none.ReportRows(1, 2));
    EXPECT_TRUE(none.Report(1, 2));
}

TEST(FilterTable, UnknownCodesMakeNoFilterAndTakenCodesCannotBeRegistered) {
    for (int code : {0, 3, 5, 8, 15, 16, 25, 27, 28, 31, -1})
        EXPECT_EQ(CreateFilter(code), nullptr);
    ASSERT_NE(CreateFilter(kFilterResample), nullptr);
    EXPECT_EQ(CreateFilter(kFilterResample)->GetType(), kFilterResample);
    EXPECT_FALSE(
        RegisterFilter(kFilterResample, [] { return static_cast<CImageFilter*>(nullptr); }));
    EXPECT_FALSE(RegisterFilter(4000, nullptr));
}

TEST(Runner, ThreadDecision) {
    struct Case {
        bool allow, split;
        unsigned cpus;
        int32_t h, overlap;
        bool two;
    } cases[] = {
        {true, true, 2, 19, 0, false},                                     // below 20 rows
        {true, true, 2, 20, 0, true},       {true, true, 2, 24, 7, true},  // 4.8 is not above 10
        {true, true, 2, 24, 10, false},                                    // 4.8 > 4
        {true, true, 1, 1000, 0, false},                                   // one processor
        {false, true, 8, 1000, 0, false},   {true, false, 8, 1000, 0, false},
        {true, true, 64, 1000, 400, true},  // 200 is not above 200
        {true, true, 64, 1000, 401, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunUsesTwoThreads(c.allow, c.split, c.cpus, c.h, c.overlap), c.two)
            << c.h << " rows, overlap " << c.overlap << ", " << c.cpus << " processors";
}

TEST(Runner, BandSizes) {
    EXPECT_EQ(BandRows(21, 3), 14);
    EXPECT_EQ(BandRows(24, 7), 19);
    EXPECT_EQ(BandRows(20, 0), 10);
}

// What the test filters saw, across the threads of one run.
struct Seen {
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::vector<const CFilterParams*> params;
    std::vector<int> formats;
    std::vector<const uint8_t*> sourceBits;
    std::vector<int32_t> sourceRows;
    std::set<std::pair<int32_t, int32_t>> ranges;
    std::atomic<int> stoppedWorkers{0};
    void Note(const BitmapBuffer* s, const CFilterParams* p) {
        std::lock_guard<std::mutex> hold(lock);
        threads.insert(std::this_thread::get_id());
        params.push_back(p);
        formats.push_back(s->FormatCode());
        sourceBits.push_back(s->bits);
        sourceRows.push_back(s->Height());
        ranges.insert({p->firstRow, p->endRow});
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(lock);
        threads.clear();
        params.clear();
        formats.clear();
        sourceBits.clear();
        sourceRows.clear();
        ranges.clear();
        stoppedWorkers = 0;
    }
};
Seen seen;

std::atomic<bool> workerHalfRunning{false};
std::atomic<bool> callerStopped{false};

// Keeps a worker half from running to its end before the calling half has stopped, however the
// two threads are scheduled: it waits (10 s at most) for the stop after its first row.
void HoldWorker(const CFilterParams* params, int32_t row) {
    const auto* p = dynamic_cast<const PlainParams*>(params);
    if (!p || !p->holdWorker || row != 0) return;
    for (int i = 0; i < 10000 && !callerStopped; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A band filter with overlap 1: each output byte is the mean of the bytes above, at and below
// it (edge rows repeated), so a band without its context row would differ at the seam.
// A progress call follows every row; a stop ends the filter.
class VerticalMean : public CImageFilter {
public:
    static constexpr int32_t kType = 4001;
    BitmapBuffer* Apply(const BitmapBuffer* s, const CFilterParams* params) override {
        seen.Note(s, params);
        const auto* p = ParamsAs<PlainParams>(params);
        if (p && p->failFirstHalf && std::this_thread::get_id() != mainThread) return nullptr;
        BitmapBufferPtr out(BitmapBuffer::CreateBitmap(s->Width(), s->header->biHeight,
                                                       s->BitCount(), 0, nullptr, nullptr, false,
                                                       kBitmapOwnPixels));
        const int32_t h = s->Height();
        const size_t bytes = static_cast<size_t>(s->Width()) * s->BitCount() / 8;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* a = s->Row(y > 0 ? y - 1 : 0);
            const uint8_t* b = s->Row(y);
            const uint8_t* c = s->Row(y + 1 < h ? y + 1 : h - 1);
            for (size_t i = 0; i < bytes; ++i)
                out->Row(y)[i] = static_cast<uint8_t>((a[i] + b[i] + c[i]) / 3);
            if (std::this_thread::get_id() != mainThread) HoldWorker(params, y);
            if (!params->Report(y, h)) {
                if (std::this_thread::get_id() != mainThread) ++seen.stoppedWorkers;
                return nullptr;
            }
        }
        return out.release();
    }
    int32_t GetType() const override { return kType; }
    bool CanSplit() const override { return true; }
    int32_t GetOverlap(int32_t, const CFilterParams*) const override { return 1; }
    static std::thread::id mainThread;
};
std::thread::id VerticalMean::mainThread;

// A split-output filter: output row y (memory order) is source row y, for rows
// firstRow .. endRow - 1 when an output is given. Fails in the half whose firstRow is 0
// when failFirstHalf is set; reports progress after every row.
class CopyRows : public CImageFilter {
public:
    static constexpr int32_t kType = 4002;
    explicit CopyRows(int32_t type = kType) : type_(type) {}
    BitmapBuffer* Apply(const BitmapBuffer* s, const CFilterParams* params) override {
        seen.Note(s, params);
        const auto* p = ParamsAs<PlainParams>(params);
        BitmapBuffer* out = params->output;
        BitmapBufferPtr made;
        if (!out) {
            made.reset(BitmapBuffer::CreateBitmap(s->Width(), s->header->biHeight, s->BitCount(), 0,
                                                  nullptr, nullptr, false, kBitmapOwnPixels));
            out = made.get();
        }
        const int32_t first = params->output ? params->firstRow : 0;
        const int32_t end = params->output ? params->endRow : s->Height();
        if (p && p->failFirstHalf && first == 0 && params->output) return nullptr;
        for (int32_t y = first; y < end; ++y) {
            std::memcpy(out->Row(y), s->Row(y), s->Stride());
            if (std::this_thread::get_id() != VerticalMean::mainThread)
                HoldWorker(params, y - first);
            if (!params->Report(y - first, end - first)) {
                if (std::this_thread::get_id() != VerticalMean::mainThread) ++seen.stoppedWorkers;
                return nullptr;
            }
            if (std::this_thread::get_id() != VerticalMean::mainThread) workerHalfRunning = true;
        }
        made.release();
        return out;
    }
    int32_t GetType() const override { return type_; }
    bool CanSplit() const override { return true; }
    bool SplitsOutput() const override { return true; }

private:
    int32_t type_;
};

class RunnerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterFilter(VerticalMean::kType,
                       [] { return static_cast<CImageFilter*>(new VerticalMean); });
        RegisterFilter(CopyRows::kType, [] { return static_cast<CImageFilter*>(new CopyRows); });
    }
    void SetUp() override {
        VerticalMean::mainThread = std::this_thread::get_id();
        seen.Clear();
        workerHalfRunning = false;
    }
};

// The one-thread answer of a filter, for comparing.
BitmapBufferPtr OneThread(CImageFilter& f, const BitmapBuffer& src) {
    PlainParams p;
    p.allowThreads = 0;
    return BitmapBufferPtr(f.Run(&src, &p));
}

TEST_F(RunnerTest, BandsAreViewsAndTheMergeEqualsAOneThreadRun) {
    // 21 rows, overlap 1: bands of 12 rows; output rows 0..10 from the lower band, 11..20 from
    // the upper band.
    for (int32_t h : {20, 21, 33, -21}) {
        BitmapBufferPtr src = MakeBitmap(9, h, 24, test::Texture);
        VerticalMean f;
        BitmapBufferPtr single = OneThread(f, *src);
        seen.Clear();
        PlainParams p;
        BitmapBufferPtr split(f.Run(src.get(), &p));
        ASSERT_TRUE(split && single);
        EXPECT_EQ(test::Pixels(*split), test::Pixels(*single)) << h << " rows";
        EXPECT_EQ(split->header->biHeight, h);
        std::lock_guard<std::mutex> hold(seen.lock);
        EXPECT_EQ(seen.threads.size(), 2u);
        const int32_t rows = BandRows(std::abs(h), 1);
        ASSERT_EQ(seen.sourceRows.size(), 2u);
        EXPECT_EQ(seen.sourceRows[0], rows);
        EXPECT_EQ(seen.sourceRows[1], rows);
        // Both bands point into the source's own memory: lower at its start, upper at its end.
        std::set<const uint8_t*> bits(seen.sourceBits.begin(), seen.sourceBits.end());
        EXPECT_TRUE(bits.count(src->bits));
        EXPECT_TRUE(bits.count(src->Row(std::abs(h) - rows)));
    }
}

TEST_F(RunnerTest, SplitOutputHalvesWriteDisjointRowsOfOneOutput) {
    BitmapBufferPtr src = MakeBitmap(5, 40, 24, test::Texture);
    CopyRows f;
    PlainParams p;
    BitmapBufferPtr out(f.Run(src.get(), &p));
    ASSERT_TRUE(out);
    EXPECT_EQ(test::Pixels(*out), test::Pixels(*src));
    std::lock_guard<std::mutex> hold(seen.lock);
    EXPECT_EQ(seen.threads.size(), 2u);
    ASSERT_EQ(seen.params.size(), 2u);
    for (const CFilterParams* q : seen.params) EXPECT_NE(q, &p);  // both halves run on clones
    EXPECT_EQ(seen.ranges, (std::set<std::pair<int32_t, int32_t>>{{0, 20}, {20, 40}}));
}

TEST_F(RunnerTest, OneThreadRunsPassTheCallersOwnRecord) {
    for (int32_t h : {19, 100}) {
        seen.Clear();
        BitmapBufferPtr src = MakeBitmap(5, h, 24, test::Texture);
        CopyRows f;
        PlainParams p;
        p.allowThreads = h == 100 ? 0 : 1;
        BitmapBufferPtr out(f.Run(src.get(), &p));
        ASSERT_TRUE(out);
        std::lock_guard<std::mutex> hold(seen.lock);
        ASSERT_EQ(seen.params.size(), 1u);
        EXPECT_EQ(seen.params[0], &p);
        EXPECT_EQ(*seen.threads.begin(), std::this_thread::get_id());
    }
}

TEST_F(RunnerTest, SourceIsConvertedToTheCheapestListedFormatAndBack) {
    // 5-5-5 pixels for a filter that takes only 24-bit.
    BitmapBufferPtr src =
        MakeBitmap(6, 8, 16, [](int x, int y, int) { return (x * 4 + y * 128) & 0x7FFF; });
    ASSERT_EQ(src->FormatCode(), kFormat555);
    CopyRows f;
    PlainParams p;
    BitmapBufferPtr out(f.Run(src.get(), &p));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->FormatCode(), kFormat555);
    EXPECT_EQ(seen.formats, std::vector<int>{kFormat24});
    // Copying rows of the converted picture and converting back is the conversion's round trip.
    BitmapBufferPtr wide(ConvertTo(src.get(), kFormat24, nullptr, nullptr, nullptr, 0));
    BitmapBufferPtr back(ConvertTo(wide.get(), kFormat555, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(test::Pixels(*out), test::Pixels(*back));

    seen.Clear();
    p.allowConversion = 0;
    BitmapBufferPtr raw(f.Run(src.get(), &p));
    ASSERT_TRUE(raw);
    EXPECT_EQ(seen.formats, std::vector<int>{kFormat555});
    EXPECT_EQ(test::Pixels(*raw), test::Pixels(*src));

    // No conversion to the filter's formats: the run fails.
    BitmapBufferPtr thirtyTwo = MakeBitmap(4, 4, 32, test::Texture);
    PlainParams q;
    EXPECT_EQ(f.Run(thirtyTwo.get(), &q), nullptr);
}

int StopAtThree(void* data, int done, int) {
    if (done < 3) return 1;
    callerStopped = true;
    return 0;
}

TEST_F(RunnerTest, CancelInTheCallingHalfStopsTheWorker) {
    BitmapBufferPtr src = MakeBitmap(2000, 4000, 24, [](int, int, int) { return 7u; });
    for (bool bands : {false, true}) {
        seen.Clear();
        callerStopped = false;
        PlainParams p;
        p.progress = StopAtThree;
        p.holdWorker = 1;
        std::unique_ptr<CImageFilter> f;
        if (bands)
            f = std::make_unique<VerticalMean>();
        else
            f = std::make_unique<CopyRows>();
        EXPECT_EQ(f->Run(src.get(), &p), nullptr);
        // The caller stops after 3 of its 2000 rows while the worker is held after its first
        // row: the worker stops at its next progress call.
        EXPECT_EQ(seen.stoppedWorkers.load(), 1);
        std::lock_guard<std::mutex> hold(seen.lock);
        EXPECT_EQ(seen.threads.size(), 2u);
    }
}

TEST_F(RunnerTest, AFailingWorkerHalfFailsTheRun) {
    BitmapBufferPtr src = MakeBitmap(3, 60, 24, test::Texture);
    PlainParams p;
    p.failFirstHalf = 1;
    CopyRows split;
    EXPECT_EQ(split.Run(src.get(), &p), nullptr);
    VerticalMean bands;
    EXPECT_EQ(bands.Run(src.get(), &p), nullptr);
    // The calling thread's half ran to its end regardless.
    std::lock_guard<std::mutex> hold(seen.lock);
    EXPECT_EQ(seen.threads.size(), 2u);
}

TEST_F(RunnerTest, AWorkerOfAnUnknownTypeProducesNothing) {
    BitmapBufferPtr src = MakeBitmap(3, 60, 24, test::Texture);
    CopyRows f(3);  // a code that belongs to no class
    PlainParams p;
    EXPECT_EQ(f.Run(src.get(), &p), nullptr);
    p.allowThreads = 0;
    BitmapBufferPtr out(f.Run(src.get(), &p));
    EXPECT_TRUE(out);
}

TEST_F(RunnerTest, NoSourceNoResult) {
    CopyRows f;
    PlainParams p;
    EXPECT_EQ(f.Run(nullptr, &p), nullptr);
}

}  // namespace
}  // namespace vandaro
