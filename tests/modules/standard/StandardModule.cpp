/*
 * Loads the module once per program and runs pictures through its decoder entry points, turning
 * the result into a raster that tests can compare. DecodeWithModule copies the input into a
 * GuardedBytes mapping, then opens the image, reads its information, decodes a page and hands the
 * DIB to ReadDib. Result codes for a refused picture come back in Decoded, while a broken
 * contract, such as a malformed DIB, throws. The shared StandardModule holds the resolved function
 * pointers and has to be initialised before the first open.
 */
#include "tests/modules/standard/StandardModule.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tests/support/TestSupport.h"

namespace vandaro::test {

namespace {
// Throwing here makes a missing export fail at load time instead of as a call through a null
// pointer. The cast is unchecked, so F must match the exported function's real signature.
template <class F>
F Resolve(void* handle, const char* name) {
    void* p = dlsym(handle, name);
    if (!p) throw std::runtime_error(std::string("missing entry point ") + name);
    return reinterpret_cast<F>(p);
}
}  // namespace

StandardModule::StandardModule() {
    const std::string path = LibDir() + "/IDE_Standard.tpi";
    // RTLD_NOW binds every function when the module loads, so an unresolved symbol shows up here
    // and not in the middle of a decode. RTLD_LOCAL keeps the module's symbols from resolving
    // references in libraries loaded later.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(std::string("cannot load the module: ") + dlerror());
    idpInit = Resolve<IDP_InitProc>(handle, "IDP_Init");
    getPlugInInfo = Resolve<IDP_GetPlugInInfoProc>(handle, "IDP_GetPlugInInfo");
    getError = Resolve<IDP_GetErrorProc>(handle, "IDP_GetError");
    openImage = Resolve<IDP_OpenImageProc>(handle, "IDP_OpenImage");
    closeImage = Resolve<IDP_CloseImageProc>(handle, "IDP_CloseImage");
    getImageInfo = Resolve<IDP_GetImageInfoProc>(handle, "IDP_GetImageInfo");
    getPageInfo = Resolve<IDP_GetPageInfoProc>(handle, "IDP_GetPageInfo");
    isAutoRotated = Resolve<IDP_IsAutoRotatedProc>(handle, "IDP_IsAutoRotated");
    pageDecode = Resolve<IDP_PageDecodeProc>(handle, "IDP_PageDecode");
    iepInit = Resolve<IEP_InitProc>(handle, "IEP_Init");
    getEncoderInfo = Resolve<IEP_GetPlugInInfoProc>(handle, "IEP_GetPlugInInfo");
    getValidPixelFormats =
        Resolve<IEP_GetValidPixelFormatsProc>(handle, "IEP_GetValidPixelFormats");
    imageEncode = Resolve<IEP_ImageEncodeProc>(handle, "IEP_ImageEncode");
    TPI_HostBlock host{0, "Tarrowin", "vdrlib"};
    // The encoder side is initialised only after the decoder side has returned 0; a refusal by
    // either throws, so Get never hands out a half-ready module.
    if (idpInit(&host) != 0 || iepInit(&host) != 0) throw std::runtime_error("Init refused");
}

const StandardModule& StandardModule::Get() {
    // A local static is built on the first call, also when several threads arrive together. If the
    // constructor throws, the next call tries again.
    static const StandardModule module;
    return module;
}

GuardedBytes::GuardedBytes(const std::vector<uint8_t>& bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages and adds one guard page. With 4096-byte pages, 5000 bytes need 2
    // data pages and a 12288-byte mapping, and the data starts at offset 8192 - 5000 = 3192. Empty
    // input gets the guard page alone, so data() is not null but reading it faults.
    const size_t dataPages = (bytes.size() + page - 1) / page;
    mapSize_ = (dataPages + 1) * page;
    void* m = mmap(nullptr, mapSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::runtime_error("mmap failed");
    map_ = static_cast<uint8_t*>(m);
    mprotect(map_ + dataPages * page, page, PROT_NONE);
    uint8_t* start = map_ + dataPages * page - bytes.size();
    if (!bytes.empty()) std::memcpy(start, bytes.data(), bytes.size());
    // Done only after the copy; from here on a write into the input faults as well.
    mprotect(map_, dataPages * page, PROT_READ);
    data_ = start;
    size_ = static_cast<uint32_t>(bytes.size());
}

GuardedBytes::~GuardedBytes() { munmap(map_, mapSize_); }

namespace {

// Reads a packed DIB block into a raster, checking that the block holds what its header says.
bool ReadDib(HGLOBAL block, Decoded* d) {
    const size_t blockSize = TPI_GlobalSize(block);
    auto* base = static_cast<const uint8_t*>(TPI_GlobalLock(block));
    if (!base || blockSize < sizeof(BITMAPINFOHEADER)) return false;
    BITMAPINFOHEADER h;
    std::memcpy(&h, base, sizeof h);
    if (h.biSize != 40 || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1 ||
        h.biCompression != BI_RGB)
        return false;
    if (h.biBitCount != 8 && h.biBitCount != 24) return false;
    const int width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // In an 8-bit DIB a biClrUsed of 0 means the full 256 entries. A 24-bit DIB may carry a colour
    // table too, which only moves the pixels further back.
    const uint32_t colours = h.biBitCount == 8 ? (h.biClrUsed ? h.biClrUsed : 256) : h.biClrUsed;
    const uint32_t stride = TPI_DibStride(width, h.biBitCount);
    // The sum is made in 64 bits so that large dimensions cannot wrap round and pass. An 800 by
    // 600 picture at 24 bits with a stride of 2400 needs 40 + 1440000 bytes.
    if (blockSize < 40 + 4ull * colours + uint64_t(stride) * height) return false;
    if (h.biSizeImage != 0 && h.biSizeImage != uint64_t(stride) * height) return false;
    const auto* palette = reinterpret_cast<const RGBQUAD*>(base + 40);
    const uint8_t* bits = base + 40 + 4 * colours;
    d->bitCount = h.biBitCount;
    d->grey = h.biBitCount == 8 && colours == 256;
    // Grey requires entry i to be (i, i, i) for all 256 entries. The loop ends at the first
    // mismatch and never starts for a shorter palette, so it reads no entry that is not there.
    for (uint32_t i = 0; d->grey && i < 256; ++i)
        d->grey = palette[i].rgbRed == i && palette[i].rgbGreen == i && palette[i].rgbBlue == i;
    d->picture = Raster(width, height);
    for (int y = 0; y < height; ++y) {
        // A positive height means the bottom row is stored first: with height 6, y = 0 reads
        // stored row 5. A negative height means top row first.
        const uint8_t* row = bits + size_t(h.biHeight < 0 ? y : height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            uint8_t* p = d->picture.At(x, y);
            if (h.biBitCount == 24) {
                p[0] = row[3 * x + 2], p[1] = row[3 * x + 1], p[2] = row[3 * x];
            } else {
                // With a short palette, an index past its end would read pixel bytes as a colour.
                if (row[x] >= colours) return false;
                const RGBQUAD& c = palette[row[x]];
                p[0] = c.rgbRed, p[1] = c.rgbGreen, p[2] = c.rgbBlue;
            }
        }
    }
    TPI_GlobalUnlock(block);
    return true;
}

}  // namespace

Decoded DecodeWithModule(const std::vector<uint8_t>& bytes, int32_t targetWidth,
                         int32_t targetHeight, int32_t page) {
    const StandardModule& m = StandardModule::Get();
    // Lives until the function returns, so the mapping outlasts the image closed at the end.
    GuardedBytes mapped(bytes);
    Decoded d;
    TPI_OpenRecord open{TPI_OPEN_NAME_FLAG, "picture", mapped.data(),
                        mapped.size(),      nullptr,   nullptr};
    TPI_HIMAGE image = nullptr;
    d.openResult = m.openImage(&open, &image);
    if (d.openResult != 0) return d;
    TPI_ImageInfo info{};
    info.flags = TPI_IMAGE_TAKES_BLOCK;
    if (m.getImageInfo(image, &info) < 0 || !info.valid)
        throw std::runtime_error("GetImageInfo failed");
    d.pageCount = info.pageCount;
    TPI_PageInfo pageInfo{};
    pageInfo.flags = TPI_PAGE_TAKES_BLOCK;
    // A page-information failure is reported through decodeResult as well; the decode is then
    // skipped and the page size stays 0.
    d.decodeResult = m.getPageInfo(image, page, &pageInfo);
    if (d.decodeResult == 0) {
        d.pageWidth = pageInfo.width;
        d.pageHeight = pageInfo.height;
        TPI_DecodeParams params{};
        params.page = page;
        params.width = targetWidth;
        params.height = targetHeight;
        params.decodeMode = 1;
        TPI_DecodeResult result{};
        d.decodeResult = m.pageDecode(image, &params, &result);
        if (d.decodeResult == 0) {
            if (!result.dib || !ReadDib(result.dib, &d))
                throw std::runtime_error("bad DIB delivered");
            TPI_GlobalFree(result.dib);
            // Asked only after a successful decode; otherwise the field keeps its -1.
            d.autoRotated = m.isAutoRotated(image);
        } else if (result.dib) {
            throw std::runtime_error("a failed decode delivered a DIB");
        }
    }
    m.closeImage(image);
    return d;
}

int MaxDifference(const Raster& a, const Raster& b) {
    // 256 is more than two 8-bit values can differ, so unequal sizes exceed any tolerance a test
    // may allow.
    if (a.width != b.width || a.height != b.height) return 256;
    int most = 0;
    // Alpha is ignored. When b has one channel, that channel is compared with all three of a,
    // which itself needs at least three.
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c)
                most = std::max(
                    most, std::abs(int(a.At(x, y)[c]) - int(b.At(x, y)[c < b.channels ? c : 0])));
    return most;
}

}  // namespace vandaro::test

// Leaks inside codec libraries the tests cannot mend: x265 keeps encoder tables (the tests make
// HEIC files with it), and libheif 1.15's AV1 path leaks a dav1d picture record when dav1d
// refuses damaged data. (What librsvg, cairo and fontconfig keep stays in the SVG helper's
// process, which ends after each draw.)
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    // LeakSanitizer drops a leak when a pattern matches a frame of its allocation stack, so leaks
    // allocated elsewhere are still reported.
    return "leak:libx265.so\nleak:libdav1d.so\n";
}
