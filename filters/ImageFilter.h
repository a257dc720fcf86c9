// The filter framework: the common parameter record, the filter base class, the table of filter
// type codes and the runner that adapts pixel formats and may split a run over two threads.
//
// A filter turns one BitmapBuffer into a new one. Its settings travel in a record derived from
// CFilterParams. CImageFilter::Run is the entry every caller uses: it converts the source to a
// format the filter accepts (the cheapest by the conversion-cost table), decides whether the
// work is worth two threads, runs the halves and converts the result back.
//
// Two ways of splitting exist. A filter whose SplitsOutput() is true writes into one pre-made
// output; each half computes a range of output rows (params.firstRow to params.endRow), so
// the two halves write disjoint rows of one bitmap. Any other filter gets two overlapping bands
// of the source (views, not copies), each GetOverlap() rows taller than half the picture, and
// the runner merges the two results, dropping the extra rows. Rows count in memory order.
//
// The worker's half runs on a filter object of its own, made from the type code through the
// filter table (FilterTable.cpp), and a clone of the parameters. Its progress callback answers
// a stop flag that belongs to the run, so a failing or cancelled calling-thread half stops the
// worker at its next progress call.
#ifndef VANDARO_FILTERS_IMAGEFILTER_H
#define VANDARO_FILTERS_IMAGEFILTER_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/BitmapBuffer.h"
#include "vandaro/Progress.h"

namespace vandaro {

// The settings every filter shares. Derived records append their own fields and override
// Clone (and IsEqual when they have fields of their own).
struct CFilterParams {
    int32_t allowThreads = 1;        // Run may hand half of the work to a worker thread
    int32_t allowConversion = 1;     // Run may convert a source the filter does not accept
    BitmapBuffer* output = nullptr;  // pre-made output Apply writes into; set only by Run
    int32_t firstRow = 0;            // first output row this call computes (only with output)
    int32_t endRow = 0;  // output row behind the last one this call computes (only with output)
    ProgressCallback progress = nullptr;  // progress and cancel; zero answer stops
    void* progressData = nullptr;         // first argument of progress
    double progressFrom = 0.0;            // progress range, fractions
    double progressTo = 1.0;

    CFilterParams() = default;
    CFilterParams(const CFilterParams&) = default;
    CFilterParams& operator=(const CFilterParams&) = default;
    virtual ~CFilterParams() = default;

    // True when the common fields of both records are equal.
    virtual bool IsEqual(const CFilterParams& other) const;
    // A new heap copy of the whole record, of the same class; the caller deletes it.
    // Null when memory is short.
    virtual CFilterParams* Clone() const = 0;

    // Calls progress (when set) with (progressData, done, total); true to go on (also when
    // progress is not set).
    bool Report(int done, int total) const;
    // Reports a filter's row progress: the truncated value of
    // (progressFrom + (progressTo - progressFrom) * done / total) * 100 out of 100.
    // True to go on.
    bool ReportRows(int64_t done, int64_t total) const;
};

// The filter type codes of the table (GetType()).
enum FilterType : int32_t {
    kFilterNone = 0,
    kFilterHsl = 1,
    kFilterSobel = 2,
    kFilterConvolve = 4,
    kFilterRipple = 6,
    kFilterResample = 7,
    kFilterHybridNoiseRemoval = 9,
    kFilterGaussianBlur = 10,
    kFilterSolarize = 11,
    kFilterCrosshatch = 12,
    kFilterEmboss = 13,
    kFilterThreshold = 14,
    kFilterOilPaint = 17,
    kFilterColorize = 18,
    kFilterSwirl = 19,
    kFilterBulge = 20,
    kFilterFreeAngleRotate = 21,
    kFilterDistortionCorrection = 22,
    kFilterRadialWaves = 23,
    kFilterShear = 24,
    kFilterChannelMixer = 26,
    kFilterSaturation = 29,
    kFilterAddNoise = 30,
};

class CImageFilter {
public:
    CImageFilter();  // supportedFormats {40}, no caches, no currentSource
    virtual ~CImageFilter();
    CImageFilter(const CImageFilter&) = delete;
    CImageFilter& operator=(const CImageFilter&) = delete;

    // With false, releases every cached intermediate result (hslCache included).
    virtual void SetCaching(bool keep);
    // A new bitmap owned by the caller, or params->output when that is set, or null on any
    // failure or cancellation. Never changes the source.
    virtual BitmapBuffer* Apply(const BitmapBuffer* source, const CFilterParams* params) = 0;
    // The filter's type code (0 in the base).
    virtual int32_t GetType() const;
    // Whether Run may divide the work between two threads (false in the base).
    virtual bool CanSplit() const;
    // True: the halves share one pre-made output, divided by output rows. False: Run gives
    // each half a band of the source (false in the base).
    virtual bool SplitsOutput() const;
    // Width and height of the output (the base: the source's absolute size). Both written.
    virtual void GetOutputSize(const BitmapBuffer* source, const CFilterParams* params,
                               int32_t* width, int32_t* height) const;
    // Rows of context a band needs beyond its half of the picture (0 in the base).
    virtual int32_t GetOverlap(int32_t height, const CFilterParams* params) const;

    // Filters source with params (see the file comment): a new bitmap in the source's format
    // owned by the caller, or null. params stays the caller's and is not changed.
    BitmapBuffer* Run(const BitmapBuffer* source, const CFilterParams* params);

    const std::vector<int>& SupportedFormats() const { return supportedFormats; }

protected:
    const BitmapBuffer* currentSource = nullptr;  // set during Apply
    std::vector<int> supportedFormats;            // format codes Apply accepts, in order
    std::vector<float> hslCache;  // hue, saturation, lightness per pixel of currentSource

    // Sets currentSource for the lifetime of the guard (Apply's every way out clears it).
    class SourceScope {
    public:
        SourceScope(CImageFilter& f, const BitmapBuffer* source) : f_(f) {
            f_.currentSource = source;
        }
        ~SourceScope() { f_.currentSource = nullptr; }
        SourceScope(const SourceScope&) = delete;
        SourceScope& operator=(const SourceScope&) = delete;

    private:
        CImageFilter& f_;
    };
};

// The params record as the filter's own record type, or null when it is of another class.
template <typename P>
const P* ParamsAs(const CFilterParams* params) {
    return dynamic_cast<const P*>(params);
}

// The record the calling thread hands to the worker thread. Lives on the caller's stack for
// the duration of the run.
struct FilterJob {
    const BitmapBuffer* source = nullptr;   // not owned
    BitmapBuffer* result = nullptr;         // written by the worker
    const CFilterParams* params = nullptr;  // a clone, owned by the calling thread
    int32_t type = kFilterNone;
};

// The worker's procedure: when source and params are set and type is in the filter table,
// filters source with a filter object of its own and stores the answer in job->result.
// Always answers 0.
int FilterThreadProc(FilterJob* job);

// A new filter of the type code from the filter table (the caller owns it), or null for a code
// that belongs to no class.
std::unique_ptr<CImageFilter> CreateFilter(int32_t type);

// Adds a class outside the built-in table (a host's own filter, a test's) under a type code
// that the table does not use; make answers a new object or null. False when the code is
// taken or make is null. Safe to call from any thread.
using FilterMaker = CImageFilter* (*)();
bool RegisterFilter(int32_t type, FilterMaker make);

// The runner's thread decision: true when a run of a source h rows high, whose bands need
// overlap rows of context, may use a second thread. False when threads are not allowed, the
// filter cannot split, fewer than 2 processors are reported, h is below 20, or
// 0.2 x h > h - 2 x overlap.
bool RunUsesTwoThreads(bool allowThreads, bool canSplit, unsigned processors, int32_t h,
                       int32_t overlap);

// Band sizes of a split run over a picture h2 rows high: each band has h2 / 2 + extra rows,
// extra being the overlap plus 1 when h2 is odd. The lower band is memory rows 0 .. rows-1,
// the upper band the last rows rows of memory; the merge takes h2 - h2 / 2 rows from the lower
// band's result and the last h2 / 2 from the upper's.
int32_t BandRows(int32_t h2, int32_t overlap);

}  // namespace vandaro

#endif
