// Little CMS's functions as the module calls them (colour profiles), forwarding to it once the
// first picture with a profile has loaded it (LoadedLibrary.h), by the soname the module was
// built against (VANDARO_LCMS_SONAME). Every function is resolved before the first is used;
// when one is missing, profiles are not applied (ColourProfile.h: no transform).
#include <lcms2.h>

#include "modules/standard/LoadedLibrary.h"

#ifndef VANDARO_LCMS_SONAME
#error "VANDARO_LCMS_SONAME names Little CMS's soname"
#endif

// Every Little CMS function the module calls.
#define VANDARO_LCMS_FUNCTIONS(X) \
    X(cmsHPROFILE, cmsOpenProfileFromMem, (const void* MemPtr, cmsUInt32Number dwSize), (MemPtr, dwSize)) \
    X(cmsBool, cmsCloseProfile, (cmsHPROFILE hProfile), (hProfile)) \
    X(cmsColorSpaceSignature, cmsGetColorSpace, (cmsHPROFILE hProfile), (hProfile)) \
    X(cmsBool, cmsIsMatrixShaper, (cmsHPROFILE hProfile), (hProfile)) \
    X(void*, cmsReadTag, (cmsHPROFILE hProfile, cmsTagSignature sig), (hProfile, sig)) \
    X(cmsHPROFILE, cmsCreate_sRGBProfile, (void), ()) \
    X(cmsHPROFILE, cmsCreateGrayProfile, (const cmsCIExyY* WhitePoint, const cmsToneCurve* TransferFunction), (WhitePoint, TransferFunction)) \
    X(cmsHPROFILE, cmsCreateRGBProfile, (const cmsCIExyY* WhitePoint, const cmsCIExyYTRIPLE* Primaries, cmsToneCurve* const TransferFunction[3]), (WhitePoint, Primaries, TransferFunction)) \
    X(const cmsCIExyY*, cmsD50_xyY, (void), ()) \
    X(cmsToneCurve*, cmsBuildGamma, (cmsContext ContextID, cmsFloat64Number Gamma), (ContextID, Gamma)) \
    X(cmsToneCurve*, cmsBuildParametricToneCurve, (cmsContext ContextID, cmsInt32Number Type, const cmsFloat64Number Params[]), (ContextID, Type, Params)) \
    X(cmsFloat32Number, cmsEvalToneCurveFloat, (const cmsToneCurve* Curve, cmsFloat32Number v), (Curve, v)) \
    X(void, cmsFreeToneCurve, (cmsToneCurve* Curve), (Curve)) \
    X(cmsHTRANSFORM, cmsCreateTransform, (cmsHPROFILE Input, cmsUInt32Number InputFormat, cmsHPROFILE Output, cmsUInt32Number OutputFormat, cmsUInt32Number Intent, cmsUInt32Number dwFlags), (Input, InputFormat, Output, OutputFormat, Intent, dwFlags)) \
    X(void, cmsDeleteTransform, (cmsHTRANSFORM hTransform), (hTransform)) \
    X(void, cmsDoTransform, (cmsHTRANSFORM Transform, const void* InputBuffer, void* OutputBuffer, cmsUInt32Number Size), (Transform, InputBuffer, OutputBuffer, Size)) \
    X(void, cmsDoTransformLineStride, (cmsHTRANSFORM Transform, const void* InputBuffer, void* OutputBuffer, cmsUInt32Number PixelsPerLine, cmsUInt32Number LineCount, cmsUInt32Number BytesPerLineIn, cmsUInt32Number BytesPerLineOut, cmsUInt32Number BytesPerPlaneIn, cmsUInt32Number BytesPerPlaneOut), (Transform, InputBuffer, OutputBuffer, PixelsPerLine, LineCount, BytesPerLineIn, BytesPerLineOut, BytesPerPlaneIn, BytesPerPlaneOut))

VANDARO_LOADED_LIBRARY(VANDARO_LCMS_FUNCTIONS, VANDARO_LCMS_SONAME, LcmsLibraryReady, true)

extern "C" {
VANDARO_LCMS_FUNCTIONS(VANDARO_LOADED_FORWARD)
}
