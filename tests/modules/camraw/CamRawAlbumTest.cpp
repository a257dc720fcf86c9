// Camera RAW and SVG pictures on the library's album path, with no change to the library: a
// client whose plug-in folders hold the standard module and (or not) ID_CamRaw.tpi, an album of
// 1024 x 768, and DNG files written from a real photo.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/client/album/PictureFixture.h"
#include "tests/modules/camraw/DngWriter.h"
#include "tests/support/TestSupport.h"
#include "vandaro/Vandaro.h"

namespace fs = std::filesystem;

namespace vandaro::test {
namespace {

Raster RasterOfJpeg(const std::string& bytes) {
    return DecodeJpeg(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Mean absolute difference per sample of two pictures of the same size.
double MeanDifference(const Raster& got, const Raster& want) {
    uint64_t sum = 0;
    for (size_t i = 0; i < got.pixels.size(); ++i)
        sum += std::abs(int(got.pixels[i]) - int(want.pixels[i]));
    return double(sum) / double(got.pixels.size());
}

// A client of its own process's plug-in manager, started over these folders.
class RawAndSvgAlbum : public ::testing::Test {
protected:
    void Start(bool withCamRaw) {
        if (const char* old = std::getenv("TMPDIR")) oldTmp_ = old;
        for (const auto& d : {tmp_, standard_, plugins_, pictures_}) mkdir(d.c_str(), 0700);
        CopyBuiltModule("IDE_Standard.tpi", standard_, kDefaultModule);
        if (withCamRaw) CopyBuiltModule("ID_CamRaw.tpi", plugins_);
        setenv("TMPDIR", tmp_.c_str(), 1);
        client_ = std::make_unique<Vandaro>("en", "Host 2.0", nullptr, standard_.c_str(),
                                            plugins_.c_str(), kDefaultModule);
        ASSERT_EQ(client_->GetStatus(), VANDARO_OK);
        ASSERT_EQ(client_->AlbumSetImageSize(1024, 768), 1);
        ASSERT_EQ(client_->AlbumSetImageQuality(85), 1);
        ASSERT_EQ(client_->AlbumOpen(), 1);
    }
    void TearDown() override {
        client_.reset();
        if (oldTmp_.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", oldTmp_.c_str(), 1);
    }
    std::vector<BodyPart> Files() const {
        std::string folder;
        for (const auto& e : fs::directory_iterator(tmp_)) folder = e.path().string();
        std::string body;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().rfind("Blo", 0) == 0) {
                const auto bytes = ReadFile(e.path().string());
                body.assign(bytes.begin(), bytes.end());
            }
        std::vector<BodyPart> files;
        for (auto& part : BodyParts(body))
            if (part.name == "file") files.push_back(part);
        return files;
    }
    std::string Dng(const std::string& name, const Raster& photo, const DngOptions& options) {
        const std::string path = pictures_ + "/" + name;
        WriteFile(path, MakeDng(photo, options, pictures_ + "/scratch"));
        return path;
    }

    ScopedHives hives_;
    TempDir dir_;
    std::string tmp_ = dir_ / "tmp", standard_ = dir_ / "standard", plugins_ = dir_ / "plugins",
                pictures_ = dir_ / "pictures";
    std::string oldTmp_;
    std::unique_ptr<Vandaro> client_;
};

TEST_F(RawAndSvgAlbum, DngFilesBecomeAlbumPicturesUprightByEveryPath) {
    const Raster photo = LoadPhoto(2400, 1);  // 2400 x 1596
    if (photo.width == 0) GTEST_SKIP() << "no photos laid out (set VANDARO_PHOTOS)";
    Start(true);
    // A preview that covers the 1024 x 681 box, one that does not (half-size then), and none,
    // each held by the camera another way.
    const std::string withPreview =
        Dng("preview.dng", photo, {.orientation = 1, .previewWidth = 1600});
    const std::string smallPreview =
        Dng("small.dng", photo, {.orientation = 6, .previewWidth = 320});
    const std::string bare = Dng("bare.dng", photo, {.orientation = 8, .previewWidth = 0});
    // The same photo as a camera JPEG, through the same album path: what the DNGs must give.
    const std::string jpeg = pictures_ + "/photo.jpg";
    WriteFile(jpeg, MakeJpeg(photo, {.quality = 95}));
    for (const std::string& path : {jpeg, withPreview, smallPreview, bare}) {
        EXPECT_EQ(client_->IsSupportedImage(path.c_str()), 1) << path;
        ASSERT_EQ(client_->AlbumAddImage(path.c_str(), nullptr, 0, 0, 0, nullptr, nullptr), 1)
            << path;
    }
    const auto files = Files();
    ASSERT_EQ(files.size(), 4u);
    const Raster reference = RasterOfJpeg(files[0].content);
    for (const auto& file : files) {
        const Raster got = RasterOfJpeg(file.content);
        ASSERT_EQ(got.width, 1024) << file.filename;
        ASSERT_EQ(got.height, 681) << file.filename;  // 1596 x 1024 / 2400, rounded
        EXPECT_LT(MeanDifference(got, reference), 6.0) << file.filename;
    }
}

TEST_F(RawAndSvgAlbum, AHostWithoutTheModuleDoesNotTakeRawFiles) {
    const Raster photo = LoadPhoto(400, 1);
    if (photo.width == 0) GTEST_SKIP() << "no photos laid out (set VANDARO_PHOTOS)";
    Start(false);
    const std::string dng = Dng("photo.dng", photo, {.orientation = 1, .previewWidth = 200});
    const std::string asTif = Dng("photo.tif", photo, {.orientation = 1, .previewWidth = 200});
    EXPECT_EQ(client_->IsSupportedImage(dng.c_str()), 0);
    EXPECT_EQ(client_->AlbumAddImage(dng.c_str(), nullptr, 0, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(client_->GetStatus(), VANDARO_ERR_IMAGE);
    // Named .tif it reaches the standard module's TIFF reader, which reads no mosaic.
    EXPECT_EQ(client_->AlbumAddImage(asTif.c_str(), nullptr, 0, 0, 0, nullptr, nullptr), 0);
    EXPECT_TRUE(Files().empty());
}

TEST_F(RawAndSvgAlbum, SvgTextAndGradientsAreDrawnSharpAtTheAlbumSize) {
    Start(false);
    const std::string svg = pictures_ + "/card.svg";
    WriteFile(
        svg,
        std::string(
            R"x(<svg xmlns="http://www.w3.org/2000/svg" width="2048" height="1536" viewBox="0 0 400 300">
  <defs><linearGradient id="g"><stop offset="0" stop-color="#ff0000"/><stop offset="1" stop-color="#0000ff"/></linearGradient></defs>
  <rect width="400" height="100" fill="url(#g)"/>
  <text x="20" y="250" font-family="DejaVu Sans" font-size="120">HIT</text>
</svg>)x"));
    EXPECT_EQ(client_->IsSupportedImage(svg.c_str()), 1);
    ASSERT_EQ(client_->AlbumAddImage(svg.c_str(), nullptr, 0, 0, 0, nullptr, nullptr), 1);
    const auto files = Files();
    ASSERT_EQ(files.size(), 1u);
    const Raster r = RasterOfJpeg(files[0].content);
    ASSERT_EQ(r.width, 1024);
    ASSERT_EQ(r.height, 768);
    // Gradient from red to blue, no steps back (JPEG noise aside).
    EXPECT_GT(r.At(4, 128)[0], 230);
    EXPECT_GT(r.At(1019, 128)[2], 230);
    for (int x = 32; x < 1024; x += 32) EXPECT_LE(r.At(x, 128)[0], r.At(x - 32, 128)[0] + 3) << x;
    // Glyph edges go from paper to ink within a few pixels; paper is white.
    int sharpEdges = 0;
    for (int y = 300; y < 768; ++y)
        for (int x = 3; x < 1021; ++x)
            if (r.At(x - 3, y)[1] > 215 && r.At(x + 3, y)[1] < 40) ++sharpEdges;
    EXPECT_GT(sharpEdges, 500);
    EXPECT_GT(r.At(1000, 700)[0], 250);
    EXPECT_GT(r.At(1000, 700)[1], 250);
    EXPECT_GT(r.At(1000, 700)[2], 250);
}

}  // namespace
}  // namespace vandaro::test
