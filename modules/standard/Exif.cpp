// EXIF orientation: IFD0 of the TIFF structure (TIFF 6.0, section 2: header, then an IFD of
// 12-byte entries) holds tag 0x0112, a SHORT. Every offset comes from the file, so each read is
// checked against the end of the block before it is made.
#include "modules/standard/Exif.h"

#include <cstring>

namespace vandaro::standard {

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    bool little;

    bool U16(size_t at, uint32_t* v) const {
        if (at > size || size - at < 2) return false;
        *v = little ? (data[at] | data[at + 1] << 8) : (data[at] << 8 | data[at + 1]);
        return true;
    }
    bool U32(size_t at, uint32_t* v) const {
        if (at > size || size - at < 4) return false;
        const uint8_t* p = data + at;
        *v = little ? (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                       uint32_t(p[3]) << 24)
                    : (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
                       uint32_t(p[3]));
        return true;
    }
};

}  // namespace

int ExifOrientation(const uint8_t* data, size_t size) {
    if (!data || size < 8) return 1;
    Reader r{data, size, false};
    if (data[0] == 'I' && data[1] == 'I')
        r.little = true;
    else if (!(data[0] == 'M' && data[1] == 'M'))
        return 1;
    uint32_t magic = 0, ifd = 0, count = 0;
    if (!r.U16(2, &magic) || magic != 42 || !r.U32(4, &ifd) || !r.U16(ifd, &count)) return 1;
    for (uint32_t i = 0; i < count; ++i) {
        size_t entry = static_cast<size_t>(ifd) + 2 + 12 * static_cast<size_t>(i);
        uint32_t tag = 0, type = 0, n = 0, value = 0;
        if (!r.U16(entry, &tag) || !r.U16(entry + 2, &type) || !r.U32(entry + 4, &n)) return 1;
        if (tag != 0x0112) continue;
        // SHORT (3), one value, stored in the first two bytes of the value field.
        if (type != 3 || n != 1 || !r.U16(entry + 8, &value)) return 1;
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

int ExifOrientationOfPayload(const uint8_t* data, size_t size) {
    static const uint8_t kIdentifier[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (data && size >= 6 && std::memcmp(data, kIdentifier, 6) == 0)
        return ExifOrientation(data + 6, size - 6);
    return ExifOrientation(data, size);
}

}  // namespace vandaro::standard
