// GIF decoding through giflib: the first frame of the file, laid on the logical screen.
//
// giflib reads through a callback, which here serves the mapped bytes and never reads past
// their end. The frame is drawn at its offset on a white canvas of the logical screen's size;
// transparent pixels and the parts of the screen the frame leaves uncovered stay white. A
// screen with a side of 0 gives no screen at all: the picture is then the frame alone, at its
// own size and without its offset. One rule (PictureArea) serves the page size and the decode. The canvas is 24-bit: a frame's local colour
// table and transparency make a palette DIB of the screen impossible in general.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "modules/frame/FaultRelease.h"
#include "modules/standard/Picture.h"

namespace vandaro::standard {

namespace {

struct Reader {
    Span bytes;
    size_t position;
};

int ReadBytes(GifFileType* gif, GifByteType* buffer, int count) {
    auto* r = static_cast<Reader*>(gif->UserData);
    if (count <= 0) return 0;
    size_t left = r->bytes.size - r->position;
    size_t n = std::min(static_cast<size_t>(count), left);
    std::memcpy(buffer, r->bytes.data + r->position, n);
    r->position += n;
    return static_cast<int>(n);
}

// giflib's file of a faulted call (FaultRelease.h); closing reads nothing of the input.
void CloseGif(void* gif) {
    int error = 0;
    DGifCloseFile(static_cast<GifFileType*>(gif), &error);
}

struct GifFile {
    explicit GifFile(Span bytes) : reader{bytes, 0} {
        int error = 0;
        gif = DGifOpen(&reader, ReadBytes, &error);
        HoldForFault(&CloseGif, gif);
    }
    ~GifFile() {
        if (gif) {
            DropForFault(gif);
            CloseGif(gif);
        }
    }
    GifFile(const GifFile&) = delete;
    GifFile& operator=(const GifFile&) = delete;
    Reader reader;
    GifFileType* gif = nullptr;
};

// Where the first frame lies in the delivered picture, and that picture's size.
struct Area {
    int32_t width, height;  // of the picture
    int64_t left, top;      // of the frame in it
};

Area PictureArea(const GifFileType* gif, const GifImageDesc& frame) {
    if (gif->SWidth > 0 && gif->SHeight > 0)
        return {gif->SWidth, gif->SHeight, frame.Left, frame.Top};
    return {frame.Width, frame.Height, 0, 0};
}

class GifPicture : public Picture {
public:
    GifPicture(Span bytes, int32_t width, int32_t height) : Picture(Format::Gif), bytes_(bytes) {
        width_ = width;
        height_ = height;
    }

protected:
    int DecodeStored(int page, int32_t, int32_t, Dib* out) override {
        if (page != 0) return kNoPage;
        return DecodeFirstFrame(out);
    }

private:
    int DecodeFirstFrame(Dib* out);
    Span bytes_;
};

int GifPicture::DecodeFirstFrame(Dib* out) {
    GifFile file(bytes_);
    GifFileType* gif = file.gif;
    if (!gif) return kCorrupt;
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return kCorrupt;
        if (type == TERMINATE_RECORD_TYPE) return kCorrupt;  // no frame at all
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return kCorrupt;
            // Graphic control extension: block size 4, flags, delay (2), transparent index.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
                transparent = (ext[1] & 0x01) ? ext[4] : -1;
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return kCorrupt;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) return kCorrupt;
        const GifImageDesc& frame = gif->Image;
        if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0)
            return kCorrupt;
        if (!PixelsAllowed(static_cast<uint64_t>(frame.Width), static_cast<uint64_t>(frame.Height)))
            return kTooLarge;
        const Area area = PictureArea(gif, frame);
        const int32_t width = area.width, height = area.height;
        int rc = out->Create(width, height, 24);
        if (rc != kOk) return rc;
        for (int32_t y = 0; y < height; ++y)
            std::memset(out->Row(y), 0xFF, 3 * static_cast<size_t>(width));
        const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
        if (!map) return kCorrupt;
        Held<std::vector<GifPixelType>> heldLine(static_cast<size_t>(frame.Width));
        std::vector<GifPixelType>& line = *heldLine;
        // Interlaced frames store rows in four passes (GIF89a, appendix E).
        static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        const int passes = frame.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const int start = frame.Interlace ? kStart[pass] : 0;
            const int step = frame.Interlace ? kStep[pass] : 1;
            for (int row = start; row < frame.Height; row += step) {
                if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return kCorrupt;
                const int64_t y = area.top + row;
                if (y >= height) continue;
                uint8_t* dst = out->Row(static_cast<int32_t>(y));
                const int64_t xEnd = std::min<int64_t>(frame.Width, int64_t(width) - area.left);
                for (int64_t x = 0; x < xEnd; ++x) {
                    const int index = line[static_cast<size_t>(x)];
                    if (index == transparent) continue;
                    uint8_t* p = dst + 3 * (area.left + x);
                    if (index < map->ColorCount) {
                        const GifColorType& c = map->Colors[index];
                        p[0] = c.Blue;
                        p[1] = c.Green;
                        p[2] = c.Red;
                    } else {
                        p[0] = p[1] = p[2] = 0;
                    }
                }
            }
        }
        return kOk;
    }
}

}  // namespace

int OpenGif(Span bytes, std::unique_ptr<Picture>* out) {
    if (bytes.size < 13 ||
        (std::memcmp(bytes.data, "GIF87a", 6) != 0 && std::memcmp(bytes.data, "GIF89a", 6) != 0))
        return kUnknownFormat;
    GifFile file(bytes);
    if (!file.gif) return kCorrupt;
    uint64_t width = static_cast<uint64_t>(std::max(file.gif->SWidth, 0));
    uint64_t height = static_cast<uint64_t>(std::max(file.gif->SHeight, 0));
    if (width == 0 || height == 0) {
        // No logical screen: the first frame's size stands for it (PictureArea's rule).
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        while (DGifGetRecordType(file.gif, &type) != GIF_ERROR && type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(file.gif, &code, &ext) == GIF_ERROR) return kCorrupt;
            while (ext)
                if (DGifGetExtensionNext(file.gif, &ext) == GIF_ERROR) return kCorrupt;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(file.gif) == GIF_ERROR)
            return kCorrupt;
        const Area area = PictureArea(file.gif, file.gif->Image);
        width = static_cast<uint64_t>(std::max(area.width, 0));
        height = static_cast<uint64_t>(std::max(area.height, 0));
    }
    if (!PixelsAllowed(width, height)) return width && height ? kTooLarge : kCorrupt;
    out->reset(new GifPicture(bytes, static_cast<int32_t>(width), static_cast<int32_t>(height)));
    return kOk;
}

}  // namespace vandaro::standard
