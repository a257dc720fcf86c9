// The orientation value of EXIF data: the only metadata the module reads.
#ifndef VANDARO_MODULES_STANDARD_EXIF_H
#define VANDARO_MODULES_STANDARD_EXIF_H

#include <cstddef>
#include <cstdint>

namespace vandaro::standard {

// The Orientation tag (0x0112) of IFD0 of a TIFF-structured EXIF block ("II*\0" or "MM\0*"
// first), 1 to 8; 1 when the block is damaged, lacks the tag or holds another value. Reads only
// within [data, data + size).
int ExifOrientation(const uint8_t* data, size_t size);

// The same for an EXIF payload that may start with the "Exif\0\0" identifier (a JPEG APP1
// segment, a WebP EXIF chunk); without either form, 1.
int ExifOrientationOfPayload(const uint8_t* data, size_t size);

}  // namespace vandaro::standard

#endif
