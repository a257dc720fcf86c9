// The album page's parts below the browser: thumbnails of real JPEGs and of damaged or hostile
// ones, captions, the album's ZIP read back, and the viewing routes over loopback (viewer, HEAD,
// ETag and 304, cache lifetimes).
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "service/AlbumStore.h"
#include "service/Server.h"
#include "service/Thumbnail.h"
#include "service/View.h"
#include "service/ZipStream.h"
#include "tests/modules/standard/Pictures.h"
#include "tests/service/RawClient.h"
#include "tests/support/TestSupport.h"

namespace vandaro::test {
namespace {

namespace fs = std::filesystem;
using service::Album;
using service::StoredFile;

// Checks an album from picture bytes to served page. The thumbnail tests build a JPEG in memory,
// pass it to MakeThumbnails and read the result back with DecodeJpeg, so libjpeg judges what the
// service made. The route tests first set up a Viewing, a running server on a temporary data
// folder; Store then writes an album straight into that folder, past the upload route, and Get
// fetches it as raw HTTP text that HeaderOf and ReplyBody take apart. Captions, themes and the
// album record are checked by direct calls, with no server.
std::string Jpeg(const Raster& r, const JpegOptions& options = {}) {
    std::vector<uint8_t> bytes = MakeJpeg(r, options);
    return std::string(bytes.begin(), bytes.end());
}

// A JPEG's size and its pixel at (x, y), read with libjpeg.
struct Decoded {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Rows are packed with no padding, three bytes a pixel: in a 320 wide picture (40, 40) starts
    // at byte (40 * 320 + 40) * 3 = 38520. The pointer goes into rgb, so it is good only while
    // this Decoded lives, and x and y are not range checked.
    const uint8_t* At(int x, int y) const { return rgb.data() + (size_t(y) * width + x) * 3; }
};
// Meant for bytes expected to decode: libjpeg's standard error handler ends the process on a fatal
// error, so a broken thumbnail stops the whole test run rather than failing one expectation.
Decoded DecodeJpeg(const std::string& bytes) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    // libjpeg reads from this memory in place, so bytes has to stay alive until decompression is
    // finished.
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    // Set after the header is read, because reading it fills in the default output format. Asking
    // for RGB makes a grey JPEG come out as three equal channels, which keeps the three-byte
    // buffer right and lets the grey case compare channels.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    Decoded d;
    d.width = static_cast<int>(cinfo.output_width);
    d.height = static_cast<int>(cinfo.output_height);
    d.rgb.resize(size_t(d.width) * d.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Reading a line advances output_scanline, which both places the next row in the buffer
        // and ends the loop.
        JSAMPROW row = d.rgb.data() + size_t(cinfo.output_scanline) * d.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return d;
}

// The thumbnails fit their longer side to 320 and 640 and are never enlarged, while t.width and
// t.height report the source picture's own size.
TEST(ServiceThumbnail, ShrinksEveryKindOfJpegToBothSizes) {
    struct Case {
        const char* what;
        int width, height;
        JpegOptions options;
        int small[2], large[2];
    };
    JpegOptions grey, progressive, full;
    grey.grey = true;
    progressive.progressive = true;
    full.fullChroma = true;
    // The shorter side is rounded to the nearest pixel: 900 x 600 gives 213.3 and 426.7, so 213
    // and 427, and 641 x 333 gives 166.2 and 332.5 (332.48), so 166 and 332. A 500 x 250 picture
    // is shrunk for the small size but keeps its own size as the large one.
    const Case cases[] = {
        {"landscape", 1024, 768, {}, {320, 240}, {640, 480}},
        {"portrait", 768, 1024, {}, {240, 320}, {480, 640}},
        {"grey", 1000, 500, grey, {320, 160}, {640, 320}},
        {"progressive", 900, 600, progressive, {320, 213}, {640, 427}},
        {"4:4:4, odd size", 641, 333, full, {320, 166}, {640, 332}},
        {"smaller than both", 200, 120, {}, {200, 120}, {200, 120}},
        {"between the two", 500, 250, {}, {320, 160}, {500, 250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service::Thumbnails t;
        ASSERT_TRUE(service::MakeThumbnails(Jpeg(Quadrants(c.width, c.height), c.options), {}, &t));
        EXPECT_EQ(t.width, c.width);
        EXPECT_EQ(t.height, c.height);
        Decoded small = DecodeJpeg(t.small), large = DecodeJpeg(t.large);
        EXPECT_EQ(small.width, c.small[0]);
        EXPECT_EQ(small.height, c.small[1]);
        EXPECT_EQ(large.width, c.large[0]);
        EXPECT_EQ(large.height, c.large[1]);
        // The quadrants stay where they were: red top left, yellow bottom right (grey: light
        // and dark as their luma).
        const uint8_t* topLeft = small.At(small.width / 8, small.height / 8);
        // In a 320 x 240 thumbnail the two samples are (40, 30) and (280, 210), well inside their
        // quadrants, so blending along the borders does not reach them. The loose colour bounds
        // leave room for JPEG loss.
        const uint8_t* bottomRight = small.At(small.width * 7 / 8, small.height * 7 / 8);
        if (!c.options.grey) {
            EXPECT_GT(topLeft[0], 200);
            EXPECT_LT(topLeft[1], 60);
            EXPECT_GT(bottomRight[0], 200);
            EXPECT_GT(bottomRight[1], 200);
            EXPECT_LT(bottomRight[2], 60);
        } else {
            // A grey picture has no hue to test: equal red and blue show it stayed grey, and a
            // difference between the corners shows the quadrants are still told apart.
            EXPECT_EQ(topLeft[0], topLeft[2]);
            EXPECT_NE(topLeft[0], bottomRight[0]);
        }
        EXPECT_LT(t.small.size(), 40000u);
    }
}

// A picture stored turned, with the EXIF orientation that says so, is shown upright: its
// thumbnails are, and its size is the upright one.
TEST(ServiceThumbnail, TurnsPicturesUprightAsTheirExifSays) {
    // One upright picture is the reference for all eight orientations, so each pass must end in
    // the same size and the same corner colours.
    Raster upright = Quadrants(400, 300);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        JpegOptions options;
        options.orientation = orientation;
        options.fullChroma = true;
        service::Thumbnails t;
        ASSERT_TRUE(
            service::MakeThumbnails(Jpeg(StoredFor(upright, orientation), options), {}, &t));
        // EXIF orientations 5 to 8 exchange rows and columns, so there the reported size has to be
        // swapped along with the pixels to come out as 400 x 300.
        EXPECT_EQ(t.width, 400);
        EXPECT_EQ(t.height, 300);
        Decoded small = DecodeJpeg(t.small);
        ASSERT_EQ(small.width, 320);
        ASSERT_EQ(small.height, 240);
        // These points match the ones sampled below through the scale 320 / 400 = 0.8: (50, 50)
        // becomes (40, 40) and (350, 250) becomes (280, 200). Both lists must keep the same
        // quadrant order. A wrong turn or mirroring puts another quadrant's colour under at least
        // one point.
        const uint8_t* want[4] = {upright.At(50, 50), upright.At(350, 50), upright.At(50, 250),
                                  upright.At(350, 250)};
        const uint8_t* got[4] = {small.At(40, 40), small.At(280, 40), small.At(40, 200),
                                 small.At(280, 200)};
        for (int q = 0; q < 4; ++q)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[q][c], want[q][c], 40) << "quadrant " << q;
    }
}

// A JPEG whose frame header claims width x height (the first SOF0 patched).
std::string WithFrameSize(std::string jpeg, int width, int height) {
    // The offsets count from the marker: two bytes of marker, two of length and one of precision,
    // then height and width, high byte first. 60000 is stored as 0xEA 0x60. The input must hold a
    // baseline frame header, as the marker is used without checking that it was found.
    size_t sof = jpeg.find("\xff\xc0");
    jpeg[sof + 5] = static_cast<char>(height >> 8);
    jpeg[sof + 6] = static_cast<char>(height & 255);
    jpeg[sof + 7] = static_cast<char>(width >> 8);
    jpeg[sof + 8] = static_cast<char>(width & 255);
    return jpeg;
}

TEST(ServiceThumbnail, DamagedOrHostilePicturesGetNone) {
    std::string good = Jpeg(Gradient(400, 300));
    JpegOptions cmyk, progressive;
    cmyk.cmyk = true;
    progressive.progressive = true;
    // Each of these limits is set so that an intact picture fails on that limit alone: the
    // progressive picture needs more than two scans, and no decoding fits into zero milliseconds.
    // The other cases run with the default limits.
    service::ThumbnailLimits strict;
    strict.maxScans = 2;
    service::ThumbnailLimits instant;
    instant.timeLimitMs = 0;
    // The damaged entropy case keeps the file's length: of 10000 bytes it would keep 5000, put in
    // 200 bytes of 0xFF and go on with the last 4800, so the fault lies in the middle and not in a
    // missing end.
    const struct {
        const char* what;
        std::string bytes;
        service::ThumbnailLimits limits;
    } cases[] = {
        {"not a JPEG", "GIF89a and more bytes", {}},
        {"empty", "", {}},
        {"cut in half", good.substr(0, good.size() / 2), {}},
        {"only the header", good.substr(0, 600), {}},
        {"damaged entropy data",
         good.substr(0, good.size() / 2) + std::string(200, '\xff') +
             good.substr(good.size() / 2 + 200),
         {}},
        {"CMYK", Jpeg(Gradient(64, 64), cmyk), {}},
        {"more pixels than allowed", WithFrameSize(good, 60000, 60000), {}},
        {"more scans than allowed", Jpeg(Gradient(64, 64), progressive), strict},
        {"out of time", good, instant},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service::Thumbnails t;
        EXPECT_FALSE(service::MakeThumbnails(c.bytes, c.limits, &t));
    }
    service::Thumbnails t;
    EXPECT_TRUE(service::MakeThumbnails(good, {}, &t));  // the same picture whole is fine
}

TEST(ServicePage, CaptionsAreTheTextOrTheNameNeverTheNumber) {
    // A description splits at its first colon and space only when the part before it looks like a
    // file name with an extension. So "IMG 12.JPEG: two: dots" keeps "two: dots", while "Note:
    // bring a coat" stays whole. A description that is just a file name, or an empty one, gives a
    // name without its extension; ".profile" has nothing before its dot and is kept as it is.
    const struct {
        const char* name;
        const char* description;
        const char* caption;
        const char* own;
    } cases[] = {
        {"0001.jpg", "beach.jpg: The beach", "The beach", "beach.jpg"},
        {"0001.jpg", "beach.jpg", "beach", "beach.jpg"},
        {"0001.jpg", "IMG 12.JPEG: two: dots", "two: dots", "IMG 12.JPEG"},
        {"0001.jpg", "St. Ives at dusk", "St. Ives at dusk", "0001.jpg"},
        {"0001.jpg", "Note: bring a coat", "Note: bring a coat", "0001.jpg"},
        {"0001.jpg", "", "0001", "0001.jpg"},
        {"notes.txt", "notes.txt: what we saw", "what we saw", "notes.txt"},
        {"notes.txt", "notes.txt", "notes", "notes.txt"},
        {".profile", "", ".profile", ".profile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // The stored name is the same in every case, so differences in the answers come from the
        // name and the description.
        StoredFile f{"0001.jpg", c.name, c.description, 1};
        EXPECT_EQ(service::CaptionOf(f), c.caption);
        EXPECT_EQ(service::OwnFileName(f), c.own);
    }
}

// An album written and committed as an upload is, thumbnails made in between.
struct StoredAlbum {
    std::string key;
    Album album;
};
// The files come by value because their sizes are filled in here: callers pass 0. Failures are
// reported with EXPECT, since ASSERT needs a function that returns nothing, so a test goes on with
// whatever album came out.
StoredAlbum Store(const std::string& dataDir, std::vector<std::pair<StoredFile, std::string>> files,
                  std::vector<std::pair<std::string, std::string>> fields = {}) {
    StoredAlbum out;
    service::AlbumWriter writer;
    EXPECT_TRUE(writer.Begin(dataDir));
    out.album.fields = std::move(fields);
    for (auto& [file, bytes] : files) {
        EXPECT_TRUE(writer.OpenFile(file.stored));
        EXPECT_TRUE(writer.Write(bytes.data(), bytes.size()));
        EXPECT_TRUE(writer.CloseFile());
        file.size = bytes.size();
        out.album.files.push_back(file);
    }
    int made = 0;
    // Runs once every file is closed and listed in the album, and before the commit, so that the
    // thumbnails lie in the folder being committed and the picture sizes can go into its record.
    EXPECT_TRUE(service::MakeAlbumThumbnails(writer.folder(), &out.album, {}, 10000, &made));
    EXPECT_TRUE(writer.Commit(&out.album));
    // Read after the commit, which is handed the album to complete; the tests build their URLs and
    // folder paths from this key.
    out.key = out.album.key;
    return out;
}

struct Viewing {
    // A constructor cannot use ASSERT either, so a server that fails to start is reported here and
    // the requests after it fail in turn.
    Viewing() {
        config.dataDir = dir / "data";
        config.idleTimeoutMs = 500;
        server = std::make_unique<service::Server>(config);
        std::string error;
        EXPECT_TRUE(server->Start(&error)) << error;
    }
    // Each extra header must bring its own CRLF, because the blank line that ends the head is
    // added right after them. The target goes into the request line as written, with no escaping
    // or tidying, and the return value is the whole reply, head and body.
    std::string Get(const std::string& target, const std::string& headers = "",
                    const char* method = "GET") {
        return Exchange(server->Port(), std::string(method) + " " + target +
                                            " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n");
    }
    // The order of these members matters: they are destroyed in reverse, so the server is gone
    // before its configuration and its data folder.
    TempDir dir;
    service::Config config;
    std::unique_ptr<service::Server> server;
};

// The CRLF in front makes the name match only at the start of a line, and the name must be spelt
// in the same case as the server sends it. A missing header and an empty one both give an empty
// string.
std::string HeaderOf(const std::string& reply, const std::string& name) {
    size_t at = reply.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    // Skips the CRLF, the name and the colon with its space: 4 + 4 = 8 characters for ETag.
    at += name.size() + 4;
    return reply.substr(at, reply.find("\r\n", at) - at);
}

TEST(ServicePage, ThumbnailsAreStoredWithTheAlbumAndServedForGood) {
    Viewing v;
    std::string landscape = Jpeg(Quadrants(1024, 768)), portrait = Jpeg(Quadrants(480, 640));
    // The text file comes first so that three numberings drift apart: the sea picture is files[1],
    // stored as 0002.jpg, named 0001.jpg and shown by viewer page 1. The PNG and the broken JPEG
    // have no thumbnails but still count as pictures, which makes four.
    StoredAlbum a = Store(v.config.dataDir,
                          {{{"0001.txt", "notes.txt", "", 0}, "some notes"},
                           {{"0002.jpg", "0001.jpg", "sea.jpg: The sea", 0}, landscape},
                           {{"0003.jpg", "0002.jpg", "tower.jpg", 0}, portrait},
                           {{"0004.jpg", "0003.jpg", "broken.jpg", 0}, landscape.substr(0, 900)},
                           {{"0005.png", "0004.png", "", 0}, "\x89PNG"}});
    std::string folder = v.config.dataDir + "/" + a.key;
    // Equal to the end iterator would mean an empty folder; a folder that does not exist throws
    // instead and fails the test.
    EXPECT_EQ(fs::directory_iterator(folder + "/thumbs") == fs::directory_iterator(), false);
    std::vector<std::string> thumbs;
    for (const auto& e : fs::directory_iterator(folder + "/thumbs"))
        thumbs.push_back(e.path().filename());
    // Directory iteration has no set order, so the names are sorted before they are compared.
    std::sort(thumbs.begin(), thumbs.end());
    EXPECT_EQ(thumbs, (std::vector<std::string>{"0002-320.jpg", "0002-640.jpg", "0003-320.jpg",
                                                "0003-640.jpg"}));
    // The sizes are in the record, so the page is laid out without opening a picture.
    Album loaded;
    ASSERT_TRUE(service::LoadAlbum(v.config.dataDir, a.key, &loaded));
    EXPECT_EQ(loaded.files[1].width, 1024);
    EXPECT_EQ(loaded.files[2].height, 640);
    EXPECT_EQ(loaded.files[3].width, 0);  // damaged: a placeholder
    EXPECT_EQ(loaded.files[4].width, 0);  // not a JPEG

    std::string page = ReplyBody(v.Get("/album/" + a.key));
    // Viewer links use the picture's number and thumbnail links its stored name, so the first
    // picture has 1 in its link and 0002 in its image. Its ratio is 1024 / 768 = 1.3333, and width
    // and height are those of the small thumbnail.
    std::string base = "/album/" + a.key + "/";
    // A plain file before the pictures moves no alt text onto the wrong picture.
    EXPECT_NE(
        page.find(
            "<li style=\"--a:1.3333\"><figure><a href=\"" + base + "1\"><img src=\"" + base +
            "thumbs/0002-320.jpg\" srcset=\"" + base + "thumbs/0002-320.jpg 320w, " + base +
            "thumbs/0002-640.jpg 640w\" sizes=\"(max-width: 600px) 50vw, 300px\" width=\"320\" "
            "height=\"240\" loading=\"lazy\" decoding=\"async\" alt=\"The sea\">"),
        std::string::npos);
    EXPECT_NE(page.find("alt=\"tower\""), std::string::npos);
    // No alt text may begin with a stored or numbered name such as 0002.
    EXPECT_EQ(page.find("alt=\"0"), std::string::npos);
    EXPECT_NE(page.find("<a class=\"none\" href=\"" + base +
                        "3\">No preview<span class=\"vh\"> of broken</span></a>"),
              std::string::npos);
    // The address is absolute and names the server's own host and port, although the request said
    // "Host: x". The picture is the large thumbnail of the first picture, not of the first file.
    EXPECT_NE(page.find("<meta property=\"og:image\" content=\"http://127.0.0.1:" +
                        std::to_string(v.server->Port()) + base + "thumbs/0002-640.jpg\">"),
              std::string::npos);
    EXPECT_NE(page.find("<meta property=\"og:title\" content=\"Album\">"), std::string::npos);

    // Served with a lasting tag; a request that has it gets 304 and no body; HEAD the same
    // head as GET without the body.
    std::string thumb = v.Get(base + "thumbs/0002-320.jpg");
    EXPECT_EQ(thumb.substr(0, 15), "HTTP/1.1 200 OK");
    // 365 days of 86400 seconds. With immutable, a browser need not ask again in that time, so the
    // bytes behind a thumbnail's URL must not change.
    EXPECT_EQ(HeaderOf(thumb, "Cache-Control"), "public, max-age=31536000, immutable");
    EXPECT_EQ(HeaderOf(thumb, "Content-Type"), "image/jpeg");
    std::string tag = HeaderOf(thumb, "ETag");
    ASSERT_FALSE(tag.empty());
    std::vector<uint8_t> stored = ReadFile(folder + "/thumbs/0002-320.jpg");
    EXPECT_EQ(ReplyBody(thumb), std::string(stored.begin(), stored.end()));
    // Three ways to match: the tag itself, a list holding its weak form, and the star for any
    // version. Putting W/ in front works because the server's tag is a strong one, a bare quoted
    // string.
    for (const std::string& match : {tag, "\"other\", W/" + tag, std::string("*")}) {
        std::string again = v.Get(base + "thumbs/0002-320.jpg", "If-None-Match: " + match + "\r\n");
        EXPECT_EQ(again.substr(0, 25), "HTTP/1.1 304 Not Modified") << match;
        EXPECT_EQ(again.substr(again.find("\r\n\r\n") + 4), "");
    }
    EXPECT_EQ(v.Get(base + "thumbs/0002-320.jpg", "If-None-Match: \"other\"\r\n").substr(0, 15),
              "HTTP/1.1 200 OK");
    for (const std::string& target :
         {base + "0002.jpg", base + "thumbs/0003-640.jpg", base, base + "2", base + "album.zip",
          std::string("/album/viewer.js")}) {
        SCOPED_TRACE(target);
        std::string get = v.Get(target), head = v.Get(target, "", "HEAD");
        EXPECT_EQ(get.substr(0, 15), "HTTP/1.1 200 OK");
        // Compared byte for byte up to and including the blank line, so this also shows that HEAD
        // sends no body. A header whose value changed between the two requests would break it.
        EXPECT_EQ(head, get.substr(0, get.find("\r\n\r\n") + 4));
        std::string cache = HeaderOf(get, "Cache-Control");
        EXPECT_TRUE(cache == "public, max-age=31536000, immutable" ||
                    cache == "public, max-age=300" || cache == "public, max-age=3600")
            << cache;
        EXPECT_NE(HeaderOf(get, "ETag"), "");
    }
    EXPECT_EQ(HeaderOf(v.Get(base), "Cache-Control"), "public, max-age=300");
    std::string pageTag = HeaderOf(v.Get(base), "ETag");
    // Works only if the page renders to the same tag on every request while the album is
    // unchanged.
    EXPECT_EQ(v.Get(base, "If-None-Match: " + pageTag + "\r\n").substr(0, 12), "HTTP/1.1 304");
    std::string script = v.Get("/album/viewer.js");
    EXPECT_EQ(HeaderOf(script, "Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_NE(ReplyBody(script).find("ArrowRight"), std::string::npos);

    // What is not there is not found: thumbnails of pictures that have none, other names,
    // viewer numbers out of range or written otherwise; other methods are refused.
    for (const std::string& target :
         {base + "thumbs/0004-320.jpg", base + "thumbs/0005-320.jpg", base + "thumbs/0002-100.jpg",
          base + "thumbs/../files/0002.jpg", base + "thumbs/0001-320.jpg", base + "0", base + "01",
          base + "5x", base + "6", base + "thumbs/", base + "album.tar"}) {
        SCOPED_TRACE(target);
        // The ".." target reaches the server unresolved, as Get does not tidy paths. "01" is
        // refused although 1 exists, so each viewer page has one spelling of its address.
        EXPECT_EQ(v.Get(target).substr(0, 12), "HTTP/1.1 404");
        EXPECT_EQ(v.Get(target, "", "HEAD").substr(0, 12), "HTTP/1.1 404");
    }
    std::string refused = v.Get(base, "", "DELETE");
    EXPECT_EQ(refused.substr(0, 12), "HTTP/1.1 405");
    EXPECT_EQ(HeaderOf(refused, "Allow"), "GET, HEAD, POST");

    // The viewer of the third picture: counted among the pictures, links both ways.
    std::string viewer = ReplyBody(v.Get(base + "3"));
    // Picture 3 is the broken JPEG: lacking thumbnails does not take it out of the count or the
    // links. Its neighbour 2 is stored as 0003.jpg, again one ahead because of the text file.
    EXPECT_NE(viewer.find("<span class=\"count\">3 of 4</span>"), std::string::npos);
    EXPECT_NE(
        viewer.find("rel=\"prev\" href=\"" + base + "2\" data-picture=\"" + base + "0003.jpg\""),
        std::string::npos);
    EXPECT_NE(viewer.find("rel=\"next\" href=\"" + base + "4\""), std::string::npos);
    EXPECT_NE(viewer.find("<h1 dir=\"auto\">broken</h1>"), std::string::npos);
    EXPECT_EQ(ReplyBody(v.Get(base + "4")).find("rel=\"next\""), std::string::npos);
    // The viewer's script is served from the same origin at /album/viewer.js, so the policy has to
    // allow it or the page would load without its keys.
    EXPECT_NE(HeaderOf(v.Get(base + "1"), "Content-Security-Policy").find("script-src 'self'"),
              std::string::npos);

    // Removed with the album when it expires, thumbnails and all.
    loaded.expires = 1;
    WriteFile(folder + "/album.txt", service::EncodeAlbumRecord(loaded));
    // The record now expires at 1 and the time passed in is 2, so the album is overdue without any
    // waiting. The answer counts the albums removed.
    EXPECT_EQ(service::RemoveExpiredAlbums(v.config.dataDir, 2), 1);
    EXPECT_FALSE(fs::exists(folder));
}

// The pictures' sizes ride in the record, after their file's line; records without them (from
// before thumbnails) still read, as albums without thumbnails.
TEST(ServicePage, PictureSizesAreKeptInTheRecord) {
    Album album;
    // The text file leaves out width and height, which then read back as 0, the mark of a file
    // without thumbnails. 65535 is the largest side a JPEG header can state and must survive the
    // round trip.
    album.files = {{"0001.jpg", "a.jpg", "", 10, 1024, 768},
                   {"0002.txt", "b", "", 3},
                   {"0003.jpg", "c", "", 5, 1, 65535}};
    std::string record = service::EncodeAlbumRecord(album);
    EXPECT_NE(record.find("file\t0001.jpg\t10\ta.jpg\t\npicture\t0001.jpg\t1024\t768\n"),
              std::string::npos);
    Album back;
    ASSERT_TRUE(service::DecodeAlbumRecord(record, &back));
    ASSERT_EQ(back.files.size(), 3u);
    EXPECT_EQ(back.files[0].width, 1024);
    EXPECT_EQ(back.files[0].height, 768);
    EXPECT_EQ(back.files[1].width, 0);
    EXPECT_EQ(back.files[2].height, 65535);
    // The same Album is decoded into again: its first file had width 1024, so the 0 shows that
    // decoding replaces the old contents rather than adding to them.
    ASSERT_TRUE(service::DecodeAlbumRecord("vandaro-album 1\nfile\t0001.jpg\t1\ta\t\n", &back));
    EXPECT_EQ(back.files[0].width, 0);
    const std::string file = "vandaro-album 1\nfile\t0001.jpg\t1\ta\t\n";
    // One bad record each: a picture line with no file before it, one naming another file, a zero
    // width, a height one past 65535, a negative width, a missing height, and digits followed by a
    // letter. Any of them refuses the whole record.
    for (const std::string& damaged :
         {std::string("vandaro-album 1\npicture\t0001.jpg\t1\t1\n"),
          file + "picture\t0002.jpg\t1\t1\n", file + "picture\t0001.jpg\t0\t1\n",
          file + "picture\t0001.jpg\t1\t65536\n", file + "picture\t0001.jpg\t-1\t1\n",
          file + "picture\t0001.jpg\t1\n", file + "picture\t0001.jpg\t1x\t1\n"}) {
        EXPECT_FALSE(service::DecodeAlbumRecord(damaged, &back)) << damaged;
    }
}

// Storing an album takes the service a while (each picture's thumbnails, the flushes): time
// in which the peer only waits, which the pace of its connection must not count. Sixteen
// pictures take longer than the pace's stretch here.
TEST(ServicePage, TheTimeToStoreAnAlbumIsNotTheSendersSlowness) {
    TempDir dir;
    service::Config config;
    config.dataDir = dir / "data";
    // Shortened so that storing the pictures outlasts a stretch; with a longer one the exchange
    // could finish within it and the case would prove nothing.
    config.bodyPaceMs = 100;
    config.bodyPaceBytes = 4096;
    service::Server server(config);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    const std::string boundary = "--------VANDARO--PACE";
    std::string picture = Jpeg(Gradient(1024, 768));
    std::string body;
    for (int i = 0; i < 16; ++i)
        body += "\r\n" + boundary +
                "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                std::to_string(i) + ".jpg\"\r\n\r\n" + picture;
    body += "\r\n" + boundary + "\r\nContent-Disposition: form-data; name=\"EOF\"\r\n\r\nEOF\r\n" +
            boundary + "--\r\n";
    // Times the whole exchange, sending included, on a clock that adjustments of the system time
    // do not move.
    auto start = std::chrono::steady_clock::now();
    std::string reply = Exchange(
        server.Port(),
        "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=" + boundary +
            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
        20000);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ReplyBody(reply).substr(0, 7), "VDRURL ") << reply.substr(0, 200);
    // The case means something only when storing took longer than a stretch.
    EXPECT_GT(took, std::chrono::milliseconds(config.bodyPaceMs));
}

TEST(ServicePage, ThemesComeFromTheStyleField) {
    // The style must match exactly: "Dark" with a capital, an unknown name and an empty value all
    // fall back to auto, which offers the browser both colour schemes.
    const struct {
        const char* style;
        const char* theme;
        const char* scheme;
    } cases[] = {{"light", "light", "light"},    {"dark", "dark", "dark"},
                 {"auto", "auto", "light dark"}, {"", "auto", "light dark"},
                 {"Dark", "auto", "light dark"}, {"classic", "auto", "light dark"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        Album album;
        album.key = "0123456789abcdef";
        album.fields = {{"style", c.style}};
        album.expires = 1801440000;                                            // 2027-02-01 UTC
        std::string page = service::RenderAlbumPage(album, {"", 1798761600});  // 2027-01-01
        EXPECT_NE(page.find("data-theme=\"" + std::string(c.theme) + "\""), std::string::npos);
        EXPECT_NE(
            page.find("<meta name=\"color-scheme\" content=\"" + std::string(c.scheme) + "\">"),
            std::string::npos);
        // The album has no files, hence 0 pictures. The expiry falls in the same year as the time
        // of rendering, so the year is left out.
        EXPECT_NE(page.find("0 pictures · kept until 1 February</p>"), std::string::npos);
    }
    Album album;
    // The same expiry seen from the year before: now the year is written, as the day and month
    // alone would be ambiguous.
    album.expires = 1801440000;
    EXPECT_NE(service::RenderAlbumPage(album, {"", 1767225600}).find("kept until 1 February 2027"),
              std::string::npos);  // from 2026
}

// The entries of a ZIP, read back with libarchive: name to bytes, and whether any is compressed.
std::map<std::string, std::string> ReadZip(const std::string& zip) {
    std::map<std::string, std::string> entries;
    // libarchive hands out names in the locale's characters: one that has UTF-8.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    struct archive* a = archive_read_new();
    // The seekable reader goes by the central directory at the end of the archive, so that part is
    // tested along with the entries themselves.
    archive_read_support_format_zip_seekable(a);
    EXPECT_EQ(archive_read_open_memory(a, zip.data(), zip.size()), ARCHIVE_OK);
    archive_entry* entry;
    // The end of the archive and an error both end this loop; an archive broken part way shows up
    // as too few entries in the caller's count.
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        // Two entries of the same name would share one map slot and run together, which the caller
        // sees as a smaller count and wrong bytes.
        std::string& bytes = entries[archive_entry_pathname_utf8(entry)];
        char buffer[8192];
        la_ssize_t n;
        while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, size_t(n));
        // Zero is the end of the entry's data; a negative value is a read error.
        EXPECT_EQ(n, 0);
    }
    archive_read_free(a);
    return entries;
}

TEST(ServicePage, TheAlbumZipHoldsEveryFileByItsOwnName) {
    Viewing v;
    std::string sea = Jpeg(Gradient(300, 200));
    std::string other = Jpeg(Quadrants(64, 64));
    // Each file tests one naming rule: a repeated name gets " (2)" before its extension, ".." and
    // an empty name give way to the stored name, and UTF-8 is kept. The bytes that begin with a
    // NUL need their length given, or the string would end up empty.
    StoredAlbum a = Store(v.config.dataDir, {{{"0001.jpg", "0001.jpg", "sea.jpg: The sea", 0}, sea},
                                             {{"0002.jpg", "0002.jpg", "sea.jpg", 0}, other},
                                             {{"0003.txt", "..", "", 0}, "dots"},
                                             {{"0004", "", "", 0}, std::string("\0\1\2", 3)},
                                             {{"0005.txt", "Zoë ✓.txt", "", 0}, "utf-8"}});
    EXPECT_EQ(
        service::ZipEntryNames(a.album),
        (std::vector<std::string>{"sea.jpg", "sea (2).jpg", "0003.txt", "0004", "Zoë ✓.txt"}));
    std::string reply = v.Get("/album/" + a.key + "/album.zip");
    EXPECT_EQ(HeaderOf(reply, "Content-Type"), "application/zip");
    EXPECT_EQ(HeaderOf(reply, "Content-Disposition"),
              "attachment; filename=\"album-" + a.key + ".zip\"");
    std::string zip = ReplyBody(reply);
    std::map<std::string, std::string> expected = {{"sea.jpg", sea},
                                                   {"sea (2).jpg", other},
                                                   {"0003.txt", "dots"},
                                                   {"0004", std::string("\0\1\2", 3)},
                                                   {"Zoë ✓.txt", "utf-8"}};
    std::map<std::string, std::string> got = ReadZip(zip);
    // Has to stop the test when it fails: the loop below uses got[name], which would quietly
    // insert an empty entry for a missing name. Comparing inside EXPECT_TRUE prints the name on
    // failure and not the picture's bytes.
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [name, bytes] : expected) EXPECT_TRUE(got[name] == bytes) << name;
    // Stored: the archive is the files and its records, not smaller.
    EXPECT_GT(zip.size(), sea.size() + other.size());
    // The allowance covers the three small files, 12 bytes in all, and the ZIP's own records:
    // about 76 bytes of fixed headers for each of five entries, 22 at the end, and the names, each
    // written twice.
    EXPECT_LT(zip.size(), sea.size() + other.size() + 2000);
}

}  // namespace
}  // namespace vandaro::test
