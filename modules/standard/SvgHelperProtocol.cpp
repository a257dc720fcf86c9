/*
 * Builds and checks the fixed-size records exchanged with the SVG helper. MakeSvgRequest fills a
 * request, ParseSvgRequest checks it again on arrival, and ParseSvgReply holds the answer against
 * the request it belongs to. Both parsers work on a local copy and write *out only on acceptance,
 * so refused bytes leave the caller's record untouched.
 */
#include "modules/standard/SvgHelperProtocol.h"

#include <cmath>
#include <cstring>

#include "modules/standard/SvgScan.h"

namespace vandaro::standard {

namespace {

constexpr uint64_t kBaseMemory = 1ull << 30;
constexpr uint64_t kMaxMemory = kBaseMemory + 4 * 4 * kMaxPixels;

// The signs are tested before the casts, since a negative side would turn into a huge unsigned
// number.
bool DrawSizeAllowed(int32_t width, int32_t height) {
    return width > 0 && height > 0 && PixelsAllowed(uint64_t(width), uint64_t(height));
}

}  // namespace

uint64_t SvgHelperMemory(int32_t width, int32_t height) {
    if (!DrawSizeAllowed(width, height)) return kBaseMemory;
    // Sixteen bytes a pixel on top of the base: 1000 x 1000 adds 16,000,000 bytes to 1 GiB.
    // Widening each side first keeps the product out of 32-bit arithmetic.
    return kBaseMemory + 4 * 4 * uint64_t(width) * uint64_t(height);
}

SvgRequest MakeSvgRequest(SvgOperation operation, int32_t width, int32_t height,
                          uint64_t documentBytes) {
    // Zeroed, so reserved and a Measure's width and height already hold the 0 that ParseSvgRequest
    // insists on.
    SvgRequest r{};
    r.magic = kSvgRequestMagic;
    r.version = kSvgProtocolVersion;
    r.operation = uint16_t(operation);
    if (operation == SvgOperation::Draw) {
        r.width = width;
        r.height = height;
    }
    r.documentBytes = documentBytes;
    r.memoryBytes = SvgHelperMemory(r.width, r.height);
    r.cpuSeconds = kSvgHelperSeconds;
    return r;
}

int ParseSvgRequest(const uint8_t* bytes, size_t size, SvgRequest* out) {
    if (!bytes || size != sizeof(SvgRequest)) return kBadArgument;
    SvgRequest r;
    std::memcpy(&r, bytes, sizeof r);
    if (r.magic != kSvgRequestMagic || r.version != kSvgProtocolVersion || r.reserved != 0)
        return kBadArgument;
    if (r.documentBytes == 0 || r.documentBytes > kSvgMaxBytes) return kBadArgument;
    if (r.cpuSeconds == 0 || r.cpuSeconds > uint32_t(kSvgHelperSeconds)) return kBadArgument;
    // Only the overall range is checked; the figure is not compared with this request's width and
    // height.
    if (r.memoryBytes < kBaseMemory || r.memoryBytes > kMaxMemory) return kBadArgument;
    switch (SvgOperation(r.operation)) {
    case SvgOperation::Measure:
        if (r.width != 0 || r.height != 0) return kBadArgument;
        break;
    case SvgOperation::Draw:
        if (!DrawSizeAllowed(r.width, r.height)) return kBadArgument;
        break;
    default:
        return kBadArgument;
    }
    *out = r;
    return kOk;
}

int ParseSvgReply(const SvgRequest& request, const uint8_t* bytes, size_t size, SvgReply* out) {
    if (!bytes || size != sizeof(SvgReply)) return kCorrupt;
    SvgReply r;
    std::memcpy(&r, bytes, sizeof r);
    if (r.magic != kSvgReplyMagic || r.version != kSvgProtocolVersion ||
        r.operation != request.operation || r.reserved != 0)
        return kCorrupt;
    switch (r.result) {
    case kOk:
        break;
    // What a document can make a helper answer; a code that speaks of the module's own state
    // (a bad argument, a missing page) is not the document's to give.
    case kCorrupt:
    case kTooLarge:
    case kNoMemory:
    case kStopped:
    case kUnsupported:
        *out = r;
        // A failure returns before the size check below, with *out filled, unlike the kCorrupt
        // given for a malformed reply.
        return r.result;
    default:
        return kCorrupt;
    }
    // isfinite turns away infinities and NaN; a Draw reply's width and height are not looked at.
    if (SvgOperation(request.operation) == SvgOperation::Measure &&
        !(std::isfinite(r.width) && std::isfinite(r.height) && r.width > 0 && r.height > 0))
        return kCorrupt;
    *out = r;
    return kOk;
}

}  // namespace vandaro::standard
