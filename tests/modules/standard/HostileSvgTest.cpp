// SVG documents built to crash, hang or exhaust the drawing library, through the real
// IDE_Standard.tpi and its helper program: each open and each draw ends within the helper's
// 10 seconds with a clean result, and this process (the host) lives on and still draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/modules/standard/StandardModule.h"
#include "vandaro/tpi.h"

namespace vandaro::test {
namespace {

// Each case pairs SVG text with the codes it may end in, and the single test runs every case
// through one open-and-draw routine on its own thread. The open's code decides a case when it is
// nonzero; otherwise the draw's code does. Results are checked only after all threads have joined,
// and then a plain document is drawn in the same process. The three codes here are the accepted
// failures, so any other nonzero answer fails the test.
constexpr int kCorrupt = -22, kTooLarge = -23, kStopped = -26;

// The root element is left open, so whoever appends to this must also add the closing tag. Its
// 1024 x 768 matches the size that OpenAndDraw asks for.
const char* kHead = R"x(<svg xmlns="http://www.w3.org/2000/svg" width="1024" height="768">)x";

// Reserving the full size first keeps the large cases to one allocation: a million references of
// three characters take 3 MB.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * size_t(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The values cycle through 0 to 6, and the separator also follows the last one.
std::string Numbers(int n, const char* separator) {
    std::string out;
    for (int i = 0; i < n; ++i) out += std::to_string(i % 7) + separator;
    return out;
}

// An entity of `valueBytes` letters referenced `references` times in a text.
std::string EntityBlowUp(size_t valueBytes, int references) {
    // The text stays small while its expansion does not: 524,288 letters referenced 4,096 times
    // make 2 GB from a document of about 537 KB, and 30 letters referenced 1,000,000 times make 30
    // MB from about 3 MB.
    return R"x(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a ")x" + std::string(valueBytes, 'A') +
           R"x(">]>)x" + kHead + "<text x=\"0\" y=\"20\">" + Repeat("&a;", references) +
           "</text></svg>";
}

// The rectangles carry no filter attribute, so the blur reaches them only if the style sheet is
// applied. A caller fills one argument and leaves the other empty: the link goes before the root
// element, the style element inside it.
std::string ThousandFilteredBy(const std::string& sheetLink, const std::string& styleElement) {
    return R"x(<?xml version="1.0"?>)x" + sheetLink + kHead + styleElement +
           R"x(<defs><filter id="f"><feGaussianBlur stdDeviation="40"/></filter></defs>)x" +
           Repeat(R"x(<rect width="1024" height="768"/>)x", 1000) + "</svg>";
}

// The octave count is taken as text so that it lands in the attribute exactly as written, up to
// the largest signed 32-bit value.
std::string Turbulence(const char* octaves) {
    return std::string(kHead) +
           R"x(<filter id="t"><feTurbulence baseFrequency="0.01" numOctaves=")x" + octaves +
           R"x("/></filter><rect width="1024" height="768" filter="url(#t)"/></svg>)x";
}

// Even steps go to the left edge and odd ones to the right, so after the first step each segment
// spans the full width at a changing slope. Steps 0 to 3 end at (0,0), (1024,1), (0,14) and
// (1024,3).
std::string SelfCrossingPath(int segments) {
    std::string d = "M0 0";
    for (int i = 0; i < segments; ++i)
        d += (i % 2) ? " L1024 " + std::to_string(i % 768) : " L0 " + std::to_string((i * 7) % 768);
    return std::string(kHead) + "<path fill=\"#08f\" d=\"" + d + "\"/></svg>";
}

struct Hostile {
    const char* name;
    std::string text;
    std::vector<int> results;  // what the open, or else the draw, may answer
};

std::vector<Hostile> HostileDocuments() {
    // The tile's side of 31,623 squares to just over 1e9 pixels, far more than the 1024 x 768 area
    // it fills.
    const std::string blurredTile =
        std::string(kHead) +
        R"x(<defs><filter id="b"><feGaussianBlur stdDeviation="5"/></filter>
<pattern id="p" patternUnits="userSpaceOnUse" width="31623" height="31623"><rect width="31623" height="31623" filter="url(#b)"/></pattern></defs>
<rect width="1024" height="768" fill="url(#p)"/></svg>)x";
    // An order of 64 needs 64 x 64 = 4,096 kernel values, which is the count passed to Numbers.
    const std::string convolve =
        std::string(kHead) + R"x(<filter id="c"><feConvolveMatrix order="64" kernelMatrix=")x" +
        Numbers(64 * 64, " ") +
        R"x("/></filter><rect width="1024" height="768" filter="url(#c)"/></svg>)x";
    const std::string longText = std::string(kHead) + "<text x=\"0\" y=\"20\">" +
                                 std::string(1000000, 'W') + "</text></svg>";
    // A blur that names no input takes the result of the one before it, so the 2,000 blurs run in
    // sequence.
    const std::string blurChain =
        std::string(kHead) + "<filter id=\"f\">" +
        Repeat(R"x(<feGaussianBlur stdDeviation="3"/>)x", 2000) +
        R"x(</filter><rect width="1024" height="768" filter="url(#f)"/></svg>)x";
    // Neighbouring offsets differ by 0.00001, which the six decimals of to_string still keep
    // apart, so the stops do not collapse into equal offsets.
    std::string stops;
    for (int i = 0; i < 100000; ++i)
        stops += "<stop offset=\"" + std::to_string(i / 100000.0) + "\" stop-color=\"#" +
                 (i % 2 ? "f00" : "00f") + "\"/>";
    const std::string gradient =
        std::string(kHead) + "<linearGradient id=\"g\">" + stops +
        R"x(</linearGradient><rect width="1024" height="768" fill="url(#g)"/></svg>)x";
    std::string points;
    for (int i = 0; i < 300000; ++i)
        points += std::to_string(i % 1024) + "," + std::to_string((i * 13) % 768) + " ";
    const std::string markers =
        std::string(kHead) +
        R"x(<marker id="m" markerWidth="8" markerHeight="8"><circle cx="4" cy="4" r="4"/></marker><polyline fill="none" stroke="#000" marker-mid="url(#m)" points=")x" +
        points + "\"/></svg>";
    std::string fontList;
    for (int i = 0; i < 10000; ++i) fontList += "Family" + std::to_string(i) + ",";
    fontList += "serif";
    // The bytes run from 0x80 to 0xFF and start over every 128, so 4,000 of them cover each high
    // byte at least 31 times.
    std::string latin1 = std::string(R"x(<?xml version="1.0" encoding="ISO-8859-1"?>)x") + kHead +
                         "<text x=\"0\" y=\"40\">";
    for (int i = 0; i < 4000; ++i) latin1 += char(0x80 + i % 128);
    latin1 += "</text></svg>";

    // Code 0 is missing from the first list, so a document that draws successfully there fails the
    // test; the second list accepts success as well.
    const std::vector<int> dies = {kCorrupt, kStopped}, drawsOrDies = {0, kCorrupt, kStopped};
    return {
        {"a 1e9-pixel pattern tile holding a blur", blurredTile, dies},
        {"feConvolveMatrix of order 64", convolve, dies},
        {"a 2 GB entity blow-up", EntityBlowUp(1 << 19, 4096), {kTooLarge}},
        {"a 1,000,000-character text", longText, drawsOrDies},
        {"a chain of 2,000 blurs", blurChain, dies},
        {"feTurbulence numOctaves=1000", Turbulence("1000"), dies},
        {"feTurbulence numOctaves=2147483647", Turbulence("2147483647"), dies},
        {"1,000 filtered through <?xml-stylesheet?>",
         ThousandFilteredBy("<?xml-stylesheet type=\"text/css\" "
                            "href=\"data:text/css,rect%20%7B%20filter%3A%20url(%23f)%3B%20%7D\"?>",
                            ""),
         {kTooLarge}},
        {"1,000 filtered through @import of a data: sheet",
         ThousandFilteredBy(
             "",
             "<style>@import "
             "url(\"data:text/css;base64,cmVjdCB7IGZpbHRlcjogdXJsKCNmKTsgfQ==\");</style>"),
         {kTooLarge}},
        {"a 100,000-stop gradient", gradient, drawsOrDies},
        {"markers on 300,000 vertices", markers, drawsOrDies},
        {"100,000 self-crossing path segments", SelfCrossingPath(100000), dies},
        {"1,000,000 self-crossing path segments", SelfCrossingPath(1000000), dies},
        {"a 30 MB entity expansion", EntityBlowUp(30, 1000000), {kTooLarge}},
        {"font-size 1e6",
         std::string(kHead) + R"x(<text x="0" y="700" font-size="1e6">Wide</text></svg>)x",
         drawsOrDies},
        {"a 10,000-name font list",
         std::string(kHead) + "<text x=\"0\" y=\"40\" font-family=\"" + fontList +
             "\">Names</text></svg>",
         drawsOrDies},
        {"ISO-8859-1 with stray bytes", latin1, drawsOrDies},
        {"an outside @font-face",
         std::string(kHead) +
             R"x(<style>@font-face { font-family: Far; src: url("http://192.0.2.1/far.ttf"); }</style><text x="0" y="40" font-family="Far">Far</text></svg>)x",
         drawsOrDies},
    };
}

// The results start at 1, which no case accepts. An open that succeeds but never reaches the draw
// therefore keeps drawResult at 1 and is reported as a failure.
struct Outcome {
    int openResult = 1, drawResult = 1;
    double openSeconds = 0, drawSeconds = 0;
};

// The steady clock keeps a change of the system time from distorting the measured seconds.
double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Opens the document through the module and, when it opens, draws its vector picture at the
// album's size, as the image object does.
Outcome OpenAndDraw(const std::string& text) {
    const StandardModule& m = StandardModule::Get();
    Outcome o;
    // This buffer is declared ahead of the image and lives until the function returns, so the
    // bytes stay valid until after closeImage.
    GuardedBytes bytes(std::vector<uint8_t>(text.begin(), text.end()));
    TPI_OpenRecord open{0, nullptr, bytes.data(), bytes.size(), nullptr, nullptr};
    TPI_HIMAGE image = nullptr;
    auto start = std::chrono::steady_clock::now();
    o.openResult = m.openImage(&open, &image);
    o.openSeconds = Since(start);
    if (o.openResult != 0) return o;
    TPI_DecodeParams params{};
    params.width = 1024;
    params.height = 768;
    TPI_DecodeResult r{};
    if (m.pageDecode(image, &params, &r) == 0 && r.metafile) {
        TPI_VectorPicture* v = r.metafile;
        // A row is 3,072 bytes, already a multiple of four, so it needs no padding.
        const int32_t stride = 1024 * 3;
        std::vector<uint8_t> pixels(size_t(stride) * 768, 0xFF);
        start = std::chrono::steady_clock::now();
        o.drawResult = v->draw(v, pixels.data(), 1024, 768, stride);
        o.drawSeconds = Since(start);
        // The picture is destroyed before the image it was decoded from is closed.
        v->destroy(v);
    }
    m.closeImage(image);
    return o;
}

// About ten seconds: the cases run at once, each its own helper, and the slowest ones end at
// the helper's time limit.
TEST(HostileSvg, EveryClassEndsWithinTheHelpersTimeAndTheHostDrawsOn) {
    const std::vector<Hostile> cases = HostileDocuments();
    // Sized before any thread starts, so each thread writes its own element without a lock and the
    // vector never reallocates under them.
    std::vector<Outcome> outcomes(cases.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < cases.size(); ++i)
        threads.emplace_back([&, i] { outcomes[i] = OpenAndDraw(cases[i].text); });
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Outcome& o = outcomes[i];
        const int result = o.openResult != 0 ? o.openResult : o.drawResult;
        if (o.openResult != 0)
            std::printf("%-52s open %6.2f s (%d)\n", cases[i].name, o.openSeconds, o.openResult);
        else
            std::printf("%-52s open %6.2f s (%d)  draw %6.2f s (%d)\n", cases[i].name,
                        o.openSeconds, o.openResult, o.drawSeconds, o.drawResult);
        EXPECT_NE(std::find(cases[i].results.begin(), cases[i].results.end(), result),
                  cases[i].results.end())
            << cases[i].name << ": " << result;
        // The helper is killed at 10 s; the rest is starting it and reading its answer.
        EXPECT_LT(o.openSeconds, 11.0) << cases[i].name;
        // When the open failed, drawSeconds is still 0 and this check passes by itself.
        EXPECT_LT(o.drawSeconds, 11.0) << cases[i].name;
    }
    // The host lives and draws.
    const Outcome fine =
        OpenAndDraw(std::string(kHead) + R"x(<rect width="512" height="768" fill="#f00"/></svg>)x");
    // Both must be exactly 0, so a draw that was never reached, still at 1, fails here too.
    EXPECT_EQ(fine.openResult, 0);
    EXPECT_EQ(fine.drawResult, 0);
}

}  // namespace
}  // namespace vandaro::test
