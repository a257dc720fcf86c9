// Container signatures of camera RAW files, and the walk of IFD0 of a TIFF structure that finds
// the tag only a DNG carries.
#include "modules/camraw/RawSignature.h"

#include <cstring>

namespace vandaro::camraw {

namespace {

bool At(const uint8_t* data, size_t size, size_t offset, const char* text, size_t n) {
    return size >= offset + n && std::memcmp(data + offset, text, n) == 0;
}

uint32_t Read(const uint8_t* p, int bytes, bool little) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        const uint32_t b = p[little ? i : bytes - 1 - i];
        v |= b << (8 * i);
    }
    return v;
}

constexpr uint16_t kDngVersionTag = 50706;

}  // namespace

RawContainer SniffRawContainer(const uint8_t* data, size_t size) {
    if (!data || size < 16) return RawContainer::None;
    if (At(data, size, 0, "IIRO", 4) || At(data, size, 0, "IIRS", 4) || At(data, size, 0, "MMOR", 4))
        return RawContainer::Orf;
    if (At(data, size, 0, "IIU\0", 4)) return RawContainer::Rw2;
    if (At(data, size, 0, "II*\0", 4) || At(data, size, 0, "MM\0*", 4)) return RawContainer::Tiff;
    if (At(data, size, 4, "ftypcrx ", 8)) return RawContainer::Cr3;
    if (At(data, size, 0, "FUJIFILM", 8)) return RawContainer::Raf;
    if ((At(data, size, 0, "II", 2) || At(data, size, 0, "MM", 2)) && At(data, size, 6, "HEAPCCDR", 8))
        return RawContainer::Crw;
    if (At(data, size, 0, "\0MRM", 4)) return RawContainer::Mrw;
    if (At(data, size, 0, "FOVb", 4)) return RawContainer::X3f;
    if (At(data, size, 0, "IIII", 4)) return RawContainer::Iiq;
    return RawContainer::None;
}

bool TiffNamesRaw(const uint8_t* data, size_t size) {
    if (SniffRawContainer(data, size) != RawContainer::Tiff || size < 10) return false;
    const bool little = data[0] == 'I';
    if (At(data, size, 8, "CR\2\0", 4)) return true;
    const uint32_t ifd = Read(data + 4, 4, little);
    if (ifd < 8 || ifd > size - 2) return false;
    const uint32_t count = Read(data + ifd, 2, little);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = size_t(ifd) + 2 + size_t(i) * 12;
        if (entry + 12 > size) return false;
        if (Read(data + entry, 2, little) == kDngVersionTag) return true;
    }
    return false;
}

}  // namespace vandaro::camraw
