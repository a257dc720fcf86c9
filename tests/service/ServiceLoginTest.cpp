// The service's login side, spoken to over loopback as the client speaks: one request line,
// one reply line, then the service closes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/Server.h"
#include "tests/service/RawClient.h"
#include "tests/support/TestSupport.h"

namespace vandaro::test {
namespace {

using service::Config;
using service::Server;

// Compares the service's login replies with expected lines over loopback. The first tests run
// Server inside the test process: a Config is filled in, Start opens the port, Port() tells which,
// and Exchange or RawClient talks to it. Each uses a folder of its own, so none sees another's
// data. The last two fork and run the built program instead, learn its port from a pipe on its
// standard output and end it with SIGTERM.
struct LoginCase {
    const char* what;
    std::function<void(Config&)> configure;
    std::string request;
    std::string expected;  // "%PORT%" stands for the service's port
};

TEST(ServiceLogin, RepliesAsConfigured) {
    const LoginCase cases[] = {
        {"accepted", [](Config&) {}, "GET /login?ver=137&langid=en\r\n",
         "VDROK! 127.0.0.1 /upload 50 1024 768 85 30 %PORT%\r\n"},
        {"limits from the configuration",
         [](Config& c) {
             // The reply lists host, upload path, file count, width, height, quality, expiry and
             // port in that order, so distinct values here would show a swapped pair: 3, 640, 480,
             // 70, 7.
             c.maxFiles = 3;
             c.maxWidth = 640;
             c.maxHeight = 480;
             c.imageQuality = 70;
             c.expiry = 7;
             c.publicHost = "albums.test";
             c.uploadPath = "/up";
         },
         "GET /any/path?langid=de&ver=137\r\n", "VDROK! albums.test /up 3 640 480 70 7 %PORT%\r\n"},
        {"bare line feed", [](Config&) {}, "GET /login?ver=137&langid=en\n",
         "VDROK! 127.0.0.1 /upload 50 1024 768 85 30 %PORT%\r\n"},
        {"old client", [](Config& c) { c.minVersion = 200; }, "GET /login?ver=137&langid=en\r\n",
         "VDRUPG Please install a newer version of the program\r\n"},
        {"new enough", [](Config& c) { c.minVersion = 137; }, "GET /l?ver=137&langid=\r\n",
         "VDROK! 127.0.0.1 /upload 50 1024 768 85 30 %PORT%\r\n"},
        {"refused", [](Config& c) { c.refuseMessage = "Account closed"; },
         "GET /login?ver=137&langid=en\r\n", "VDRERR Account closed\r\n"},
        {"busy", [](Config& c) { c.busyMessage = "Maintenance until noon"; },
         "GET /login?ver=137&langid=en\r\n", "VDRTMP Maintenance until noon\r\n"},
        {"no version", [](Config&) {}, "GET /login?langid=en\r\n", "VDRERR Bad login request\r\n"},
        {"version not a number", [](Config&) {}, "GET /login?ver=13x7&langid=en\r\n",
         "VDRERR Bad login request\r\n"},
        {"no query", [](Config&) {}, "GET /login\r\n", "VDRERR Bad login request\r\n"},
        {"not a GET", [](Config&) {}, "PUT /login?ver=137\r\n", "VDRERR Bad login request\r\n"},
        {"empty line", [](Config&) {}, "\r\n", "VDRERR Bad login request\r\n"},
        {"overlong line", [](Config&) {}, "GET /" + std::string(9000, 'a') + "?ver=137\r\n",
         "VDRERR Request line too long\r\n"},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Config config;
        config.dataDir = dir / "data";
        c.configure(config);
        Server server(config);
        std::string error;
        ASSERT_TRUE(server.Start(&error)) << error;
        std::string expected = c.expected;
        // The port is taken from the running server and put in place of the mark, whose length is
        // 6. Refusals hold no mark and are compared as written.
        size_t at = expected.find("%PORT%");
        if (at != std::string::npos) expected.replace(at, 6, std::to_string(server.Port()));
        EXPECT_EQ(Exchange(server.Port(), c.request), expected);
    }
}

TEST(ServiceLogin, DropsASilentClientAndKeepsServing) {
    TempDir dir;
    Config config;
    config.dataDir = dir / "data";
    config.idleTimeoutMs = 300;
    Server server(config);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    RawClient silent(server.Port());
    RawClient half(server.Port());
    // Part of a line counts as no request: this client must be dropped like the one that sent
    // nothing.
    ASSERT_TRUE(half.Send("GET /login?ver=1"));
    EXPECT_TRUE(silent.ClosedWithin(3000));
    EXPECT_TRUE(half.ClosedWithin(3000));
    EXPECT_EQ(Exchange(server.Port(), "GET /l?ver=137&langid=x\r\n").substr(0, 7), "VDROK! ");
}

TEST(ServiceLogin, RefusesConnectionsBeyondTheLimitWithABusyReply) {
    TempDir dir;
    Config config;
    config.dataDir = dir / "data";
    config.maxConnections = 1;
    Server server(config);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    RawClient first(server.Port());
    ASSERT_TRUE(first.Send("GET /l?ver=137"));  // holds its slot: no line end yet
    // Gives the service time to take the first connection, since with one slot the order of
    // arrival decides who is refused.
    usleep(100000);
    EXPECT_EQ(Exchange(server.Port(), "GET /l?ver=137&langid=x\r\n").substr(0, 7), "VDRTMP ");
    // The refusal must leave the first client untouched: its two pieces join to GET
    // /l?ver=137&langid=x and get the normal answer.
    ASSERT_TRUE(first.Send("&langid=x\r\n"));
    EXPECT_EQ(first.ReadAll().substr(0, 7), "VDROK! ");
}

TEST(ServiceLogin, StopEndsOpenConnections) {
    TempDir dir;
    Config config;
    config.dataDir = dir / "data";
    auto server = std::make_unique<Server>(config);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    RawClient idle(server->Port());
    ASSERT_TRUE(idle.connected());
    usleep(50000);
    server.reset();  // must not wait for the idle time-out of 10 s
    EXPECT_TRUE(idle.ClosedWithin(1000));
}

// The program itself: port 0 picks a free port, which it prints; SIGTERM ends it cleanly.
TEST(ServiceProgram, PrintsItsPortServesAndStopsOnSigterm) {
    TempDir dir;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child makes the pipe its standard output, then becomes the service. If execl fails,
    // _exit leaves without running the test process's exit handlers.
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        std::string data = dir / "data";
        execl(VANDARO_SERVICE_BINARY, "vandaro-service", data.c_str(), "0", (char*)nullptr);
        _exit(127);
    }
    // Without this close the pipe would keep a writer here, and the fscanf below would wait
    // forever if the child died before printing.
    close(out[1]);
    FILE* in = fdopen(out[0], "r");
    int port = 0;
    ASSERT_EQ(fscanf(in, "%d", &port), 1);
    fclose(in);
    EXPECT_GT(port, 0);
    EXPECT_EQ(Exchange(port, "GET /login?ver=137&langid=en\r\n"),
              "VDROK! 127.0.0.1 /upload 50 1024 768 85 30 " + std::to_string(port) + "\r\n");
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // True only for a process that ended by exiting; one killed by SIGTERM itself would fail here.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Out of descriptors: connections beyond what the process may open are answered busy at
// once (the loop neither stalls nor spins on them), and serving resumes when they go.
TEST(ServiceProgram, ConnectionsBeyondItsDescriptorsAreAnsweredBusy) {
    TempDir dir;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        // Set in the child, so the test process keeps its own limit; execl carries it over to the
        // service.
        rlimit files{32, 32};
        setrlimit(RLIMIT_NOFILE, &files);
        std::string data = dir / "data";
        execl(VANDARO_SERVICE_BINARY, "vandaro-service", data.c_str(), "0", (char*)nullptr);
        _exit(127);
    }
    close(out[1]);
    FILE* in = fdopen(out[0], "r");
    int port = 0;
    ASSERT_EQ(fscanf(in, "%d", &port), 1);
    fclose(in);
    std::vector<std::unique_ptr<RawClient>> held;
    // A connect succeeds once the kernel has queued it, so all 40 can be connected although the
    // service has at most 32 descriptors.
    for (int i = 0; i < 40; ++i) {
        held.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(held.back()->connected());
    }
    // The ones that found no descriptor have their answer already; the others are waiting.
    usleep(300000);
    int busy = 0;
    // A client still waiting yields nothing within 30 ms, and its empty text counts as not busy.
    for (auto& c : held) busy += c->ReadAll(30).substr(0, 7) == "VDRTMP ";
    // With 32 descriptors at least 40 - 32 = 8 are turned away; 10 also counts on those the
    // program needs for itself. The upper bound demands that some clients were kept.
    EXPECT_GE(busy, 10);
    EXPECT_LT(busy, 40);
    held.clear();
    std::string reply;
    // The service notices the closed connections in its own time, so other replies are retried, up
    // to 20 times and 50 ms apart.
    for (int attempt = 0; attempt < 20 && reply.substr(0, 7) != "VDROK! "; ++attempt) {
        usleep(50000);
        reply = Exchange(port, "GET /login?ver=137&langid=en\r\n");
    }
    EXPECT_EQ(reply.substr(0, 7), "VDROK! ");
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
}

}  // namespace
}  // namespace vandaro::test
