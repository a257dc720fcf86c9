// The table of filter type codes: which class the worker thread of a split run builds for a
// type code. Each filter family adds its rows here (one row per class, kept in code order).
#include <new>

#include "filters/ImageFilter.h"

namespace vandaro {

namespace {

using FilterMaker = CImageFilter* (*)();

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
    {kFilterNone, nullptr},
};

}  // namespace

std::unique_ptr<CImageFilter> CreateFilter(int32_t type) {
    for (const FilterRow& row : kFilterTable)
        if (row.make && row.type == type) return std::unique_ptr<CImageFilter>(row.make());
    return nullptr;
}

}  // namespace vandaro
