// One row per filter class; each parameter is a field of the class's record, read and written
// through a member pointer, so the defaults shown are the record's own.
#include "filters/FilterParameters.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <variant>

#include "filters/effects/ColourEffects.h"
#include "filters/effects/ConvolutionEffects.h"
#include "filters/effects/GaussianBlur.h"
#include "filters/effects/HybridNoiseRemoval.h"
#include "filters/effects/OilPaint.h"
#include "filters/effects/Warps.h"
#include "filters/resample/Resample.h"
#include "plugins/PlugInText.h"

namespace vandaro {

namespace {

// Reads the whole text as one decimal number and writes *out only on success, so a caller's
// variable keeps its value after a failure. With low 0 and high 255, "255" passes, while "256" and
// "12x" are refused.
bool ParseLong(const std::string& text, long low, long high, long* out) {
    // strtol reports overflow only through errno and never clears it, so a value left by an
    // earlier call would fail a good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The empty text needs its own test: strtol then leaves end at the terminating zero, which
    // looks like a number read to its end.
    if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high) return false;
    *out = v;
    return true;
}

// Works as ParseLong does, but with the finite numbers as its range: strtod also reads "inf" and
// "nan", and isfinite turns those away before they reach a record.
bool ParseDouble(const std::string& text, double* out) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// "a,b,c" as numbers in low..high; false for anything else.
bool ParseList(const std::string& text, long low, long high, std::vector<long>* out) {
    std::stringstream in(text);
    std::string item;
    out->clear();
    while (std::getline(in, item, ',')) {
        long v = 0;
        // An empty item, as in "1,,2", fails here too. The entries read before a bad one stay in
        // *out, so its content counts only when the answer is true.
        if (!ParseLong(item, low, high, &v)) return false;
        out->push_back(v);
    }
    return !out->empty();
}

// A field of record type P: a 32-bit number, a double, a float, or an RGB triple.
template <class P>
using FieldPointer = std::variant<int32_t P::*, double P::*, float P::*, uint8_t (P::*)[3]>;

// One settable parameter of a record. The name is a bare pointer, so it must point at text that
// outlives the filter table, as the string literals made by the F macro do.
template <class P>
struct Field {
    const char* name;
    FieldPointer<P> field;
};

// Writes a field in the form SetField reads back. Floating-point fields get the stream's default
// precision of six significant digits, so a longer default is shown rounded.
template <class P>
std::string FieldText(const P& record, const FieldPointer<P>& field) {
    std::ostringstream out;
    if (auto* i = std::get_if<int32_t P::*>(&field))
        out << record.*(*i);
    else if (auto* d = std::get_if<double P::*>(&field))
        out << record.*(*d);
    else if (auto* f = std::get_if<float P::*>(&field))
        out << record.*(*f);
    else {
        const uint8_t* rgb = record.*std::get<uint8_t(P::*)[3]>(field);
        // Without the casts the stream would write the bytes as characters, not as numbers.
        out << int(rgb[0]) << "," << int(rgb[1]) << "," << int(rgb[2]);
    }
    return out.str();
}

// The member pointer's type picks the parser. Each branch parses first and stores afterwards, so a
// refused text leaves the record unchanged.
template <class P>
bool SetField(P& record, const FieldPointer<P>& field, const std::string& text) {
    if (auto* i = std::get_if<int32_t P::*>(&field)) {
        long v = 0;
        // The bounds make the cast below exact where long is wider than 32 bits; where it is not,
        // strtol's overflow error does the same work.
        if (!ParseLong(text, INT32_MIN, INT32_MAX, &v)) return false;
        record.*(*i) = static_cast<int32_t>(v);
    } else if (auto* d = std::get_if<double P::*>(&field)) {
        double v = 0;
        if (!ParseDouble(text, &v)) return false;
        record.*(*d) = v;
    } else if (auto* f = std::get_if<float P::*>(&field)) {
        double v = 0;
        if (!ParseDouble(text, &v)) return false;
        record.*(*f) = static_cast<float>(v);
    } else {
        std::vector<long> rgb;
        // A triple needs exactly three numbers: "255,128,0" is taken, "255,128" is not.
        if (!ParseList(text, 0, 255, &rgb) || rgb.size() != 3) return false;
        uint8_t* out = record.*std::get<uint8_t(P::*)[3]>(field);
        for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(rgb[k]);
    }
    return true;
}

// The kernel of the convolution: "kernel=1,2,1,2,4,2,1,2,1" (a square number of entries).
constexpr const char* kKernelName = "kernel";

// Builds one table row for record type P. The parameter list is read from a default record once,
// while make builds a fresh record at each call, so calls share no values.
template <class P>
FilterEntry Entry(const char* name, int32_t type, std::vector<Field<P>> fields,
                  bool kernel = false) {
    FilterEntry entry;
    entry.name = name;
    entry.type = type;
    const auto defaults = std::make_unique<P>();  // the record's own defaults
    // The kernel lives in FilterSettings and not in a field that FieldPointer can reach, so it is
    // listed by hand here and has its own branch in make.
    if (kernel) entry.parameters.push_back({kKernelName, "(none)"});
    for (const Field<P>& f : fields)
        entry.parameters.push_back({f.name, FieldText(*defaults, f.field)});
    // Both captures are copies because make runs long after Entry has returned and its arguments
    // are gone.
    entry.make = [fields, kernel](const FilterArguments& arguments, FilterSettings* settings,
                                  std::string* error) {
        auto record = std::make_unique<P>();
        // Arguments are applied in the order given, so the last one wins when a name is repeated.
        for (const auto& [key, value] : arguments) {
            if (kernel && key == kKernelName) {
                std::vector<long> entries;
                if (!ParseList(value, INT32_MIN, INT32_MAX, &entries)) {
                    *error = "kernel=" + value + ": give whole numbers separated by commas";
                    return false;
                }
                // Rounding the root and squaring it again tests for a square: 9 entries give 3 and
                // 3 * 3 is 9, but 8 entries also round to 3 and are refused.
                const long n = std::lround(std::sqrt(static_cast<double>(entries.size())));
                if (n * n != static_cast<long>(entries.size())) {
                    *error = "kernel=" + value + ": give a square number of entries";
                    return false;
                }
                settings->kernel.assign(entries.begin(), entries.end());
                continue;
            }
            const Field<P>* found = nullptr;
            // Names are compared exactly here, unlike filter names, which FindFilter matches
            // without regard to case.
            for (const Field<P>& f : fields)
                if (key == f.name) found = &f;
            if (!found) {
                *error = "the filter has no parameter " + key;
                return false;
            }
            if (!SetField(*record, found->field, value)) {
                *error = key + "=" + value + ": not a value the parameter takes";
                return false;
            }
        }
        // Decided at compile time, since the kernel fields need not exist in the other record
        // types.
        if constexpr (std::is_same_v<P, CConvolveParams>) {
            if (settings->kernel.empty()) {
                *error = "the convolution needs kernel=...";
                return false;
            }
            // The record only borrows the entries, so settings->kernel must not be resized or
            // freed while the record is in use. This is set after the loop, when the vector has
            // its final content.
            record->kernel = settings->kernel.data();
            // The size is the side of the square, not the count: 25 entries give 5.
            record->kernelSize =
                static_cast<int32_t>(std::lround(std::sqrt(settings->kernel.size())));
        }
        // Reached only when every argument was accepted, so after a false answer settings->params
        // still holds what it held before.
        settings->params = std::move(record);
        return true;
    };
    return entry;
}

// F(Hsl, hue) becomes a Field<Hsl> of "hue" and &Hsl::hue. The parameter's public name is
// therefore the member's own spelling, and renaming a member changes what users must type. A
// member whose type is not among those of FieldPointer does not compile.
#define F(P, f) \
    Field<P> { #f, &P::f }

// A new filter needs one row here; parsing, defaults and error texts follow from its field list.
std::vector<FilterEntry> MakeEntries() {
    std::vector<FilterEntry> e;
    using Hsl = CHSLParams;
    e.push_back(
        Entry<Hsl>("hsl", kFilterHsl, {F(Hsl, hue), F(Hsl, saturation), F(Hsl, lightness)}));
    // With an empty field list, make refuses every argument and hands out the default record.
    e.push_back(Entry<CSobelParams>("sobel", kFilterSobel, {}));
    using Cv = CConvolveParams;
    // The only row that passes true for kernel, so it alone lists and accepts that parameter.
    e.push_back(Entry<Cv>("convolve", kFilterConvolve, {F(Cv, divisor), F(Cv, bias)}, true));
    using Rp = CRippleParams;
    e.push_back(Entry<Rp>(
        "ripple", kFilterRipple,
        {F(Rp, centerX), F(Rp, centerY), F(Rp, amplitude), F(Rp, wavelength), F(Rp, shading),
         F(Rp, warpX), F(Rp, warpY), F(Rp, keepEdges), F(Rp, fillColor)}));
    using Rs = CResampleParams;
    e.push_back(Entry<Rs>("resample", kFilterResample,
                          {F(Rs, width), F(Rs, height), F(Rs, method), F(Rs, passParameter),
                           F(Rs, refineParameter), F(Rs, allowFloatPath)}));
    using Hn = CHybridNoiseRemovalParams;
    e.push_back(Entry<Hn>("noise-removal", kFilterHybridNoiseRemoval,
                          {F(Hn, strength), F(Hn, windowSize), F(Hn, chromaPercent)}));
    using Gb = CGaussianBlurParams;
    e.push_back(Entry<Gb>("gaussian-blur", kFilterGaussianBlur, {F(Gb, radius)}));
    using So = CSolarizeParams;
    e.push_back(Entry<So>("solarize", kFilterSolarize, {F(So, threshold), F(So, above)}));
    e.push_back(Entry<CCrosshatchParams>("crosshatch", kFilterCrosshatch, {}));
    using Em = CEmbossParams;
    e.push_back(Entry<Em>("emboss", kFilterEmboss,
                          {F(Em, azimuth), F(Em, elevation), F(Em, depth), F(Em, back)}));
    using Th = CThresholdParams;
    e.push_back(Entry<Th>("threshold", kFilterThreshold, {F(Th, threshold)}));
    using Op = COilPaintParams;
    e.push_back(
        Entry<Op>("oil-paint", kFilterOilPaint, {F(Op, radius), F(Op, levels), F(Op, boost)}));
    using Co = CColorizeParams;
    e.push_back(Entry<Co>("colorize", kFilterColorize, {F(Co, hue), F(Co, saturation)}));
    using Sw = CSwirlParams;
    e.push_back(
        Entry<Sw>("swirl", kFilterSwirl,
                  {F(Sw, centerX), F(Sw, centerY), F(Sw, radius), F(Sw, angle), F(Sw, power),
                   F(Sw, warpX), F(Sw, warpY), F(Sw, keepEdges), F(Sw, fillColor)}));
    using Bu = CBulgeParams;
    e.push_back(
        Entry<Bu>("bulge", kFilterBulge,
                  {F(Bu, centerX), F(Bu, centerY), F(Bu, radius), F(Bu, strength), F(Bu, warpX),
                   F(Bu, warpY), F(Bu, keepEdges), F(Bu, fillColor), F(Bu, interpolation)}));
    using Fr = CFreeAngleRotateParams;
    e.push_back(Entry<Fr>("rotate", kFilterFreeAngleRotate,
                          {F(Fr, angle), F(Fr, interpolation), F(Fr, fillColor)}));
    using Dc = CDistortionCorrectionParams;
    e.push_back(Entry<Dc>(
        "distortion-correction", kFilterDistortionCorrection,
        {F(Dc, centerX), F(Dc, centerY), F(Dc, amount), F(Dc, mode), F(Dc, interpolation)}));
    using Rw = CRadialWavesParams;
    e.push_back(Entry<Rw>(
        "radial-waves", kFilterRadialWaves,
        {F(Rw, centerX), F(Rw, centerY), F(Rw, amplitude), F(Rw, smoothness), F(Rw, shading),
         F(Rw, warpX), F(Rw, warpY), F(Rw, keepEdges), F(Rw, fillColor)}));
    using Sh = CShearParams;
    e.push_back(Entry<Sh>(
        "shear", kFilterShear,
        {F(Sh, amount), F(Sh, centre), F(Sh, vertical), F(Sh, interpolation), F(Sh, fillColor)}));
    using Cm = CChannelMixerParams;
    e.push_back(Entry<Cm>("channel-mixer", kFilterChannelMixer,
                          {F(Cm, red), F(Cm, green), F(Cm, blue), F(Cm, offset)}));
    using Sa = CSaturationParams;
    e.push_back(Entry<Sa>("saturation", kFilterSaturation, {F(Sa, amount)}));
    using An = CAddNoiseParams;
    e.push_back(Entry<An>("add-noise", kFilterAddNoise,
                          {F(An, density), F(An, amount), F(An, perChannel), F(An, useKey),
                           F(An, monochrome), F(An, divisors), F(An, keyColor), F(An, seed)}));
    return e;
}

#undef F

}  // namespace

const std::vector<FilterEntry>& FilterEntries() {
    // Built on the first call and kept until the program ends, so the pointers FindFilter gives
    // out stay valid and must not be deleted.
    static const std::vector<FilterEntry> entries = MakeEntries();
    return entries;
}

const FilterEntry* FindFilter(const std::string& nameOrCode) {
    long code = 0;
    // Text that parses as a number is compared with type codes only. Anything else, including a
    // number beyond 32 bits, is looked up as a name.
    const bool numeric = ParseLong(nameOrCode, INT32_MIN, INT32_MAX, &code);
    for (const FilterEntry& entry : FilterEntries()) {
        if (numeric ? entry.type == code : EqualsNoCase(entry.name, nameOrCode)) return &entry;
    }
    return nullptr;
}

}  // namespace vandaro
