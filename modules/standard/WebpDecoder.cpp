// WebP decoding through libwebp; animations give their first frame through the demuxer's
// animation decoder. The EXIF chunk's orientation is applied (libwebp ignores it).
//
// Opaque stills decode straight into the DIB: libwebp's flip option writes the top row last in
// memory, which is where a bottom-up DIB keeps it. Pictures with alpha decode to RGBA and are
// composed over white. An ICCP chunk's profile is applied to the decoded pixels, before alpha
// is composed.
#include <webp/decode.h>
#include <webp/demux.h>

#include <utility>
#include <vector>

#include "modules/frame/FaultRelease.h"
#include "modules/standard/ColourProfile.h"
#include "modules/standard/Exif.h"
#include "modules/standard/Picture.h"

namespace vandaro::standard {

namespace {

// libwebp's objects of a faulted call (FaultRelease.h).
void DeleteDecoder(void* decoder) { WebPIDelete(static_cast<WebPIDecoder*>(decoder)); }
void DeleteAnimDecoder(void* decoder) {
    WebPAnimDecoderDelete(static_cast<WebPAnimDecoder*>(decoder));
}
void DeleteDemuxer(void* demux) { WebPDemuxDelete(static_cast<WebPDemuxer*>(demux)); }

// The EXIF orientation (1 without one) and the ICC profile (empty without one) of the file.
int ReadMetadata(Span bytes, std::vector<uint8_t>* profile) {
    // A file the demuxer refuses, such as a truncated one, still opens here: it counts as upright
    // and without a profile, and the error is left for the pixel decode to report.
    WebPData data{bytes.data, bytes.size};
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux) return 1;
    // A caught fault jumps out without running destructors, so the demuxer is registered with its
    // deleter for as long as it is alive.
    HoldForFault(&DeleteDemuxer, demux);
    int orientation = 1;
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
        orientation = ExifOrientationOfPayload(chunk.chunk.bytes, chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        // A profile above the limit is skipped rather than failing the file; the picture then
        // decodes with its colours unconverted. The bytes are copied, so the profile outlives the
        // iterator and the demuxer.
        if (chunk.chunk.size <= kMaxProfileBytes)
            profile->assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    // Withdrawn before the delete, so that a fault's release cannot delete the same demuxer a
    // second time.
    DropForFault(demux);
    WebPDemuxDelete(demux);
    return orientation;
}

class WebpPicture : public Picture {
public:
    WebpPicture(Span bytes, const WebPBitstreamFeatures& features, int orientation,
                std::vector<uint8_t> profile)
        : Picture(Format::Webp),
          bytes_(bytes),
          features_(features),
          orientation_(orientation),
          profile_(std::move(profile)) {
        // The reported size is the turned one, while features_ keeps the stored one: with a
        // swapping orientation, a stored 4000 x 3000 picture reports 3000 x 4000, yet DecodeStored
        // still fills a 4000 x 3000 DIB.
        const bool swap = OrientationSwaps(orientation);
        width_ = swap ? features.height : features.width;
        height_ = swap ? features.width : features.height;
    }

protected:
    // One orientation serves the whole file. It is only reported here; neither decode path turns
    // the pixels.
    int StoredOrientation(int) override { return orientation_; }
    int DecodeStored(int page, int32_t, int32_t, Dib* out) override {
        if (page != 0) return kNoPage;
        return features_.has_animation ? DecodeFirstFrame(out) : DecodeStill(out);
    }

private:
    // Input and output layout are the same, which lets DecodeStill convert its pixels in place.
    ColourTransform Transform(PixelLayout layout) const {
        return ColourTransform::FromIcc(profile_.data(), profile_.size(), layout, layout);
    }

    int DecodeStill(Dib* out) {
        int rc = out->Create(features_.width, features_.height, 24);
        if (rc != kOk) return rc;
        // What the decode holds lives on the heap, for a fault's release (FaultRelease.h): the
        // incremental decoder keeps libwebp's decoding state in one object that can be deleted.
        Held<WebPDecoderConfig> heldConfig;
        WebPDecoderConfig& config = *heldConfig;
        if (!WebPInitDecoderConfig(&config)) return kUnsupported;
        Held<std::vector<uint8_t>> heldRgba;
        std::vector<uint8_t>& rgba = *heldRgba;
        if (features_.has_alpha) {
            try {
                rgba.resize(4 * static_cast<size_t>(features_.width) * features_.height);
            } catch (...) {
                return kNoMemory;
            }
            // MODE_RGBA keeps colours unmultiplied by alpha, as the profile conversion needs them.
            // Rows are tightly packed: 100 x 50 pixels take a stride of 400 and 20000 bytes.
            config.output.colorspace = MODE_RGBA;
            config.output.u.RGBA.rgba = rgba.data();
            config.output.u.RGBA.stride = 4 * features_.width;
            config.output.u.RGBA.size = rgba.size();
        } else {
            config.output.colorspace = MODE_BGR;
            config.options.flip = 1;
            // The buffer starts at the picture's bottom row, the lowest address of a bottom-up
            // DIB. The stride includes the DIB's padding to four bytes: 5 pixels take 15 bytes,
            // stored in 16.
            config.output.u.RGBA.rgba = out->Row(out->Height() - 1);
            config.output.u.RGBA.stride = static_cast<int>(out->Stride());
            config.output.u.RGBA.size = static_cast<size_t>(out->Stride()) * out->Height();
        }
        // Makes libwebp write into the buffer set above and leave its ownership alone, so
        // WebPFreeDecBuffer below frees neither the DIB nor the vector.
        config.output.is_external_memory = 1;
        WebPIDecoder* decoder = WebPIDecode(nullptr, 0, &config);
        if (!decoder) return kNoMemory;
        HoldForFault(&DeleteDecoder, decoder);
        // The whole file goes in at once. If it is cut short the decoder answers that it is
        // suspended, waiting for more data; that is not VP8_STATUS_OK, so it ends as kCorrupt even
        // if some rows were written.
        const VP8StatusCode status = WebPIUpdate(decoder, bytes_.data, bytes_.size);
        DropForFault(decoder);
        // The decoder keeps using config, so it goes before the output buffer is released and
        // before heldConfig ends.
        WebPIDelete(decoder);
        WebPFreeDecBuffer(&config.output);
        if (status != VP8_STATUS_OK)
            return status == VP8_STATUS_OUT_OF_MEMORY ? kNoMemory : kCorrupt;
        if (!features_.has_alpha && !profile_.empty()) Transform(PixelLayout::Bgr).Apply(out);
        if (features_.has_alpha) {
            // Converting after composing would also shift the white that shows through.
            if (!profile_.empty()) {
                const size_t stride = 4 * static_cast<size_t>(features_.width);
                Transform(PixelLayout::Rgba)
                    .Rows(rgba.data(), stride, rgba.data(), stride, features_.width,
                          features_.height);
            }
            for (int32_t y = 0; y < out->Height(); ++y)
                RgbaRowOverWhite(rgba.data() + 4 * static_cast<size_t>(features_.width) * y,
                                 out->Row(y), out->Width(), true);
        }
        return kOk;
    }

    // Asks the animation decoder for one frame only, which arrives as a full RGBA canvas, top row
    // first, and is composed over white whether or not the file declares alpha.
    int DecodeFirstFrame(Dib* out) {
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) return kUnsupported;
        options.color_mode = MODE_RGBA;
        // Keeps decoding on the calling thread; a fault trap catches only faults of the thread
        // that entered it.
        options.use_threads = 0;
        WebPData data{bytes_.data, bytes_.size};
        WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
        if (!decoder) return kCorrupt;
        HoldForFault(&DeleteAnimDecoder, decoder);
        WebPAnimInfo info;
        uint8_t* frame = nullptr;
        int timestamp = 0;
        // Stands for a failure of any of the three checks below; once they pass, Create's answer
        // replaces it, and a failed Create skips the row loop but still reaches the clean-up.
        int rc = kCorrupt;
        if (WebPAnimDecoderGetInfo(decoder, &info) &&
            PixelsAllowed(info.canvas_width, info.canvas_height) &&
            WebPAnimDecoderGetNext(decoder, &frame, &timestamp)) {
            rc = out->Create(static_cast<int32_t>(info.canvas_width),
                             static_cast<int32_t>(info.canvas_height), 24);
            // The frame belongs to the decoder: a profiled one is transformed row by row in a copy.
            const ColourTransform colour =
                profile_.empty() ? ColourTransform() : Transform(PixelLayout::Rgba);
            // Stays empty without an active transform, when rows are read straight from the frame.
            // A 300 pixel wide canvas otherwise needs 1200 bytes.
            Held<std::vector<uint8_t>> heldRow(
                colour.Active() ? 4 * static_cast<size_t>(info.canvas_width) : 0);
            std::vector<uint8_t>& row = *heldRow;
            for (int32_t y = 0; rc == kOk && y < out->Height(); ++y) {
                const uint8_t* src = frame + 4 * static_cast<size_t>(info.canvas_width) * y;
                if (colour.Active()) {
                    // Strides are 0 because a single row is converted per call.
                    colour.Rows(src, 0, row.data(), 0, out->Width(), 1);
                    src = row.data();
                }
                RgbaRowOverWhite(src, out->Row(y), out->Width(), true);
            }
        }
        // Only now may the decoder go, since frame points into its memory.
        DropForFault(decoder);
        WebPAnimDecoderDelete(decoder);
        return rc;
    }

    // Read again by every decode, so the file's bytes must stay valid for as long as the picture
    // is used.
    Span bytes_;
    WebPBitstreamFeatures features_;
    int orientation_;
    std::vector<uint8_t> profile_;
};

}  // namespace

// Reads only headers and metadata; pixels wait for DecodeStored. *out is set on success alone.
int OpenWebp(Span bytes, std::unique_ptr<Picture>* out) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes.data, bytes.size, &features);
    if (status != VP8_STATUS_OK)
        return status == VP8_STATUS_NOT_ENOUGH_DATA || status == VP8_STATUS_BITSTREAM_ERROR
                   ? kCorrupt
                   : kUnsupported;
    // Refuses an oversized picture before the metadata is read or any pixel memory is requested.
    if (!PixelsAllowed(static_cast<uint64_t>(features.width),
                       static_cast<uint64_t>(features.height)))
        return kTooLarge;
    std::vector<uint8_t> profile;
    const int orientation = ReadMetadata(bytes, &profile);
    out->reset(new WebpPicture(bytes, features, orientation, std::move(profile)));
    return kOk;
}

}  // namespace vandaro::standard
