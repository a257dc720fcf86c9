/* Vector pictures: what a decoder hands over for a picture that is drawn rather than stored
 * as pixels. The decoder makes the object; the library draws it into a 24-bit pixel buffer of
 * the size it wants, then destroys it through its own destroy function (so the memory goes
 * back to the module that made it). Plain C. */
#ifndef VANDARO_TPI_VECTOR_H
#define VANDARO_TPI_VECTOR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TPI_VectorPicture TPI_VectorPicture;

struct TPI_VectorPicture {
    uint32_t size; /* sizeof(TPI_VectorPicture) */
    int32_t width; /* natural size in pixels */
    int32_t height;
    void* context; /* the decoder's own */
    /* Draws the picture scaled to fill width x height over what the buffer already holds
     * (the library fills it with the background first). pixels: top row first, stride bytes
     * per row, 3 bytes per pixel in blue, green, red order. Answers 0, or a negative code. */
    int (*draw)(TPI_VectorPicture* self, uint8_t* pixels, int32_t width, int32_t height,
                int32_t stride);
    /* Releases the object and everything it owns. */
    void (*destroy)(TPI_VectorPicture* self);
};

typedef TPI_VectorPicture* HENHMETAFILE;

#ifdef __cplusplus
}
#endif

#endif
