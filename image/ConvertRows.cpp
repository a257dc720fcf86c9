// The row converters: one converter per target format, chosen once per conversion; each reads
// the source rows with the source's stride (widening them to 24 bits when it works on 24-bit
// rows) and writes the target's rows with the target's stride, into a new header and pixel
// memory. Colour reduction goes through the two quantizers; fixed tables (black and white, 16
// greys, a given palette) are handed to the median-cut quantizer as its map.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "image/Convert.h"
#include "image/FormatCode.h"
#include "image/MedianCutQuantizer.h"
#include "image/RowPixels.h"
#include "image/UniformQuantizer.h"
#include "platform/PixelMemory.h"

namespace vandaro {

namespace {

// Carries one bitmap's rows into another format through a RowJob, which holds the borrowed source,
// the target being built and the callback. ConvertRows checks the source, builds the job and picks
// a converter. The converter calls Make before it touches Out or Table, then fills the rows from
// first to last with a Step after each. When a converter answers false, the job's smart pointers
// release the unfinished target with std::free; after success Finish hands header and pixels to
// the caller, who frees them the same way.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// The source header and pixels are borrowed and must outlive the job; the target is owned until
// Finish. Rows are counted in memory order. A negative biHeight loses its sign only for that
// count: Make copies the signed value, so the target keeps the source's orientation.
class RowJob {
public:
    RowJob(int from, const BITMAPINFOHEADER* h, const uint8_t* pixels, ProgressCallback cb,
           void* data)
        : from_(from),
          h_(h),
          in_(pixels),
          width_(h->biWidth),
          height_(h->biHeight < 0 ? -h->biHeight : h->biHeight),
          inStride_(TPI_DibStride(h->biWidth, h->biBitCount)),
          widener_(from, DibPalette(h), DibColourCount(h)),
          cb_(cb),
          data_(data) {}

    int from() const { return from_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    const uint8_t* In(int32_t y) const { return in_ + static_cast<size_t>(y) * inStride_; }
    uint8_t* Out(int32_t y) const { return pixels_.get() + static_cast<size_t>(y) * outStride_; }
    const RowWidener& widener() const { return widener_; }
    // The target header is made with a biSize of 40, so its table starts 40 bytes in. Valid only
    // after Make, and only for targets of up to 8 bits.
    RGBQUAD* Table() const {
        return reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(header_.get()) + 40);
    }
    // Source colour-table entries, at most 2^bits.
    unsigned SourceColours() const {
        // biClrUsed can claim more entries than the pixels can index: a 4-bit header naming 200
        // gives min(200, 16) = 16. The bound keeps CopyTable within the room Make reserved, since
        // its targets have at least the source's bit count.
        const unsigned n = DibColourCount(h_);
        const unsigned full = h_->biBitCount <= 8 ? 1u << h_->biBitCount : 0u;
        return std::min(n, full);
    }

    // Makes the target header (room for 2^bits entries up to 8 bits) and pixel memory.
    bool Make(int bits, uint32_t compression) {
        size_t bytes = 0;
        if (!DibImageBytes(width_, h_->biHeight, static_cast<uint32_t>(bits), &bytes)) return false;
        // A 4-bit target gets 16 entries and so 40 + 4 x 16 = 104 bytes, a 24-bit one just the 40.
        // calloc leaves entries that no converter fills black.
        const size_t entries = bits <= 8 ? size_t(1) << bits : 0;
        header_.reset(static_cast<BITMAPINFOHEADER*>(std::calloc(1, 40 + 4 * entries)));
        pixels_.reset(static_cast<uint8_t*>(AllocatePixels(bytes)));
        if (!header_ || !pixels_) return false;
        BITMAPINFOHEADER& o = *header_;
        o.biSize = 40;
        o.biWidth = width_;
        o.biHeight = h_->biHeight;
        o.biPlanes = 1;
        o.biBitCount = static_cast<uint16_t>(bits);
        o.biCompression = compression;
        o.biSizeImage = static_cast<uint32_t>(bytes);
        o.biXPelsPerMeter = h_->biXPelsPerMeter;
        o.biYPelsPerMeter = h_->biYPelsPerMeter;
        outStride_ = TPI_DibStride(width_, bits);
        return true;
    }
    void SetColours(unsigned n) { header_->biClrUsed = header_->biClrImportant = n; }
    // Copies n source table entries (black beyond the source's table).
    void CopyTable(unsigned n) {
        for (unsigned i = 0; i < n; ++i) Table()[i] = widener_.Entry(i);
        SetColours(n);
    }
    // False when the callback asks to stop.
    bool Step(int position, int total) const { return !cb_ || cb_(data_, position, total) != 0; }
    // Source row y as 24-bit pixels: the row itself for 24-bit sources, else widened into row.
    const uint8_t* Row24(int32_t y, std::vector<uint8_t>& row) const {
        // A 24-bit source is answered in place, so the result must only be read. Otherwise it
        // points into row, which needs 3 x width bytes and is overwritten by the next call.
        if (from_ == kFormat24) return In(y);
        widener_.Widen(In(y), row.data(), width_);
        return row.data();
    }

    void Finish(BITMAPINFOHEADER** outHeader, uint8_t** outPixels) {
        *outHeader = header_.release();
        *outPixels = pixels_.release();
    }

private:
    int from_;
    const BITMAPINFOHEADER* h_;
    const uint8_t* in_;
    int32_t width_, height_;
    uint32_t inStride_;
    uint32_t outStride_ = 0;
    RowWidener widener_;
    ProgressCallback cb_;
    void* data_;
    std::unique_ptr<BITMAPINFOHEADER, FreeDeleter> header_;
    std::unique_ptr<uint8_t, FreeDeleter> pixels_;
};

// The sources that the converters below accept. 32-bit, 16-bit grey and 64-bit rows are turned
// away, so ConvertTo brings the last two down to 24 bits before it uses the row converters.
bool Widenable(int code) {
    return code == kFormat555 || code == kFormat24 || IsIndexedFormat(code);
}

bool CopyRows(RowJob& job, size_t bytes) {
    for (int32_t y = 0; y < job.height(); ++y) {
        std::memcpy(job.Out(y), job.In(y), bytes);
        if (!job.Step(y, job.height())) return false;
    }
    return true;
}

// 24-bit rows (target 40), or 64-bit rows (target 48) made from them.
bool To24Or64(RowJob& job, bool wide) {
    if (!Widenable(job.from())) return false;
    if (!job.Make(wide ? 64 : 24, wide ? kCompression64 : uint32_t(BI_RGB))) return false;
    const int32_t w = job.width(), h = job.height();
    std::vector<uint8_t> row(3 * static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        if (!wide) {
            if (job.from() == kFormat24)
                std::memcpy(job.Out(y), job.In(y), 3 * static_cast<size_t>(w));
            else
                job.widener().Widen(job.In(y), job.Out(y), w);
        } else {
            const uint8_t* p = job.Row24(y, row);
            auto* o = reinterpret_cast<uint16_t*>(job.Out(y));
            for (int32_t x = 0; x < w; ++x, p += 3, o += 4) {
                // Bytes run blue, green, red but words red, green, blue, so the ends swap. The
                // byte becomes the high half of its word: 255 gives 65280, not 65535, and a right
                // shift by 8 restores it exactly.
                o[0] = uint16_t(p[2] << 8);
                o[1] = uint16_t(p[1] << 8);
                o[2] = uint16_t(p[0] << 8);
                o[3] = 0xFFFF;
            }
        }
        if (!job.Step(y, h)) return false;
    }
    return true;
}

bool To555(RowJob& job) {
    if (!Widenable(job.from()) || !job.Make(16, BI_RGB)) return false;
    const int32_t w = job.width(), h = job.height();
    if (job.from() == kFormat555) return CopyRows(job, 2 * static_cast<size_t>(w));
    UniformQuantizer q(65536, kDither555, w, 24, nullptr);
    if (!q.ok()) return false;
    std::vector<uint8_t> row(3 * static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        q.MapRow(job.Row24(y, row), job.Out(y), y);
        if (!job.Step(y, h)) return false;
    }
    return true;
}

bool ToGrey8(RowJob& job) {
    if (!Widenable(job.from()) || !job.Make(8, BI_RGB)) return false;
    for (int i = 0; i < 256; ++i) job.Table()[i] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    job.SetColours(256);
    const int32_t w = job.width(), h = job.height();
    const int bits = FormatBitCount(job.from());
    uint8_t greyOf[256];
    // Each table entry is weighed once, so an indexed pixel costs one lookup. Slots past the
    // source's table take the grey of black, which gives a stray index a defined value.
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& e = job.widener().Entry(unsigned(i));
        greyOf[i] = GreyLevel(e.rgbBlue, e.rgbGreen, e.rgbRed);
    }
    std::vector<uint8_t> row(3 * static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* o = job.Out(y);
        if (bits <= 8) {
            // The target row doubles as scratch space: it has one byte per pixel, so the indices
            // fit and are replaced in place. A 1-bit pixel of 1 is stored as 1, then becomes
            // greyOf[1].
            UnpackBits(job.In(y), bits, o, w);
            for (int32_t x = 0; x < w; ++x) o[x] = greyOf[o[x]];
        } else {
            const uint8_t* p = job.Row24(y, row);
            for (int32_t x = 0; x < w; ++x, p += 3) o[x] = GreyLevel(p[0], p[1], p[2]);
        }
        if (!job.Step(y, h)) return false;
    }
    return true;
}

// Error diffusion onto a fixed map of n colours, written at bits (1, 4 or 8) per pixel.
// The positions reported start at first, out of total.
bool DiffuseOnto(RowJob& job, const RGBQUAD* map, int n, int bits, int first, int total) {
    const int32_t w = job.width(), h = job.height();
    MedianCutQuantizer q(n, w);
    if (!q.ok()) return false;
    // The quantizer and the target's table get the same colours in the same order, so the indices
    // from MapRow name the right entries. n must not exceed 2^bits, the room Make left in the
    // table.
    q.SetColourMap(map, n);
    for (int i = 0; i < n; ++i) job.Table()[i] = map[i];
    job.SetColours(unsigned(n));
    std::vector<uint8_t> row(3 * static_cast<size_t>(w)), indices(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        // An 8-bit index is a whole byte and goes straight to the target; narrower ones land in
        // indices and are packed afterwards.
        uint8_t* out = bits == 8 ? job.Out(y) : indices.data();
        q.MapRow(job.Row24(y, row), out);
        if (bits == 1) PackBits1(out, job.Out(y), w);
        if (bits == 4) PackBits4(out, job.Out(y), w);
        if (!job.Step(first + y, total)) return false;
    }
    return true;
}

// Median cut to at most colours entries: a counting pass, then a mapping pass.
bool TwoPass(RowJob& job, int colours, int bits) {
    const int32_t w = job.width(), h = job.height();
    MedianCutQuantizer q(colours, w);
    if (!q.ok()) return false;
    std::vector<uint8_t> row(3 * static_cast<size_t>(w)), indices(static_cast<size_t>(w));
    // Every row has to be counted before the colours can be chosen, so the source is read and
    // widened twice, with one widened row held at a time. A height of 100 reports 0 to 99 of 200
    // here and 100 to 199 below.
    for (int32_t y = 0; y < h; ++y) {
        q.AddRow(job.Row24(y, row));
        if (!job.Step(y, 2 * h)) return false;
    }
    // Must follow the last AddRow and precede the first MapRow. The map can come out smaller than
    // colours, so the header records the number actually written.
    q.FinishPass1();
    job.SetColours(unsigned(q.WriteColourMap(job.Table())));
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = bits == 8 ? job.Out(y) : indices.data();
        q.MapRow(job.Row24(y, row), out);
        if (bits == 4) PackBits4(out, job.Out(y), w);
        if (!job.Step(h + y, 2 * h)) return false;
    }
    return true;
}

// Indices of a 1- or 4-bit source re-packed at bits (4 or 8), the source table copied.
bool Repack(RowJob& job, int bits) {
    const int32_t w = job.width(), h = job.height();
    const int inBits = FormatBitCount(job.from());
    // Because the table keeps its order, the index values can stay as they are: 1-bit pixels 1, 0,
    // 1 become 4-bit indices 1, 0, 1, and no colour changes.
    job.CopyTable(job.SourceColours());
    std::vector<uint8_t> indices(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = bits == 8 ? job.Out(y) : indices.data();
        UnpackBits(job.In(y), inBits, out, w);
        if (bits == 4) PackBits4(out, job.Out(y), w);
        if (!job.Step(y, h)) return false;
    }
    return true;
}

bool CopyIndexed(RowJob& job, int bits) {
    job.CopyTable(job.SourceColours());
    return CopyRows(job, TPI_DibStride(job.width(), bits));
}

bool ToBlackWhite(RowJob& job, int to) {
    if (!Widenable(job.from()) || !job.Make(1, BI_RGB)) return false;
    // A two-colour source keeps its own table, say red and blue; the path below would turn its
    // pixels black and white.
    if (to == kFormat1Colour && job.from() == kFormat1Colour) return CopyIndexed(job, 1);
    static const RGBQUAD kBlackWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    return DiffuseOnto(job, kBlackWhite, 2, 1, 0, job.height());
}

bool ToGrey4(RowJob& job) {
    if (!Widenable(job.from()) || !job.Make(4, BI_RGB)) return false;
    if (job.from() == kFormat1Grey) return Repack(job, 4);
    if (job.from() == kFormat4Grey) return CopyIndexed(job, 4);
    RGBQUAD greys[16];
    for (int i = 0; i < 16; ++i) {
        // Steps of 17 spread the sixteen greys evenly over a byte: 17 x 0 = 0 and 17 x 15 = 255.
        const auto v = uint8_t(17 * i);
        greys[i] = RGBQUAD{v, v, v, 0};
    }
    return DiffuseOnto(job, greys, 16, 4, 0, job.height());
}

bool ToIndexed(RowJob& job, int bits, const RGBQUAD* palette, int paletteSize) {
    const int full = 1 << bits;
    if (!Widenable(job.from()) || !job.Make(bits, BI_RGB)) return false;
    // Sizes outside 1 to full count as full: at 4 bits, 0 or 300 gives 16 while 10 stays 10. A
    // palette passed with size 0 must therefore hold full entries. Without a palette, size limits
    // the median cut but not the copied tables.
    const int size = paletteSize <= 0 || paletteSize > full ? full : paletteSize;
    const int h = job.height();
    if (palette) return DiffuseOnto(job, palette, size, bits, h, 2 * h);
    const int from = job.from();
    const int inBits = FormatBitCount(from);
    if (from == kFormat555 || from == kFormat24) return TwoPass(job, size, bits);
    if (bits == 4) {
        if (inBits == 1) return Repack(job, 4);
        if (inBits == 4) return CopyIndexed(job, 4);
        return TwoPass(job, size, 4);  // 8-bit sources
    }
    if (inBits == 8) return CopyIndexed(job, 8);
    return Repack(job, 8);
}

bool ValidSource(int from, const BITMAPINFOHEADER* h) {
    const int bits = FormatBitCount(from);
    if (bits == 0 || h->biBitCount != bits || h->biSize < 40) return false;
    // 5-5-5 and 16-bit grey share a bit count, so the compression mark tells them apart: it must
    // be present for code 80 and absent for every other code.
    if ((from == kFormatGrey16) != (h->biCompression == kCompressionGrey16)) return false;
    if (DibFormatCode(h) == kFormatNone) return false;
    size_t bytes = 0;
    return DibImageBytes(h->biWidth, h->biHeight, static_cast<uint32_t>(bits), &bytes);
}

}  // namespace

int ConvertRows(int from, const BITMAPINFOHEADER* header, const uint8_t* pixels, int to,
                BITMAPINFOHEADER** outHeader, uint8_t** outPixels, ProgressCallback progress,
                void* progressData, const RGBQUAD* palette, int paletteSize) {
    if (!outHeader || !outPixels) return 0;
    *outHeader = nullptr;
    *outPixels = nullptr;
    if (!header || !pixels || !ValidSource(from, header)) return 0;
    // Nothing is allocated here, so the caller must compare pointers before freeing. An indexed
    // source with a palette goes on to its converter even when the codes match.
    if (to == from && (header->biBitCount > 8 || !palette)) {
        *outHeader = const_cast<BITMAPINFOHEADER*>(header);
        *outPixels = const_cast<uint8_t*>(pixels);
        return 1;
    }
    RowJob job(from, header, pixels, progress, progressData);
    bool ok = false;
    switch (to) {
    case kFormat555:
        ok = To555(job);
        break;
    case kFormat24:
        ok = To24Or64(job, false);
        break;
    case kFormat64:
        ok = To24Or64(job, true);
        break;
    case kFormat1Grey:
    case kFormat1Colour:
        ok = ToBlackWhite(job, to);
        break;
    case kFormat4Grey:
        ok = ToGrey4(job);
        break;
    case kFormat8Grey:
        ok = ToGrey8(job);
        break;
    case kFormat4Colour:
        ok = ToIndexed(job, 4, palette, paletteSize);
        break;
    case kFormat8Colour:
        ok = ToIndexed(job, 8, palette, paletteSize);
        break;
    case kFormat32:
        ok = from == kFormat32 && job.Make(32, BI_RGB) &&
             CopyRows(job, 4 * static_cast<size_t>(job.width()));
        break;
    default:
        break;
    }
    if (!ok) return 0;
    job.Finish(outHeader, outPixels);
    return 1;
}

}  // namespace vandaro
