// An encoder for tests, built with TPI_TEST_TAG and TPI_TEST_CODE (the format it writes);
// TPI_TEST_NO_VALID_PIXEL_FORMATS leaves that required entry point out. IEP_ImageEncode
// writes "<tag>\n" to the target path, or faults when the path holds "fault-<kind>"
// (kinds of TestCommon.h); IEP_GetValidPixelFormats faults when $TPI_TEST_FAULT_<tag> is
// "formats:<kind>".
#include <vandaro/tpi.h>

#include <cstdio>
#include <cstring>

#include "TestCommon.h"

TPI_MODULE_VERSION(1, 0, 0, 1);

namespace {
const TPI_EncoderFormatEntry kFormats[1] = {{3, TPI_TEST_CODE, "Test " TPI_TEST_TAG_TEXT, "jpg"}};
const TPI_EncoderInfo kInfo = {1, 0, "Test encoder " TPI_TEST_TAG_TEXT, 0, 1, kFormats};
}  // namespace

extern "C" {

int IEP_Init(const TPI_HostBlock* host) {
    tpitest::Log("Init");
    tpitest::MaybeFault("init");
    return 0;
}

int IEP_Free(void) {
    tpitest::Log("Free");
    tpitest::MaybeFault("free");
    return 0;
}

int IEP_GetPlugInInfo(const TPI_EncoderInfo** info) {
    tpitest::Log("GetPlugInInfo");
    tpitest::MaybeFault("info");
    *info = &kInfo;
    return 0;
}

#ifndef TPI_TEST_NO_VALID_PIXEL_FORMATS
int IEP_GetValidPixelFormats(uint32_t formatCode, const TPI_EncodeParams* params, int32_t* count,
                             int32_t* formats) {
    tpitest::Log("GetValidPixelFormats");
    tpitest::MaybeFault("formats");
    if (*count < 2) return -1;
    formats[0] = TPI_PF_RGB24;
    formats[1] = TPI_PF_GREY8;
    *count = 2;
    return 0;
}
#endif

int IEP_ImageEncode(const TPI_EncodeTarget* target, const TPI_EncodeParams* params,
                    const TPI_EncodeOptions* options, const TPI_EncodeImage* image,
                    const TPI_EncodeCallback* callback) {
    tpitest::Log("ImageEncode");
    const char* fault = strstr(target->path, "fault-");
    if (fault) tpitest::Fault(fault + 6);
    FILE* f = fopen(target->path, "wb");
    if (!f) return -2;
    fputs(TPI_TEST_TAG_TEXT "\n", f);
    fclose(f);
    return 0;
}

int IEP_Help(TPI_HWND parent, int32_t topic) {
    tpitest::Log("Help");
    return 0;
}

int IEP_ErrorHandler(int32_t* value) { return tpitest::Grade(); }

}  // extern "C"
