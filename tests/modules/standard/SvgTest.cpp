// SVG documents through the real IDE_Standard.tpi: delivered as vector pictures and drawn at
// the size asked, text and gradients sharp on white, no file named inside a document read,
// and documents built to exhaust time or memory refused at open.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "tests/modules/standard/Pictures.h"
#include "tests/modules/standard/StandardModule.h"
#include "tests/support/TestSupport.h"
#include "vandaro/tpi.h"

namespace vandaro::test {
namespace {

constexpr int kBadArgument = -20, kUnknownFormat = -21, kTooLarge = -23, kUnsupported = -29;

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// One open picture of the module over guarded bytes.
class OpenSvg {
public:
    OpenSvg(const std::string& text, const std::string& name = "")
        : bytes_(Bytes(text)), name_(name) {
        TPI_OpenRecord open{name_.empty() ? 0u : uint32_t(TPI_OPEN_NAME_FLAG),
                            name_.c_str(),
                            bytes_.data(),
                            bytes_.size(),
                            nullptr,
                            nullptr};
        result = m().openImage(&open, &image_);
    }
    ~OpenSvg() {
        if (image_) m().closeImage(image_);
    }
    OpenSvg(const OpenSvg&) = delete;
    OpenSvg& operator=(const OpenSvg&) = delete;

    void PageSize(int32_t* width, int32_t* height) {
        TPI_PageInfo info{};
        ASSERT_EQ(m().getPageInfo(image_, 0, &info), 0);
        *width = info.width;
        *height = info.height;
    }
    // IDP_PageDecode as the image object calls it: a vector picture, no DIB.
    TPI_VectorPicture* Vector(int32_t width = 0, int32_t height = 0) {
        TPI_DecodeParams params{};
        params.width = width;
        params.height = height;
        TPI_DecodeResult r{};
        EXPECT_EQ(m().pageDecode(image_, &params, &r), 0);
        EXPECT_EQ(r.dib, nullptr);
        return r.metafile;
    }

    int result = -1;

private:
    static const StandardModule& m() { return StandardModule::Get(); }
    GuardedBytes bytes_;
    std::string name_;
    TPI_HIMAGE image_ = nullptr;
};

// Draws a vector picture over white as the library does, and destroys it.
Raster DrawOnWhite(TPI_VectorPicture* v, int32_t width, int32_t height, int* result = nullptr) {
    Raster out(width, height);
    if (!v) return Raster();
    const int32_t stride = ((width * 3 + 3) / 4) * 4;
    std::vector<uint8_t> bgr(size_t(stride) * height, 0xFF);
    const int rc = v->draw(v, bgr.data(), width, height, stride);
    if (result) *result = rc;
    EXPECT_EQ(v->size, sizeof(TPI_VectorPicture));
    v->destroy(v);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) out.At(x, y)[c] = bgr[size_t(y) * stride + 3 * x + 2 - c];
    return out;
}

bool Near(const uint8_t* rgb, int r, int g, int b, int tolerance = 3) {
    return std::abs(rgb[0] - r) <= tolerance && std::abs(rgb[1] - g) <= tolerance &&
           std::abs(rgb[2] - b) <= tolerance;
}

TEST(Svg, IsDeliveredAsAVectorPictureAndDrawnAtTheSizeAsked) {
    OpenSvg svg(R"x(<?xml version="1.0" encoding="UTF-8"?>
<!-- a test card -->
<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">
<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 0 20 10">
  <rect x="0" y="0" width="10" height="10" fill="#ff0000"/>
  <rect x="10" y="0" width="10" height="5" fill="#0000ff" fill-opacity="0.5"/>
</svg>)x");
    ASSERT_EQ(svg.result, 0);
    int32_t width = 0, height = 0;
    svg.PageSize(&width, &height);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 100);
    for (const auto& [w, h] : {std::pair{200, 100}, std::pair{800, 400}, std::pair{50, 25}}) {
        TPI_VectorPicture* v = svg.Vector(w, h);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->width, 200);
        EXPECT_EQ(v->height, 100);
        const Raster r = DrawOnWhite(v, w, h);
        EXPECT_TRUE(Near(r.At(w / 4, h / 2), 255, 0, 0)) << w;
        EXPECT_TRUE(Near(r.At(3 * w / 4, h / 4), 128, 128, 255, 4)) << w;   // half blue over white
        EXPECT_TRUE(Near(r.At(3 * w / 4, 3 * h / 4), 255, 255, 255)) << w;  // nothing drawn: white
    }
    // The draw checks what it is given.
    TPI_VectorPicture* v = svg.Vector();
    std::vector<uint8_t> small(30 * 10);
    EXPECT_EQ(v->draw(v, small.data(), 20, 10, 30), kBadArgument);
    EXPECT_EQ(v->draw(v, nullptr, 20, 10, 60), kBadArgument);
    EXPECT_EQ(v->draw(v, small.data(), 0, 10, 60), kBadArgument);
    v->destroy(v);
}

TEST(Svg, SizeComesFromWidthAndHeightOrTheViewBox) {
    const struct {
        const char* attributes;
        int32_t width, height;
        int result;
    } cases[] = {
        {R"x(width="120" height="80")x", 120, 80, 0},
        {R"x(width="1in" height="0.5in")x", 96, 48, 0},
        {R"x(viewBox="0 0 300 150")x", 300, 150, 0},
        {R"x(width="100%" height="100%" viewBox="0 0 64 32")x", 64, 32, 0},
        {R"x(width="10.2" height="0.3")x", 11, 1, 0},
        {"", 0, 0, kUnsupported},  // no size at all
        {R"x(width="1000000" height="1000000")x", 0, 0, kTooLarge},
        {R"x(width="1e30" height="1")x", 0, 0, kTooLarge},
    };
    for (const auto& c : cases) {
        OpenSvg svg(std::string(R"x(<svg xmlns="http://www.w3.org/2000/svg" )x") + c.attributes +
                    "><rect width=\"10\" height=\"10\"/></svg>");
        EXPECT_EQ(svg.result, c.result) << c.attributes;
        if (svg.result != 0) continue;
        int32_t width = 0, height = 0;
        svg.PageSize(&width, &height);
        EXPECT_EQ(width, c.width) << c.attributes;
        EXPECT_EQ(height, c.height) << c.attributes;
    }
}

TEST(Svg, ContentDecidesNotTheName) {
    const struct {
        const char* text;
        bool svg;
    } cases[] = {
        {"\xEF\xBB\xBF<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>", true},
        {"<?xml version=\"1.0\"?><!-- c --><?pi x?><svg:svg "
         "xmlns:svg=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>",
         true},
        {"<!DOCTYPE svg [ <!ENTITY ns \"http://www.w3.org/2000/svg\"> ]><svg xmlns=\"&ns;\" "
         "width=\"4\" height=\"4\"/>",
         true},
        {"<html><svg width=\"4\" height=\"4\"/></html>", false},
        {"<svgx width=\"4\" height=\"4\"/>", false},
        {"plain text that mentions <svg>", false},
        {"<!-- never closed <svg width=\"4\" height=\"4\"/>", false},
    };
    for (const auto& c : cases) {
        OpenSvg svg(c.text, "picture.png");
        if (c.svg)
            EXPECT_EQ(svg.result, 0) << c.text;
        else
            EXPECT_EQ(svg.result, kUnknownFormat) << c.text;
    }
}

TEST(Svg, TextAndGradientsAreDrawnSharpOnWhite) {
    OpenSvg svg(R"x(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300">
  <defs><linearGradient id="g" x1="0" x2="1" y1="0" y2="0">
    <stop offset="0" stop-color="#ff0000"/><stop offset="1" stop-color="#0000ff"/>
  </linearGradient></defs>
  <rect x="0" y="0" width="400" height="100" fill="url(#g)"/>
  <text x="20" y="250" font-family="DejaVu Sans" font-size="120" fill="#000">HIT</text>
</svg>)x");
    ASSERT_EQ(svg.result, 0);
    // The album box of a 400 x 300 picture at 1024 x 768, drawn at the size itself.
    const Raster r = DrawOnWhite(svg.Vector(1024, 768), 1024, 768);
    // The gradient runs from red to blue without steps back.
    EXPECT_TRUE(Near(r.At(1, 128), 255, 0, 0, 6));
    EXPECT_TRUE(Near(r.At(1022, 128), 0, 0, 255, 6));
    for (int x = 8; x < 1024; x += 8) {
        EXPECT_LE(r.At(x, 128)[0], r.At(x - 8, 128)[0]);
        EXPECT_GE(r.At(x, 128)[2], r.At(x - 8, 128)[2]);
    }
    // Text: black glyphs on white, their vertical edges within two pixels from paper to ink.
    int ink = 0, sharpEdges = 0;
    for (int y = 300; y < 768; ++y) {
        for (int x = 2; x < 1022; ++x) {
            const int v = r.At(x, y)[1];
            if (v < 40) ++ink;
            if (r.At(x - 2, y)[1] > 215 && r.At(x + 2, y)[1] < 40) ++sharpEdges;
        }
    }
    EXPECT_GT(ink, 20000);
    EXPECT_GT(sharpEdges, 500);
    EXPECT_TRUE(Near(r.At(1000, 700), 255, 255, 255, 0));  // paper stays white
}

TEST(Svg, NoFileNamedInsideTheDocumentIsRead) {
    TempDir dir;
    Raster red(8, 8);
    for (size_t i = 0; i < red.pixels.size(); i += 3) red.pixels[i] = 255;
    WriteFile(dir / "red.png", MakePng(red));
    WriteFile(dir / "style.css", std::string("rect { fill: #ff0000; }"));
    // A green 1 x 1 PNG inside the document: drawn, so pictures as such are not the obstacle.
    const std::string green =
        "data:image/"
        "png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGNg+"
        "M8AAAICAQB7CYF4AAAAAElFTkSuQmCC";
    const std::string text =
        R"x(<?xml version="1.0"?><?xml-stylesheet href="style.css"?>
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="400" height="100">
  <style>@import url("style.css");</style>
  <image x="0" y="0" width="100" height="100" href="file://)x" +
        dir.path() + R"x(/red.png"/>
  <image x="100" y="0" width="100" height="100" xlink:href="red.png"/>
  <image x="200" y="0" width="100" height="100" href="data:image/png;base64,)x" +
        green.substr(22) + R"x("/>
  <rect x="300" y="0" width="100" height="100" fill="none"/>
</svg>)x";
    OpenSvg svg(text, dir / "picture.svg");
    ASSERT_EQ(svg.result, 0);
    const Raster r = DrawOnWhite(svg.Vector(400, 100), 400, 100);
    EXPECT_TRUE(Near(r.At(50, 50), 255, 255, 255, 0)) << "absolute file address drawn";
    EXPECT_TRUE(Near(r.At(150, 50), 255, 255, 255, 0)) << "relative file name drawn";
    EXPECT_TRUE(Near(r.At(250, 50), 0, 255, 0, 2)) << "picture inside the document not drawn";
    EXPECT_TRUE(Near(r.At(350, 50), 255, 255, 255, 0)) << "outside style sheet applied";
}

// Nested <use> levels, each using the level below `fanOut` times.
std::string UseBomb(int levels, int fanOut) {
    std::string s =
        R"x(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="100" height="100"><defs><rect id="l0" width="1" height="1"/>)x";
    for (int l = 1; l <= levels; ++l) {
        s += "<g id=\"l" + std::to_string(l) + "\">";
        for (int k = 0; k < fanOut; ++k)
            s += "<use xlink:href=\"#l" + std::to_string(l - 1) + "\"/>";
        s += "</g>";
    }
    return s + "</defs><use href=\"#l" + std::to_string(levels) + "\"/></svg>";
}

TEST(Svg, DocumentsBuiltToExhaustTimeOrMemoryAreRefusedAtOnce) {
    std::string deep = R"x(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)x";
    for (int i = 0; i < 5000; ++i) deep += "<g>";
    for (int i = 0; i < 5000; ++i) deep += "</g>";
    deep += "</svg>";
    const std::string laughs = R"x(<?xml version="1.0"?><!DOCTYPE svg [
 <!ENTITY a "lol"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
]><svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><text>&c;</text></svg>)x";
    const std::string hiddenMarkup = R"x(<!DOCTYPE svg [<!ENTITY r "<rect width='1' height='1'/>">]>
<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">&r;</svg>)x";
    const std::string external = R"x(<!DOCTYPE svg [<!ENTITY e SYSTEM "file:///etc/passwd">]>
<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><text>&e;</text></svg>)x";
    const std::string cycle = R"x(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">
<g id="a"><use href="#b"/></g><g id="b"><use href="#a"/></g></svg>)x";
    const std::string patterns =
        R"x(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><defs>
<pattern id="p0" width="1" height="1"><rect width="1" height="1"/></pattern>)x" +
        [] {
            std::string s;
            for (int l = 1; l <= 8; ++l) {
                s += "<pattern id=\"p" + std::to_string(l) + "\" width=\"1\" height=\"1\">";
                for (int k = 0; k < 10; ++k)
                    s += "<rect width=\"1\" height=\"1\" fill=\"url(#p" + std::to_string(l - 1) +
                         ")\"/>";
                s += "</pattern>";
            }
            return s;
        }() +
        R"x(</defs><rect width="10" height="10" fill="url(#p8)"/></svg>)x";
    auto blurredBy = [](int count, const std::string& style) {
        std::string s = R"x(<svg xmlns="http://www.w3.org/2000/svg" width="1024" height="768">)x";
        s += "<style>" + style + "</style>";
        s += R"x(<defs><filter id="f"><feGaussianBlur stdDeviation="40"/></filter></defs>)x";
        for (int i = 0; i < count; ++i) s += "<rect width=\"1024\" height=\"768\"/>";
        return s + "</svg>";
    };
    // "rect { filter: url(#f); }" as a data: sheet imported by another data: sheet.
    const std::string importedTwice =
        "@import "
        "url('data:text/"
        "css,%40import%20%22data%3Atext%2Fcss%3Bbase64%2CcmVjdCB7IGZpbHRlcjogdXJsKCNmKTsgfQ%3D%3D%"
        "22%3B');";
    auto blurred = [](int count, bool byStyleSheet) {
        std::string s = R"x(<svg xmlns="http://www.w3.org/2000/svg" width="1024" height="768">)x";
        if (byStyleSheet) s += "<style>rect { filter: url(#f); }</style>";
        s += R"x(<defs><filter id="f"><feGaussianBlur stdDeviation="40"/></filter></defs>)x";
        for (int i = 0; i < count; ++i)
            s += byStyleSheet ? "<rect width=\"1024\" height=\"768\"/>"
                              : "<rect width=\"1024\" height=\"768\" filter=\"url(#f)\"/>";
        return s + "</svg>";
    };
    const struct {
        const char* name;
        std::string text;
        int result;
    } cases[] = {
        {"two thousand pictures blurred whole", blurred(2000, false), kTooLarge},
        {"a style sheet blurring them", blurred(100, true), kTooLarge},
        {"a style sheet spelling filter with an escape",
         blurredBy(100, "rect { filt\\65r: url(#f); }"), kTooLarge},
        {"a data: sheet imported by an imported sheet", blurredBy(100, importedTwice), kTooLarge},
        {"ten levels of ten uses", UseBomb(10, 10), kTooLarge},
        {"five levels of twenty uses", UseBomb(5, 20), kTooLarge},
        {"5000 nested groups", deep, kTooLarge},
        {"entities of entities", laughs, kUnsupported},
        {"an entity hiding markup", hiddenMarkup, kUnsupported},
        {"an external entity", external, kUnsupported},
        {"an entity expanding to 8 MB",
         R"x(<!DOCTYPE svg [<!ENTITY e ")x" + std::string(1000, 'e') +
             R"x(">]><svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><text>)x" +
             [] {
                 std::string refs;
                 for (int i = 0; i < 8000; ++i) refs += "&e;";
                 return refs;
             }() +
             "</text></svg>",
         kTooLarge},
        {"a use cycle", cycle, kTooLarge},
        {"patterns filled with patterns", patterns, kTooLarge},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        OpenSvg svg(c.text);
        EXPECT_EQ(svg.result, c.result) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
    }
    // Within the limits the same shapes open and draw: three levels of ten uses, a few
    // blurred pictures.
    for (const std::string& text :
         {UseBomb(3, 10), blurred(4, false),
          blurredBy(100, "@import url('data:text/css,rect%7Bfill%3Ared%7D');")}) {
        OpenSvg fine(text);
        ASSERT_EQ(fine.result, 0);
        int rc = -1;
        DrawOnWhite(fine.Vector(100, 100), 100, 100, &rc);
        EXPECT_EQ(rc, 0);
    }
}

// About ten seconds: the draw's deadline.
TEST(Svg, ADrawThatRunsPastItsDeadlineStopsCleanly) {
    // Within every limit of the walk, but each of its 30000 shapes covers the whole picture
    // with a translucent gradient: many minutes of work at the size the album asks for.
    std::string text =
        R"x(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="1024" height="768">
<defs><radialGradient id="g"><stop offset="0" stop-color="#f00" stop-opacity="0.5"/><stop offset="1" stop-color="#00f" stop-opacity="0.1"/></radialGradient>
<circle id="c0" cx="512" cy="384" r="700" fill="url(#g)"/>)x";
    for (int l = 1; l <= 4; ++l) {
        text += "<g id=\"c" + std::to_string(l) + "\">";
        for (int k = 0; k < 10; ++k)
            text += "<use xlink:href=\"#c" + std::to_string(l - 1) + "\"/>";
        text += "</g>";
    }
    text += "</defs>";
    for (int k = 0; k < 3; ++k) text += "<use xlink:href=\"#c4\"/>";
    text += "</svg>";
    OpenSvg svg(text);
    ASSERT_EQ(svg.result, 0);
    const auto start = std::chrono::steady_clock::now();
    int rc = 0;
    DrawOnWhite(svg.Vector(4096, 3072), 4096, 3072, &rc);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(rc, -26);  // stopped
    EXPECT_LT(seconds.count(), 30);
}

}  // namespace
}  // namespace vandaro::test
