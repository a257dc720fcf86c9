// Pixel memory with a huge-page hint for large blocks.
#include "platform/PixelMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace vandaro {

namespace {
constexpr size_t kHugeHintBytes = size_t(4) << 20;
constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
}  // namespace

void* AllocatePixels(size_t bytes) {
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p || bytes < kHugeHintBytes) return p;
#ifdef MADV_HUGEPAGE
    // Only the whole huge pages inside the block; a refused hint changes nothing.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
    return p;
}

}  // namespace vandaro
