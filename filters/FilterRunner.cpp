// CImageFilter::Run: format adaptation, the one-thread rule, the split-output and band ways with
// their merge, and the conversion back (see ImageFilter.h).
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

#include "filters/ImageFilter.h"
#include "image/Convert.h"

namespace vandaro {

namespace {

// The worker's progress callback: answers the run's stop flag, whatever it is told.
int StopFlagProgress(void* data, int, int) {
    // The flag holds 1 while the run goes on and 0 once the calling thread's half has failed; as a
    // progress answer, 0 means cancel. The acquire load pairs with the release stores in Run.
    return static_cast<const std::atomic<int32_t>*>(data)->load(std::memory_order_acquire);
}

// Starts the worker on job (then `after`, when given); when no thread can be had, the worker's
// half runs on the calling thread after its own half (join() then has nothing to wait for).
class HalfThread {
public:
    explicit HalfThread(FilterJob* job, std::function<void()> after = {})
        : job_(job), after_(std::move(after)) {
        try {
            thread_ = std::thread(&HalfThread::Work, this);
        } catch (const std::system_error&) {
            inline_ = true;
        }
    }
    ~HalfThread() { Join(); }
    HalfThread(const HalfThread&) = delete;
    HalfThread& operator=(const HalfThread&) = delete;
    void Join() {
        if (thread_.joinable()) thread_.join();
        if (inline_) {
            inline_ = false;
            Work();
        }
    }

private:
    void Work() {
        FilterThreadProc(job_);
        if (after_) after_();
    }

    FilterJob* job_;
    std::function<void()> after_;
    std::thread thread_;
    bool inline_ = false;
};

// A new bitmap shaped like `like` (width, row order, bit count, colour table, grey mark) with
// `rows` rows, owning its pixels or viewing `pixels`.
BitmapBuffer* Shaped(const BitmapBuffer& like, int32_t width, int32_t rows, void* pixels,
                     bool own) {
    const bool topDown = like.header->biHeight < 0;
    return BitmapBuffer::CreateBitmap(width, topDown ? -rows : rows, like.BitCount(),
                                      static_cast<int>(like.ColourCount()), like.Palette(), pixels,
                                      like.header->biCompression == kCompressionGrey16,
                                      own ? kBitmapOwnPixels : 0);
}

}  // namespace

bool RunUsesTwoThreads(bool allowThreads, bool canSplit, unsigned processors, int32_t h,
                       int32_t overlap) {
    if (!allowThreads || !canSplit || processors < 2 || h < 20) return false;
    // Stays with one thread when less than a fifth of the height lies outside twice the overlap,
    // that is, when overlap exceeds 0.4 * h: for h = 100, 40 still splits and 41 does not.
    return !(0.2 * h > static_cast<double>(h) - 2.0 * overlap);
}

// The height of both bands, with one more row for an odd height: h2 = 101 and overlap 5 give 50 +
// 5 + 1 = 56.
int32_t BandRows(int32_t h2, int32_t overlap) { return h2 / 2 + overlap + (h2 & 1); }

int FilterThreadProc(FilterJob* job) {
    if (job && job->source && job->params) {
        // The worker builds its own filter object from the type code, so the two halves do not
        // share one. With an unknown type job->result stays null, which Run takes as failure.
        std::unique_ptr<CImageFilter> filter = CreateFilter(job->type);
        if (filter) job->result = filter->Apply(job->source, job->params);
    }
    return 0;
}

BitmapBuffer* CImageFilter::Run(const BitmapBuffer* source, const CFilterParams* params) {
    if (!source || !source->header || !params) return nullptr;
    const int sourceCode = source->FormatCode();

    // Format adaptation. Conversions never change their source.
    const BitmapBuffer* work = source;
    BitmapBufferPtr converted;
    if (params->allowConversion) {
        bool listed = false;
        for (int code : supportedFormats) listed |= code == sourceCode;
        if (!listed) {
            const int to = BestFormat(sourceCode, supportedFormats.data(),
                                      static_cast<int>(supportedFormats.size()));
            if (to < 0) return nullptr;
            BitmapBuffer* c =
                ConvertTo(const_cast<BitmapBuffer*>(source), to, nullptr, nullptr, nullptr, 0);
            if (!c) return nullptr;
            if (c != source) {
                converted.reset(c);
                work = c;
            }
        }
    }

    const int32_t h = source->Height();
    const int32_t overlap = GetOverlap(work->Height(), params);
    BitmapBuffer* result = nullptr;
    std::atomic<int32_t> stopFlag{1};

    if (!RunUsesTwoThreads(params->allowThreads != 0, CanSplit(),
                           std::thread::hardware_concurrency(), h, overlap)) {
        result = Apply(work, params);
    } else if (SplitsOutput()) {
        int32_t w = 0, oh = 0;
        GetOutputSize(work, params, &w, &oh);
        BitmapBufferPtr output(w > 0 && oh > 0 ? Shaped(*work, w, oh, nullptr, true) : nullptr);
        if (!output) return nullptr;
        std::unique_ptr<CFilterParams> main(params->Clone());
        if (!main) return nullptr;
        main->output = output.get();
        std::unique_ptr<CFilterParams> worker(main->Clone());
        if (!worker) return nullptr;
        worker->firstRow = 0;
        worker->endRow = oh / 2;
        worker->progress = StopFlagProgress;
        worker->progressData = &stopFlag;
        FilterJob job{work, nullptr, worker.get(), GetType()};
        BitmapBuffer* mine;
        {
            HalfThread thread(&job);
            main->firstRow = oh / 2;
            main->endRow = oh;
            mine = Apply(work, main.get());
            if (!mine) stopFlag.store(0, std::memory_order_release);
            thread.Join();
        }
        if (mine && job.result) result = output.release();
    } else {
        const int32_t h2 = work->Height();
        const int32_t width = work->Width();
        int32_t rows = BandRows(h2, overlap);
        if (rows > h2) rows = h2;
        const uint32_t stride = work->Stride();
        BitmapBufferPtr upperBand(Shaped(
            *work, width, rows, work->bits + static_cast<size_t>(h2 - rows) * stride, false));
        BitmapBufferPtr lowerBand(Shaped(*work, width, rows, work->bits, false));
        std::unique_ptr<CFilterParams> worker(params->Clone());
        if (!upperBand || !lowerBand || !worker) return nullptr;
        worker->progress = StopFlagProgress;
        worker->progressData = &stopFlag;
        FilterJob job{upperBand.get(), nullptr, worker.get(), GetType()};
        const int32_t half = h2 / 2;
        // The merged picture is made first so that each thread copies its own kept rows as soon
        // as its band is done (disjoint rows). That takes bands answered in the source's own
        // shape without a colour table; any other answer is merged after both, as a copy of
        // the lower band's shape.
        BitmapBufferPtr early(work->ColourCount() == 0 ? Shaped(*work, width, h2, nullptr, true)
                                                       : nullptr);
        auto sameShape = [&](const BitmapBuffer* band) {
            return early && band && band->header && band->Width() == width &&
                   band->Height() == rows && band->Stride() == early->Stride() &&
                   band->BitCount() == early->BitCount() && band->ColourCount() == 0 &&
                   band->header->biCompression == early->header->biCompression &&
                   (band->header->biHeight < 0) == (early->header->biHeight < 0);
        };
        bool upperCopied = false, lowerCopied = false;
        BitmapBufferPtr lower;
        {
            HalfThread thread(&job, [&] {
                if (!sameShape(job.result)) return;
                std::memcpy(early->Row(h2 - half), job.result->Row(rows - half),
                            static_cast<size_t>(half) * early->Stride());
                upperCopied = true;
            });
            lower.reset(Apply(lowerBand.get(), params));
            if (!lower) {
                stopFlag.store(0, std::memory_order_release);
            } else if (sameShape(lower.get())) {
                std::memcpy(early->bits, lower->bits,
                            static_cast<size_t>(h2 - half) * early->Stride());
                lowerCopied = true;
            }
            thread.Join();
        }
        BitmapBufferPtr upper(job.result);
        if (upperCopied && lowerCopied) {
            result = early.release();
        } else if (lower && upper && lower->Width() == width && lower->Height() == rows &&
                   upper->Width() == width && upper->Height() == rows &&
                   upper->Stride() == lower->Stride()) {
            // Both halves must have made a band of the band's shape, or the copies would
            // overrun.
            BitmapBufferPtr merged(Shaped(*lower, width, h2, nullptr, true));
            if (merged && merged->Stride() == lower->Stride()) {
                const size_t rowBytes = merged->Stride();
                std::memcpy(merged->bits, lower->bits, static_cast<size_t>(h2 - half) * rowBytes);
                std::memcpy(merged->Row(h2 - half), upper->Row(rows - half),
                            static_cast<size_t>(half) * rowBytes);
                result = merged.release();
            }
        }
    }

    // Conversion back to the source's format.
    converted.reset();
    if (result) {
        BitmapBuffer* back = ConvertTo(result, sourceCode, nullptr, nullptr, nullptr, 0);
        if (back != result) delete result;
        result = back;
    }
    return result;
}

}  // namespace vandaro
