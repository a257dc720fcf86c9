#include "service/Thumbnail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "modules/standard/Exif.h"

namespace vandaro::service {

namespace {

using Clock = std::chrono::steady_clock;

// Qualities of the two thumbnails: the 2x copy is seen at half its pixel size, where a lower
// quality does not show.
constexpr int kSmallQuality = 72;
constexpr int kLargeQuality = 60;

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back
// to the function that set `jump`. Nothing with a destructor lives in those functions' frames
// between the setjmp and the end of libjpeg's work.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

struct Progress {
    jpeg_progress_mgr pub;
    Clock::time_point deadline;
    int maxScans;
};

[[noreturn]] void Fail(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings are counted (a damaged picture decodes with warnings), never printed.
void Quiet(j_common_ptr) {}

// Called by libjpeg as it works: past the deadline, or past the scan ceiling, the decode ends.
void CheckProgress(j_common_ptr cinfo) {
    const Progress* p = reinterpret_cast<const Progress*>(cinfo->progress);
    if (cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > p->maxScans)
        Fail(cinfo);
    if (Clock::now() > p->deadline) Fail(cinfo);
}

void SetUp(j_common_ptr cinfo, ErrorManager* err, Progress* progress, const ThumbnailLimits& limits,
           Clock::time_point deadline) {
    cinfo->err = jpeg_std_error(&err->pub);
    err->pub.error_exit = Fail;
    err->pub.output_message = Quiet;
    progress->pub.progress_monitor = CheckProgress;
    progress->deadline = deadline;
    progress->maxScans = limits.maxScans;
}

struct Pixels {
    std::vector<unsigned char> rgb;
    int width = 0, height = 0;
};

// Decodes at the smallest 1/8 step whose long side reaches `want` (or the whole picture),
// into RGB. false when the picture is not a decodable JPEG, passes a limit or was damaged.
bool Decode(std::string_view jpeg, const ThumbnailLimits& limits, Clock::time_point deadline,
            int want, Pixels* out, int* fullWidth, int* fullHeight, int* orientation) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    Progress progress;
    SetUp(reinterpret_cast<j_common_ptr>(&cinfo), &err, &progress, limits, deadline);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &progress.pub;
    cinfo.mem->max_memory_to_use = static_cast<long>(limits.maxMemory);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    uint64_t pixels = uint64_t{cinfo.image_width} * cinfo.image_height;
    if (pixels == 0 || pixels > limits.maxPixels) Fail(reinterpret_cast<j_common_ptr>(&cinfo));
    *fullWidth = static_cast<int>(cinfo.image_width);
    *fullHeight = static_cast<int>(cinfo.image_height);
    *orientation = 1;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m && *orientation == 1; m = m->next)
        *orientation = standard::ExifOrientationOfPayload(m->data, m->data_length);
    cinfo.out_color_space = JCS_RGB;  // grey converts; CMYK cannot, and fails here
    cinfo.scale_denom = 8;
    for (unsigned num = 1; num <= 8; ++num) {
        cinfo.scale_num = num;
        jpeg_calc_output_dimensions(&cinfo);
        if (static_cast<int>(std::max(cinfo.output_width, cinfo.output_height)) >= want) break;
    }
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3) Fail(reinterpret_cast<j_common_ptr>(&cinfo));
    out->width = static_cast<int>(cinfo.output_width);
    out->height = static_cast<int>(cinfo.output_height);
    size_t stride = size_t{cinfo.output_width} * 3;
    out->rgb.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->rgb.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    bool clean = err.pub.num_warnings == 0;
    jpeg_destroy_decompress(&cinfo);
    return clean;
}

// The pixels as they are shown: stored rows turned or mirrored as EXIF orientation 1 to 8 says
// (TIFF 6.0 Orientation, as Exif 2.3 uses it); 5 to 8 swap width and height.
void Orient(const Pixels& src, int orientation, Pixels* out) {
    bool swap = orientation >= 5;
    out->width = swap ? src.height : src.width;
    out->height = swap ? src.width : src.height;
    out->rgb.resize(src.rgb.size());
    int w = src.width, h = src.height;
    for (int y = 0; y < out->height; ++y) {
        for (int x = 0; x < out->width; ++x) {
            int sx = x, sy = y;
            switch (orientation) {
            case 2:
                sx = w - 1 - x;
                break;
            case 3:
                sx = w - 1 - x;
                sy = h - 1 - y;
                break;
            case 4:
                sy = h - 1 - y;
                break;
            case 5:
                sx = y;
                sy = x;
                break;
            case 6:
                sx = y;
                sy = h - 1 - x;
                break;
            case 7:
                sx = w - 1 - y;
                sy = h - 1 - x;
                break;
            case 8:
                sx = w - 1 - y;
                sy = x;
                break;
            default:
                break;
            }
            const unsigned char* from = src.rgb.data() + (size_t(sy) * w + sx) * 3;
            unsigned char* to = out->rgb.data() + (size_t(y) * out->width + x) * 3;
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
}

// Each output pixel is the mean of the box of source pixels it covers (box edges on whole
// pixels): for shrinking by factors up to a few, as here, as sharp as a filter needs to be.
void Shrink(const Pixels& src, int width, int height, Pixels* out) {
    out->width = width;
    out->height = height;
    out->rgb.assign(size_t(width) * height * 3, 0);
    std::vector<int> x0(width), x1(width);
    for (int x = 0; x < width; ++x) {
        x0[x] = static_cast<int>(int64_t{x} * src.width / width);
        x1[x] = std::max(x0[x] + 1, static_cast<int>(int64_t{x + 1} * src.width / width));
    }
    std::vector<uint32_t> sum(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        int y0 = static_cast<int>(int64_t{y} * src.height / height);
        int y1 = std::max(y0 + 1, static_cast<int>(int64_t{y + 1} * src.height / height));
        std::fill(sum.begin(), sum.end(), 0);
        for (int sy = y0; sy < y1; ++sy) {
            const unsigned char* row = src.rgb.data() + size_t(sy) * src.width * 3;
            for (int x = 0; x < width; ++x)
                for (int sx = x0[x]; sx < x1[x]; ++sx)
                    for (int c = 0; c < 3; ++c) sum[size_t(x) * 3 + c] += row[size_t(sx) * 3 + c];
        }
        unsigned char* row = out->rgb.data() + size_t(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            uint32_t n = static_cast<uint32_t>((y1 - y0) * (x1[x] - x0[x]));
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = static_cast<unsigned char>((sum[size_t(x) * 3 + c] + n / 2) / n);
        }
    }
}

// The buffer jpeg_mem_dest grows; it lives outside the frame that may be jumped back to.
struct Output {
    unsigned char* data = nullptr;
    unsigned long size = 0;
    ~Output() { std::free(data); }
};

bool Encode(const Pixels& pixels, int quality, const ThumbnailLimits& limits,
            Clock::time_point deadline, std::string* out) {
    Output buffer;
    jpeg_compress_struct cinfo;
    ErrorManager err;
    Progress progress;
    SetUp(reinterpret_cast<j_common_ptr>(&cinfo), &err, &progress, limits, deadline);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    cinfo.progress = &progress.pub;
    jpeg_mem_dest(&cinfo, &buffer.data, &buffer.size);
    cinfo.image_width = static_cast<JDIMENSION>(pixels.width);
    cinfo.image_height = static_cast<JDIMENSION>(pixels.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    size_t stride = size_t(pixels.width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(pixels.rgb.data()) + stride * cinfo.next_scanline;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    out->assign(reinterpret_cast<const char*>(buffer.data), buffer.size);
    return true;
}

bool IsJpegName(std::string_view stored) {
    size_t dot = stored.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string_view ext = stored.substr(dot + 1);
    return ext == "jpg" || ext == "jpeg";
}

// Reads a whole regular file of at most `ceiling` bytes, never through a link.
bool ReadSmallFile(const std::string& path, size_t ceiling, std::string* bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) return false;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= ceiling;
    if (ok) {
        bytes->resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < bytes->size()) {
            ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ok = got == bytes->size();
    }
    ::close(fd);
    return ok;
}

bool WriteNewFile(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    while (ok && !bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) bytes.remove_prefix(static_cast<size_t>(n));
    }
    ok = ::fsync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

}  // namespace

void FitInto(int width, int height, int longSide, int* fitWidth, int* fitHeight) {
    int longest = std::max(width, height);
    if (longest <= longSide) {
        *fitWidth = width;
        *fitHeight = height;
        return;
    }
    *fitWidth = std::max(1, static_cast<int>((int64_t{width} * longSide + longest / 2) / longest));
    *fitHeight =
        std::max(1, static_cast<int>((int64_t{height} * longSide + longest / 2) / longest));
}

bool MakeThumbnails(std::string_view jpeg, const ThumbnailLimits& limits, Thumbnails* out) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits.timeLimitMs);
    Pixels stored, turned;
    int storedWidth = 0, storedHeight = 0, orientation = 1;
    if (!Decode(jpeg, limits, deadline, kThumbLarge, &stored, &storedWidth, &storedHeight,
                &orientation))
        return false;
    if (orientation != 1) Orient(stored, orientation, &turned);
    const Pixels& decoded = orientation != 1 ? turned : stored;
    // The picture's size as it is shown.
    bool swap = orientation >= 5;
    int width = swap ? storedHeight : storedWidth, height = swap ? storedWidth : storedHeight;
    out->width = width;
    out->height = height;
    int largeW, largeH, smallW, smallH;
    FitInto(width, height, kThumbLarge, &largeW, &largeH);
    FitInto(width, height, kThumbSmall, &smallW, &smallH);
    Pixels large, small;
    const Pixels* largeSource = &decoded;
    if (decoded.width != largeW || decoded.height != largeH) {
        Shrink(decoded, largeW, largeH, &large);
        largeSource = &large;
    }
    Shrink(*largeSource, smallW, smallH, &small);
    return Encode(*largeSource, kLargeQuality, limits, deadline, &out->large) &&
           Encode(small, kSmallQuality, limits, deadline, &out->small);
}

// "-320.jpg": what follows the stored number in a thumbnail's name. Built by appending, since
// GCC 12 at -O3 warns falsely (-Wrestrict) on a literal added to a temporary string.
static std::string SizeSuffix(int longSide) {
    std::string suffix = "-";
    suffix += std::to_string(longSide);
    suffix += ".jpg";
    return suffix;
}

std::string ThumbnailName(std::string_view stored, int longSide) {
    return std::string(stored.substr(0, 4)) + SizeSuffix(longSide);
}

bool IsValidThumbnailName(std::string_view name) {
    std::string_view side = name.size() == 12 ? name.substr(4) : std::string_view();
    if (side != SizeSuffix(kThumbSmall) && side != SizeSuffix(kThumbLarge)) return false;
    for (char c : name.substr(0, 4))
        if (c < '0' || c > '9') return false;
    return true;
}

bool MakeAlbumThumbnails(const std::string& folder, Album* album, const ThumbnailLimits& limits,
                         int budgetMs, int* made) {
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(budgetMs);
    std::string thumbs = folder + "/thumbs";
    if (::mkdir(thumbs.c_str(), 0700) != 0 && errno != EEXIST) return false;
    int count = 0;
    std::string bytes;
    for (StoredFile& f : album->files) {
        f.width = f.height = 0;
        if (!IsJpegName(f.stored) || Clock::now() >= end) continue;
        Thumbnails t;
        if (!ReadSmallFile(folder + "/files/" + f.stored, 64u << 20, &bytes) ||
            !MakeThumbnails(bytes, limits, &t))
            continue;
        if (!WriteNewFile(thumbs + "/" + ThumbnailName(f.stored, kThumbSmall), t.small) ||
            !WriteNewFile(thumbs + "/" + ThumbnailName(f.stored, kThumbLarge), t.large))
            return false;
        f.width = t.width;
        f.height = t.height;
        ++count;
    }
    if (made) *made = count;
    int fd = ::open(thumbs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace vandaro::service
