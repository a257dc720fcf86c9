// Pixel memory: the allocator of the rows of large pictures.
//
// Blocks come from std::malloc and go back with std::free, so whoever receives pixel memory
// frees it the ordinary way. Large blocks (4 MiB and more) are marked for transparent huge
// pages where the system offers them: a fresh 12-megapixel picture then costs a few dozen page
// faults instead of thousands, which is most of the price of a conversion that only copies.
#ifndef VANDARO_PLATFORM_PIXELMEMORY_H
#define VANDARO_PLATFORM_PIXELMEMORY_H

#include <cstddef>

namespace vandaro {

// bytes of uninitialised memory (at least 1), or null; free with std::free.
void* AllocatePixels(size_t bytes);

}  // namespace vandaro

#endif
