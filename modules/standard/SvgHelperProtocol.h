// What the module and its SVG helper program (SvgHelper.cpp) say to each other. The module
// starts one helper per request and hands it these descriptors, all others closed:
//   0  a pipe holding one SvgRequest
//   1  a pipe for one SvgReply
//   2  /dev/null
//   3  the document: a sealed memory file of SvgRequest::documentBytes bytes
//   4  (drawing only) the pixels: a memory file of width x height 32-bit xRGB pixels, rows of
//      4 x width bytes top-down, holding what the picture is drawn over; the helper draws
//      into it in place. Its size is sealed, so the helper can neither shrink it under the
//      module's mapping nor grow it.
// The helper answers one reply and exits 0; whatever else happens (no reply, a short or
// malformed one, a death by a signal, the time running out) the module takes as the
// document's failure.
#ifndef VANDARO_MODULES_STANDARD_SVGHELPERPROTOCOL_H
#define VANDARO_MODULES_STANDARD_SVGHELPERPROTOCOL_H

#include <cstdint>

#include "modules/standard/Codec.h"

namespace vandaro::standard {

constexpr uint32_t kSvgRequestMagic = 0x51525356;  // "VSRQ"
constexpr uint32_t kSvgReplyMagic = 0x50525356;    // "VSRP"
constexpr uint16_t kSvgProtocolVersion = 1;

enum SvgDescriptor : int {
    kSvgRequestFd = 0,
    kSvgReplyFd = 1,
    kSvgDocumentFd = 3,
    kSvgPixelsFd = 4,
    kSvgFirstFreeFd = 5,
};

enum class SvgOperation : uint16_t {
    Measure = 1,  // parse; answer the natural size in pixels at 96 dpi
    Draw = 2,     // parse; draw scaled to fill width x height over the pixels of descriptor 4
};

// Every request of a helper ends within this time, start included: the module kills it then
// and answers kStopped. The helper's processor time is held to the same figure.
constexpr int kSvgHelperSeconds = 10;

struct SvgRequest {
    uint32_t magic;
    uint16_t version;
    uint16_t operation;  // SvgOperation
    int32_t width;       // Draw: the picture drawn; 0 for Measure
    int32_t height;
    uint64_t documentBytes;  // 1 to kSvgMaxBytes (SvgScan.h)
    uint64_t memoryBytes;    // the helper's address space limit
    uint32_t cpuSeconds;     // the helper's processor time limit, 1 to kSvgHelperSeconds
    uint32_t reserved;       // 0
};
static_assert(sizeof(SvgRequest) == 40, "the request has no padding");

struct SvgReply {
    uint32_t magic;
    uint16_t version;
    uint16_t operation;  // the request's
    int32_t result;      // kOk or one of the codes SvgReplyResultAllowed accepts
    uint32_t reserved;   // 0
    double width;        // Measure with kOk: the natural size, finite and positive
    double height;
};
static_assert(sizeof(SvgReply) == 32, "the reply has no padding");

// The address space a helper gets for a request drawing width x height (0 x 0 to measure):
// room for the libraries, their threads and the parse, and for the picture several times
// over (filters work on whole intermediate pictures).
uint64_t SvgHelperMemory(int32_t width, int32_t height);

// A request for the document of `documentBytes` bytes.
SvgRequest MakeSvgRequest(SvgOperation operation, int32_t width, int32_t height,
                          uint64_t documentBytes);

// The helper's reading of the request bytes: kOk with *out filled when they are exactly one
// well-formed request within the limits above, else kBadArgument.
int ParseSvgRequest(const uint8_t* bytes, size_t size, SvgRequest* out);

// The module's reading of what a helper wrote for `request`: the result the helper answered
// when the bytes are exactly one well-formed reply to it (*out filled), else kCorrupt.
int ParseSvgReply(const SvgRequest& request, const uint8_t* bytes, size_t size, SvgReply* out);

}  // namespace vandaro::standard

#endif
