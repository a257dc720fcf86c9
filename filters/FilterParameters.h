// The filters of the engine's table by name, as the command-line host offers them (through
// client/HostTools.h): a name for each type code, each parameter of its record with its
// default, and the making of a parameter record from NAME=VALUE texts.
#ifndef VANDARO_FILTERS_FILTERPARAMETERS_H
#define VANDARO_FILTERS_FILTERPARAMETERS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filters/ImageFilter.h"

namespace vandaro {

// A parameter record and what it points at (a convolution kernel), owned together.
struct FilterSettings {
    std::unique_ptr<CFilterParams> params;
    std::vector<int32_t> kernel;
};

struct FilterParameter {
    std::string name;
    std::string defaultText;
};

using FilterArguments = std::vector<std::pair<std::string, std::string>>;

struct FilterEntry {
    std::string name;  // "gaussian-blur"
    int32_t type;      // the engine's type code
    std::vector<FilterParameter> parameters;
    // The record with the defaults, then every argument set; false (the argument named in
    // *error) for an unknown name or a value that does not parse.
    std::function<bool(const FilterArguments& arguments, FilterSettings* settings,
                       std::string* error)>
        make;
};

// Every filter of the engine's table, in type-code order.
const std::vector<FilterEntry>& FilterEntries();

// The entry of a name ("gaussian-blur", case folded) or a type code ("10"); null when none.
const FilterEntry* FindFilter(const std::string& nameOrCode);

}  // namespace vandaro

#endif
