// The upload exchange against scripted loopback peers: the exact bytes sent, the progress, and
// every ending of the worker (stored, refused, bad reply, silence, close, no connection, abort,
// forced stop).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/client/LoopbackPeer.h"
#include "tests/support/TestSupport.h"
#include "vandaro/Vandaro.h"

namespace vandaro::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool Uploading(VANDARO_State s) {
    return s == VANDARO_UPLOAD_CONNECTING || s == VANDARO_UPLOAD_CONNECTED ||
           s == VANDARO_UPLOAD_SENDING || s == VANDARO_UPLOAD_WAITING;
}

VANDARO_State WaitWhile(Vandaro& client, bool (*running)(VANDARO_State), int timeoutMs = 8000) {
    auto start = Clock::now();
    while (running(client.GetStatus()) && MsSince(start) < timeoutMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return client.GetStatus();
}

// A login peer that accepts and names uploadPort as the upload target.
Script LoginPeer(int uploadPort) {
    Script s;
    s.reply = "VDROK! 127.0.0.1 /upload 50 800 600 85 30 " + std::to_string(uploadPort) + "\r\n";
    return s;
}

std::string Http0(const std::string& line) { return "HTTP/1.1 200 OK\r\n\r\n" + line; }

// A peer that reads the whole request and then sends reply (and closes, unless close is
// false: then it stays silent until the client closes).
Script HttpPeer(std::string reply, bool close = true) {
    Script s;
    s.readLine = false;
    s.readHttpRequest = true;
    s.reply = std::move(reply);
    s.close = close;
    return s;
}

// A client logged in to a scripted login peer that names uploadPort as the upload target, with
// a closed album whose body is bodySize bytes (at least about 400) when bodySize is given.
class UploadTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("TMPDIR", tmp_.path().c_str(), 1); }
    void TearDown() override {
        client_.reset();
        unsetenv("TMPDIR");
    }

    void LogInAndClose(int uploadPort, size_t bodySize = 0) {
        LoopbackPeer login(LoginPeer(uploadPort));
        client_ = std::make_unique<Vandaro>("en", "Host 2.0", nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(client_->Login("127.0.0.1", "/login", login.port(), 3), 1);
        ASSERT_EQ(WaitWhile(*client_,
                            [](VANDARO_State s) {
                                return s == VANDARO_LOGIN_CONNECTING ||
                                       s == VANDARO_LOGIN_CONNECTED;
                            }),
                  VANDARO_LOGIN_OK);
        ASSERT_EQ(client_->AlbumOpen(), 1);
        ASSERT_EQ(client_->AlbumSetTitle("Trip"), 1);
        if (bodySize) {
            // Fill the album to the size asked for with one file part.
            size_t now = Body().size();
            std::string path = files_ / "fill.bin";
            std::string header = "\r\n" + Boundary() +
                                 "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                                 path + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
            size_t end = ("\r\n" + Boundary() +
                          "\r\nContent-Disposition: form-data; name=\"EOF\"\r\n\r\nEOF")
                             .size() +
                         7 + Boundary().size();
            ASSERT_GT(bodySize, now + header.size() + end);
            WriteFile(path, std::string(bodySize - now - header.size() - end, 'z'));
            ASSERT_EQ(client_->AlbumAddFile(path.c_str(), nullptr, 0), 1);
        }
        ASSERT_EQ(client_->AlbumClose(), 1);
        if (bodySize) {
            ASSERT_EQ(client_->GetUploadSize(), bodySize);
        }
    }
    std::string BodyPath() const {
        for (const auto& e : fs::directory_iterator(tmp_.path()))
            for (const auto& f : fs::directory_iterator(e.path())) return f.path().string();
        return "";
    }
    std::string Body() const {
        auto bytes = ReadFile(BodyPath());
        return std::string(bytes.begin(), bytes.end());
    }
    std::string Boundary() const {
        std::string body = Body();
        return body.substr(2, body.find("\r\n", 2) - 2);
    }
    VANDARO_State Finish(int timeoutMs = 8000) { return WaitWhile(*client_, Uploading, timeoutMs); }

    TempDir tmp_;
    TempDir files_;
    std::unique_ptr<Vandaro> client_;
};

TEST_F(UploadTest, SendsTheHeadTheBodyAndTwoLineFeedsAndReadsTheAlbum) {
    LoopbackPeer upload(
        HttpPeer("HTTP/1.1 200 OK\r\nServer: test\r\n\r\nXVDRURL 1 a b\r\n"
                 "VDRURL 30 k3y http://albums.test/album/k3y\r\n"));
    LogInAndClose(upload.port());
    ASSERT_EQ(client_->Upload(3), 1);
    EXPECT_EQ(Finish(), VANDARO_UPLOAD_OK);
    EXPECT_EQ(client_->GetAlbumExpiry(), 30);
    EXPECT_STREQ(client_->GetAlbumKey(), "k3y");
    EXPECT_STREQ(client_->GetAlbumURL(), "http://albums.test/album/k3y");
    EXPECT_EQ(client_->GetUploadProgress(), 100);
    std::string body = Body();
    std::string expected =
        "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=" + Boundary() +
        "\r\nUser-Agent: Vandaro/1.2 (compatible; MSIE 4.01; Windows NT)\r\nHost: 127.0.0.1\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\nConnection: Keep-Alive\r\n" + body + "\n\n";
    ASSERT_TRUE(upload.WaitFinished(1, 3000));
    EXPECT_EQ(upload.received().at(0), expected);

    // Again: the whole body once more; the old 100 shows until the first chunk is sent.
    ASSERT_EQ(client_->Upload(3), 1);
    EXPECT_EQ(client_->GetUploadProgress(), 100);
    EXPECT_EQ(Finish(), VANDARO_UPLOAD_OK);
    ASSERT_TRUE(upload.WaitFinished(2, 3000));
    EXPECT_EQ(upload.received().at(1), expected);
}

TEST_F(UploadTest, ProgressAfterEachChunk) {
    LoopbackPeer upload(HttpPeer("VDRURL 1 k u\r\n"));
    LogInAndClose(upload.port(), 10000);
    ASSERT_EQ(client_->Upload(3), 1);
    std::vector<int> seen;
    auto start = Clock::now();
    while (Uploading(client_->GetStatus()) && MsSince(start) < 5000) {
        int p = client_->GetUploadProgress();
        if (seen.empty() || seen.back() != p) seen.push_back(p);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(client_->GetStatus(), VANDARO_UPLOAD_OK);
    EXPECT_EQ(seen, (std::vector<int>{0, 41, 82, 100}));
}

TEST_F(UploadTest, EndingsOfTheReply) {
    struct Case {
        const char* what;
        std::string reply;
        VANDARO_State status;
        int expiry;
        const char* key;
        const char* message;
    };
    const std::string longKey(33, 'k');
    const Case cases[] = {
        {"refused", Http0("VDRERR The album is too large\r\n"), VANDARO_UPLOAD_FAILURE, 0, "",
         "The album is too large"},
        {"refused without a message", Http0("VDRERR\r\n"), VANDARO_UPLOAD_FAILURE, 0, "",
         "earlier"},
        {"two fields", Http0("VDRURL 30 key\r\n"), VANDARO_UPLOAD_BADREPLY, 30, "key", ""},
        {"too short", Http0("VDRURL 3 k\r\n"), VANDARO_UPLOAD_BADREPLY, 0, "", ""},
        {"token with a letter after it", Http0("VDRURLX\r\n"), VANDARO_UPLOAD_BADREPLY, 0, "", ""},
        {"expiry not a number", Http0("VDRURL xx key url\r\n"), VANDARO_UPLOAD_BADREPLY, 0, "", ""},
        {"key longer than 32", Http0("VDRURL 7 " + longKey + " http://x/\r\n"),
         VANDARO_UPLOAD_BADREPLY, 7, "", ""},
        {"key of 32", Http0("VDRURL 7 " + longKey.substr(1) + " http://x/\r\n"), VANDARO_UPLOAD_OK,
         7, "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk", ""},
        {"token in small letters, then closed", Http0("vdrurl 1 k u\r\n"), VANDARO_UPLOAD_TIMEOUT,
         0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackPeer upload(HttpPeer(c.reply));
        if (std::string(c.message) == "earlier") {
            // A message from an earlier refusal, then a second login naming the peer under test.
            LoopbackPeer first(HttpPeer("VDRERR earlier\r\n"));
            LogInAndClose(first.port());
            ASSERT_EQ(client_->Upload(1), 1);
            ASSERT_EQ(Finish(), VANDARO_UPLOAD_FAILURE);
            LoopbackPeer login(LoginPeer(upload.port()));
            ASSERT_EQ(client_->Login("127.0.0.1", "/login", login.port(), 3), 1);
            ASSERT_EQ(WaitWhile(*client_,
                                [](VANDARO_State s) {
                                    return s == VANDARO_LOGIN_CONNECTING ||
                                           s == VANDARO_LOGIN_CONNECTED;
                                }),
                      VANDARO_LOGIN_OK);
        } else {
            LogInAndClose(upload.port());
        }
        ASSERT_EQ(client_->Upload(1), 1);
        EXPECT_EQ(Finish(), c.status);
        EXPECT_EQ(client_->GetAlbumExpiry(), c.expiry);
        EXPECT_STREQ(client_->GetAlbumKey(), c.key);
        EXPECT_STREQ(client_->GetUploadFailureMesg(), c.message);
        client_.reset();
    }
}

TEST_F(UploadTest, SilenceClosingAndNoServiceEndInTimeOut) {
    {
        // Silent after the request: the reply wait ends after about the time-out, not after
        // ten seconds per cycle.
        LoopbackPeer silent(HttpPeer("", false));
        LogInAndClose(silent.port());
        auto start = Clock::now();
        ASSERT_EQ(client_->Upload(1), 1);
        EXPECT_EQ(Finish(), VANDARO_UPLOAD_TIMEOUT);
        EXPECT_LT(MsSince(start), 4000);
        EXPECT_EQ(client_->GetUploadProgress(), 100);
        EXPECT_EQ(client_->GetExchangeCause(), VANDARO_CAUSE_REPLY_TIMEOUT);
        EXPECT_EQ(client_->GetUploadSent(), client_->GetUploadSize());
    }
    {
        // Closed without a token line: ten cycles of 100 ms for a time-out of 1 second.
        LoopbackPeer closing(HttpPeer("HTTP/1.1 500 Oops\r\n\r\n"));
        LogInAndClose(closing.port());
        auto start = Clock::now();
        ASSERT_EQ(client_->Upload(1), 1);
        EXPECT_EQ(Finish(), VANDARO_UPLOAD_TIMEOUT);
        EXPECT_GE(MsSince(start), 1000);
        // Something answered, but not as an album service.
        EXPECT_EQ(client_->GetExchangeCause(), VANDARO_CAUSE_BAD_REPLY);
    }
    {
        // Closed without a word: told as soon as it is seen, while the wait runs out.
        LoopbackPeer closing(HttpPeer(""));
        LogInAndClose(closing.port());
        ASSERT_EQ(client_->Upload(2), 1);
        auto start = Clock::now();
        while (client_->GetExchangeCause() == VANDARO_CAUSE_NONE && MsSince(start) < 1800)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(client_->GetStatus(), VANDARO_UPLOAD_WAITING);
        EXPECT_EQ(client_->GetExchangeCause(), VANDARO_CAUSE_CLOSED);
        EXPECT_EQ(Finish(), VANDARO_UPLOAD_TIMEOUT);
        EXPECT_EQ(client_->GetExchangeCause(), VANDARO_CAUSE_CLOSED);
    }
    {
        RefusingPort refusing;
        LogInAndClose(refusing.port());
        ASSERT_EQ(client_->Upload(1), 1);
        EXPECT_EQ(Finish(), VANDARO_UPLOAD_TIMEOUT);
        EXPECT_EQ(client_->GetUploadProgress(), 0);
        EXPECT_EQ(client_->GetExchangeCause(), VANDARO_CAUSE_REFUSED);
        EXPECT_EQ(client_->GetUploadSent(), 0u);
    }
}

// The pause between chunks is the host's: 0 sends a body of 256 chunks (13 seconds at the
// default 50 ms) at once; a negative pause is refused. A service that hangs up while the body
// is being sent leaves less than the body sent, so the host knows it was not stored.
TEST_F(UploadTest, TheChunkPauseIsTheHostsAndAHangUpMidBodyIsTold) {
    {
        LoopbackPeer upload(HttpPeer("VDRURL 30 k http://a/k\r\n"));
        LogInAndClose(upload.port(), 1u << 20);
        EXPECT_EQ(client_->UploadSetChunkPause(-1), 0);
        EXPECT_EQ(client_->UploadSetChunkPause(0), 1);
        ASSERT_EQ(client_->Upload(5), 1);
        EXPECT_EQ(Finish(8000), VANDARO_UPLOAD_OK);
        EXPECT_EQ(client_->GetUploadSent(), client_->GetUploadSize());
        EXPECT_EQ(client_->GetExchangeCause(), VANDARO_CAUSE_NONE);
        // Reset brings the default back.
        ASSERT_EQ(client_->Reset(), 1);
    }
    {
        Script hangUp;  // reads the request line, then closes with the rest unread
        hangUp.reply = "";
        LoopbackPeer upload(hangUp);
        // Larger than what the loopback's buffers take.
        LogInAndClose(upload.port(), 24u << 20);
        ASSERT_EQ(client_->UploadSetChunkPause(0), 1);
        ASSERT_EQ(client_->Upload(5), 1);
        EXPECT_EQ(Finish(), VANDARO_UPLOAD_TIMEOUT);
        const VANDARO_Cause cause = client_->GetExchangeCause();
        EXPECT_TRUE(cause == VANDARO_CAUSE_RESET || cause == VANDARO_CAUSE_CLOSED)
            << VANDARO_CauseText(cause);
        EXPECT_LT(client_->GetUploadSent(), client_->GetUploadSize());
    }
}

// A service that answers before the body is whole (an album refused at its head) is listened
// to: the worker stops sending and reads the refusal, which sending on would have lost to a
// reset. Whether it closes or keeps reading, the upload ends at once with its message.
TEST_F(UploadTest, AnAnswerBeforeTheWholeBodyEndsTheSending) {
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "closes" : "keeps reading");
        Script early;  // reads the request line, answers, then closes or reads on
        early.reply = "HTTP/1.1 413 Payload Too Large\r\n\r\nVDRERR The album is too large\r\n";
        early.close = close;
        LoopbackPeer upload(early);
        LogInAndClose(upload.port(), 24u << 20);
        ASSERT_EQ(client_->UploadSetChunkPause(0), 1);
        ASSERT_EQ(client_->Upload(20), 1);
        const VANDARO_State status = Finish(8000);
        EXPECT_LT(client_->GetUploadSent(), client_->GetUploadSize());
        if (status == VANDARO_UPLOAD_FAILURE) {
            EXPECT_STREQ(client_->GetUploadFailureMesg(), "The album is too large");
            EXPECT_EQ(client_->GetExchangeCause(), VANDARO_CAUSE_NONE);
        } else {
            // The close may reach the client before the answer is read: a lost connection.
            EXPECT_TRUE(close);
            EXPECT_EQ(status, VANDARO_UPLOAD_TIMEOUT);
            const VANDARO_Cause cause = client_->GetExchangeCause();
            EXPECT_TRUE(cause == VANDARO_CAUSE_RESET || cause == VANDARO_CAUSE_CLOSED);
        }
    }
}

// A service that takes the request and then answers one byte every periodMs, never a line
// end: each byte comes well within any per-byte wait.
class TricklingPeer {
public:
    explicit TricklingPeer(int periodMs) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
            ::listen(listener_, 4) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
            port_ = ntohs(sa.sin_port);
        thread_ = std::thread([this, periodMs] {
            pollfd p{listener_, POLLIN, 0};
            while (!done_ && ::poll(&p, 1, 50) == 0) {}
            if (done_) return;
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            char sink[8192];
            while (!done_) {
                pollfd q{fd, POLLIN, 0};
                if (::poll(&q, 1, periodMs) > 0 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) == 0)
                    break;
                if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) break;
            }
            ::close(fd);
        });
    }
    ~TricklingPeer() {
        done_ = true;
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST_F(UploadTest, AServiceThatTricklesItsReplyEndsTheUploadAtTheTimeOut) {
    TricklingPeer trickling(100);
    ASSERT_GT(trickling.port(), 0);
    LogInAndClose(trickling.port());
    auto start = Clock::now();
    ASSERT_EQ(client_->Upload(2), 1);
    // A line is 255 bytes: at ten bytes a second one line alone would take 25 seconds.
    EXPECT_EQ(Finish(6000), VANDARO_UPLOAD_TIMEOUT);
    EXPECT_GE(MsSince(start), 2000);
    EXPECT_LT(MsSince(start), 4500);
}

TEST_F(UploadTest, AbortWhileSendingClosesTheBody) {
    LoopbackPeer upload(HttpPeer("VDRURL 1 k u\r\n"));
    LogInAndClose(upload.port(), 100000);  // 25 chunks: 1.25 s at least
    ASSERT_EQ(client_->Upload(3), 1);
    auto start = Clock::now();
    while (client_->GetUploadProgress() < 10 && MsSince(start) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(client_->GetStatus(), VANDARO_UPLOAD_SENDING);
    EXPECT_EQ(client_->UploadAbort(), 1);
    EXPECT_EQ(client_->GetStatus(), VANDARO_UPLOAD_ABORTED);
    EXPECT_LT(client_->GetUploadProgress(), 100);
    // The abort request stays: a new upload ends at once.
    ASSERT_EQ(client_->Upload(3), 1);
    EXPECT_EQ(Finish(), VANDARO_UPLOAD_ABORTED);
    EXPECT_EQ(client_->UploadAbort(), 0);
    ASSERT_EQ(client_->Reset(), 1);
    EXPECT_TRUE(fs::is_empty(tmp_.path()));  // the body file was closed, so it could go
}

TEST_F(UploadTest, AWorkerThatDoesNotStopIsStoppedByForce) {
    // No limit: the worker waits for a reply byte for ten seconds at a time; the abort request
    // is looked at between reads only, so the forced stop (its socket shut down) ends it.
    LoopbackPeer silent(HttpPeer("", false));
    LogInAndClose(silent.port());
    ASSERT_EQ(client_->Upload(0), 1);
    ASSERT_EQ(WaitWhile(*client_, [](VANDARO_State s) { return s != VANDARO_UPLOAD_WAITING; }),
              VANDARO_UPLOAD_WAITING);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto start = Clock::now();
    EXPECT_EQ(client_->UploadAbort(), 1);
    EXPECT_EQ(client_->GetStatus(), VANDARO_UPLOAD_TERMINATED);
    EXPECT_LT(MsSince(start), 4000);
}

TEST_F(UploadTest, AMissingBodyFileEndsInErrFile) {
    LoopbackPeer upload(HttpPeer("VDRURL 1 k u\r\n"));
    LogInAndClose(upload.port());
    ASSERT_TRUE(fs::remove(BodyPath()));
    ASSERT_EQ(client_->Upload(3), 1);
    EXPECT_EQ(Finish(), VANDARO_ERR_FILE);
}

}  // namespace
}  // namespace vandaro::test
