// Real photos through the whole road: converted by the standard module into an album, uploaded
// to the reference album service on loopback, and read back from the service's store: upright
// and of the album size, a photo with an EXIF orientation included.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "service/AlbumStore.h"
#include "service/Server.h"
#include "tests/client/album/PictureFixture.h"
#include "tests/modules/standard/Pictures.h"

namespace vandaro::test {
namespace {

using PictureEndToEnd = PictureFixture;

VANDARO_State WaitWhile(Vandaro& client, std::initializer_list<VANDARO_State> busy) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        VANDARO_State s = client.GetStatus();
        bool waiting = false;
        for (VANDARO_State b : busy) waiting |= s == b;
        if (!waiting || std::chrono::steady_clock::now() - start > std::chrono::seconds(20))
            return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Mean absolute difference per sample of two rasters of one size; 255 when the sizes differ.
double MeanDifference(const Raster& a, const Raster& b) {
    if (a.width != b.width || a.height != b.height || a.channels != b.channels) return 255;
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / double(a.pixels.size());
}

TEST_F(PictureEndToEnd, RealPhotosAreStoredUprightAndOfTheAlbumSize) {
    const std::string autumn = PhotoPath("p02-autumn.jpg");  // 3088 x 2056
    const std::string dogs = PhotoPath("p01-dogs.jpg");      // 2056 x 3088
    const std::string flower = PhotoPath("p07-flower.jpg");  // 1600 x 1203
    if (autumn.empty() || dogs.empty() || flower.empty())
        GTEST_SKIP() << "no photos laid out (set VANDARO_PHOTOS)";
    // The autumn photo as a camera held on its side stores it: pixels a quarter turn
    // anticlockwise, EXIF orientation 6 (shown turned clockwise).
    Decoded upright = DecodeWithModule(ReadFile(autumn));
    ASSERT_TRUE(upright.ok());
    JpegOptions options;
    options.orientation = 6;
    const std::string sideways = pictures_ + "/sideways.jpg";
    WriteFile(sideways, MakeJpeg(StoredFor(upright.picture, 6), options));

    service::Config config;
    config.dataDir = dir_ / "albums";
    config.maxFiles = 10;
    service::Server server(config);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    ASSERT_EQ(client_->Login("127.0.0.1", "/login", server.Port(), 5), 1);
    ASSERT_EQ(WaitWhile(*client_, {VANDARO_LOGIN_CONNECTING, VANDARO_LOGIN_CONNECTED}),
              VANDARO_LOGIN_OK);
    // A small album: the upload streams its body in 4 KiB chunks with a pause after each.
    ASSERT_EQ(client_->AlbumSetImageSize(400, 300), 1);
    struct Picture {
        std::string path;
        int rotation;
        int width, height;
    } pictures[] = {
        {autumn, 0, 400, 266}, {sideways, 0, 400, 266}, {dogs, 0, 200, 300},
        {flower, 0, 399, 300}, {dogs, 90, 400, 266},
    };
    for (const Picture& p : pictures)
        ASSERT_EQ(
            client_->AlbumAddImage(p.path.c_str(), nullptr, 1, p.rotation, 1, nullptr, nullptr), 1)
            << p.path;
    ASSERT_EQ(client_->AlbumClose(), 1);
    ASSERT_EQ(client_->Upload(3), 1);
    ASSERT_EQ(WaitWhile(*client_, {VANDARO_UPLOAD_CONNECTING, VANDARO_UPLOAD_CONNECTED,
                                   VANDARO_UPLOAD_SENDING, VANDARO_UPLOAD_WAITING}),
              VANDARO_UPLOAD_OK)
        << client_->GetUploadFailureMesg();

    service::Album album;
    const std::string key = client_->GetAlbumKey();
    ASSERT_TRUE(service::LoadAlbum(config.dataDir, key, &album));
    ASSERT_EQ(album.files.size(), std::size(pictures));
    std::vector<Decoded> stored;
    for (size_t i = 0; i < std::size(pictures); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%04zu.jpg", i + 1);
        EXPECT_EQ(album.files[i].name, name);
        EXPECT_EQ(album.files[i].description,
                  pictures[i].path.substr(pictures[i].path.rfind('/') + 1));
        stored.push_back(DecodeWithModule(
            ReadFile(config.dataDir + "/" + key + "/files/" + album.files[i].stored)));
        ASSERT_TRUE(stored.back().ok()) << name;
        EXPECT_EQ(stored.back().pageWidth, pictures[i].width) << name;
        EXPECT_EQ(stored.back().pageHeight, pictures[i].height) << name;
    }
    // The sideways photo was turned upright by the decoder: it matches the upright photo's album
    // picture up to the loss of one more JPEG generation, and not a turned one.
    const double same = MeanDifference(stored[0].picture, stored[1].picture);
    EXPECT_LT(same, 4.0);
    // The dogs turned by a quarter: the upright picture's left column is now its top row.
    const Raster& tall = stored[2].picture;
    const Raster& turned = stored[4].picture;
    double edge = 0;
    for (int x = 0; x < turned.width; ++x)
        for (int c = 0; c < 3; ++c)
            edge += std::abs(int(turned.At(x, 0)[c]) -
                             int(tall.At(0, tall.height - 1 - x * tall.height / turned.width)[c]));
    EXPECT_LT(edge / (turned.width * 3.0), 30.0);
}

}  // namespace
}  // namespace vandaro::test
