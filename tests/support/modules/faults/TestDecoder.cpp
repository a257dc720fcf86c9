// A decoder for tests. Built several times with different compile definitions:
//   TPI_TEST_TAG      short name (log lines, environment variables, what it accepts)
//   TPI_TEST_CODE     the format code it lists; TPI_TEST_EXTENSIONS its extension list
//   TPI_TEST_NO_PAGEDECODE, TPI_TEST_NO_ERROR_HANDLER, TPI_TEST_NO_AUTOROTATE: leave out
//   that entry point.
// A picture is a text file. The decoder accepts it when it holds "accept:<tag>" or
// "accept:*", and faults in a call on it when it holds "fault:<tag>:<stage>:<kind>" (stages
// open, imageinfo, pageinfo, decode, stop, close; kinds null, div, throw), so the same file
// makes one decoder fault and leaves the others alone.
#include <vandaro/tpi.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "TestCommon.h"

TPI_MODULE_VERSION(1, 0, 0, 1);

namespace {

const TPI_MetadataEntry kMetadata[2] = {{{1, 2, 3, 4}}, {{5, 6, 7, 8}}};
// TPI_TEST_EXTENSIONS is blank-separated; the list handed over is NUL-separated.
char extensions[64];
TPI_FormatEntry formats[1] = {{7, TPI_TEST_CODE, "Test " TPI_TEST_TAG_TEXT, "tst", extensions,
                               "extra", 11, 12, "image/x-test"}};
const TPI_PlugInInfo kInfo = {1, 0, "Test decoder " TPI_TEST_TAG_TEXT, 0, 1, formats};

void MakeExtensions() {
    const char* list = TPI_TEST_EXTENSIONS;
    size_t n = strlen(list);
    memset(extensions, 0, sizeof(extensions));
    for (size_t i = 0; i < n && i + 2 < sizeof(extensions); ++i)
        extensions[i] = list[i] == ' ' ? '\0' : list[i];
}

// Open pictures live in a fixed pool of plain bytes, not on the heap: a decoder that the host
// disables after a fault is never asked to close its pictures, and those must not show up as
// leaks; and the pool needs no destructor when the module is unloaded.
struct Picture {
    std::atomic<bool> used;
    size_t size;
    char text[480];
};
Picture pool[512];

Picture* NewPicture(const void* data, size_t size) {
    for (Picture& p : pool) {
        bool expected = false;
        if (p.used.compare_exchange_strong(expected, true)) {
            p.size = size < sizeof p.text ? size : sizeof p.text;
            memcpy(p.text, data, p.size);
            return &p;
        }
    }
    return nullptr;
}

void FreePicture(Picture* p) { p->used = false; }

bool Holds(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// Whether bytes hold "fault:<tag>:<stage>:" and, when they do, the kind after it. Works on
// the caller's bytes and a stack buffer only: a fault jumps out of this code, and whatever it
// owned on the heap would be lost.
const char* FaultKindAt(const void* data, size_t size, const char* stage) {
    char marker[64];
    int n = snprintf(marker, sizeof marker, "fault:%s:%s:", TPI_TEST_TAG_TEXT, stage);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof marker) return nullptr;
    const void* at = memmem(data, size, marker, static_cast<size_t>(n));
    return at ? static_cast<const char*>(at) + n : nullptr;
}

void StageFault(TPI_HIMAGE image, const char* stage) {
    const auto* p = static_cast<const Picture*>(image);
    if (const char* kind = FaultKindAt(p->text, p->size, stage)) tpitest::Fault(kind);
}

}  // namespace

// Faults in the module's constructor or destructor, which the loader runs, with
// $TPI_TEST_FAULT_<tag> set to "load:<kind>" or "unload:<kind>".
__attribute__((constructor)) void TestModuleLoaded() { tpitest::MaybeFault("load"); }
__attribute__((destructor)) void TestModuleUnloaded() { tpitest::MaybeFault("unload"); }

extern "C" {

int IDP_Init(const TPI_HostBlock* host) {
    tpitest::Log("Init");
    tpitest::MaybeFault("init");
    if (!host || strcmp(host->company, "Tarrowin") != 0) return 5;
    return tpitest::Env("TPI_TEST_REFUSE_") ? 5 : 0;
}

int IDP_Free(void) {
    tpitest::Log("Free");
    tpitest::MaybeFault("free");
    return 0;
}

int IDP_GetPlugInInfo(const TPI_PlugInInfo** info) {
    tpitest::Log("GetPlugInInfo");
    tpitest::MaybeFault("info");
    MakeExtensions();
    *info = &kInfo;
    return 0;
}

int IDP_GetSupportedMetadata(uint32_t formatCode, uint32_t* count,
                             const TPI_MetadataEntry** table) {
    *count = formatCode == TPI_TEST_CODE ? 2 : 0;
    *table = kMetadata;
    return 0;
}

int IDP_OpenImage(const TPI_OpenRecord* open, TPI_HIMAGE* image) {
    tpitest::Log("OpenImage");
    if (const char* kind = FaultKindAt(open->data, open->size, "open")) tpitest::Fault(kind);
    std::string text(reinterpret_cast<const char*>(open->data), open->size);
    if (!Holds(text, std::string("accept:") + TPI_TEST_TAG_TEXT) && !Holds(text, "accept:*"))
        return -1;
    Picture* picture = NewPicture(open->data, open->size);
    if (!picture) return -2;
    *image = picture;
    return 0;
}

int IDP_CloseImage(TPI_HIMAGE image) {
    tpitest::Log("CloseImage");
    const auto* p = static_cast<const Picture*>(image);
    const char* kind = FaultKindAt(p->text, p->size, "close");
    char copy[16] = {};
    if (kind) strncpy(copy, kind, sizeof copy - 1);
    FreePicture(static_cast<Picture*>(image));  // released before the fault, which skips the rest
    if (kind) tpitest::Fault(copy);
    return 0;
}

int IDP_GetImageInfo(TPI_HIMAGE image, TPI_ImageInfo* info) {
    tpitest::Log("GetImageInfo");
    StageFault(image, "imageinfo");
    memset(info, 0, sizeof(*info));
    info->valid = 1;
    info->pageCount = 1;
    return 0;
}

int IDP_GetPageInfo(TPI_HIMAGE image, int32_t page, TPI_PageInfo* info) {
    tpitest::Log("GetPageInfo");
    StageFault(image, "pageinfo");
    memset(info, 0, sizeof(*info));
    info->width = 2;
    info->height = 2;
    return 0;
}

#ifndef TPI_TEST_NO_PAGEDECODE
int IDP_PageDecode(TPI_HIMAGE image, const TPI_DecodeParams* params, TPI_DecodeResult* result) {
    tpitest::Log("PageDecode");
    StageFault(image, "decode");
    uint32_t stride = TPI_DibStride(2, 24);
    HGLOBAL dib = TPI_GlobalAlloc(0, sizeof(BITMAPINFOHEADER) + 2 * stride);
    if (!dib) return -1;
    auto* header = static_cast<BITMAPINFOHEADER*>(TPI_GlobalLock(dib));
    memset(header, 0x80, sizeof(BITMAPINFOHEADER) + 2 * stride);
    memset(header, 0, sizeof(BITMAPINFOHEADER));
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = 2;
    header->biHeight = 2;
    header->biPlanes = 1;
    header->biBitCount = 24;
    TPI_GlobalUnlock(dib);
    result->dib = dib;
    return 0;
}
#endif

int IDP_PageDecodeStop(TPI_HIMAGE image) {
    tpitest::Log("PageDecodeStop");
    StageFault(image, "stop");
    return 0;
}

#ifndef TPI_TEST_NO_AUTOROTATE
int IDP_IsAutoRotated(TPI_HIMAGE image) {
    tpitest::Log("IsAutoRotated");
    return 0;
}
#endif

// Takes a millisecond with $TPI_TEST_SLOW_<tag> set, so that a test can unload the module
// while a call is inside it.
int IDP_Help(TPI_HWND parent, int32_t topic) {
    tpitest::Log("Help");
    if (tpitest::Env("TPI_TEST_SLOW_")) usleep(1000);
    return 0;
}

#ifndef TPI_TEST_NO_ERROR_HANDLER
int IDP_ErrorHandler(int32_t* value) { return tpitest::Grade(); }
#endif

}  // extern "C"
