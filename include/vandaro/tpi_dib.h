/* Device-independent bitmaps as they cross the plug-in boundary: the 40-byte header, the
 * colour-table entry and the compression values. Plain C, no library needed.
 *
 * A packed DIB is one memory block holding the header, then the colour table (colour-count
 * RGBQUAD entries), then the pixel rows. Rows are padded to a multiple of 4 bytes and run
 * bottom-up when biHeight is positive, top-down when it is negative. Pixels of 24 bits are
 * stored blue, green, red. */
#ifndef VANDARO_TPI_DIB_H
#define VANDARO_TPI_DIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BITMAPINFOHEADER {
    uint32_t biSize; /* 40 */
    int32_t biWidth;
    int32_t biHeight;  /* negative: top-down rows */
    uint16_t biPlanes; /* 1 */
    uint16_t biBitCount;
    uint32_t biCompression; /* BI_RGB, or a mark of the library's own */
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
} BITMAPINFOHEADER;

typedef struct RGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
} RGBQUAD;

enum { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };

/* Bytes of one row of width pixels at bitCount bits, padded to 4 bytes. */
static inline uint32_t TPI_DibStride(int32_t width, int32_t bitCount) {
    return (uint32_t)((((uint64_t)(uint32_t)width * (uint32_t)bitCount + 31u) / 32u) * 4u);
}

#ifdef __cplusplus
}
#endif

#endif
