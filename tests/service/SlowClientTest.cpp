// Clients that hold connections open without finishing their requests: silent ones, ones that
// trickle a head a byte at a time, ones that send a body too slowly. The deadlines are made
// short here so the tests take a few seconds.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "service/AlbumStore.h"
#include "service/Server.h"
#include "tests/service/RawClient.h"
#include "tests/support/TestSupport.h"

namespace vandaro::test {
namespace {

namespace fs = std::filesystem;
using service::Config;
using service::Server;

const std::string kBoundary = "---------------------------VANDARO--5E6F7A8B01D9E5F6";

// A small album as the client sends it: head without its empty line, then the body file,
// whose first CR LF ends the head, then two line feeds.
std::string AlbumRequest(size_t fileBytes = 3000) {
    std::string body =
        "\r\n" + kBoundary +
        "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nUnder load\r\n" + kBoundary +
        "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.jpg\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n" +
        std::string(fileBytes, 'j') + "\r\n" + kBoundary +
        "\r\nContent-Disposition: form-data; name=\"EOF\"\r\n\r\nEOF\r\n" + kBoundary + "--\r\n";
    body.push_back('\0');
    return "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=" + kBoundary +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + body + "\n\n";
}

size_t StoredAlbums(const std::string& dataDir) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dataDir))
        n += service::IsValidKey(e.path().filename().string());
    return n;
}

// Each connection takes two descriptors in this process (both ends live here).
void AllowDescriptors(rlim_t wanted) {
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_cur >= wanted) return;
    files.rlim_cur = files.rlim_max < wanted ? files.rlim_max : wanted;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    ASSERT_GE(files.rlim_cur, wanted) << "too few descriptors allowed for this test";
}

TEST(ServiceSlowClients, AnUploadSucceedsWhileHundredsOfIdleAndTricklingConnectionsAreOpen) {
    AllowDescriptors(900);  // 400 connections, both ends, and some to spare
    TempDir dir;
    Config config;
    config.dataDir = dir / "data";
    config.idleTimeoutMs = 1500;
    config.headTimeoutMs = 2500;
    Server server(config);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;

    constexpr int kEach = 200;
    std::vector<std::unique_ptr<RawClient>> idle, trickling;
    for (int i = 0; i < kEach; ++i) {
        idle.push_back(std::make_unique<RawClient>(server.Port()));
        trickling.push_back(std::make_unique<RawClient>(server.Port()));
        ASSERT_TRUE(idle.back()->connected() && trickling.back()->connected());
    }
    // One byte a second on every trickling connection: half of them a login line, half an
    // HTTP head, neither ever finished.
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        const std::string login = "GET /login?ver=137&langid=en";
        const std::string head = "POST /upload HTTP/1.1\r\nContent-Length: 10\r\nX-Pad: aaaaaaaaaa";
        for (size_t at = 0; !done; ++at) {
            for (int i = 0; i < kEach; ++i) {
                const std::string& text = i % 2 ? login : head;
                trickling[i]->Send(text.substr(at % text.size(), 1));
            }
            for (int t = 0; t < 10 && !done; ++t) usleep(100000);
        }
    });
    usleep(300000);

    std::string reply = Exchange(server.Port(), AlbumRequest(), 5000);
    EXPECT_EQ(ReplyBody(reply).substr(0, 10), "VDRURL 30 ") << reply;
    EXPECT_EQ(Exchange(server.Port(), "GET /l?ver=137&langid=x\r\n").substr(0, 7), "VDROK! ");
    EXPECT_EQ(StoredAlbums(config.dataDir), 1u);

    // The idle ones go at their idle time-out, the trickling ones at the head deadline
    // (though each sends a byte a second, well within the idle time-out).
    auto start = std::chrono::steady_clock::now();
    for (auto& c : idle) EXPECT_TRUE(c->ClosedWithin(3000));
    int trickleClosed = 0;
    for (auto& c : trickling) trickleClosed += c->ClosedWithin(4000);
    EXPECT_EQ(trickleClosed, kEach);
    done = true;
    trickle.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
}

TEST(ServiceSlowClients, ABodyBelowTheMinimumPaceIsRefusedAndStoresNothing) {
    TempDir dir;
    Config config;
    config.dataDir = dir / "data";
    config.idleTimeoutMs = 5000;  // each byte comes well within the idle time-out
    config.bodyPaceMs = 500;
    config.bodyPaceBytes = 1000;
    Server server(config);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;

    std::string request = AlbumRequest();
    size_t bodyStart = request.find("\r\n" + kBoundary) + 2;
    RawClient slow(server.Port());
    ASSERT_TRUE(slow.Send(request.substr(0, bodyStart + 10)));
    std::atomic<bool> done{false};
    std::thread sender([&] {
        for (size_t at = bodyStart + 10; at < request.size() && !done; ++at) {
            if (!slow.Send(request.substr(at, 1))) break;
            usleep(20000);  // 50 bytes a second
        }
    });
    std::string reply = slow.ReadAll(4000);
    done = true;
    sender.join();
    EXPECT_EQ(ReplyBody(reply), "VDRERR The upload timed out\r\n");
    EXPECT_EQ(StoredAlbums(config.dataDir), 0u);
    EXPECT_TRUE(fs::is_empty(config.dataDir + "/.incoming"));

    // A body at a sound pace, in pieces, is stored.
    RawClient steady(server.Port());
    for (size_t at = 0; at < request.size(); at += 700) {
        ASSERT_TRUE(steady.Send(request.substr(at, 700)));
        usleep(100000);
    }
    EXPECT_EQ(ReplyBody(steady.ReadAll()).substr(0, 7), "VDRURL ");
}

TEST(ServiceSlowClients, AReaderThatTakesNothingFreesItsWorkerAtTheMinimumPace) {
    TempDir dir;
    Config config;
    config.dataDir = dir / "data";
    config.idleTimeoutMs = 20000;  // far beyond the test: only the pace can end the answer
    config.bodyPaceMs = 300;
    config.bodyPaceBytes = 4096;
    config.maxWorkers = 1;
    config.maxPart = 32u << 20;
    config.maxBody = 64u << 20;
    Server server(config);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    // A file larger than what the sockets of both ends can buffer. The body is taken as fast as
    // it comes and stored afterwards, so the answer may be a while (under a sanitizer).
    std::string line = ReplyBody(Exchange(server.Port(), AlbumRequest(24u << 20), 30000));
    ASSERT_EQ(line.substr(0, 7), "VDRURL ") << line.substr(0, 200);
    size_t keyAt = line.find(' ', 7) + 1;
    std::string key = line.substr(keyAt, 16);

    RawClient stalled(server.Port());  // asks for the file, then reads nothing
    ASSERT_TRUE(stalled.Send("GET /album/" + key + "/0001.jpg HTTP/1.1\r\n\r\n"));
    usleep(100000);
    // Its worker gives the answer up once a stretch of the pace passes without 4096 bytes
    // taken; the one worker is then free again.
    std::string page;
    for (int attempt = 0; attempt < 40; ++attempt) {
        page = Exchange(server.Port(), "GET /album/" + key + " HTTP/1.1\r\n\r\n");
        if (page.substr(0, 15) == "HTTP/1.1 200 OK") break;
        EXPECT_EQ(page.substr(0, 12), "HTTP/1.1 503");
        usleep(100000);
    }
    EXPECT_EQ(page.substr(0, 15), "HTTP/1.1 200 OK");
}

// An upload whose body is still coming holds no worker: with one worker, a second upload is
// stored while the first one's body is still on its way, and the first is stored once it is
// complete. A viewing request that finds the one worker taken is answered busy.
TEST(ServiceSlowClients, ABodyStillComingHoldsNoWorker) {
    TempDir dir;
    Config config;
    config.dataDir = dir / "data";
    config.maxWorkers = 1;
    Server server(config);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    std::string request = AlbumRequest();
    size_t bodyStart = request.find("\r\n" + kBoundary) + 2;
    RawClient holder(server.Port());  // a head done, its body not yet
    ASSERT_TRUE(holder.Send(request.substr(0, bodyStart + 10)));
    usleep(200000);
    EXPECT_EQ(ReplyBody(Exchange(server.Port(), request)).substr(0, 7), "VDRURL ");
    EXPECT_EQ(Exchange(server.Port(), "GET /l?ver=137&langid=x\r\n").substr(0, 7), "VDROK! ");
    ASSERT_TRUE(holder.Send(request.substr(bodyStart + 10)));
    EXPECT_EQ(ReplyBody(holder.ReadAll()).substr(0, 7), "VDRURL ");
    EXPECT_EQ(StoredAlbums(config.dataDir), 2u);
    EXPECT_TRUE(fs::is_empty(config.dataDir + "/.incoming"));
}

// Twice as many attackers as workers, every one just inside the rules: half send an upload head
// with a large Content-Length and then nothing, reconnecting when dropped; half trickle their
// body just above the minimum pace. A real upload among them is stored (before, every worker
// was held and it was answered busy for as long as the attack lasted).
TEST(ServiceSlowClients, HeadOnlyAndTricklingUploadsHoldNoWorker) {
    TempDir dir;
    Config config;
    config.dataDir = dir / "data";
    config.maxWorkers = 4;
    config.idleTimeoutMs = 600;
    config.bodyPaceMs = 500;
    config.bodyPaceBytes = 1000;
    Server server(config);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    const std::string head =
        "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=" + kBoundary +
        "\r\nContent-Length: 10000000\r\n\r\n";
    constexpr int kEach = 4;
    std::atomic<bool> done{false};
    std::vector<std::thread> attackers;
    for (int i = 0; i < kEach; ++i) {
        attackers.emplace_back([&] {  // head only, again whenever dropped
            while (!done) {
                RawClient c(server.Port());
                if (!c.Send(head)) continue;
                while (!done && !c.ClosedWithin(50)) {}
            }
        });
        attackers.emplace_back([&] {  // 1100 bytes every 400 ms: above 1000 per 500 ms
            while (!done) {
                RawClient c(server.Port());
                if (!c.Send(head)) continue;
                while (!done && c.Send(std::string(1100, 'x'))) usleep(400000);
            }
        });
    }
    usleep(700000);  // every attacker in place, the head-only ones dropped once already
    std::string reply = Exchange(server.Port(), AlbumRequest(), 5000);
    done = true;
    for (std::thread& t : attackers) t.join();
    EXPECT_EQ(ReplyBody(reply).substr(0, 7), "VDRURL ") << reply;
    EXPECT_EQ(StoredAlbums(config.dataDir), 1u);
}

// A Content-Length over the limit is refused at the head, though body bytes follow it in the
// same packet: the answer comes and the connection ends at once, not at the idle time-out.
TEST(ServiceSlowClients, ADeclaredLengthOverTheLimitIsRefusedAtTheHead) {
    TempDir dir;
    Config config;
    config.dataDir = dir / "data";
    config.maxBody = 100000;
    config.idleTimeoutMs = 20000;  // far beyond the test
    Server server(config);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    RawClient c(server.Port());
    ASSERT_TRUE(c.Send("POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=" +
                       kBoundary + "\r\nContent-Length: 100001\r\n\r\n" + std::string(5000, 'b')));
    std::string reply = c.ReadAll(3000);
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 413");
    EXPECT_EQ(ReplyBody(reply), "VDRERR The album is too large (at most 100000 bytes)\r\n");
    EXPECT_TRUE(c.ClosedWithin(1500));
    EXPECT_TRUE(fs::is_empty(config.dataDir + "/.incoming"));
}

}  // namespace
}  // namespace vandaro::test
