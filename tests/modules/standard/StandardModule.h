// The real IDE_Standard.tpi, loaded with dlopen from the build's lib folder and called through
// its entry points the way the library's plug-in manager calls them.
#ifndef VANDARO_TESTS_STANDARD_STANDARDMODULE_H
#define VANDARO_TESTS_STANDARD_STANDARDMODULE_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/modules/standard/Pictures.h"
#include "vandaro/tpi.h"

namespace vandaro::test {

struct StandardModule {
    // The module of this build, loaded once per test program.
    static const StandardModule& Get();

    void* handle = nullptr;
    IDP_InitProc idpInit = nullptr;
    IDP_GetPlugInInfoProc getPlugInInfo = nullptr;
    IDP_GetErrorProc getError = nullptr;
    IDP_OpenImageProc openImage = nullptr;
    IDP_CloseImageProc closeImage = nullptr;
    IDP_GetImageInfoProc getImageInfo = nullptr;
    IDP_GetPageInfoProc getPageInfo = nullptr;
    IDP_IsAutoRotatedProc isAutoRotated = nullptr;
    IDP_PageDecodeProc pageDecode = nullptr;
    IEP_InitProc iepInit = nullptr;
    IEP_GetPlugInInfoProc getEncoderInfo = nullptr;
    IEP_GetValidPixelFormatsProc getValidPixelFormats = nullptr;
    IEP_ImageEncodeProc imageEncode = nullptr;

private:
    StandardModule();
};

// Bytes placed so that they end exactly at an inaccessible page: a read past the end faults.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::vector<uint8_t>& bytes);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    const uint8_t* data() const { return data_; }
    uint32_t size() const { return size_; }

private:
    uint8_t* map_ = nullptr;
    size_t mapSize_ = 0;
    const uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
};

// What one open-and-decode through the entry points gave.
struct Decoded {
    int openResult = 0;    // IDP_OpenImage
    int decodeResult = 0;  // IDP_PageDecode (unset when the open failed)
    int pageCount = 0;
    int32_t pageWidth = 0;  // IDP_GetPageInfo of the page
    int32_t pageHeight = 0;
    int bitCount = 0;      // of the delivered DIB
    bool grey = false;     // an 8-bit DIB with the grey ramp
    int autoRotated = -1;  // IDP_IsAutoRotated after the decode
    Raster picture;        // the DIB as RGB, top row first
    bool ok() const { return openResult == 0 && decodeResult == 0; }
};

// Opens bytes (from a guarded mapping), reads the image and page information and decodes the
// page for the target size, as the image model does. The DIB's block is checked (size, header,
// palette) and freed.
Decoded DecodeWithModule(const std::vector<uint8_t>& bytes, int32_t targetWidth = 0,
                         int32_t targetHeight = 0, int32_t page = 0);

// The largest difference of any channel between two rasters of the same size; 256 when the
// sizes differ.
int MaxDifference(const Raster& a, const Raster& b);

}  // namespace vandaro::test

#endif
