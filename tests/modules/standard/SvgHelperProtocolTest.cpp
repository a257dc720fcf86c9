// The module's side of the SVG helper protocol against a helper that misbehaves
// (FakeSvgHelper.cpp): every crash, hang and malformed reply is a clean failure of the picture,
// and a helper cannot take the pixels' memory away under the module.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "modules/standard/Picture.h"
#include "modules/standard/SvgHelperClient.h"

namespace vandaro::standard {
namespace {

std::string Document(const std::string& word) {
    return R"x(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><desc>)x" + word +
           "</desc></svg>";
}

int Open(const std::string& text, std::unique_ptr<Picture>* picture) {
    return OpenSvg(Span{reinterpret_cast<const uint8_t*>(text.data()), text.size()}, picture);
}

class SvgHelperProtocol : public ::testing::Test {
protected:
    void SetUp() override { SetSvgHelperPath(VANDARO_FAKE_SVG_HELPER); }
    void TearDown() override { SetSvgHelperPath(nullptr); }
};

// About ten seconds: the two helpers that never answer run at once until they are killed.
TEST_F(SvgHelperProtocol, EveryMisbehaviourOfTheHelperFailsThePictureCleanly) {
    const struct {
        const char* word;
        int result;
    } cases[] = {
        {"crash", kCorrupt},       {"abort", kCorrupt},    {"garbage", kCorrupt},
        {"short", kCorrupt},       {"long", kCorrupt},     {"other-operation", kCorrupt},
        {"module-code", kCorrupt}, {"nan-size", kCorrupt}, {"exit-1", kCorrupt},
        {"huge-size", kTooLarge},  {"hang", kStopped},     {"linger", kStopped},
    };
    std::vector<int> results(std::size(cases));
    std::vector<double> seconds(std::size(cases));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(cases); ++i)
        threads.emplace_back([&, i] {
            const auto start = std::chrono::steady_clock::now();
            std::unique_ptr<Picture> picture;
            results[i] = Open(Document(cases[i].word), &picture);
            seconds[i] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(results[i], cases[i].result) << cases[i].word;
        EXPECT_LT(seconds[i], kSvgHelperSeconds + 1.0) << cases[i].word;
    }
}

TEST_F(SvgHelperProtocol, DrawsComeBackThroughTheSharedPixelsOrFail) {
    const struct {
        const char* word;
        int result;
        uint8_t blue, red;  // the drawn pixels, BGR
    } cases[] = {
        {"red", kOk, 0, 255},
        {"draw-crash", kCorrupt, 255,
         255},                      // the DIB is emptied; the vector's pixels stay as they were
        {"shrink", kOk, 255, 255},  // the helper could not cut the pixels short
    };
    for (const auto& c : cases) {
        std::unique_ptr<Picture> picture;
        ASSERT_EQ(Open(Document(c.word), &picture), kOk) << c.word;
        HENHMETAFILE vector = nullptr;
        ASSERT_EQ(picture->DecodeVector(0, &vector), kOk);
        std::vector<uint8_t> pixels(8 * 3 * 6, 0xFF);
        EXPECT_EQ(vector->draw(vector, pixels.data(), 8, 6, 8 * 3), c.result) << c.word;
        EXPECT_EQ(pixels[0], c.blue) << c.word;
        EXPECT_EQ(pixels[2], c.red) << c.word;
        vector->destroy(vector);
        Dib dib;
        EXPECT_EQ(picture->Decode(0, 0, 0, &dib), c.result) << c.word;
        EXPECT_EQ(dib.Width() > 0, c.result == kOk) << c.word;
    }
}

TEST_F(SvgHelperProtocol, WithoutAHelperSvgIsNotDecoded) {
    SetSvgHelperPath("/nonexistent/IDE_Standard.svghelper");
    std::unique_ptr<Picture> picture;
    EXPECT_EQ(Open(Document("red"), &picture), kUnsupported);
}

// The helper's sandbox, tried from inside by a probe program: no sockets, processes, programs,
// signals to others, writes or reads outside the fonts and libraries, and no 3 GiB of memory;
// threads still work.
TEST(SvgHelperSandbox, RefusesWhatADrawingNeverNeeds) {
    FILE* probe = popen(VANDARO_SVG_SANDBOX_PROBE, "r");
    ASSERT_NE(probe, nullptr);
    std::map<std::string, std::string> seen;
    char name[64], verdict[16];
    while (std::fscanf(probe, "%63s %15s", name, verdict) == 2) seen[name] = verdict;
    EXPECT_EQ(pclose(probe), 0);
    const bool landlock = seen["landlock"] == "present";
    const struct {
        const char* name;
        const char* verdict;
        bool byLandlock;
    } expected[] = {
        {"tcp-socket", "refused", false},    {"unix-socket", "refused", false},
        {"fork", "refused", false},          {"execve", "refused", false},
        {"signal-parent", "refused", false}, {"write-file", "refused", false},
        {"mkdir", "refused", false},         {"read-fonts-setup", "allowed", false},
        {"read-passwd", "refused", true},    {"read-home", "refused", true},
        {"thread", "allowed", false},        {"allocate-3-GiB", "refused", false},
    };
    for (const auto& e : expected) {
        if (e.byLandlock && !landlock) continue;
        EXPECT_EQ(seen[e.name], e.verdict) << e.name;
    }
}

}  // namespace
}  // namespace vandaro::standard
