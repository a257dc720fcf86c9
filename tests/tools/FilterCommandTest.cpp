// vandaro filter against the engine run directly: the program's lossless output is byte for
// byte what decoding the same picture, running the same filter (or ScaleBitmap) with the same
// settings and encoding the result gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "client/AlbumPicture.h"
#include "filters/ScaleBitmap.h"
#include "filters/effects/ColourEffects.h"
#include "filters/effects/ConvolutionEffects.h"
#include "filters/effects/GaussianBlur.h"
#include "image/object/IImage.h"
#include "tests/support/TestSupport.h"
#include "tools/vandaro/ClientSetup.h"
#include "vandaro/Vandaro.h"

namespace vandaro::test {
namespace {

// The photo the filters run on, or "" when the photos are not laid out.
std::string Photo() {
    // An unset and an empty variable both give "", which makes the test skip. The file itself is
    // not checked here: with the variable set but the photo absent, the test fails at its check of
    // the decoded source instead.
    const char* dir = std::getenv("VANDARO_PHOTOS");
    return dir && *dir ? std::string(dir) + "/p07-flower.jpg" : std::string();
}

// Gives null on any failure, for the caller to assert on. The two calls signal success
// differently: SelectPage with 0, Decode with 1.
BitmapBufferPtr Decode(const std::string& path) {
    IImage image(path.c_str());
    DecodeRequest request;
    if (!image.IsValid() || image.SelectPage(0) != 0 || image.Decode(request) != 1) return nullptr;
    HBITMAP dib = image.PageDib(-1);
    return BitmapBufferPtr(dib ? BitmapBuffer::CreateFromDibSection(dib) : nullptr);
}

// The arguments go through the shell as they are, so the caller must quote paths. The result is
// the status from std::system, not the plain exit code; on POSIX an exit code of 1 comes back as
// 256. Compare it with 0 only.
int RunProgram(const std::string& arguments) {
    const std::string command = std::string("'") + VANDARO_CLI_BINARY + "' " + arguments;
    return std::system(command.c_str());
}

// The arguments and the direct call must describe the same operation, and the format must match
// the encoder that the output's extension selects; otherwise the bytes differ with no error in the
// engine. The bitmap that direct returns belongs to the caller.
struct Case {
    const char* arguments;  // of the program, before IN OUT
    const char* output;     // its extension chooses the encoder
    uint32_t format;
    std::function<BitmapBuffer*(const BitmapBuffer&)> direct;
};

TEST(FilterCommand, LosslessOutputEqualsTheEngineRunDirectly) {
    const std::string photo = Photo();
    if (photo.empty()) GTEST_SKIP() << "no photos laid out (set VANDARO_PHOTOS)";
    // Locals are destroyed in reverse order, so the client declared below goes away before the
    // temporary folder and the hives.
    ScopedHives hives;
    TempDir dir;
    cli::InstallHostHooks(cli::HostOptions{});  // the program's own start, as in the program
    Vandaro client("en", "filter test", nullptr, cli::ModuleFolder().c_str(), nullptr, nullptr);
    ASSERT_EQ(client.GetStatus(), VANDARO_OK);
    BitmapBufferPtr source = Decode(photo);
    ASSERT_TRUE(source);

    // Static, so that the lambda below can point at it without a capture. The weights add up to
    // 16, the divisor used, so a flat area keeps its level before the bias of 3 is added.
    static const int32_t kKernel[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    const Case cases[] = {
        {"gaussian-blur radius=3", "blur.png", 0x474E50,
         [](const BitmapBuffer& s) {
             CGaussianBlurParams p;
             p.radius = 3;
             return CreateFilter(kFilterGaussianBlur)->Run(&s, &p);
         }},
        {"1 hue=10 saturation=-20 lightness=5", "hsl.bmp", 0x504D42,
         [](const BitmapBuffer& s) {
             CHSLParams p;
             p.hue = 10;
             p.saturation = -20;
             p.lightness = 5;
             return CreateFilter(kFilterHsl)->Run(&s, &p);
         }},
        {"convolve kernel=1,2,1,2,4,2,1,2,1 divisor=16 bias=3", "convolve.png", 0x474E50,
         [](const BitmapBuffer& s) {
             CConvolveParams p;
             p.kernel = kKernel;
             p.kernelSize = 3;
             p.divisor = 16;
             p.bias = 3;
             return CreateFilter(kFilterConvolve)->Run(&s, &p);
         }},
        {"scale --mode 1 --size 640x480", "scale.bmp", 0x504D42,
         [](const BitmapBuffer& s) {
             // The command line names no method here, so the trailing 5 and 0 must lead to the
             // same result as the program's own defaults. In the next case the 3 mirrors method=3.
             return ScaleBitmap(&s, 640, 480, 1, nullptr, nullptr, 5, 0);
         }},
        {"scale --mode 2 --size 500x376 method=3", "resample.png", 0x474E50,
         [](const BitmapBuffer& s) {
             return ScaleBitmap(&s, 500, 376, 2, nullptr, nullptr, 3, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string out = dir / c.output;
        // The single quotes let paths contain blanks, but not a single quote. A failed ASSERT ends
        // the whole test, so later cases do not run.
        ASSERT_EQ(
            RunProgram(std::string("filter ") + c.arguments + " '" + photo + "' '" + out + "'"), 0);
        BitmapBufferPtr expected(c.direct(*source));
        ASSERT_TRUE(expected);
        // The prefix keeps the engine's file from overwriting the program's in the shared folder.
        const std::string direct = dir / (std::string("direct-") + c.output);
        ASSERT_EQ(EncodeBitmap(*expected, c.format, AlbumEncodeParams(90), direct.c_str(), nullptr,
                               nullptr),
                  0);
        const auto program = ReadFile(out);
        // Two empty results would compare equal, so emptiness is checked separately.
        EXPECT_FALSE(program.empty());
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print the contents of both files on
        // a mismatch.
        EXPECT_TRUE(program == ReadFile(direct))
            << "the program's output differs from the engine's";
    }
}

}  // namespace
}  // namespace vandaro::test
