// BMP encoding: a BITMAPFILEHEADER, a BITMAPINFOHEADER, the colour table and the rows, bottom-up
// as BMP readers expect. The pixel layouts this writes are the DIB's own, so rows are copied as
// they stand; the file is assembled in memory and written once complete.
#include <cstring>
#include <vector>

#include "modules/standard/Encoder.h"

namespace vandaro::standard {

namespace {

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

}  // namespace

int EncodeBmp(const EncodeInput& in, Progress* progress, const char* path) {
    switch (in.pixelFormat) {
    case TPI_PF_GREY1:
    case TPI_PF_GREY4:
    case TPI_PF_GREY8:
    case TPI_PF_INDEX1:
    case TPI_PF_INDEX4:
    case TPI_PF_INDEX8:
    case TPI_PF_RGB555:
    case TPI_PF_RGB24:
    case TPI_PF_RGB32:
        break;
    default:
        return kBadPixelFormat;
    }
    const size_t paletteBytes = 4 * static_cast<size_t>(in.colours);
    const size_t offset = 14 + 40 + paletteBytes;
    const size_t imageSize = static_cast<size_t>(in.stride) * static_cast<size_t>(in.height);
    if (offset + imageSize > 0xffffffffull) return kBadPixelFormat;  // the file size is 32-bit
    std::vector<uint8_t> file;
    try {
        file.resize(offset + imageSize);
    } catch (...) {
        return kNoMemory;
    }
    uint8_t* p = file.data();
    p[0] = 'B';
    p[1] = 'M';
    Put32(p + 2, static_cast<uint32_t>(file.size()));
    Put32(p + 10, static_cast<uint32_t>(offset));
    uint8_t* h = p + 14;
    Put32(h, 40);
    Put32(h + 4, static_cast<uint32_t>(in.width));
    Put32(h + 8, static_cast<uint32_t>(in.height));
    Put16(h + 12, 1);
    Put16(h + 14, static_cast<uint32_t>(in.bitCount));
    Put32(h + 16, BI_RGB);
    Put32(h + 20, static_cast<uint32_t>(imageSize));
    Put32(h + 24, 2835);  // 72 dpi
    Put32(h + 28, 2835);
    Put32(h + 32, static_cast<uint32_t>(in.colours));
    Put32(h + 36, 0);
    if (paletteBytes) std::memcpy(p + 54, in.palette, paletteBytes);
    uint8_t* rows = p + offset;
    for (int32_t y = 0; y < in.height; ++y) {
        // File row 0 is the bottom row.
        std::memcpy(rows + static_cast<size_t>(in.height - 1 - y) * in.stride, in.Row(y),
                    in.stride);
        if (((y + 1) % kProgressBand == 0 || y + 1 == in.height) &&
            !progress->Report(y + 1, in.height))
            return kStopped;
    }
    return WriteWholeFile(path, file.data(), file.size());
}

}  // namespace vandaro::standard
