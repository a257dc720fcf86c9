// The encoders of the standard module and what they share: the picture handed over, progress
// reports and the writing of the finished file.
#ifndef VANDARO_MODULES_STANDARD_ENCODER_H
#define VANDARO_MODULES_STANDARD_ENCODER_H

#include <cstddef>
#include <cstdint>

#include "modules/standard/Codec.h"

namespace vandaro::standard {

// The picture of an encode record, checked against its header.
struct EncodeInput {
    int32_t width = 0;
    int32_t height = 0;
    int bitCount = 0;
    int32_t pixelFormat = TPI_PF_NONE;
    const RGBQUAD* palette = nullptr;  // colours entries, for 1-, 4- and 8-bit pictures
    int colours = 0;
    const uint8_t* pixels = nullptr;
    uint32_t stride = 0;
    bool topDown = false;

    // Row y counted from the top of the picture.
    const uint8_t* Row(int32_t y) const {
        const int32_t r = topDown ? y : height - 1 - y;
        return pixels + static_cast<size_t>(r) * stride;
    }
};

// Fills *in from an encode record: kOk, or kBadArgument when the header is missing or damaged
// or does not describe pixels of the record's pixel-format code.
int ReadEncodeInput(const TPI_EncodeImage* image, EncodeInput* in);

// Relays progress to the host's callback; Report answers false once the callback said stop.
class Progress {
public:
    explicit Progress(const TPI_EncodeCallback* callback) : callback_(callback) {}
    bool Report(int32_t done, int32_t total) {
        if (stopped_) return false;
        if (callback_ && callback_->progress && !callback_->progress(callback_->data, done, total))
            stopped_ = true;
        return !stopped_;
    }

private:
    const TPI_EncodeCallback* callback_;
    bool stopped_ = false;
};

// Rows an encoder writes between two progress reports.
constexpr int32_t kProgressBand = 16;

// Each encoder writes the whole file at path only once the picture is fully encoded, so a stop
// or a failure leaves no file behind. Answers kOk, kStopped, kBadPixelFormat, kNoMemory or
// kWriteFailed.
int EncodeJpeg(const EncodeInput& in, int quality, Progress* progress, const char* path);
int EncodePng(const EncodeInput& in, Progress* progress, const char* path);
int EncodeBmp(const EncodeInput& in, Progress* progress, const char* path);

// Writes size bytes to a new file at path (replacing one that exists); on any failure removes
// what it wrote and answers kWriteFailed.
int WriteWholeFile(const char* path, const uint8_t* data, size_t size);

// The pixel-format codes a format takes, best first; count entries. Null for an unknown code.
const int32_t* PixelFormatsOf(uint32_t formatCode, int* count);

constexpr uint32_t kJpegCode = TPI_FORMAT_CODE('J', 'P', 'G', 0);
constexpr uint32_t kPngCode = TPI_FORMAT_CODE('P', 'N', 'G', 0);
constexpr uint32_t kBmpCode = TPI_FORMAT_CODE('B', 'M', 'P', 0);

}  // namespace vandaro::standard

#endif
