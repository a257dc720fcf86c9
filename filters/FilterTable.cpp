// The table of filter type codes: which class the worker thread of a split run builds for a
// type code. Each filter family adds its rows here (one row per class, kept in code order).
#include <mutex>
#include <new>
#include <vector>

#include "filters/ImageFilter.h"
#include "filters/effects/ColourEffects.h"
#include "filters/effects/ConvolutionEffects.h"
#include "filters/effects/GaussianBlur.h"
#include "filters/effects/HybridNoiseRemoval.h"
#include "filters/effects/OilPaint.h"
#include "filters/effects/Warps.h"
#include "filters/resample/Resample.h"

namespace vandaro {

namespace {

// The nothrow form makes a failed allocation of the object come back as null, which CreateFilter
// passes on.
template <typename F>
CImageFilter* Make() {
    return new (std::nothrow) F;
}

struct FilterRow {
    int32_t type;
    FilterMaker make;
};

// Rows: {type code, &Make<Class>}. The last row only ends the table.
constexpr FilterRow kFilterTable[] = {
    {kFilterHsl, &Make<CHSL>},
    {kFilterSobel, &Make<CSobel>},
    {kFilterConvolve, &Make<CConvolve>},
    {kFilterRipple, &Make<CRipple>},
    {kFilterResample, &Make<CResample>},
    {kFilterHybridNoiseRemoval, &Make<CHybridNoiseRemoval>},
    {kFilterGaussianBlur, &Make<CGaussianBlur>},
    {kFilterSolarize, &Make<CSolarize>},
    {kFilterCrosshatch, &Make<CCrosshatch>},
    {kFilterEmboss, &Make<CEmboss>},
    {kFilterThreshold, &Make<CThreshold>},
    {kFilterOilPaint, &Make<COilPaint>},
    {kFilterColorize, &Make<CColorize>},
    {kFilterSwirl, &Make<CSwirl>},
    {kFilterBulge, &Make<CBulge>},
    {kFilterFreeAngleRotate, &Make<CFreeAngleRotate>},
    {kFilterDistortionCorrection, &Make<CDistortionCorrection>},
    {kFilterRadialWaves, &Make<CRadialWaves>},
    {kFilterShear, &Make<CShear>},
    {kFilterChannelMixer, &Make<CChannelMixer>},
    {kFilterSaturation, &Make<CSaturation>},
    {kFilterAddNoise, &Make<CAddNoise>},
    {kFilterNone, nullptr},
};

// Guards ExtraRows(); hold it for each read or write of that vector.
std::mutex& ExtraLock() {
    static std::mutex lock;
    return lock;
}

// Built on the first call, so a registration made while other files' static objects are being
// constructed still finds a ready vector.
std::vector<FilterRow>& ExtraRows() {
    static std::vector<FilterRow> rows;
    return rows;
}

// The constant table needs no lock, and the row.make test passes over its end row.
FilterMaker FindMaker(int32_t type) {
    for (const FilterRow& row : kFilterTable)
        if (row.make && row.type == type) return row.make;
    std::lock_guard<std::mutex> hold(ExtraLock());
    for (const FilterRow& row : ExtraRows())
        if (row.type == type) return row.make;
    return nullptr;
}

}  // namespace

// The maker runs after FindMaker has released the lock, so it may itself create or register
// filters without deadlock.
std::unique_ptr<CImageFilter> CreateFilter(int32_t type) {
    const FilterMaker make = FindMaker(type);
    return std::unique_ptr<CImageFilter>(make ? make() : nullptr);
}

bool RegisterFilter(int32_t type, FilterMaker make) {
    // FindMaker takes the same non-recursive mutex, so this check must be over before hold is
    // taken below.
    if (!make || FindMaker(type)) return false;
    std::lock_guard<std::mutex> hold(ExtraLock());
    // Looks again under the lock, because another thread may have added the same code since
    // FindMaker let go of it.
    for (const FilterRow& row : ExtraRows())
        if (row.type == type) return false;
    try {
        // If growing the vector throws, the rows already there stay intact.
        ExtraRows().push_back({type, make});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace vandaro
