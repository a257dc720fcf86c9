// The filter base class and the common parameter record.
#include "filters/ImageFilter.h"

namespace vandaro {

// Pointers are compared by address, not by what they point to.
bool CFilterParams::IsEqual(const CFilterParams& other) const {
    return allowThreads == other.allowThreads && allowConversion == other.allowConversion &&
           output == other.output && firstRow == other.firstRow && endRow == other.endRow &&
           progress == other.progress && progressData == other.progressData &&
           progressFrom == other.progressFrom && progressTo == other.progressTo;
}

bool CFilterParams::Report(int done, int total) const {
    return !progress || progress(progressData, done, total) != 0;
}

// Maps the filter's rows into its share of the whole run: with progressFrom 0.5 and progressTo 1,
// row 1 of 4 gives 0.5 + 0.5 x 0.25 = 0.625 and reports 62 of 100.
bool CFilterParams::ReportRows(int64_t done, int64_t total) const {
    if (!progress) return true;
    // A total of zero reports the start of the range instead of dividing by zero.
    const double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0;
    const auto p = static_cast<int>((progressFrom + (progressTo - progressFrom) * fraction) * 100);
    return progress(progressData, p, 100) != 0;
}

CImageFilter::CImageFilter() : supportedFormats{kFormat24} {}

CImageFilter::~CImageFilter() = default;

void CImageFilter::SetCaching(bool keep) {
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    if (!keep) std::vector<float>().swap(hslCache);
}

int32_t CImageFilter::GetType() const { return kFilterNone; }

bool CImageFilter::CanSplit() const { return false; }

bool CImageFilter::SplitsOutput() const { return false; }

// A null source gives 0 x 0; width and height themselves must not be null.
void CImageFilter::GetOutputSize(const BitmapBuffer* source, const CFilterParams*, int32_t* width,
                                 int32_t* height) const {
    *width = source ? source->Width() : 0;
    *height = source ? source->Height() : 0;
}

int32_t CImageFilter::GetOverlap(int32_t, const CFilterParams*) const { return 0; }

}  // namespace vandaro
