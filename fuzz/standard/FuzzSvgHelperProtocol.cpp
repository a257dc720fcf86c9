// The SVG helper's protocol over arbitrary bytes, both ways: the helper's reading of a request
// and the module's reading of a reply to each kind of request. A request that reads must stay
// inside the limits the helper applies; a reply that reads must be one the module can use.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "modules/standard/SvgHelperProtocol.h"
#include "modules/standard/SvgScan.h"

using namespace vandaro::standard;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SvgRequest request{};
    if (ParseSvgRequest(data, size, &request) == kOk) {
        if (request.documentBytes == 0 || request.documentBytes > kSvgMaxBytes ||
            request.cpuSeconds == 0 || request.cpuSeconds > uint32_t(kSvgHelperSeconds) ||
            request.memoryBytes < SvgHelperMemory(0, 0))
            __builtin_trap();
        if (SvgOperation(request.operation) == SvgOperation::Draw &&
            (!PixelsAllowed(uint64_t(request.width), uint64_t(request.height)) ||
             request.memoryBytes > SvgHelperMemory(int32_t(kMaxPixels), 1) * 2))
            __builtin_trap();
    }
    const SvgRequest asked[] = {MakeSvgRequest(SvgOperation::Measure, 0, 0, 100),
                                MakeSvgRequest(SvgOperation::Draw, 1024, 768, 100)};
    for (const SvgRequest& r : asked) {
        SvgRequest again{};
        if (ParseSvgRequest(reinterpret_cast<const uint8_t*>(&r), sizeof r, &again) != kOk)
            __builtin_trap();
        SvgReply reply{};
        const int rc = ParseSvgReply(r, data, size, &reply);
        if (rc == kOk && SvgOperation(r.operation) == SvgOperation::Measure &&
            !(std::isfinite(reply.width) && std::isfinite(reply.height) && reply.width > 0 &&
              reply.height > 0))
            __builtin_trap();
        if (rc != kOk && rc != kCorrupt && rc != kTooLarge && rc != kNoMemory && rc != kStopped &&
            rc != kUnsupported)
            __builtin_trap();
    }
    return 0;
}
