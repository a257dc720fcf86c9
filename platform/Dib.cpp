// DIB sections and logical palettes as objects of the layer. Live objects are kept in one set
// under a mutex; a handle is only used after it has been found there, so a stale or foreign
// handle is refused without being read.
#include "platform/Dib.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

namespace vandaro {

// One type stands behind both handle kinds, so the compiler cannot tell a palette from a bitmap;
// functions that read an object must check kind after finding it in the live set.
struct GdiObject {
    enum Kind { kDibSection, kPalette } kind;
    // DIB section
    DIBSECTION section{};
    // Stays empty above 8 bits per pixel, which makes GetDIBColorTable answer 0 there.
    std::vector<RGBQUAD> colours;
    // Owned, allocated with calloc and released by DeleteObject; null in a palette.
    void* pixels = nullptr;
    // palette
    std::vector<PALETTEENTRY> entries;
};

namespace {

std::mutex& LiveMutex() {
    static std::mutex m;
    return m;
}

// The set has no lock of its own: callers hold LiveMutex for the lookup and for as long as they
// read the object found.
std::unordered_set<GdiObject*>& Live() {
    static std::unordered_set<GdiObject*> live;
    return live;
}

void Register(GdiObject* object) {
    std::lock_guard<std::mutex> lock(LiveMutex());
    Live().insert(object);
}

}  // namespace

bool DibImageBytes(int32_t width, int32_t height, uint32_t bitCount, size_t* bytes) {
    if (width < 1 || height == 0 || height == INT32_MIN || bitCount == 0 || bitCount > 64)
        return false;
    // Widened before negating, so the absolute value is not computed in 32 bits.
    const uint64_t h = height < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(height))
                                  : static_cast<uint64_t>(height);
    // Rounds each row up to whole 32-bit words: 3 pixels at 24 bits are 72 bits, (72 + 31) >> 5 is
    // 3 words, so 12 bytes.
    const uint64_t stride = ((static_cast<uint64_t>(width) * bitCount + 31) >> 5) * 4;
    // Testing the stride alone first keeps the product within 64 bits, as both factors are then
    // below 2^32.
    if (stride > kMaxDibImageBytes || stride * h > kMaxDibImageBytes) return false;
    *bytes = static_cast<size_t>(stride * h);
    return true;
}

HBITMAP CreateDIBSection(const BITMAPINFOHEADER* info, int usage, void** bits) {
    // Cleared before any check, so each refusal below leaves the caller with null.
    if (bits) *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS || info->biSize < sizeof(BITMAPINFOHEADER) ||
        info->biPlanes != 1)
        return nullptr;
    const uint32_t bpp = info->biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
    const bool masks = info->biCompression == BI_BITFIELDS;
    if (info->biCompression != BI_RGB && !(masks && (bpp == 16 || bpp == 32))) return nullptr;
    size_t bytes = 0;
    if (!DibImageBytes(info->biWidth, info->biHeight, bpp, &bytes)) return nullptr;

    auto* object = new (std::nothrow) GdiObject{GdiObject::kDibSection};
    if (!object) return nullptr;
    object->pixels = std::calloc(1, bytes ? bytes : 1);
    if (!object->pixels) {
        delete object;
        return nullptr;
    }
    // Measured by the header's own biSize, which may exceed 40, so longer headers find their table
    // or masks too.
    const auto* tail = reinterpret_cast<const uint8_t*>(info) + info->biSize;
    DIBSECTION& s = object->section;
    std::memcpy(&s.dsBmih, info, sizeof(BITMAPINFOHEADER));
    // Only the first 40 bytes were copied, so the stored size must say so. The stored biHeight
    // keeps its sign, unlike bmHeight.
    s.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
    s.dsBmih.biSizeImage = static_cast<uint32_t>(bytes);
    s.dsBm.bmWidth = info->biWidth;
    s.dsBm.bmHeight = info->biHeight < 0 ? -info->biHeight : info->biHeight;
    s.dsBm.bmWidthBytes = static_cast<int32_t>(TPI_DibStride(info->biWidth, bpp));
    s.dsBm.bmPlanes = 1;
    s.dsBm.bmBitsPixel = static_cast<uint16_t>(bpp);
    s.dsBm.bmBits = object->pixels;
    if (masks) {
        std::memcpy(s.dsBitfields, tail, sizeof(s.dsBitfields));
    } else if (bpp <= 8) {
        // Zero means a full table, 16 colours at 4 bits; a larger claim is cut, so 300 at 8 bits
        // becomes 256. The caller must have that many entries readable behind the header.
        unsigned count = info->biClrUsed ? info->biClrUsed : (1u << bpp);
        if (count > (1u << bpp)) count = 1u << bpp;
        object->colours.resize(count);
        std::memcpy(object->colours.data(), tail, count * sizeof(RGBQUAD));
    }
    // Comes last, so other threads can find only a finished object.
    Register(object);
    if (bits) *bits = object->pixels;
    return object;
}

bool GetDibSection(HGDIOBJ handle, DIBSECTION* out) {
    std::lock_guard<std::mutex> lock(LiveMutex());
    if (!handle || !Live().count(handle) || handle->kind != GdiObject::kDibSection) return false;
    // Copied under the lock, but bmBits still points at the section's own pixels and is valid only
    // until DeleteObject.
    if (out) *out = handle->section;
    return true;
}

unsigned GetDIBColorTable(HBITMAP bitmap, unsigned start, unsigned count, RGBQUAD* out) {
    std::lock_guard<std::mutex> lock(LiveMutex());
    if (!bitmap || !out || !Live().count(bitmap) || bitmap->kind != GdiObject::kDibSection)
        return 0;
    const auto& colours = bitmap->colours;
    if (start >= colours.size()) return 0;
    // The check above keeps the subtraction from wrapping. With 16 colours, start 10 and count 10,
    // 6 are copied.
    const unsigned n = std::min<size_t>(count, colours.size() - start);
    std::memcpy(out, colours.data() + start, n * sizeof(RGBQUAD));
    return n;
}

HPALETTE CreatePalette(uint16_t version, unsigned count, const PALETTEENTRY* entries) {
    if (version != 0x300 || count < 1 || count > 256 || !entries) return nullptr;
    auto* object = new (std::nothrow) GdiObject{GdiObject::kPalette};
    if (!object) return nullptr;
    object->entries.assign(entries, entries + count);
    Register(object);
    return object;
}

unsigned GetPaletteEntries(HPALETTE palette, unsigned start, unsigned count, PALETTEENTRY* out) {
    std::lock_guard<std::mutex> lock(LiveMutex());
    if (!palette || !Live().count(palette) || palette->kind != GdiObject::kPalette) return 0;
    const auto& entries = palette->entries;
    if (!out) return static_cast<unsigned>(entries.size());
    if (start >= entries.size()) return 0;
    const unsigned n = std::min<size_t>(count, entries.size() - start);
    std::memcpy(out, entries.data() + start, n * sizeof(PALETTEENTRY));
    return n;
}

bool DeleteObject(HGDIOBJ handle) {
    {
        std::lock_guard<std::mutex> lock(LiveMutex());
        // Erasing decides who deletes: of two threads passing the same handle, one gets 1 and goes
        // on, the other gets 0 and is refused. Once erased, the object can't be found by other
        // calls, so it is freed outside the lock.
        if (!handle || Live().erase(handle) == 0) return false;
    }
    std::free(handle->pixels);
    delete handle;
    return true;
}

}  // namespace vandaro
