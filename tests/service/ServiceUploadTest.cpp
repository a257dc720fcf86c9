// The service's upload and viewing sides over loopback: bodies laid out as the client lays
// them out (delimiter lines are the declared boundary itself), then the stored album read
// back from the data folder and through its page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "service/AlbumStore.h"
#include "service/HttpHead.h"
#include "service/Server.h"
#include "service/View.h"
#include "tests/service/RawClient.h"
#include "tests/support/TestSupport.h"

namespace vandaro::test {
namespace {

namespace fs = std::filesystem;
using service::Album;
using service::Config;
using service::Server;

// Uploads albums to an in-process service and checks what comes of them in three places: the reply
// line, the data folder read through LoadAlbum, and the pages served back. Text and File make
// parts, Body joins them, Request puts the head in front and Exchange sends the result; KeyOf then
// takes the album's key from the reply for the later steps. Service bundles a folder, a Config and
// a started Server, whose limits a test can change before the start. The tests of head scanning,
// page rendering and record coding call those functions directly, without a connection.
const std::string kBoundary = "---------------------------VANDARO--1A2B3C4D01D9E5F6";

// When file is false, path is ignored and the part header carries the name only.
struct Part {
    std::string name;
    std::string content;
    bool file = false;
    std::string path;  // for file parts
};

Part Text(std::string name, std::string value) { return {std::move(name), std::move(value)}; }
// The path goes out as the filename just as given, directories and all, since what the service
// makes of it is under test.
Part File(std::string path, std::string bytes) {
    return {"file", std::move(bytes), true, std::move(path)};
}

// The body file as the client writes it: each part opens with CR LF, the boundary, CR LF and
// its header; the end is CR LF, the boundary, "--", CR LF and a NUL.
std::string Body(const std::vector<Part>& parts) {
    std::string body;
    for (const Part& p : parts) {
        // The CR LF in front belongs to the delimiter, not to the content before it, so a part's
        // bytes come back without a line end added.
        body += "\r\n" + kBoundary + "\r\n";
        if (p.file)
            body += "Content-Disposition: form-data; name=\"" + p.name + "\"; filename=\"" +
                    p.path + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
        else
            body += "Content-Disposition: form-data; name=\"" + p.name + "\"\r\n\r\n";
        body += p.content;
    }
    body += "\r\n" + kBoundary + "--\r\n";
    // Appended by itself because += with a literal would stop at the NUL.
    body.push_back('\0');
    return body;
}

// The request as the client sends it: the head without its empty line, the body file (whose
// first CR LF ends the head), two line feeds. Content-Length is the body file's size.
std::string Request(const std::string& body, std::string lengthText = "") {
    // A given text goes out unchecked, so a case can claim a wrong length. The true size balances
    // out: the end of the head uses up the body's first 2 bytes, and the 2 line feeds at the end
    // make up for them.
    if (lengthText.empty()) lengthText = std::to_string(body.size());
    return "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=" + kBoundary +
           "\r\nUser-Agent: Vandaro/1.2 (compatible; MSIE 4.01; Windows NT)\r\nHost: 127.0.0.1\r\n"
           "Content-Length: " +
           lengthText + "\r\nConnection: Keep-Alive\r\n" + body + "\n\n";
}

// Order matters: a desc belongs to the file before it, so beach.jpg gets one and notes.TXT none,
// and EOF comes last to mark the album complete. The picture's length of 19 is given outright to
// keep the NUL inside it, and takes in the literal's own closing NUL too. With its CR LF it also
// shows whether binary content passes unchanged.
std::vector<Part> GoodAlbum() {
    return {Text("clientid", "en"),
            Text("agent", "Test 1.0"),
            Text("title", "Summer <2026>"),
            Text("comment", "Two days\r\nby the sea & sun"),
            File("/photos/beach.jpg", std::string("\xff\xd8\xff\xe0 jpeg\r\n\0 bytes", 19)),
            Text("desc", "beach.jpg: The beach"),
            File("/photos/notes.TXT", "some notes"),
            Text("to_email", "friend@example.org"),
            Text("EOF", "EOF")};
}

struct Service {
    // tweak is a plain function pointer, so a lambda passed to it can't capture anything. It runs
    // after the settings made here and before the server is built, so it can override them.
    explicit Service(void (*tweak)(Config&) = nullptr) {
        config.dataDir = dir / "data";
        // Keeps the case short in which the body never arrives in full and the service has to time
        // out.
        config.idleTimeoutMs = 500;
        if (tweak) tweak(config);
        server = std::make_unique<Server>(config);
        std::string error;
        started = server->Start(&error);
        // ASSERT_TRUE can't be used in a constructor, so a failed start is reported without ending
        // the test.
        EXPECT_TRUE(started) << error;
    }
    int port() const { return server->Port(); }
    // The keys of the albums in the data folder, and whether anything else is there.
    std::vector<std::string> Albums() const {
        std::vector<std::string> keys;
        // The iteration order is unspecified, so callers compare a list of one key or just the
        // count.
        for (const auto& e : fs::directory_iterator(config.dataDir)) {
            std::string name = e.path().filename().string();
            if (name == ".incoming") {
                // A leftover fails the calling test, so Albums() doubles as the check that refused
                // or broken uploads were cleared away. Call it when no upload is under way.
                EXPECT_TRUE(fs::is_empty(e.path())) << "half-written upload left behind";
                continue;
            }
            EXPECT_TRUE(service::IsValidKey(name)) << name;
            keys.push_back(name);
        }
        return keys;
    }
    // Keep dir first and server after it: members are destroyed in reverse order, so the server
    // goes before the folder it works in.
    TempDir dir;
    Config config;
    std::unique_ptr<Server> server;
    bool started = false;
};

std::string KeyOf(const std::string& line) {
    // "VDRURL <expiry> <key> <url>"
    size_t a = line.find(' '), b = line.find(' ', a + 1), c = line.find(' ', b + 1);
    return line.substr(b + 1, c - b - 1);
}

TEST(ServiceUpload, StoresTheAlbumAndShowsIt) {
    Service s;
    std::string reply = Exchange(s.port(), Request(Body(GoodAlbum())));
    ASSERT_EQ(reply.substr(0, 15), "HTTP/1.1 200 OK");
    std::string line = ReplyBody(reply);
    ASSERT_EQ(line.substr(0, 10), "VDRURL 30 ") << line;
    std::string key = KeyOf(line);
    EXPECT_EQ(line, "VDRURL 30 " + key + " http://127.0.0.1:" + std::to_string(s.port()) +
                        "/album/" + key + "\r\n");
    EXPECT_EQ(s.Albums(), std::vector<std::string>{key});

    Album album;
    ASSERT_TRUE(service::LoadAlbum(s.config.dataDir, key, &album));
    // Checked first because the next line dereferences what Field returns, and that is null for a
    // field the album lacks.
    ASSERT_NE(album.Field("title"), nullptr);
    EXPECT_EQ(*album.Field("title"), "Summer <2026>");
    EXPECT_EQ(*album.Field("comment"), "Two days\r\nby the sea & sun");
    EXPECT_EQ(*album.Field("clientid"), "en");
    EXPECT_EQ(*album.Field("to_email"), "friend@example.org");
    // The part is taken as the end mark and doesn't turn up as a field.
    EXPECT_EQ(album.Field("EOF"), nullptr);
    ASSERT_EQ(album.files.size(), 2u);
    // Stored names are a running number plus the extension in lower case, notes.TXT becoming
    // 0002.txt; the client's own spelling is kept apart from them.
    EXPECT_EQ(album.files[0].stored, "0001.jpg");
    EXPECT_EQ(album.files[0].name, "beach.jpg");
    EXPECT_EQ(album.files[0].description, "beach.jpg: The beach");
    EXPECT_EQ(album.files[1].stored, "0002.txt");
    EXPECT_EQ(album.files[1].description, "");
    auto bytes = ReadFile(s.config.dataDir + "/" + key + "/files/0001.jpg");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), GoodAlbum()[4].content);
    // Exactly 0600: read and write for the owner, nothing for group or others.
    EXPECT_EQ(
        fs::status(s.config.dataDir + "/" + key + "/files/0001.jpg").permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write);

    std::string page = Exchange(s.port(), "GET /album/" + key + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(page.find("Content-Type: text/html"), std::string::npos);
    EXPECT_NE(page.find("<h1>Summer &lt;2026&gt;</h1>"), std::string::npos);
    EXPECT_NE(page.find("by the sea &amp; sun"), std::string::npos);
    // The picture is no JPEG libjpeg can read: a placeholder that leads to its viewer, with its
    // caption (the client's "name: " taken off).
    EXPECT_NE(page.find("<a class=\"none\" href=\"/album/" + key + "/1\">No preview"),
              std::string::npos);
    EXPECT_NE(page.find("<figcaption dir=\"auto\">The beach</figcaption>"), std::string::npos);
    // The prefix must be gone from the whole page, not just from the caption.
    EXPECT_EQ(page.find("beach.jpg: The beach"), std::string::npos);
    // The link leads to the stored name but offers the client's name for saving; "some notes"
    // makes the 10 bytes shown.
    EXPECT_NE(page.find("href=\"/album/" + key +
                        "/0002.txt\" download=\"notes.TXT\">notes.TXT</a></bdi> "
                        "<span class=\"size\">(10 bytes)</span>"),
              std::string::npos);
    EXPECT_NE(page.find("1 picture, 1 file · kept until "), std::string::npos);
    EXPECT_EQ(page.find("friend@example.org"), std::string::npos);  // addresses are not shown

    std::string picture =
        Exchange(s.port(), "GET /album/" + key + "/0001.jpg HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(picture.find("Content-Type: image/jpeg"), std::string::npos);
    // The picture is served just as uploaded, even though no preview could be made from it.
    EXPECT_EQ(ReplyBody(picture), GoodAlbum()[4].content);
}

TEST(ServiceUpload, FileNamesNeverChooseAPath) {
    Service s;
    const std::string names[] = {
        "../../../escape.jpg", "/etc/passwd", "..\\..\\win.jpg", "C:\\photos\\x.jpg", "..",
        "a/../../b.png",       "x.jpg/"};
    std::vector<Part> parts = {Text("clientid", "en")};
    // The content repeats the name sent, so each stored file can be matched to its name further
    // down.
    for (const std::string& n : names) parts.push_back(File(n, "data of " + n));
    parts.push_back(Text("EOF", "EOF"));
    std::string line = ReplyBody(Exchange(s.port(), Request(Body(parts))));
    // "x.jpg/" has no last component: the album is refused, and nothing is stored.
    EXPECT_EQ(line, "VDRERR Bad file name\r\n");
    EXPECT_TRUE(s.Albums().empty());

    // parts ends with x.jpg/ and EOF, so this takes out x.jpg/ and leaves the first six names.
    parts.erase(parts.end() - 2);
    line = ReplyBody(Exchange(s.port(), Request(Body(parts))));
    ASSERT_EQ(line.substr(0, 7), "VDRURL ") << line;
    std::string key = KeyOf(line);
    Album album;
    ASSERT_TRUE(service::LoadAlbum(s.config.dataDir, key, &album));
    // Only the last component is kept, with slash and backslash both splitting. A bare .. can stay
    // as a name because the file is stored under a name the service makes itself.
    const char* expected[] = {"escape.jpg", "passwd", "win.jpg", "x.jpg", "..", "b.png"};
    ASSERT_EQ(album.files.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(album.files[i].name, expected[i]);
        auto bytes = ReadFile(s.config.dataDir + "/" + key + "/files/" + album.files[i].stored);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "data of " + names[i]);
    }
    // Nothing outside the album's folder: the data folder holds the album and .incoming only.
    EXPECT_EQ(s.Albums().size(), 1u);
    // Three levels up from an album's files folder is s.dir, where ../../../escape.jpg would land
    // if it were followed.
    EXPECT_FALSE(fs::exists(s.dir / "escape.jpg"));
    size_t count = 0;
    // Walks .incoming too, so a stray file in any subfolder would raise the count.
    for (auto& e : fs::recursive_directory_iterator(s.config.dataDir)) count += e.is_regular_file();
    EXPECT_EQ(count, 7u);  // six files and album.txt

    // The length 7 keeps the NUL in the string; without it the name would end after the a.
    std::vector<Part> withNul = {File(std::string("a\0b.jpg", 7), "x"), Text("EOF", "EOF")};
    EXPECT_EQ(ReplyBody(Exchange(s.port(), Request(Body(withNul)))),
              "VDRERR The album body is malformed: malformed part header\r\n");
}

TEST(ServiceUpload, RefusesMalformedAndOversizedRequests) {
    struct Case {
        const char* what;
        void (*tweak)(Config&);
        std::string request;
        std::string expected;  // the reply body, or a prefix of the whole reply
    };
    std::string good = Body(GoodAlbum());
    // Well formed down to its closing delimiter, yet refused: without the EOF part the album
    // counts as incomplete.
    std::string noEof = Body({Text("title", "t")});
    std::string head =
        "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=" + kBoundary +
        "\r\n";
    // The limits are set so that GoodAlbum breaks them. With maxPart 10 the 19-byte picture is too
    // large; with maxField 8 the agent, Test 1.0, just fits but the 13-byte title doesn't; with
    // maxTexts 40 the first four values come to 2 + 8 + 13 + 26 = 49. A length 100 too high makes
    // the service wait for bytes that never come, hence the time-out.
    const Case cases[] = {
        {"no Content-Length", nullptr, head + good + "\n\n",
         "VDRERR The request has no valid Content-Length\r\n"},
        {"Content-Length not a number", nullptr, Request(good, "12a"),
         "VDRERR The request has no valid Content-Length\r\n"},
        {"Content-Length too small", nullptr, Request(good, std::to_string(good.size() / 2)),
         "VDRERR The album body is incomplete\r\n"},
        {"Content-Length too large", nullptr, Request(good, std::to_string(good.size() + 100)),
         "VDRERR The upload timed out\r\n"},
        {"not multipart", nullptr,
         "POST /upload HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nabcd",
         "VDRERR The request is not multipart/form-data\r\n"},
        {"other boundary", nullptr,
         "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=zzz\r\n"
         "Content-Length: " +
             std::to_string(good.size()) + "\r\n" + good + "\n\n",
         "VDRERR The album body is malformed: no delimiter at the start of the body\r\n"},
        {"no EOF part", nullptr, Request(noEof), "VDRERR The album body is incomplete\r\n"},
        {"body too large", [](Config& c) { c.maxBody = 100; }, Request(good),
         "VDRERR The album is too large (at most 100 bytes)\r\n"},
        {"too many files", [](Config& c) { c.maxFiles = 1; }, Request(good),
         "VDRERR Too many files in the album (at most 1)\r\n"},
        {"file too large", [](Config& c) { c.maxPart = 10; }, Request(good),
         "VDRERR A file is too large (at most 10 bytes)\r\n"},
        {"field too long", [](Config& c) { c.maxField = 8; }, Request(good),
         "VDRERR A field is too long (at most 8 bytes)\r\n"},
        {"texts too long together", [](Config& c) { c.maxTexts = 40; }, Request(good),
         "VDRERR The album's texts are too long (at most 40 bytes)\r\n"},
        {"header line without colon", nullptr, "POST /upload HTTP/1.1\r\nnonsense\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"other method", nullptr, "PUT /upload HTTP/1.1\r\n\r\n", "HTTP/1.1 405"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The changed limits last for the whole case, so the good album sent at the end is itself
        // refused under them and is stored only where tweak is null.
        Service s(c.tweak);
        std::string reply = Exchange(s.port(), c.request);
        // Expectations that start with HTTP/ are compared with the start of the whole reply; the
        // others must equal its body exactly.
        if (c.expected.substr(0, 5) == "HTTP/")
            EXPECT_EQ(reply.substr(0, c.expected.size()), c.expected);
        else
            EXPECT_EQ(ReplyBody(reply), c.expected);
        EXPECT_TRUE(s.Albums().empty());
        // Still serving.
        EXPECT_EQ(ReplyBody(Exchange(s.port(), Request(good))).substr(0, 7),
                  std::string(c.tweak ? "VDRERR " : "VDRURL "));
    }
}

// Only one plain Content-Length frames a body: anything a proxy might frame otherwise is
// refused whole, before a byte of the body is read.
TEST(ServiceUpload, RefusesEveryOtherBodyFraming) {
    struct Case {
        const char* what;
        std::string headers;  // between the request line and the body
        std::string message;
    };
    std::string good = Body(GoodAlbum());
    // The true size, so that a refusal below can't come from a wrong count in this header.
    std::string length = "Content-Length: " + std::to_string(good.size()) + "\r\n";
    std::string type = "Content-Type: multipart/form-data; boundary=" + kBoundary + "\r\n";
    // Two equal lengths are refused like two different ones, and an empty Transfer-Encoding like a
    // filled one: the header's presence decides, not its value. The listed, signed and hexadecimal
    // lengths are forms of which a lenient number parser would accept at least the start.
    const Case cases[] = {
        {"chunked with a length", type + "Transfer-Encoding: chunked\r\n" + length,
         "The request carries a Transfer-Encoding"},
        {"length before chunked", type + length + "transfer-encoding: gzip, chunked\r\n",
         "The request carries a Transfer-Encoding"},
        {"chunked alone", type + "Transfer-Encoding: chunked\r\n",
         "The request carries a Transfer-Encoding"},
        {"empty transfer coding", type + length + "Transfer-Encoding:\r\n",
         "The request carries a Transfer-Encoding"},
        {"two equal lengths", type + length + length,
         "The request has more than one Content-Length"},
        {"two lengths", type + length + "Content-Length: 5\r\n",
         "The request has more than one Content-Length"},
        {"list of lengths",
         type + "Content-Length: " + std::to_string(good.size()) + ", " +
             std::to_string(good.size()) + "\r\n",
         "The request has no valid Content-Length"},
        {"signed length", type + "Content-Length: +" + std::to_string(good.size()) + "\r\n",
         "The request has no valid Content-Length"},
        {"hexadecimal length", type + "Content-Length: 0x10\r\n",
         "The request has no valid Content-Length"},
        {"empty length", type + "Content-Length: \r\n", "The request has no valid Content-Length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Service s;
        // good opens with CR LF, which makes the empty line after the last header.
        std::string reply =
            Exchange(s.port(), "POST /upload HTTP/1.1\r\n" + c.headers + good + "\n\n");
        EXPECT_EQ(reply.substr(0, 24), "HTTP/1.1 400 Bad Request");
        EXPECT_EQ(ReplyBody(reply), "VDRERR " + c.message + "\r\n");
        EXPECT_TRUE(s.Albums().empty());
    }
    // The rule isn't limited to uploads: a GET with a Transfer-Encoding gets 400 as well.
    Service s;
    EXPECT_EQ(
        Exchange(s.port(), "GET /album/ HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
            .substr(0, 12),
        "HTTP/1.1 400");
}

// The loop scans a head as its bytes come; however they are cut, the answer is the whole's.
TEST(ServiceHead, ScanningAsBytesArriveAnswersAsTheWhole) {
    using service::HeadScan;
    struct Case {
        const char* what;
        std::string bytes;
        HeadScan expected;
        size_t end;  // for kComplete
    };
    const std::string line(8189, 'v');  // with "X: ", a line of kMaxLineBytes
    std::string many;                   // 30 lines of 603 bytes: more than a head may hold
    for (int i = 0; i < 30; ++i) many += "X: " + std::string(600, 'h') + "\r\n";
    // end is the offset just past the empty line: 16 + 6 + 2 = 24 in the first case, and 16 + 8194
    // + 2 = 8212 for the longest line, whose 8192 bytes don't count its CR LF. One more v is too
    // much. In the case with many lines each is short enough, and only their sum of 30 * 605 bytes
    // goes over.
    const Case cases[] = {
        {"CR LF ends", "GET / HTTP/1.1\r\nA: b\r\n\r\nbody\n\n", HeadScan::kComplete, 24},
        {"bare LF ends", "GET / HTTP/1.1\nA: b\n\nbody", HeadScan::kComplete, 21},
        {"client layout", "POST /u HTTP/1.1\r\nContent-Length: 4\r\n\r\n--B\r\n",
         HeadScan::kComplete, 39},
        {"not yet", "GET / HTTP/1.1\r\nA: b\r\n", HeadScan::kIncomplete, 0},
        {"CR alone is no end", "GET / HTTP/1.1\r\n\r", HeadScan::kIncomplete, 0},
        {"longest line", "GET / HTTP/1.1\r\nX: " + line + "\r\n\r\n", HeadScan::kComplete, 8212},
        {"line too long", "GET / HTTP/1.1\r\nX: " + line + "v\r\n\r\n", HeadScan::kTooLarge, 0},
        {"too many bytes", "GET / HTTP/1.1\r\n" + many + "\r\n", HeadScan::kTooLarge, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // scanned carries the progress from one call to the next, so it has to start at 0 for each
        // new head.
        size_t scanned = 0, end = 0;
        ASSERT_EQ(service::ScanHead(c.bytes, &scanned, &end), c.expected);
        if (c.expected == HeadScan::kComplete) {
            EXPECT_EQ(end, c.end);
        }
        // Steps of 1 cut between every CR and its LF; 2 and 7 move the cuts to other places.
        for (size_t step : {size_t{1}, size_t{2}, size_t{7}}) {
            size_t at = 0;
            scanned = 0;
            HeadScan got = HeadScan::kIncomplete;
            // Stops at the first definite answer. An incomplete head runs through all its bytes
            // and must still be incomplete at the end.
            while (got == HeadScan::kIncomplete && at < c.bytes.size()) {
                at = std::min(c.bytes.size(), at + step);
                // Each call gets everything received so far, not just the new piece, together with
                // the scanned value that the last call left.
                got = service::ScanHead(std::string_view(c.bytes).substr(0, at), &scanned, &end);
            }
            EXPECT_EQ(got, c.expected) << "in steps of " << step;
            if (c.expected == HeadScan::kComplete) {
                EXPECT_EQ(end, c.end) << "in steps of " << step;
            }
        }
    }
}

TEST(ServiceUpload, AClientThatVanishesMidBodyLeavesNoAlbum) {
    Service s;
    std::string request = Request(Body(GoodAlbum()));
    // The first cut falls in the picture's part header, 40 bytes on from the start of its file
    // name. The second falls in the closing boundary: the 20 bytes held back are 13 of the
    // boundary, two dashes, CR LF, the NUL and two line feeds, so the EOF part was sent but never
    // closed off.
    for (size_t cut : {request.find("beach.jpg") + 40, request.size() - 20}) {
        RawClient client(s.port());
        ASSERT_TRUE(client.Send(std::string_view(request).substr(0, cut)));
        client.Close();
    }
    // Shorter than the 500 ms idle limit, so the clean-up has to come from noticing the closed
    // connection, not from the time-out.
    usleep(200000);
    EXPECT_TRUE(s.Albums().empty());
    EXPECT_EQ(ReplyBody(Exchange(s.port(), Request(Body(GoodAlbum())))).substr(0, 7), "VDRURL ");
}

TEST(ServiceUpload, ManyUploadsAtOnceAreStoredApart) {
    Service s;
    constexpr int kClients = 12;
    // Sized before the threads start: each writes an element of its own, so no lock is needed and
    // nothing moves under them.
    std::vector<std::string> lines(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        // i is copied because the loop goes on changing it; the rest is shared by reference and
        // outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            // Title, size and fill byte all depend on i, from 20000 bytes of a to 31000 bytes of
            // l, so uploads that got mixed would differ in title or size.
            std::vector<Part> parts = {Text("title", "album " + std::to_string(i)),
                                       File("p.jpg", std::string(20000 + i * 1000, char('a' + i))),
                                       Text("EOF", "EOF")};
            lines[i] = ReplyBody(Exchange(s.port(), Request(Body(parts)), 5000));
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(lines[i].substr(0, 7), "VDRURL ") << lines[i];
        Album album;
        ASSERT_TRUE(service::LoadAlbum(s.config.dataDir, KeyOf(lines[i]), &album));
        EXPECT_EQ(*album.Field("title"), "album " + std::to_string(i));
        ASSERT_EQ(album.files.size(), 1u);
        EXPECT_EQ(album.files[0].size, 20000u + i * 1000);
    }
    EXPECT_EQ(s.Albums().size(), static_cast<size_t>(kClients));
}

TEST(ServiceUpload, ViewingAnswersOnlyForStoredAlbumsAndTheirFiles) {
    Service s;
    std::string key = KeyOf(ReplyBody(Exchange(s.port(), Request(Body(GoodAlbum())))));
    // These take in a key that isn't stored, the album's own record, a number past its two files,
    // and ways up the folder tree both plain and percent-encoded. The answer is the same 404
    // throughout.
    const std::string missing[] = {"/",
                                   "/album/",
                                   "/album/0123456789abcdef",
                                   "/album/" + key + "/../album.txt",
                                   "/album/" + key + "/album.txt",
                                   "/album/" + key + "/0009.jpg",
                                   "/album/..%2f" + key,
                                   "/album/" + key + "/files"};
    for (const std::string& target : missing) {
        SCOPED_TRACE(target);
        EXPECT_EQ(Exchange(s.port(), "GET " + target + " HTTP/1.1\r\n\r\n").substr(0, 12),
                  "HTTP/1.1 404");
    }
    // The bare key with a slash at the end is still the album's page, and an HTTP/1.0 request is
    // answered too.
    EXPECT_EQ(Exchange(s.port(), "GET /album/" + key + "/ HTTP/1.0\r\n\r\n").substr(0, 15),
              "HTTP/1.1 200 OK");
}

TEST(ServiceUpload, StartUpRemovesHalfWrittenUploads) {
    TempDir dir;
    std::string data = dir / "data";
    // Laid out before the server exists, to stand for an upload that an earlier run left
    // unfinished.
    fs::create_directories(data + "/.incoming/upload-abc/files");
    WriteFile(data + "/.incoming/upload-abc/files/0001.jpg", "half");
    Config config;
    config.dataDir = data;
    Server server(config);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    // Checked right after Start, with no wait, so the removal must be finished by the time Start
    // returns.
    EXPECT_TRUE(fs::is_empty(data + "/.incoming"));
}

// Marks an album as expired at `expires` by rewriting its record in place (a test's shortcut:
// the service itself never rewrites a record).
void SetExpiry(const std::string& dataDir, const std::string& key, int64_t expires) {
    Album album;
    // A fatal failure leaves only this function; the calling test goes on.
    ASSERT_TRUE(service::LoadAlbum(dataDir, key, &album));
    album.expires = expires;
    WriteFile(dataDir + "/" + key + "/album.txt", service::EncodeAlbumRecord(album));
}

TEST(ServiceExpiry, AnExpiredAlbumIsNotServedAndIsRemovedPeriodicallyAndAtStartUp) {
    Service s([](Config& c) { c.expirySweepMs = 100; });
    // The three albums meet different ends: first expires while the service runs, second while
    // none runs, and third must outlive both sweeps.
    std::string first = KeyOf(ReplyBody(Exchange(s.port(), Request(Body(GoodAlbum())))));
    std::string second = KeyOf(ReplyBody(Exchange(s.port(), Request(Body(GoodAlbum())))));
    std::string third = KeyOf(ReplyBody(Exchange(s.port(), Request(Body(GoodAlbum())))));
    ASSERT_EQ(s.Albums().size(), 3u);
    // The record holds the expiry the reply told: 30 days from now.
    Album album;
    ASSERT_TRUE(service::LoadAlbum(s.config.dataDir, first, &album));
    int64_t now = static_cast<int64_t>(time(nullptr));
    // 30 days are 30 * 86400 = 2592000 s; the tolerance of 5 s allows for the time the uploads
    // took.
    EXPECT_NEAR(static_cast<double>(album.expires), static_cast<double>(now + 30 * 86400), 5.0);

    SetExpiry(s.config.dataDir, first, now - 1);
    // Not served from the moment it expires, sweep or no sweep.
    for (const std::string& target : {"/album/" + first, "/album/" + first + "/0001.jpg"})
        EXPECT_EQ(Exchange(s.port(), "GET " + target + " HTTP/1.1\r\n\r\n").substr(0, 12),
                  "HTTP/1.1 404");
    // The sweep moves the album aside and then deletes it: done when both steps are.
    auto swept = [&] {
        return !fs::exists(s.config.dataDir + "/" + first) &&
               fs::is_empty(s.config.dataDir + "/.incoming");
    };
    // Waits up to 50 * 50 ms = 2.5 s for a sweep set to 100 ms. The loop gives up quietly and
    // leaves the verdict to the checks that follow.
    for (int i = 0; i < 50 && !swept(); ++i) usleep(50000);
    EXPECT_EQ(s.Albums().size(), 2u);  // also checks .incoming is empty again
    EXPECT_FALSE(fs::exists(s.config.dataDir + "/" + first));
    EXPECT_EQ(Exchange(s.port(), "GET /album/" + second + " HTTP/1.1\r\n\r\n").substr(0, 15),
              "HTTP/1.1 200 OK");

    // At start-up: the sweep of a new service removes what expired while none ran.
    s.server.reset();
    SetExpiry(s.config.dataDir, second, now - 100);
    Config config = s.config;
    // One hour, so that a periodic sweep can't be what removes the album.
    config.expirySweepMs = 3600000;
    Server again(config);
    std::string error;
    ASSERT_TRUE(again.Start(&error)) << error;
    // Albums() reads only the folder, so it works although s.server is gone.
    EXPECT_EQ(s.Albums(), std::vector<std::string>{third});
}

TEST(ServiceExpiry, ExpiryZeroKeepsAlbumsAndOldRecordsNeverExpire) {
    Service s([](Config& c) { c.expiry = 0; });
    std::string line = ReplyBody(Exchange(s.port(), Request(Body(GoodAlbum()))));
    ASSERT_EQ(line.substr(0, 9), "VDRURL 0 ") << line;
    Album album;
    ASSERT_TRUE(service::LoadAlbum(s.config.dataDir, KeyOf(line), &album));
    EXPECT_EQ(album.expires, 0);
    // No line is written for 0, and DecodeAlbumRecord refuses a record that says expires 0, so
    // leaving the line out is how a record says never.
    EXPECT_EQ(service::EncodeAlbumRecord(album).find("expires"), std::string::npos);
    // Even at the latest time an int64_t can hold, 0 must not be taken for a date long past.
    EXPECT_EQ(service::RemoveExpiredAlbums(s.config.dataDir, INT64_MAX), 0);
    EXPECT_EQ(s.Albums().size(), 1u);
}

TEST(ServiceView, BidirectionalControlsAreShownAndIsolated) {
    const std::string rlo = "\xE2\x80\xAE", lri = "\xE2\x81\xA6", pdi = "\xE2\x81\xA9";
    Album album;
    album.key = "0123456789abcdef";
    album.fields = {{"title", "Holiday " + rlo + "gpj.exe"}, {"comment", lri + "note" + pdi}};
    // The second file's description is split into pieces because a hex escape takes in every hex
    // digit after it: \xAA and a in one literal would read as a single number. It has controls at
    // the start, between letters and at the end.
    album.files = {{"0001.jpg", rlo + "gpj.exe", "", 1, 1024, 768},
                   {"0002.txt", "notes.txt",
                    "\xE2\x80\xAA"
                    "a"
                    "\xE2\x80\xAB"
                    "b"
                    "\xE2\x80\xAC"
                    "c"
                    "\xE2\x80\xAD",
                    1}};
    std::string page = service::RenderAlbumPage(album);
    // No control survives in the page, from either range, at any position.
    for (unsigned code :
         {0x202Au, 0x202Bu, 0x202Cu, 0x202Du, 0x202Eu, 0x2066u, 0x2067u, 0x2068u, 0x2069u}) {
        // Builds the three UTF-8 bytes, of which the first is E2 for all these codes. 0x202E gives
        // 80 from its middle six bits and AE from its last six; 0x2066 gives 81 and A6.
        std::string utf8 = {'\xE2', static_cast<char>(0x80 | (code >> 6 & 0x3F)),
                            static_cast<char>(0x80 | (code & 0x3F))};
        EXPECT_EQ(page.find(utf8), std::string::npos) << std::hex << code;
    }
    EXPECT_NE(page.find("<h1>Holiday [U+202E]gpj.exe</h1>"), std::string::npos);
    EXPECT_NE(page.find("<title>Holiday [U+202E]gpj.exe</title>"), std::string::npos);
    EXPECT_NE(page.find("<p class=\"comment\" dir=\"auto\">[U+2066]note[U+2069]</p>"),
              std::string::npos);
    // With no description the caption falls back to the file name without its extension, so .exe
    // is missing here but stays in the title.
    EXPECT_NE(page.find("alt=\"[U+202E]gpj\""), std::string::npos);
    EXPECT_NE(page.find("<figcaption dir=\"auto\">[U+202E]gpj</figcaption>"), std::string::npos);
    // The viewer keeps them apart too: the caption is a heading of its own.
    std::string viewer = service::RenderPicturePage(album, 1);
    EXPECT_EQ(viewer.find("\xE2\x80\xAE"), std::string::npos);
    EXPECT_NE(viewer.find("<h1 dir=\"auto\">[U+202E]gpj</h1>"), std::string::npos);
    EXPECT_NE(viewer.find("From the album <bdi>Holiday [U+202E]gpj.exe</bdi>"), std::string::npos);
    // Each control becomes visible text in its place with the letters between them unchanged, and
    // the description gets a bdi element of its own, so it can't reorder the text around it.
    EXPECT_NE(page.find(" — <bdi>[U+202A]a[U+202B]b[U+202C]c[U+202D]</bdi>"), std::string::npos);
    // Other text next to those bytes, and characters that only look alike, stay as they are.
    EXPECT_EQ(service::DisplayText("\xE2\x80\xA9\xE2\x81\xA5 <\xE2"),
              "\xE2\x80\xA9\xE2\x81\xA5 &lt;\xE2");
}

TEST(ServiceView, EscapesEverythingFromTheAlbum) {
    Album album;
    album.key = "0123456789abcdef";
    album.fields = {{"title", "<script>alert(1)</script>"}, {"comment", "\"quoted\" & 'single'"}};
    // The second picture has no description, so its name is used as the caption and has to be
    // escaped there as well.
    album.files = {{"0001.jpg", "<b>.jpg", "<img src=x onerror=alert(1)>", 1, 640, 480},
                   {"0002.jpg", "\"><svg onload=alert(1)>.jpg", "", 1, 480, 640},
                   {"0003.txt", "<i>.txt", "<u>x</u>", 1}};
    // This value would close the attribute and open a script if it were copied into data-theme.
    album.fields.push_back({"style", "dark\"><script>alert(1)</script>"});
    for (const std::string& page :
         {service::RenderAlbumPage(album), service::RenderPicturePage(album, 1),
          service::RenderPicturePage(album, 2)}) {
        EXPECT_EQ(page.find("<script>"), std::string::npos);
        EXPECT_EQ(page.find("<b>"), std::string::npos);
        EXPECT_EQ(page.find("<img src=x"), std::string::npos);
        EXPECT_EQ(page.find("<svg"), std::string::npos);
        EXPECT_EQ(page.find("<i>"), std::string::npos);
        EXPECT_EQ(page.find("<u>"), std::string::npos);
        // Holds on all three pages, since the picture pages name the album too.
        EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
        // An unknown style is the reader's own theme; the page's only script is the service's.
        EXPECT_NE(page.find("<html lang=\"en\" data-theme=\"auto\">"), std::string::npos);
        const std::string own = "<script src=\"/album/viewer.js\" defer></script>";
        size_t script = page.find("<script");
        // The npos test comes first because compare throws for a position past the end. A page may
        // have no script at all, or this one.
        EXPECT_TRUE(script == std::string::npos || page.compare(script, own.size(), own) == 0);
        // Looks for a second script behind the first. If there was none, npos + 1 would wrap
        // round, so the search plainly starts at 0.
        EXPECT_EQ(page.find("<script", script == std::string::npos ? 0 : script + 1),
                  std::string::npos);
    }
    std::string page = service::RenderAlbumPage(album);
    EXPECT_NE(page.find("&quot;quoted&quot; &amp; &#39;single&#39;"), std::string::npos);
    EXPECT_NE(page.find("alt=\"&lt;img src=x onerror=alert(1)&gt;\""), std::string::npos);
    // The caption lost .jpg but kept its quote in escaped form; a raw one would end the alt
    // attribute.
    EXPECT_NE(page.find("alt=\"&quot;&gt;&lt;svg onload=alert(1)&gt;\""), std::string::npos);
}

TEST(ServiceStore, RecordsSurviveEveryByte) {
    Album album;
    std::string all;
    // Takes in the tab and line feed that separate a record's parts and the % that starts an
    // escape.
    for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
    // Field names are escaped like values, an empty name with an empty value is kept, and %41 must
    // come back as those three characters, not as A.
    album.fields = {{"title", all}, {"", ""}, {"a\tb", "%41"}};
    // The first size doesn't fit into 32 bits, which end at 4294967295.
    album.files = {{"0001.jpg", "n\t\n%", all, 123456789012ull}, {"0002", "", "", 0}};
    Album back;
    ASSERT_TRUE(service::DecodeAlbumRecord(service::EncodeAlbumRecord(album), &back));
    EXPECT_EQ(back.fields, album.fields);
    ASSERT_EQ(back.files.size(), 2u);
    EXPECT_EQ(back.files[0].name, "n\t\n%");
    EXPECT_EQ(back.files[0].description, all);
    EXPECT_EQ(back.files[0].size, 123456789012ull);
    album.expires = 1893456000;
    ASSERT_TRUE(service::DecodeAlbumRecord(service::EncodeAlbumRecord(album), &back));
    EXPECT_EQ(back.expires, 1893456000);
    // Each is refused as a whole: no header, a line cut short, an expiry that isn't one positive
    // number, a stored name with a path in it, a broken % escape, a foreign header. The stored
    // name matters because file paths are built from it.
    for (const char* damaged :
         {"", "vandaro-album 1\nfield\tx", "vandaro-album 1\nexpires\tx\n",
          "vandaro-album 1\nexpires\t-5\n", "vandaro-album 1\nexpires\t0\n",
          "vandaro-album 1\nexpires\t12\t3\n", "vandaro-album 1\nfile\t../x\t1\t\t\n",
          "vandaro-album 1\nfield\t%4\tx\n", "other 1\n"}) {
        EXPECT_FALSE(service::DecodeAlbumRecord(damaged, &back)) << damaged;
    }
}

}  // namespace
}  // namespace vandaro::test
