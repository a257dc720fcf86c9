// AlbumAddImage and IsSupportedImage through the client object, with the real standard module
// (camera photos in, album JPEGs out) and the described-picture decoder for the cases a camera
// photo cannot show (odd depths, flat pictures, decoder failures).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "client/AlbumPicture.h"
#include "platform/File.h"
#include "tests/client/album/PictureFixture.h"

namespace vandaro::test {
namespace {

namespace fs = std::filesystem;

using PictureTest = PictureFixture;

std::string Slurp(const std::string& path) {
    auto bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(AlbumPictureRules, TheBoxIsSwappedForQuarterTurns) {
    struct Case {
        int rotation, turn, width, height;
    } cases[] = {{0, 0, 1024, 768},     {90, 90, 768, 1024},   {180, 180, 1024, 768},
                 {270, 270, 768, 1024}, {-90, 270, 768, 1024}, {-180, 180, 1024, 768},
                 {-270, 90, 768, 1024}, {45, 0, 1024, 768},    {360, 0, 1024, 768},
                 {1, 0, 1024, 768}};
    for (const Case& c : cases) {
        int w = 0, h = 0;
        AlbumBox(c.rotation, 1024, 768, &w, &h);
        EXPECT_EQ(AlbumTurn(c.rotation), c.turn) << c.rotation;
        EXPECT_EQ(w, c.width) << c.rotation;
        EXPECT_EQ(h, c.height) << c.rotation;
    }
    TPI_EncodeParams p = AlbumEncodeParams(85);
    const int32_t expected[9] = {36, 0, 85, 6, 2, 85, 2, 0, 0};
    EXPECT_EQ(std::memcmp(&p, expected, sizeof expected), 0);
    EXPECT_EQ(kAlbumPictureFormat, TPI_FORMAT_CODE('J', 'P', 'G', 0));
}

TEST_F(PictureTest, ACameraPhotoBecomesAnAlbumJpegOfTheAlbumSize) {
    const std::string photo = PhotoPath("p02-autumn.jpg");  // 3088 x 2056
    if (photo.empty()) GTEST_SKIP() << "no photos laid out (set VANDARO_PHOTOS)";
    ASSERT_EQ(client_->AlbumAddImage(photo.c_str(), "Autumn", 1, 0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(client_->GetStatus(), VANDARO_OK);
    auto parts = BodyParts(Body());
    ASSERT_EQ(parts.size(), 4u);  // clientid, agent, file, desc
    EXPECT_EQ(parts[2].name, "file");
    EXPECT_EQ(parts[2].filename, Folder() + "/0001.jpg");
    EXPECT_EQ(parts[3].name, "desc");
    EXPECT_EQ(parts[3].content, "Autumn");
    Decoded d = DecodeJpeg(parts[2].content);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d.pageWidth, 1024);
    EXPECT_EQ(d.pageHeight, 682);                      // 2056 x 1024 / 3088, rounded
    EXPECT_FALSE(fs::exists(Folder() + "/0001.jpg"));  // appended, then deleted
}

TEST_F(PictureTest, EveryRotationFitsTheAlbumBoxAfterTheTurn) {
    const std::string photo = PhotoPath("p02-autumn.jpg");  // landscape 3088 x 2056
    if (photo.empty()) GTEST_SKIP() << "no photos laid out (set VANDARO_PHOTOS)";
    struct Case {
        int rotation, width, height;
    } cases[] = {{0, 1024, 682},  {90, 511, 768},    {180, 1024, 682}, {270, 511, 768},
                 {-90, 511, 768}, {-180, 1024, 682}, {-270, 511, 768}, {45, 1024, 682}};
    for (const Case& c : cases)
        ASSERT_EQ(
            client_->AlbumAddImage(photo.c_str(), nullptr, 0, c.rotation, 0, nullptr, nullptr), 1)
            << c.rotation;
    auto files = Files();
    ASSERT_EQ(files.size(), std::size(cases));
    Decoded upright = DecodeJpeg(files[0].content);
    for (size_t i = 0; i < files.size(); ++i) {
        Decoded d = DecodeJpeg(files[i].content);
        ASSERT_TRUE(d.ok());
        EXPECT_EQ(d.pageWidth, cases[i].width) << cases[i].rotation;
        EXPECT_EQ(d.pageHeight, cases[i].height) << cases[i].rotation;
    }
    // A quarter turn clockwise puts the upright picture's bottom-left corner at the top left.
    Decoded turned = DecodeJpeg(files[1].content);
    const uint8_t* a = upright.picture.At(4, upright.picture.height - 5);
    const uint8_t* b = turned.picture.At(4, 4);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(a[ch], b[ch], 40);
}

TEST_F(PictureTest, PicturesAreNumberedWithGapsAfterEncodingFailures) {
    const std::string good = Described("good.vtp", "page=2000x1500");
    const std::string bad = Described("bad.vtp", "fail=decode");
    ASSERT_EQ(client_->AlbumAddImage(good.c_str(), nullptr, 0, 0, 0, nullptr, nullptr), 1);
    // Not decoded: no number.
    EXPECT_EQ(client_->AlbumAddImage(bad.c_str(), nullptr, 0, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(client_->GetStatus(), VANDARO_ERR_IMAGE);
    // Decoded, but the encoder cannot write its file (a folder stands in the way): the number
    // is used up and the album skips it.
    ASSERT_EQ(mkdir((Folder() + "/0002.jpg").c_str(), 0700), 0);
    EXPECT_EQ(client_->AlbumAddImage(good.c_str(), nullptr, 0, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(client_->GetStatus(), VANDARO_ERR_ENCODE);
    ASSERT_EQ(client_->AlbumAddImage(good.c_str(), nullptr, 0, 0, 0, nullptr, nullptr), 1);
    auto files = Files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(fs::path(files[0].filename).filename(), "0001.jpg");
    EXPECT_EQ(fs::path(files[1].filename).filename(), "0003.jpg");
    Decoded d = DecodeJpeg(files[1].content);
    EXPECT_EQ(d.pageWidth, 1024);
    EXPECT_EQ(d.pageHeight, 768);
    EXPECT_FALSE(fs::exists(Folder() + "/0001.jpg"));
    EXPECT_FALSE(fs::exists(Folder() + "/0003.jpg"));
}

TEST_F(PictureTest, EveryFailureHasItsStatusAndLeavesTheAlbumAsItWas) {
    const std::string photo = PhotoPath("p07-flower.jpg");
    std::string damaged, truncated;
    if (!photo.empty()) {
        std::string bytes = Slurp(photo);
        truncated = pictures_ + "/truncated.jpg";
        WriteFile(truncated, bytes.substr(0, 600));  // headers, hardly any scan
        damaged = pictures_ + "/damaged.jpg";
        std::string broken = bytes;
        for (size_t i = 200; i < broken.size(); i += 7) broken[i] = static_cast<char>(0xFF);
        WriteFile(damaged, broken);
    }
    WriteFile(pictures_ + "/notes.txt", "not a picture");
    WriteFile(pictures_ + "/empty.jpg", "");
    struct Case {
        std::string path;
        VANDARO_State status;
    } cases[] = {
        {pictures_ + "/missing.jpg", VANDARO_ERR_IMAGE},
        {pictures_, VANDARO_ERR_IMAGE},
        {pictures_ + "/notes.txt", VANDARO_ERR_IMAGE},
        {pictures_ + "/empty.jpg", VANDARO_ERR_IMAGE},
        {Described("open.vtp", "fail=open"), VANDARO_ERR_IMAGE},
        {Described("info.vtp", "fail=imageinfo"), VANDARO_ERR_IMAGE},
        {Described("page.vtp", "fail=pageinfo"), VANDARO_ERR_IMAGE},
        {Described("decode.vtp", "fail=decode"), VANDARO_ERR_IMAGE},
        {Described("none.vtp", "kind=none"), VANDARO_ERR_IMAGE},
    };
    const std::string before = Body();
    for (const Case& c : cases) {
        EXPECT_EQ(client_->AlbumAddImage(c.path.c_str(), "d", 1, 90, 1, nullptr, nullptr), 0)
            << c.path;
        EXPECT_EQ(client_->GetStatus(), c.status) << c.path;
        EXPECT_EQ(client_->IsSupportedImage(c.path.c_str()), 0) << c.path;  // the check agrees
    }
    for (const std::string& path : {damaged, truncated}) {
        if (path.empty()) continue;
        // A decoder may make something of a damaged picture; if it cannot, the album is as
        // it was. Either way the host goes on, and IsSupportedImage said so beforehand.
        const int supported = client_->IsSupportedImage(path.c_str());
        int ok = client_->AlbumAddImage(path.c_str(), nullptr, 0, 0, 0, nullptr, nullptr);
        EXPECT_EQ(supported, ok) << path;
        if (!ok) {
            EXPECT_EQ(client_->GetStatus(), VANDARO_ERR_IMAGE) << path;
        } else {
            EXPECT_TRUE(DecodeJpeg(Files().back().content).ok()) << path;
        }
    }
    if (Files().empty()) {
        EXPECT_EQ(Body(), before);
    }
    // None of the failures used a number.
    const std::string good = Described("good.vtp", "page=100x100");
    ASSERT_EQ(client_->AlbumAddImage(good.c_str(), nullptr, 0, 0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(fs::path(Files().back().filename).filename(),
              (Files().size() == 1 ? "0001.jpg" : "000" + std::to_string(Files().size()) + ".jpg"));

    // Not open: nothing is done, no number is used.
    Vandaro closed("en", "Host 2.0", nullptr, standard_.c_str(), plugins_.c_str(), kDefaultModule);
    EXPECT_EQ(closed.AlbumAddImage(good.c_str(), nullptr, 0, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(closed.GetStatus(), VANDARO_ALBUM_NOT_OPEN);
}

// Opening a named pipe for reading waits for a writer; without one, for ever. A file that is
// not a regular one, however reached, is refused at once, and the picture after it converts.
TEST_F(PictureTest, WhatIsNoRegularFileIsRefusedAtOnce) {
    const std::string fifo = pictures_ + "/x.jpg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = pictures_ + "/link.jpg";
    ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
    const std::string shortcut = pictures_ + "/x.lnk";
    WriteFile(shortcut, MakeShellLink(pictures_ + "/", "x.jpg", false));
    const std::string device = pictures_ + "/zero.jpg";
    ASSERT_EQ(symlink("/dev/zero", device.c_str()), 0);
    const std::string sock = pictures_ + "/socket.jpg";
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(sock.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, sock.c_str(), sock.size() + 1);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    alarm(60);  // a wait ends the test program instead of holding it for ever
    for (const std::string& path : {fifo, link, shortcut, device, sock, pictures_}) {
        EXPECT_EQ(client_->IsSupportedImage(path.c_str()), 0) << path;
        EXPECT_EQ(client_->AlbumAddImage(path.c_str(), nullptr, 0, 0, 0, nullptr, nullptr), 0)
            << path;
        EXPECT_EQ(client_->GetStatus(), VANDARO_ERR_IMAGE) << path;
    }
    const std::string good = Described("good.vtp", "page=100x100");
    EXPECT_EQ(client_->AlbumAddImage(good.c_str(), nullptr, 0, 0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(Files().size(), 1u);
    alarm(0);
    close(listening);
}

std::string failingFolder;

int OpenFailingInAlbum(const char* path, int flags, ...) {
    if (std::string(path).rfind(failingFolder + "/0", 0) == 0) return -1;
    va_list args;
    va_start(args, flags);
    int mode = va_arg(args, int);
    va_end(args);
    return open(path, flags, mode);
}

TEST_F(PictureTest, AFileThatCannotBeAppendedFailsWithTheFileStatus) {
    const std::string good = Described("good.vtp", "page=100x100");
    // The album body's copy of the converted file opens it through the file layer; that open
    // fails for album pictures here.
    failingFolder = Folder();
    using OpenCall = int (*)(const char*, int, ...);
    OpenCall failing = &OpenFailingInAlbum;
    ASSERT_EQ(SetFileSystemCall("open", reinterpret_cast<SystemCall>(failing)), 1);
    const std::string before = Body();
    EXPECT_EQ(client_->AlbumAddImage(good.c_str(), nullptr, 0, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(client_->GetStatus(), VANDARO_ERR_FILE);
    SetFileSystemCall("open", nullptr);
    EXPECT_TRUE(fs::exists(Folder() + "/0001.jpg"));  // the JPEG stays
    ASSERT_EQ(client_->AlbumAddImage(good.c_str(), nullptr, 0, 0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(fs::path(Files().back().filename).filename(), "0002.jpg");
}

// Progress seen by the host: every call's position and total, and the call to stop at.
struct ProgressLog {
    std::vector<std::pair<int, int>> calls;
    int stopAt = -1;  // the position (0-based call index) that answers 0
    static int Hook(void* data, int done, int total) {
        auto* log = static_cast<ProgressLog*>(data);
        log->calls.emplace_back(done, total);
        return static_cast<int>(log->calls.size()) - 1 == log->stopAt ? 0 : 1;
    }
};

TEST_F(PictureTest, ProgressRunsOnceOverConversionAndEncoding) {
    // A 5-5-5 picture needs converting for the encoder: both halves are reported.
    const std::string deep = Described("rgb555.vtp", "page=300x200 kind=rgb555");
    ProgressLog both;
    ASSERT_EQ(client_->AlbumAddImage(deep.c_str(), nullptr, 0, 0, 0, &ProgressLog::Hook, &both), 1);
    ASSERT_FALSE(both.calls.empty());
    const int total = both.calls.front().second;
    EXPECT_EQ(total, 2 * 200);  // the converter counts rows; the standard encoder too
    int last = -1;
    bool firstHalf = false, secondHalf = false;
    for (auto [done, t] : both.calls) {
        EXPECT_EQ(t, total);
        EXPECT_GE(done, last);
        last = done;
        firstHalf |= done > 0 && done <= total / 2;
        secondHalf |= done > total / 2;
    }
    EXPECT_TRUE(firstHalf);
    EXPECT_TRUE(secondHalf);
    EXPECT_EQ(last, total);

    // A 24-bit picture goes to the encoder as it is: only the second half.
    const std::string plain = Described("rgb24.vtp", "page=300x200");
    ProgressLog second;
    ASSERT_EQ(client_->AlbumAddImage(plain.c_str(), nullptr, 0, 0, 0, &ProgressLog::Hook, &second),
              1);
    ASSERT_FALSE(second.calls.empty());
    for (auto [done, t] : second.calls) EXPECT_GE(done, t / 2);
    EXPECT_EQ(second.calls.back().first, second.calls.back().second);
}

TEST_F(PictureTest, AStopInEitherHalfFailsWithTheEncodeStatus) {
    const std::string deep = Described("rgb555.vtp", "page=300x200 kind=rgb555");
    // A run to the end shows where the encoding half starts.
    ProgressLog whole;
    ASSERT_EQ(client_->AlbumAddImage(deep.c_str(), nullptr, 0, 0, 0, &ProgressLog::Hook, &whole),
              1);
    int firstEncoding = -1;
    for (size_t i = 0; i < whole.calls.size() && firstEncoding < 0; ++i)
        if (whole.calls[i].first > whole.calls[i].second / 2) firstEncoding = static_cast<int>(i);
    ASSERT_GT(firstEncoding, 0);
    const std::string before = Body();
    for (int stopAt : {0, firstEncoding + 2}) {
        ProgressLog log;
        log.stopAt = stopAt;
        EXPECT_EQ(client_->AlbumAddImage(deep.c_str(), nullptr, 0, 0, 0, &ProgressLog::Hook, &log),
                  0);
        EXPECT_EQ(client_->GetStatus(), VANDARO_ERR_ENCODE);
        // The conversion stops at once; the encoder may report once more on its way out.
        ASSERT_GE(static_cast<int>(log.calls.size()), stopAt + 1);
        EXPECT_LE(static_cast<int>(log.calls.size()), stopAt + 2) << "went on after the stop";
        if (stopAt == 0) {
            EXPECT_LE(log.calls[0].first, log.calls[0].second / 2);
        } else {
            EXPECT_GT(log.calls[size_t(stopAt)].first, log.calls[size_t(stopAt)].second / 2);
        }
    }
    EXPECT_EQ(Body(), before);
}

TEST_F(PictureTest, APictureTheTurnOrLevelsCannotTakeIsAddedWithoutThatStep) {
    struct Case {
        const char* words;
        int rotation, levels, width, height;
    } cases[] = {
        {"page=200x100 kind=flat", 0, 1, 200, 100},     // one flat colour: no level range
        {"page=200x100 kind=rgb555", 90, 1, 100, 200},  // levels take no 5-5-5; the turn does
        {"page=200x100 kind=grey16", 90, 1, 100, 200},  // 16-bit grey, written as 8-bit grey
        {"page=200x100 kind=rgb64", 0, 1, 200, 100},    // 64-bit colour, written at 24 bits
    };
    for (const Case& c : cases) {
        const std::string path = Described("p.vtp", c.words);
        ASSERT_EQ(client_->AlbumAddImage(path.c_str(), nullptr, 0, c.rotation, c.levels, nullptr,
                                         nullptr),
                  1)
            << c.words;
        ASSERT_FALSE(Files().empty());
        Decoded d = DecodeJpeg(Files().back().content);
        ASSERT_TRUE(d.ok()) << c.words;
        EXPECT_EQ(d.pageWidth, c.width) << c.words;
        EXPECT_EQ(d.pageHeight, c.height) << c.words;
    }
    // The flat picture keeps its grey (levels would have stretched it to black or white).
    Decoded flat = DecodeJpeg(Files()[0].content);
    EXPECT_NEAR(flat.picture.At(50, 50)[0], 128, 3);
}

TEST_F(PictureTest, SmallPicturesAreNotEnlarged) {
    const std::string path = Described("small.vtp", "page=300x200");
    ASSERT_EQ(client_->AlbumAddImage(path.c_str(), nullptr, 0, 0, 0, nullptr, nullptr), 1);
    ASSERT_FALSE(Files().empty());
    Decoded d = DecodeJpeg(Files().back().content);
    EXPECT_EQ(d.pageWidth, 300);
    EXPECT_EQ(d.pageHeight, 200);
    // Description flag 0: the description is not used and may be null.
    EXPECT_EQ(BodyParts(Body()).back().name, "file");
}

// One axis of a Lanczos-3 reduction in double precision, centred on each output pixel's span,
// the taps beyond the picture left out and the rest normalised: the reference of an exact
// reduction. in holds n rows of `stride` values, out gets m rows; each row is `count` values
// wide (reduces the first axis of a row-major array).
void LanczosAxis(const std::vector<double>& in, int n, int count, int m, std::vector<double>* out) {
    const double scale = double(n) / m, support = 3.0 * scale;
    out->assign(size_t(m) * count, 0.0);
    for (int i = 0; i < m; ++i) {
        const double centre = (i + 0.5) * scale;
        const int first = std::max(0, int(std::floor(centre - support))),
                  last = std::min(n - 1, int(std::ceil(centre + support)));
        double sum = 0;
        std::vector<double> w;
        for (int j = first; j <= last; ++j) {
            const double x = std::fabs((j + 0.5 - centre) / scale);
            const double k =
                x == 0  ? 1
                : x < 3 ? 3 * std::sin(M_PI * x) * std::sin(M_PI * x / 3) / (M_PI * M_PI * x * x)
                        : 0;
            w.push_back(k);
            sum += k;
        }
        for (int j = first; j <= last; ++j) {
            const double weight = w[size_t(j - first)] / sum;
            for (int c = 0; c < count; ++c)
                (*out)[size_t(i) * count + c] += weight * in[size_t(j) * count + c];
        }
    }
}

// The mean absolute difference per sample of a picture from the exact reduction of a full one.
double FromExactReduction(const Raster& full, const Raster& small) {
    std::vector<double> in(full.pixels.begin(), full.pixels.end()), rows, transposed, across;
    LanczosAxis(in, full.height, full.width * 3, small.height, &rows);
    transposed.resize(rows.size());
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < full.width; ++x)
            for (int c = 0; c < 3; ++c)
                transposed[(size_t(x) * small.height + y) * 3 + c] =
                    rows[(size_t(y) * full.width + x) * 3 + c];
    LanczosAxis(transposed, full.width, small.height * 3, small.width, &across);
    double total = 0;
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const double exact = std::clamp(
                    std::round(across[(size_t(x) * small.height + y) * 3 + c]), 0.0, 255.0);
                total += std::fabs(small.At(x, y)[c] - exact);
            }
    return total / (double(small.width) * small.height * 3);
}

// The faithful road comes closer to an exact reduction of the whole photo than the specified
// one; both give the same size. The dune's fine sand shows what the specified road's small
// scaled decode and area average lose (5.81 against 4.49 here, where the encoder alone, given
// the exact reduction, is 4.22 from it: its chroma subsampling takes the sand's colour).
TEST_F(PictureTest, TheFaithfulRoadIsCloserToAnExactReductionThanTheSpecifiedOne) {
    const std::string photo = PhotoPath("p06-dune.jpg");  // 1680 x 1050
    if (photo.empty()) GTEST_SKIP() << "no photos laid out (set VANDARO_PHOTOS)";
    const Decoded full = DecodeWithModule(ReadFile(photo));
    ASSERT_TRUE(full.ok());
    double distance[2] = {};
    for (VANDARO_Scaling scaling : {VANDARO_SCALING_SPECIFIED, VANDARO_SCALING_FAITHFUL}) {
        const std::string out = dir_ / ("dune" + std::to_string(int(scaling)) + ".jpg");
        ASSERT_EQ(ConvertAlbumPicture(photo.c_str(), out.c_str(), 320, 240, 95, 0, 0, nullptr,
                                      nullptr, scaling),
                  VANDARO_OK);
        const Decoded small = DecodeWithModule(ReadFile(out));
        ASSERT_TRUE(small.ok());
        EXPECT_EQ(small.picture.width, 320);
        EXPECT_EQ(small.picture.height, 200);
        distance[scaling] = FromExactReduction(full.picture, small.picture);
    }
    EXPECT_LT(distance[VANDARO_SCALING_FAITHFUL], 0.85 * distance[VANDARO_SCALING_SPECIFIED])
        << "specified " << distance[0] << ", faithful " << distance[1];
    std::printf("mean abs diff from the exact reduction: specified %.3f, faithful %.3f\n",
                distance[0], distance[1]);
}

TEST_F(PictureTest, SupportedImagesAreThePicturesADecoderAccepts) {
    WriteFile(pictures_ + "/notes.txt", "text");
    Vandaro fresh("en", "Host 2.0", nullptr, standard_.c_str(), plugins_.c_str(), kDefaultModule);
    EXPECT_EQ(fresh.IsSupportedImage(pictures_.c_str()), 0);
    EXPECT_EQ(fresh.IsSupportedImage((pictures_ + "/missing.jpg").c_str()), 0);
    EXPECT_EQ(fresh.IsSupportedImage((pictures_ + "/notes.txt").c_str()), 0);
    EXPECT_EQ(fresh.IsSupportedImage(Described("p.vtp", "page=10x10").c_str()), 1);
    EXPECT_EQ(fresh.IsSupportedImage(nullptr), 0);
    const std::string photo = PhotoPath("p04-splash.jpg");
    if (!photo.empty()) {
        EXPECT_EQ(fresh.IsSupportedImage(photo.c_str()), 1);  // not logged in
    }
    EXPECT_EQ(fresh.GetStatus(), VANDARO_OK);  // untouched
}

}  // namespace
}  // namespace vandaro::test
