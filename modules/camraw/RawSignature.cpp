// Container signatures of camera RAW files, and the walk of IFD0 of a TIFF structure that finds
// the tags that tell a camera's file from a plain TIFF.
#include "modules/camraw/RawSignature.h"

#include <cstring>

namespace vandaro::camraw {

namespace {

// n is passed because several signatures contain zero bytes, which would end a C string early. The
// size test runs first, so memcmp stays inside the data.
bool At(const uint8_t* data, size_t size, size_t offset, const char* text, size_t n) {
    return size >= offset + n && std::memcmp(data + offset, text, n) == 0;
}

// Builds the value from its least significant byte up: bytes 01 0F give 0x0F01 when little, 0x010F
// otherwise. There is no bounds check here, so callers make sure the bytes exist.
uint32_t Read(const uint8_t* p, int bytes, bool little) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        const uint32_t b = p[little ? i : bytes - 1 - i];
        v |= b << (8 * i);
    }
    return v;
}

constexpr uint16_t kDngVersionTag = 50706;
constexpr uint16_t kMakeTag = 271;
constexpr uint16_t kNewSubfileTypeTag = 254;
constexpr uint16_t kPhotometricTag = 262;
constexpr uint16_t kSubIfdsTag = 330;

}  // namespace

RawContainer SniffRawContainer(const uint8_t* data, size_t size) {
    if (!data || size < 16) return RawContainer::None;
    if (At(data, size, 0, "IIRO", 4) || At(data, size, 0, "IIRS", 4) ||
        At(data, size, 0, "MMOR", 4))
        return RawContainer::Orf;
    if (At(data, size, 0, "IIU\0", 4)) return RawContainer::Rw2;
    if (At(data, size, 0, "II*\0", 4) || At(data, size, 0, "MM\0*", 4)) return RawContainer::Tiff;
    if (At(data, size, 4, "ftypcrx ", 8)) return RawContainer::Cr3;
    if (At(data, size, 0, "FUJIFILM", 8)) return RawContainer::Raf;
    // Bytes 2 to 5 are not compared, so a match rests on the byte-order mark and the text at 6.
    if ((At(data, size, 0, "II", 2) || At(data, size, 0, "MM", 2)) &&
        At(data, size, 6, "HEAPCCDR", 8))
        return RawContainer::Crw;
    if (At(data, size, 0, "\0MRM", 4)) return RawContainer::Mrw;
    if (At(data, size, 0, "FOVb", 4)) return RawContainer::X3f;
    if (At(data, size, 0, "IIII", 4)) return RawContainer::Iiq;
    return RawContainer::None;
}

TiffMarks ReadTiffMarks(const uint8_t* data, size_t size) {
    TiffMarks marks;
    if (SniffRawContainer(data, size) != RawContainer::Tiff || size < 10) return marks;
    const bool little = data[0] == 'I';
    marks.raw = At(data, size, 8, "CR\2\0", 4);
    const uint32_t ifd = Read(data + 4, 4, little);
    // size is at least 16 here, so size - 2 cannot wrap, and the two count bytes fit. A bad offset
    // still returns the CR mark found above.
    if (ifd < 8 || ifd > size - 2) return marks;
    const uint32_t count = Read(data + ifd, 2, little);
    // 0xFFFF matches no plain model, so a directory without a photometric tag is not called a
    // plain picture.
    uint32_t subfileType = 0, photometric = 0xFFFF;
    bool subIfds = false;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = size_t(ifd) + 2 + size_t(i) * 12;
        // In a truncated directory, the entries already read still count.
        if (entry + 12 > size) break;
        const uint32_t tag = Read(data + entry, 2, little);
        // The type matters in big-endian files: a SHORT 2 lies as 00 02 00 00, which read as four
        // bytes would be 131072.
        const uint32_t type = Read(data + entry + 2, 2, little);
        // A SHORT or LONG held in the entry itself.
        const uint32_t value =
            type == 3 ? Read(data + entry + 8, 2, little) : Read(data + entry + 8, 4, little);
        if (tag == kDngVersionTag) marks.raw = true;
        if (tag == kMakeTag) marks.make = true;
        if (tag == kNewSubfileTypeTag) subfileType = value;
        if (tag == kPhotometricTag) photometric = value;
        if (tag == kSubIfdsTag) subIfds = true;
    }
    const bool plainModel =
        photometric <= 3 || photometric == 5 || photometric == 6 || photometric == 8;
    marks.plainPicture = subfileType == 0 && plainModel && !subIfds;
    return marks;
}

// A Make tag with photometric 2 and no sub-IFDs gives false; add a sub-IFD tag and it gives true.
bool MayBeRaw(const uint8_t* data, size_t size) {
    const RawContainer container = SniffRawContainer(data, size);
    if (container == RawContainer::None) return false;
    if (container != RawContainer::Tiff) return true;
    const TiffMarks marks = ReadTiffMarks(data, size);
    return marks.raw || (marks.make && !marks.plainPicture);
}

}  // namespace vandaro::camraw
