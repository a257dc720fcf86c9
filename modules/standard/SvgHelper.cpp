// The standard module's SVG helper: a short-lived program that parses one SVG document with
// librsvg and measures it or draws it with cairo, for the module (SvgDecoder.cpp), which starts
// it once per request (SvgHelperProtocol.h says what it is handed). Whatever the document does
// to librsvg or cairo (a crash, an abort, memory or processor time run out) ends this process,
// never the host's.
//
// Outside resources: the document is parsed from the handed bytes with no base location, so
// librsvg resolves no reference to a file or a network address (an <image href> or a CSS
// @import stays empty); only data: addresses inside the document are read. The flag that lifts
// librsvg's own XML limits is never set. Before the document is touched the helper closes every
// descriptor it was not handed and enters its sandbox (SvgHelperSandbox.h).
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "modules/standard/SvgHelperProtocol.h"
#include "modules/standard/SvgHelperSandbox.h"

using namespace vandaro::standard;

// The helper is built without the sanitizers (modules/standard/CMakeLists.txt): their shadow
// memory does not fit in its address space limit. Should a build instrument it anyway, the
// leak report at exit would turn every draw into a failure; what librsvg and fontconfig keep
// until exit is theirs, and the process ends right after.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "detect_leaks=0";
}

namespace {

constexpr double kDpi = 96.0;

bool ReadAll(int fd, uint8_t* data, size_t size, size_t* got) {
    *got = 0;
    while (*got < size) {
        const ssize_t n = read(fd, data + *got, size - *got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        *got += size_t(n);
    }
    return true;
}

void Answer(const SvgRequest& request, int result, double width = 0, double height = 0) {
    SvgReply reply{};
    reply.magic = kSvgReplyMagic;
    reply.version = kSvgProtocolVersion;
    reply.operation = request.operation;
    reply.result = result;
    reply.width = width;
    reply.height = height;
    const auto* p = reinterpret_cast<const uint8_t*>(&reply);
    size_t done = 0;
    while (done < sizeof reply) {
        const ssize_t n = write(kSvgReplyFd, p + done, sizeof reply - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(3);
        done += size_t(n);
    }
}

// The whole descriptor mapped read-only, when it holds exactly `size` bytes.
const uint8_t* MapExactly(int fd, uint64_t size, int protection) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != size) return nullptr;
    void* p = mmap(nullptr, size_t(size), protection, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(p);
}

// The natural size in pixels: width and height at 96 dpi, else the viewBox's.
bool NaturalSize(RsvgHandle* handle, double* width, double* height) {
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, width, height)) return true;
    gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
    RsvgLength w, h;
    RsvgRectangle box;
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &box);
    if (!hasViewBox) return false;
    *width = box.width;
    *height = box.height;
    return true;
}

// Draws the document scaled to fill the request's size over the pixels handed in.
int Draw(RsvgHandle* handle, const SvgRequest& request) {
    const int32_t width = request.width, height = request.height;
    if (cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width) != 4 * width) return kCorrupt;
    const uint64_t bytes = 4ull * uint64_t(width) * uint64_t(height);
    auto* pixels = const_cast<uint8_t*>(MapExactly(kSvgPixelsFd, bytes, PROT_READ | PROT_WRITE));
    if (!pixels) return kNoMemory;
    cairo_surface_t* target =
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, width, height, 4 * width);
    if (cairo_surface_status(target) != CAIRO_STATUS_SUCCESS) return kNoMemory;
    cairo_t* cr = cairo_create(target);
    const RsvgRectangle viewport{0, 0, double(width), double(height)};
    GError* error = nullptr;
    const gboolean drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    const bool cairoOk = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_surface_flush(target);
    // The process ends right after: nothing is released.
    return drawn && cairoOk ? kOk : kCorrupt;
}

}  // namespace

int main() {
    CloseUnhandedDescriptors();
    uint8_t raw[sizeof(SvgRequest) + 1];
    size_t got = 0;
    SvgRequest request{};
    if (!ReadAll(kSvgRequestFd, raw, sizeof raw, &got) ||
        ParseSvgRequest(raw, got, &request) != kOk)
        return 2;
    if (!EnterSvgSandbox(request)) return 2;

    const uint8_t* document = MapExactly(kSvgDocumentFd, request.documentBytes, PROT_READ);
    if (!document) {
        Answer(request, kNoMemory);
        _exit(0);
    }
    GError* error = nullptr;
    // No base file and no flags: nothing outside the bytes is ever read.
    RsvgHandle* handle = rsvg_handle_new_from_data(document, size_t(request.documentBytes), &error);
    if (!handle) {
        Answer(request, kCorrupt);
        _exit(0);
    }
    rsvg_handle_set_dpi(handle, kDpi);
    if (SvgOperation(request.operation) == SvgOperation::Measure) {
        double width = 0, height = 0;
        if (!NaturalSize(handle, &width, &height) || !(width > 0) || !(height > 0) ||
            !std::isfinite(width) || !std::isfinite(height))
            Answer(request, kUnsupported);
        else
            Answer(request, kOk, width, height);
    } else {
        Answer(request, Draw(handle, request));
    }
    // Leave at once: librsvg's, GLib's and fontconfig's exit handlers have nothing to keep.
    _exit(0);
}
