// Vector pictures a decoder hands over (TPI_VectorPicture): drawn into a packed 24-bit DIB on
// the window colour, and destroyed. Both call into decoder code, so both run in the fault
// trap: a vector picture that crashes gives no bitmap instead of ending the host.
#ifndef VANDARO_IMAGE_OBJECT_VECTORPICTURE_H
#define VANDARO_IMAGE_OBJECT_VECTORPICTURE_H

#include <cstdint>

#include "vandaro/tpi.h"

namespace vandaro {

// The window colour that vector pictures are drawn on: white, as GetSysColor(COLOR_WINDOW).
constexpr uint8_t kWindowColour[3] = {255, 255, 255};

// A new global block holding a packed 24-bit DIB of width x height (a negative biHeight with
// topDown) with the picture drawn over the window colour; the caller frees it. Null for a null
// picture, a size below 1 or beyond the bitmap limit, short memory, or a draw that failed or
// faulted.
HGLOBAL DrawVectorPicture(HENHMETAFILE picture, int32_t width, int32_t height, bool topDown);

// Calls the picture's own destroy function (nothing for null).
void DestroyVectorPicture(HENHMETAFILE picture);

}  // namespace vandaro

#endif
