// TIFF decoding through libtiff, every directory a page.
//
// libtiff reads through a client of procedures that serve the mapped bytes (a seek may go past
// the end; a read there gets nothing), with its messages silenced and its single allocations
// capped through the open options, so a damaged directory cannot make it ask for gigabytes.
// Pages are read with the RGBA interface, which covers every photometric interpretation,
// CMYK, palettes, 16-bit samples (reduced to 8) and the compressions Debian's libtiff knows.
// Its own orientation handling only flips, so it is told the rows are already upright and the
// module's EXIF turn is applied to the result instead. Grey pages without alpha come out as
// 8-bit grey, pages with alpha are composed over white (the RGBA interface premultiplies). A
// page's ICC profile (tag 34675) is applied to the RGBA rows before that, or to the grey rows;
// a CMYK profile does not match the RGB the interface delivers and is left aside.
#include <tiffio.h>

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "modules/frame/FaultRelease.h"
#include "modules/standard/ColourProfile.h"
#include "modules/standard/Picture.h"

namespace vandaro::standard {

namespace {

constexpr tmsize_t kMaxTiffAllocation = 256 * 1024 * 1024;
constexpr tdir_t kMaxPages = 4096;

struct Client {
    Span bytes;
    uint64_t position;
};

// libtiff reads an uncompressed strip straight into a buffer of its own that only its reading
// frame knows: a fault while copying into it (a file cut short while it is mapped) would strand
// that buffer. So the bytes are copied by the kernel, which answers a short count where the
// mapping has no page behind it; libtiff takes that for the end of the file. Where the call is
// not allowed (a sandbox's filter), the copy is a plain one.
size_t CopyMapped(void* to, const uint8_t* from, size_t count) {
    static std::atomic<bool> kernelCopy{true};
    if (kernelCopy.load(std::memory_order_relaxed)) {
        iovec local{to, count};
        iovec remote{const_cast<uint8_t*>(from), count};
        const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EFAULT) return 0;
        kernelCopy.store(false, std::memory_order_relaxed);
    }
    std::memcpy(to, from, count);
    return count;
}

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count) {
    auto* c = static_cast<Client*>(handle);
    if (count <= 0 || c->position >= c->bytes.size) return 0;
    uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), c->bytes.size - c->position);
    n = CopyMapped(buffer, c->bytes.data + c->position, n);
    c->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* c = static_cast<Client*>(handle);
    uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? c->position : c->bytes.size;
    if (offset > UINT64_MAX / 2 || base > UINT64_MAX / 2) return static_cast<toff_t>(-1);
    c->position = base + offset;
    return c->position;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<Client*>(handle)->bytes.size; }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

int QuietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff's RGBA reading state, ended by TIFFRGBAImageEnd once begun.
struct RgbaImage {
    RgbaImage() = default;
    ~RgbaImage() {
        if (begun) TIFFRGBAImageEnd(&image);
    }
    RgbaImage(const RgbaImage&) = delete;
    RgbaImage& operator=(const RgbaImage&) = delete;
    TIFFRGBAImage image{};
    bool begun = false;
};

class TiffPicture : public Picture {
public:
    explicit TiffPicture(Span bytes) : Picture(Format::Tiff), client_{bytes, 0} {}
    ~TiffPicture() override {
        if (tif_) TIFFClose(tif_);
    }

    int Open() {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (!options) return kNoMemory;
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTiffAllocation);
        TIFFOpenOptionsSetErrorHandlerExtR(options, QuietHandler, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, QuietHandler, nullptr);
        // "m": no mapping, libtiff copies what it reads into its own buffers.
        tif_ = TIFFClientOpenExt("picture", "rm", &client_, ReadProc, WriteProc, SeekProc,
                                 CloseProc, SizeProc, MapProc, UnmapProc, options);
        TIFFOpenOptionsFree(options);
        if (!tif_) return kCorrupt;
        tdir_t pages = TIFFNumberOfDirectories(tif_);
        pageCount_ = std::clamp<int>(static_cast<int>(pages), 1, kMaxPages);
        return PageSize(0, &width_, &height_);
    }

    int PageSize(int page, int32_t* width, int32_t* height) override {
        uint32_t w = 0, h = 0;
        int orientation = 1;
        int rc = Select(page, &w, &h, &orientation);
        if (rc != kOk) return rc;
        const bool swap = OrientationSwaps(orientation);
        *width = static_cast<int32_t>(swap ? h : w);
        *height = static_cast<int32_t>(swap ? w : h);
        return kOk;
    }

protected:
    int StoredOrientation(int page) override {
        uint32_t w = 0, h = 0;
        int orientation = 1;
        return Select(page, &w, &h, &orientation) == kOk ? orientation : 1;
    }

    int DecodeStored(int page, int32_t, int32_t, Dib* out) override {
        return DecodePage(page, out);
    }

private:
    int Select(int page, uint32_t* w, uint32_t* h, int* orientation) {
        if (page < 0 || page >= pageCount_) return kNoPage;
        if (TIFFCurrentDirectory(tif_) != static_cast<tdir_t>(page) &&
            !TIFFSetDirectory(tif_, static_cast<tdir_t>(page)))
            return kCorrupt;
        uint16_t o = 1;
        if (!TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, w) ||
            !TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, h))
            return kCorrupt;
        TIFFGetFieldDefaulted(tif_, TIFFTAG_ORIENTATION, &o);
        *orientation = o >= 1 && o <= 8 ? o : 1;
        if (!PixelsAllowed(*w, *h)) return *w && *h ? kTooLarge : kCorrupt;
        return kOk;
    }

    int DecodePage(int page, Dib* out) {
        uint32_t w = 0, h = 0;
        int orientation = 1;
        int rc = Select(page, &w, &h, &orientation);
        if (rc != kOk) return rc;
        char message[1024] = {};
        if (!TIFFRGBAImageOK(tif_, message)) return kUnsupported;
        // What the decode holds lives on the heap, for a fault's release (FaultRelease.h).
        Held<RgbaImage> held;
        TIFFRGBAImage& image = held->image;
        if (!TIFFRGBAImageBegin(&image, tif_, 1, message)) return kUnsupported;
        held->begun = true;
        image.req_orientation = ORIENTATION_TOPLEFT;
        image.orientation = ORIENTATION_TOPLEFT;
        const bool grey = (image.photometric == PHOTOMETRIC_MINISBLACK ||
                           image.photometric == PHOTOMETRIC_MINISWHITE) &&
                          image.samplesperpixel == 1;
        Held<std::vector<uint32_t>> heldRaster;
        std::vector<uint32_t>& raster = *heldRaster;
        try {
            raster.resize(static_cast<size_t>(w) * h);
        } catch (...) {
            return kNoMemory;
        }
        const int ok = TIFFRGBAImageGet(&image, raster.data(), w, h);
        if (!ok) return kCorrupt;
        uint32_t profileSize = 0;
        const void* profile = nullptr;
        ColourTransform colour;
        if (TIFFGetField(tif_, TIFFTAG_ICCPROFILE, &profileSize, &profile) && profile) {
            const PixelLayout layout = grey ? PixelLayout::Grey : PixelLayout::Rgba;
            colour = ColourTransform::FromIcc(static_cast<const uint8_t*>(profile), profileSize,
                                              layout, layout);
        }
        rc = out->Create(static_cast<int32_t>(w), static_cast<int32_t>(h), grey ? 8 : 24);
        if (rc != kOk) return rc;
        std::vector<uint8_t> rgba(grey ? 0 : 4 * static_cast<size_t>(w));
        for (uint32_t y = 0; y < h; ++y) {
            const uint32_t* src = raster.data() + static_cast<size_t>(y) * w;
            uint8_t* dst = out->Row(static_cast<int32_t>(y));
            if (grey) {
                for (uint32_t x = 0; x < w; ++x) dst[x] = static_cast<uint8_t>(TIFFGetR(src[x]));
                colour.Rows(dst, 0, dst, 0, static_cast<int32_t>(w), 1);
            } else {
                // TIFFGetR/G/B/A: the packed value holds R, G, B, A from the low byte up.
                for (uint32_t x = 0; x < w; ++x) {
                    rgba[4 * x] = static_cast<uint8_t>(TIFFGetR(src[x]));
                    rgba[4 * x + 1] = static_cast<uint8_t>(TIFFGetG(src[x]));
                    rgba[4 * x + 2] = static_cast<uint8_t>(TIFFGetB(src[x]));
                    rgba[4 * x + 3] = static_cast<uint8_t>(TIFFGetA(src[x]));
                }
                colour.Rows(rgba.data(), 0, rgba.data(), 0, static_cast<int32_t>(w), 1);
                PremultipliedRgbaRowOverWhite(rgba.data(), dst, static_cast<int32_t>(w));
            }
        }
        return kOk;
    }

    Client client_;
    TIFF* tif_ = nullptr;
};

}  // namespace

int OpenTiff(Span bytes, std::unique_ptr<Picture>* out) {
    Format format;
    if (bytes.size < 8 || !SniffFormat(bytes, &format) || format != Format::Tiff)
        return kUnknownFormat;
    std::unique_ptr<TiffPicture> picture(new TiffPicture(bytes));
    int rc = picture->Open();
    if (rc != kOk) return rc;
    *out = std::move(picture);
    return kOk;
}

}  // namespace vandaro::standard
