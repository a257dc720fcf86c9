// A fault inside a decoder, contained by the host's fault trap, gives back what the decode had
// allocated: the picture file is cut short after it was opened (as a file that changes while a
// host converts a folder), so its decode reads past the end of the mapping and faults. Under
// LeakSanitizer (the sanitizer suite) anything the faulted decodes left is reported at the end
// of the program; the loop also keeps the resident memory flat.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "tests/modules/standard/CutDecode.h"
#include "tests/modules/standard/Pictures.h"

namespace vandaro::test {
namespace {

// What the decode of a cut file answers: the decoder faults and the host caught it (-14); TIFF,
// whose reads the kernel copies, meets a short read instead, and the picture is damaged (-22).
constexpr int kFaulted = -14, kDamaged = -22;

struct Case {
    const char* name;
    int cut;  // the decode's answer
    std::function<std::vector<uint8_t>(const std::string& scratch)> make;
};

// Large enough that the cut falls inside the pixel data, small enough for many rounds.
constexpr int kWidth = 1024, kHeight = 768;

// Sixteen colours in a pattern that LZW hardly shrinks, so that a GIF is as large as the others.
Raster SixteenColours(int width, int height) {
    Raster r(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int i = (x * 7 + y * 13 + (x * y) % 5) % 16;
            uint8_t* p = r.At(x, y);
            p[0] = static_cast<uint8_t>(i * 16);
            p[1] = static_cast<uint8_t>(255 - i * 16);
            p[2] = static_cast<uint8_t>((i * 80) % 256);
        }
    return r;
}

const Case kCases[] = {
    {"jpeg", kFaulted, [](const std::string&) { return MakeJpeg(Gradient(kWidth, kHeight)); }},
    {"progressive jpeg", kFaulted,
     [](const std::string&) { return MakeJpeg(Gradient(kWidth, kHeight), {.progressive = true}); }},
    {"png", kFaulted, [](const std::string&) { return MakePng(Gradient(kWidth, kHeight)); }},
    {"interlaced 16-bit png", kFaulted,
     [](const std::string&) {
         return MakePng(Gradient(kWidth, kHeight), {.depth = 16, .interlaced = true});
     }},
    {"tiff", kDamaged,
     [](const std::string& scratch) { return MakeTiff(Gradient(kWidth, kHeight), {}, scratch); }},
    {"webp", kFaulted, [](const std::string&) { return MakeWebp(Gradient(kWidth, kHeight), 0); }},
    {"bmp", kFaulted,
     [](const std::string&) { return MakeBmp(Gradient(kWidth, kHeight), 24, false); }},
    {"gif", kFaulted,
     [](const std::string&) { return MakeGif(SixteenColours(kWidth, kHeight), false, -1); }},
};

class FaultRelease : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cut_.loaded()); }
    int DecodeCut(const std::vector<uint8_t>& bytes) { return cut_.DecodeCut(bytes); }
    std::string Scratch() const { return cut_.dir() / "scratch"; }

    CutDecoder cut_{kDefaultModuleName};
};

TEST_F(FaultRelease, EveryFormatsFaultedDecodeReleasesWhatItHeld) {
    for (const Case& c : kCases) {
        const std::vector<uint8_t> bytes = c.make(Scratch());
        ASSERT_GT(bytes.size(), 16u * 4096) << c.name;  // the cut leaves the header whole
        for (int round = 0; round < 3; ++round) EXPECT_EQ(DecodeCut(bytes), c.cut) << c.name;
        EXPECT_TRUE(cut_.decoder().enabled()) << c.name;
    }
}

TEST_F(FaultRelease, ResidentMemoryStaysFlatOver200FaultedDecodes) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP()
        << "the sanitizer's own memory hides the decoder's; LeakSanitizer checks the other test";
#endif
    std::vector<std::vector<uint8_t>> pictures;
    for (const Case& c : kCases) pictures.push_back(c.make(Scratch()));
    // A round of every format first, so that the libraries are loaded and their caches made.
    for (size_t i = 0; i < pictures.size(); ++i) ASSERT_EQ(DecodeCut(pictures[i]), kCases[i].cut);
    const long before = ResidentKilobytes();
    for (int round = 0; round < 200; ++round)
        ASSERT_EQ(DecodeCut(pictures[round % pictures.size()]),
                  kCases[round % pictures.size()].cut);
    const long grown = ResidentKilobytes() - before;
    std::printf("resident memory grew by %ld KB over 200 faulted decodes\n", grown);
    // Each leaked DIB alone is 2.3 MB: a leak of every decode would grow by some 460 MB.
    EXPECT_LT(grown, 64 * 1024);
}

}  // namespace
}  // namespace vandaro::test
