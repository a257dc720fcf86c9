// Uploaded pictures as the thumbnail maker reads them: any bytes, under the service's limits
// (a tighter time limit, so a slow input shows as a timeout of its own). Thumbnails that are
// made are of the sizes the page writes into its markup.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "service/Thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vandaro::service::ThumbnailLimits limits;
    limits.maxPixels = 4'000'000;
    limits.maxMemory = 64u << 20;
    limits.timeLimitMs = 500;
    vandaro::service::Thumbnails t;
    if (!vandaro::service::MakeThumbnails(
            std::string_view(reinterpret_cast<const char*>(data), size), limits, &t))
        return 0;
    if (t.width <= 0 || t.height <= 0 || uint64_t(t.width) * t.height > limits.maxPixels ||
        t.small.empty() || t.large.empty())
        __builtin_trap();
    return 0;
}
