// A decoder of described pictures, for tests of the image object and the album conversion.
// A picture is a text file (extension "vtp") that starts with "vtst" and names what the
// decoder reports and delivers, in blank-separated words:
//   page=WxH        the page size the page information reports (default 64x48)
//   deliver=WxH     the size of the bitmap delivered (default: the target size asked for)
//   kind=K          dib24 (default; four quadrants red, green / blue, yellow from the top
//                   left), flat (one grey), rgb555, grey8, grey16 (a ramp), rgb64 (quadrants),
//                   vector (a vector picture: black rectangle in the middle half), none
//   pages=N         page count (several pages set the image info's multi-page bit)
//   fail=S          answer -30 at stage S: open, imageinfo, pageinfo, decode
//   bypixels        the page may be sized by a pixel count (page info flag 0x10)
//   info            the decode result carries an information record (text "about", numbers
//                   1 2 3 4, table 7 8, texts "one" "two" "three")
//   truncate        in IDP_PageDecode, cut the picture file to 0 bytes and then read its
//                   mapped bytes (a file cut short by another program meanwhile)
// Every entry point logs "pic <entry>" to $TPI_TEST_LOG; IDP_PageDecode logs
// "pic decode WxH" with the target size, and a vector draw logs "pic draw WxH".
#include <vandaro/tpi.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TestCommon.h"

TPI_MODULE_VERSION(1, 0, 0, 1);

namespace {

TPI_FormatEntry formats[1] = {{0, 0x505456, "Test pictures", "vtp", "vtp\0\0", "", 0, 0, nullptr}};
const TPI_PlugInInfo kInfo = {1, 0, "Test picture decoder", 0, 1, formats};

struct Picture {
    std::string text;
    std::string name;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    int pageW = 64, pageH = 48;
    int deliverW = 0, deliverH = 0;
    std::string kind = "dib24";
    int pages = 1;
    std::string fail;
    bool truncate = false;
    bool byPixels = false;
    bool info = false;
};

const int32_t kInfoTable[2] = {7, 8};
const TPI_DecodeInfo kDecodeInfo = {sizeof(TPI_DecodeInfo), "about", {1, 2, 3, 4}, 2, kInfoTable,
                                    {"one", "two", "three"}};

std::string Word(const std::string& text, const std::string& key) {
    size_t at = text.find(key + "=");
    if (at == std::string::npos) return "";
    at += key.size() + 1;
    size_t end = text.find_first_of(" \n\r\t", at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

void Size(const std::string& word, int* w, int* h) {
    if (!word.empty()) std::sscanf(word.c_str(), "%dx%d", w, h);
}

void LogSize(const char* what, int w, int h) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %dx%d", what, w, h);
    tpitest::Log(line);
}

// Quadrant colours as blue, green, red.
void Quadrant(int x, int y, int w, int h, uint8_t bgr[3]) {
    static const uint8_t colours[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 255}};
    int q = (y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0);
    std::memcpy(bgr, colours[q], 3);
}

HGLOBAL MakeDib(const Picture& p, int w, int h) {
    int bits = 24;
    uint32_t compression = 0;
    int colours = 0;
    if (p.kind == "rgb555") bits = 16;
    if (p.kind == "grey8") bits = 8, colours = 256;
    if (p.kind == "grey16") bits = 16, compression = TPI_BI_GREY16;
    if (p.kind == "rgb64") bits = 64, compression = 1001;
    const uint32_t stride = TPI_DibStride(w, bits);
    const size_t head = sizeof(BITMAPINFOHEADER) + size_t(colours) * 4;
    HGLOBAL block = TPI_GlobalAlloc(GMEM_ZEROINIT, head + size_t(stride) * h);
    if (!block) return nullptr;
    auto* header = static_cast<BITMAPINFOHEADER*>(TPI_GlobalLock(block));
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = w;
    header->biHeight = h;  // bottom-up
    header->biPlanes = 1;
    header->biBitCount = static_cast<uint16_t>(bits);
    header->biCompression = compression;
    header->biClrUsed = static_cast<uint32_t>(colours);
    auto* table = reinterpret_cast<uint8_t*>(header + 1);
    for (int i = 0; i < colours; ++i)
        table[i * 4] = table[i * 4 + 1] = table[i * 4 + 2] = uint8_t(i);
    uint8_t* pixels = reinterpret_cast<uint8_t*>(header) + head;
    for (int row = 0; row < h; ++row) {
        const int y = h - 1 - row;  // bottom-up: the first row in memory is the bottom one
        uint8_t* out = pixels + size_t(row) * stride;
        for (int x = 0; x < w; ++x) {
            uint8_t bgr[3];
            Quadrant(x, y, w, h, bgr);
            if (p.kind == "flat") {
                std::memset(out + x * 3, 128, 3);
            } else if (bits == 24) {
                std::memcpy(out + x * 3, bgr, 3);

            } else if (p.kind == "rgb555") {
                uint16_t v = uint16_t((bgr[2] >> 3) << 10 | (bgr[1] >> 3) << 5 | (bgr[0] >> 3));
                std::memcpy(out + x * 2, &v, 2);
            } else if (p.kind == "grey8") {
                out[x] = uint8_t(x * 255 / (w > 1 ? w - 1 : 1));
            } else if (p.kind == "grey16") {
                uint16_t v = uint16_t(x * 65535 / (w > 1 ? w - 1 : 1));
                std::memcpy(out + x * 2, &v, 2);
            } else {
                uint16_t v[4] = {uint16_t(bgr[2] * 257), uint16_t(bgr[1] * 257),
                                 uint16_t(bgr[0] * 257), 65535};
                std::memcpy(out + x * 8, v, 8);
            }
        }
    }
    TPI_GlobalUnlock(block);
    return block;
}

// The vector picture: a black rectangle over the middle half of the area it is drawn in.
int DrawVector(TPI_VectorPicture* self, uint8_t* pixels, int32_t w, int32_t h, int32_t stride) {
    LogSize("draw", w, h);
    for (int y = h / 4; y < h * 3 / 4; ++y)
        std::memset(pixels + size_t(y) * stride + (w / 4) * 3, 0, size_t(w / 2) * 3);
    return 0;
}

void DestroyVector(TPI_VectorPicture* self) {
    tpitest::Log("destroy");
    delete self;
}

}  // namespace

extern "C" {

int IDP_Init(const TPI_HostBlock* host) { return 0; }
int IDP_Free(void) { return 0; }
int IDP_GetPlugInInfo(const TPI_PlugInInfo** info) {
    *info = &kInfo;
    return 0;
}

int IDP_OpenImage(const TPI_OpenRecord* open, TPI_HIMAGE* image) {
    tpitest::Log("OpenImage");
    if (open->size < 4 || std::memcmp(open->data, "vtst", 4) != 0) return -1;
    auto* p = new Picture;
    p->text.assign(reinterpret_cast<const char*>(open->data), open->size);
    p->name = open->name ? open->name : "";
    p->data = open->data;
    p->size = open->size;
    Size(Word(p->text, "page"), &p->pageW, &p->pageH);
    Size(Word(p->text, "deliver"), &p->deliverW, &p->deliverH);
    if (!Word(p->text, "kind").empty()) p->kind = Word(p->text, "kind");
    if (!Word(p->text, "pages").empty()) p->pages = std::atoi(Word(p->text, "pages").c_str());
    p->fail = Word(p->text, "fail");
    p->truncate = p->text.find("truncate") != std::string::npos;
    p->byPixels = p->text.find("bypixels") != std::string::npos;
    p->info = p->text.find(" info") != std::string::npos;
    if (p->fail == "open") {
        delete p;
        return -30;
    }
    *image = p;
    return 0;
}

int IDP_CloseImage(TPI_HIMAGE image) {
    tpitest::Log("CloseImage");
    delete static_cast<Picture*>(image);
    return 0;
}

int IDP_GetImageInfo(TPI_HIMAGE image, TPI_ImageInfo* info) {
    auto* p = static_cast<Picture*>(image);
    if (p->fail == "imageinfo") return -30;
    info->valid = 1;
    info->pageCount = p->pages;
    if (p->pages > 1) info->flags |= TPI_IMAGE_MULTIPAGE_1;
    return 0;
}

int IDP_GetPageInfo(TPI_HIMAGE image, int32_t page, TPI_PageInfo* info) {
    auto* p = static_cast<Picture*>(image);
    if (p->fail == "pageinfo") return -30;
    if (page < 0 || page >= p->pages) return -9;
    info->width = p->pageW;
    info->height = p->pageH;
    if (p->byPixels) info->flags |= TPI_PAGE_SIZE_BY_PIXELS;
    return 0;
}

int IDP_IsAutoRotated(TPI_HIMAGE image) { return -1; }

int IDP_PageDecode(TPI_HIMAGE image, const TPI_DecodeParams* params, TPI_DecodeResult* result) {
    auto* p = static_cast<Picture*>(image);
    LogSize("decode", params->width, params->height);
    if (p->fail == "decode") return -30;
    if (p->truncate) {
        if (truncate(p->name.c_str(), 0) != 0) return -31;
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < p->size; i += 64) sum = uint8_t(sum + p->data[i]);  // faults
        (void)sum;
    }
    if (p->info) {
        result->flags |= TPI_RESULT_HAS_INFO | TPI_RESULT_FLAG2;
        result->info = &kDecodeInfo;
    }
    if (p->kind == "none") return -11;
    if (p->kind == "vector") {
        auto* v = new TPI_VectorPicture{
            sizeof(TPI_VectorPicture), p->pageW, p->pageH, nullptr, &DrawVector, &DestroyVector};
        result->metafile = v;
        return 0;
    }
    int w = p->deliverW ? p->deliverW : params->width;
    int h = p->deliverH ? p->deliverH : params->height;
    result->dib = MakeDib(*p, w, h);
    return result->dib ? 0 : -1;
}

}  // extern "C"
