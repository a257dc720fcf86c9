// The login exchange against a scripted loopback peer: every ending of the worker, the abort in
// each state, Reset and destruction while a worker runs, and the reply's edge cases.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"
#include "tests/client/LoopbackPeer.h"
#include "tests/support/TraceLog.h"
#include "vandaro/Vandaro.h"

namespace vandaro::test {
namespace {

using Clock = std::chrono::steady_clock;

// The cast drops fractions, so a reading of 1000 means that at least one full second has passed.
// The lower bounds below rely on this.
long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The two states in which a worker is still busy; the waiting loop treats every other status as
// final.
bool Running(VANDARO_State s) {
    return s == VANDARO_LOGIN_CONNECTING || s == VANDARO_LOGIN_CONNECTED;
}

// Polls until the login has a final status, at most timeoutMs.
VANDARO_State WaitForLogin(Vandaro& client, int timeoutMs = 8000) {
    // When the time runs out the running status is returned, so the caller's comparison fails
    // rather than the test hanging.
    auto start = Clock::now();
    while (Running(client.GetStatus()) && MsSince(start) < timeoutMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return client.GetStatus();
}

Script Reply(std::string text) {
    Script s;
    s.reply = std::move(text);
    return s;
}

// With close set to false the peer holds the connection open after reading the request, until the
// client closes it or the peer stops. This keeps a connected worker waiting for its reply.
Script Silent() {
    Script s;
    s.close = false;
    return s;
}

// The fields are host, path, 50 files, width 1024, height 768, quality 85, expiry 30 and port
// 8080. The line ends in CR LF here, while other replies use LF alone; both are accepted.
const char kAccept[] = "VDROK! upload.example.net /albums/post 50 1024 768 85 30 8080\r\n";

TEST(Login, AcceptedLoginStoresTheLimitsAndSendsOneRequestLine) {
    LoopbackPeer peer(Reply(kAccept));
    Vandaro client("de", "Test Host 1.0", nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(client.GetStatus(), VANDARO_OK);
    ASSERT_EQ(client.Login("127.0.0.1", "/login.cgi", peer.port(), 2), 1);
    EXPECT_EQ(client.GetStatus(), VANDARO_LOGIN_CONNECTING);
    ASSERT_EQ(WaitForLogin(client), VANDARO_LOGIN_OK);
    EXPECT_EQ(client.UploadGetMaxFiles(), 50);
    EXPECT_EQ(client.UploadGetMaxWidth(), 1024);
    EXPECT_EQ(client.UploadGetMaxHeight(), 768);
    EXPECT_EQ(client.UploadGetImageQuality(), 85);
    EXPECT_EQ(client.UploadGetExpiry(), 30);
    // An accepted login brings no message, so the response keeps its initial empty text.
    EXPECT_STREQ(client.GetLoginResponse(), "");
    // received() may only be judged once the peer is done with the connection; before that the
    // request could be missing or incomplete.
    ASSERT_TRUE(peer.WaitFinished(1, 2000));
    ASSERT_EQ(peer.received().size(), 1u);
    // The language given to the constructor ends up in langid; the agent text does not appear in
    // the line.
    EXPECT_EQ(peer.received()[0], "GET /login.cgi?ver=137&langid=de\r\n");
    // The finished worker is released; there is nothing left to abort.
    EXPECT_EQ(client.LoginAbort(), 0);
    EXPECT_EQ(client.GetStatus(), VANDARO_LOGIN_OK);
}

TEST(Login, AHostNameIsResolved) {
    LoopbackPeer peer(Reply(kAccept));
    Vandaro client("en", "agent", nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(client.Login("localhost", "/l", peer.port(), 2), 1);
    EXPECT_EQ(WaitForLogin(client), VANDARO_LOGIN_OK);
}

struct ReplyCase {
    // Becomes the last part of the test's name, so it must be unique in the table and consist of
    // letters and digits.
    const char* name;
    std::string reply;  // what the peer sends (then it closes)
    VANDARO_State status;
    const char* response;  // GetLoginResponse afterwards
    int maxFiles;          // UploadGetMaxFiles afterwards (earlier value 7)
    // The earlier value is 640. Read together with maxFiles it shows how far the fields were taken
    // over: 3 with 640 means that reading stopped at the width.
    int maxWidth;
};

class LoginReplies : public ::testing::TestWithParam<ReplyCase> {};

// Every case runs on a client whose earlier login stored maxFiles 7, width 640 and the response
// "earlier", so the table shows what a reply changes and what it leaves alone.
TEST_P(LoginReplies, EndInTheirStatusAndChangeOnlyWhatTheyCarry) {
    const ReplyCase& c = GetParam();
    // The peer hands out its scripts by connection, so the logins must run in this order and the
    // reply under test comes third. Two logins come before it because an accepted reply sets no
    // response and a refused one sets no limits.
    LoopbackPeer peer(std::vector<Script>{Reply("VDROK! h /p 7 640 480 70 10 81\r\n"),
                                          Reply("VDRERR earlier\n"), Reply(c.reply)});
    Vandaro client("en", "agent", nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(client.Login("127.0.0.1", "/l", peer.port(), 2), 1);
    ASSERT_EQ(WaitForLogin(client), VANDARO_LOGIN_OK);
    ASSERT_EQ(client.Login("127.0.0.1", "/l", peer.port(), 2), 1);
    ASSERT_EQ(WaitForLogin(client), VANDARO_LOGIN_FAILURE);
    ASSERT_STREQ(client.GetLoginResponse(), "earlier");

    ASSERT_EQ(client.Login("127.0.0.1", "/l", peer.port(), 2), 1);
    // The token alone does not decide the status: "VDROK!" with port 0, 70000 or -8080 ends as a
    // failure, while 65535 is still accepted.
    EXPECT_EQ(WaitForLogin(client), c.status);
    // The response changes only when a separator follows the token. "VDRERR" alone leaves
    // "earlier", while "VDRUPG " with nothing after the blank stores an empty message.
    EXPECT_STREQ(client.GetLoginResponse(), c.response);
    // Fields are stored as they are read, with no rollback when a later one fails. "VDROK! host
    // /path 77 2 3 4 5" lacks the port, so the login fails but 77 and 2 remain. The shorter
    // "VDROK! a b 1 2 3 4 5" has just as many fields, yet it is turned down before any is stored,
    // so 7 and 640 stay.
    EXPECT_EQ(client.UploadGetMaxFiles(), c.maxFiles);
    // In "12 800x 600" the number 800 is read before the x stops the rest, so the width becomes
    // 800. In "3 99999999999 600" the width does not fit 32 bits, so 3 is stored and the width
    // stays 640.
    EXPECT_EQ(client.UploadGetMaxWidth(), c.maxWidth);
}

// Carries no token at all, unlike the overlong accept in the table, which starts as a valid reply.
const std::string kLong300(300, 'x');

INSTANTIATE_TEST_SUITE_P(
    Table, LoginReplies,
    ::testing::Values(
        ReplyCase{"Accepted", "VDROK! a /b 3 800 600 90 5 80\n", VANDARO_LOGIN_OK, "earlier", 3,
                  800},
        ReplyCase{"AcceptedWithTabsAndExtra",
                  "VDROK!\ta\t/b\t3\t800 600 90 5 80 trailing words\r\n", VANDARO_LOGIN_OK,
                  "earlier", 3, 800},
        ReplyCase{"NegativeFiguresPassedOn", "VDROK! a /b -3 -800 600 90 -5 80\n", VANDARO_LOGIN_OK,
                  "earlier", -3, -800},
        ReplyCase{"AnySeparatorIsSkipped", "VDROK!Xa /b 3 800 600 90 5 80\n", VANDARO_LOGIN_OK,
                  "earlier", 3, 800},
        ReplyCase{"Refused", "VDRERR Wrong password\r\n", VANDARO_LOGIN_FAILURE, "Wrong password",
                  7, 640},
        ReplyCase{"Temporary", "VDRTMP Service closed for maintenance\r\n", VANDARO_LOGIN_TMP,
                  "Service closed for maintenance", 7, 640},
        ReplyCase{"Upgrade", "VDRUPG Please upgrade\n", VANDARO_LOGIN_UPG, "Please upgrade", 7,
                  640},
        ReplyCase{"TemporaryAlone", "VDRTMP\r\n", VANDARO_LOGIN_TMP, "earlier", 7, 640},
        ReplyCase{"RefusedAlone", "VDRERR\n", VANDARO_LOGIN_FAILURE, "earlier", 7, 640},
        ReplyCase{"SeparatorOnlyGivesEmptyMessage", "VDRUPG \n", VANDARO_LOGIN_UPG, "", 7, 640},
        ReplyCase{"SevenFieldsLongEnough", "VDROK! host /path 77 2 3 4 5\n", VANDARO_LOGIN_FAILURE,
                  "earlier", 77, 2},
        ReplyCase{"SevenShortFieldsTooShort", "VDROK! a b 1 2 3 4 5\n", VANDARO_LOGIN_FAILURE,
                  "earlier", 7, 640},
        // A port no upload can connect to: the fields before it are kept, the login fails.
        ReplyCase{"PortZero", "VDROK! a /b 3 800 600 90 5 0\n", VANDARO_LOGIN_FAILURE, "earlier", 3,
                  800},
        ReplyCase{"PortBeyond16Bits", "VDROK! a /b 3 800 600 90 5 70000\n", VANDARO_LOGIN_FAILURE,
                  "earlier", 3, 800},
        ReplyCase{"NegativePort", "VDROK! a /b 3 800 600 90 5 -8080\n", VANDARO_LOGIN_FAILURE,
                  "earlier", 3, 800},
        ReplyCase{"HighestPort", "VDROK! a /b 3 800 600 90 5 65535\n", VANDARO_LOGIN_OK, "earlier",
                  3, 800},
        ReplyCase{"LowerCaseToken", "vdrok! a /b 3 800 600 90 5 80\n", VANDARO_LOGIN_FAILURE,
                  "earlier", 7, 640},
        ReplyCase{"NonNumeric", "VDROK! a /b many 800 600 90 5 80\n", VANDARO_LOGIN_FAILURE,
                  "earlier", 7, 640},
        ReplyCase{"NumberWithTrailingLetters", "VDROK! a /b 12 800x 600 90 5 80\n",
                  VANDARO_LOGIN_FAILURE, "earlier", 12, 800},
        ReplyCase{"NumberBeyond32Bits", "VDROK! a /b 3 99999999999 600 90 5 80\n",
                  VANDARO_LOGIN_FAILURE, "earlier", 3, 640},
        ReplyCase{"UnknownToken", "HELLO! a /b 3 800 600 90 5 80\n", VANDARO_LOGIN_FAILURE,
                  "earlier", 7, 640},
        ReplyCase{"ShortLine", "VDR\n", VANDARO_LOGIN_FAILURE, "earlier", 7, 640},
        ReplyCase{"EmptyLine", "\r\n", VANDARO_LOGIN_FAILURE, "earlier", 7, 640},
        ReplyCase{"LineOf300Characters", kLong300 + "\n", VANDARO_LOGIN_FAILURE, "earlier", 7, 640},
        ReplyCase{"OverlongAcceptGivesNoLine",
                  "VDROK! a /b 3 800 600 90 5 80 " + std::string(240, 'y') + "\n",
                  VANDARO_LOGIN_FAILURE, "earlier", 7, 640},
        ReplyCase{
            "LongestMessage", "VDRERR " + std::string(247, 'm') + "\n", VANDARO_LOGIN_FAILURE,
            "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm"
            "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm"
            "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm",
            7, 640},
        ReplyCase{"CutWithoutLineEnd", "VDROK! a /b 3 800", VANDARO_LOGIN_FAILURE, "earlier", 7,
                  640},
        ReplyCase{"ClosedWithoutReply", "", VANDARO_LOGIN_FAILURE, "earlier", 7, 640}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST(Login, RefusedConnectionRunsIntoTheTimeOut) {
    // A refused connect does not end the login by itself: the worker keeps trying until the limit,
    // so the ending is the time-out and not a failure.
    RefusingPort refusing;
    Vandaro client("en", "agent", nullptr, nullptr, nullptr, nullptr);
    auto start = Clock::now();
    ASSERT_EQ(client.Login("127.0.0.1", "/l", refusing.port(), 1), 1);
    EXPECT_EQ(WaitForLogin(client), VANDARO_LOGIN_TIMEOUT);
    // Ten cycles of at least 100 ms each.
    EXPECT_GE(MsSince(start), 1000);
}

TEST(Login, AbortDuringTheConnectWait) {
    RefusingPort refusing;
    Vandaro client("en", "agent", nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(client.Login("127.0.0.1", "/l", refusing.port(), 30), 1);
    // Puts the worker into the middle of its connect attempts, so the abort meets a wait that is
    // already under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    auto start = Clock::now();
    EXPECT_EQ(client.LoginAbort(), 1);
    // The login itself could go on for 30 seconds, so a quick return shows that the worker reacts
    // to the request during its wait.
    EXPECT_LT(MsSince(start), 1000);  // one or two of its polls
    EXPECT_EQ(client.GetStatus(), VANDARO_LOGIN_ABORTED);
    // The worker is ending by itself; once it has, a second abort finds nothing to stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(client.LoginAbort(), 0);
    EXPECT_EQ(client.GetStatus(), VANDARO_LOGIN_ABORTED);
}

TEST(Login, TheAbortRequestStaysUntilReset) {
    LoopbackPeer peer(Reply(kAccept));
    // The first login needs a port where it stays in the connect wait, so that the abort finds a
    // worker; the later ones need a peer that would accept them.
    RefusingPort refusing;
    Vandaro client("en", "agent", nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(client.Login("127.0.0.1", "/l", refusing.port(), 30), 1);
    EXPECT_EQ(client.LoginAbort(), 1);
    // A login started while the request is set ends at once in the abort ending.
    ASSERT_EQ(client.Login("127.0.0.1", "/l", peer.port(), 2), 1);
    EXPECT_EQ(WaitForLogin(client, 1000), VANDARO_LOGIN_ABORTED);
    // The connect is made, but no request goes out.
    ASSERT_TRUE(peer.WaitFinished(peer.accepted(), 2000));
    // The peer adds an empty entry for each connection it accepts and fills it with what it reads,
    // so an empty text means connected but nothing sent.
    for (const std::string& request : peer.received()) EXPECT_EQ(request, "");
    // Reset clears the request; the same login that was just aborted must now succeed.
    ASSERT_EQ(client.Reset(), 1);
    ASSERT_EQ(client.Login("127.0.0.1", "/l", peer.port(), 2), 1);
    EXPECT_EQ(WaitForLogin(client), VANDARO_LOGIN_OK);
}

// The login time-out covers the reply line too: a silent service and one that trickles its
// line a byte at a time (which each 10-second byte wait alone would let run for minutes) both end
// the worker by itself in VANDARO_LOGIN_TIMEOUT, the cause naming the reply; an accepted login
// ends by the deadline too.
TEST(Login, ASilentOrTricklingServiceEndsTheLoginAtItsTimeOut) {
    Script trickle = Reply(std::string(kAccept));
    trickle.trickleMs = 1000;
    Script fastTrickle = Reply("VDROK! " + std::string(200, 'x') + "\n");
    fastTrickle.trickleMs = 50;
    for (const Script& script : {Silent(), trickle, fastTrickle}) {
        LoopbackPeer peer(script);
        Vandaro client("en", "agent", nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(client.Login("127.0.0.1", "/l", peer.port(), 2), 1);
        // Two seconds and the ending's second, with room for a loaded machine.
        EXPECT_EQ(WaitForLogin(client, 4500), VANDARO_LOGIN_TIMEOUT);
        EXPECT_EQ(client.GetExchangeCause(), VANDARO_CAUSE_REPLY_TIMEOUT);
        // The worker has ended: nothing is left to stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(client.LoginAbort(), 0);
        EXPECT_EQ(client.GetStatus(), VANDARO_LOGIN_TIMEOUT);
    }
    // An accepted login from a service that keeps the connection open: the wait for its close
    // (10 seconds of its own) ends with the deadline too.
    Script acceptAndStay = Reply(kAccept);
    acceptAndStay.close = false;
    LoopbackPeer peer(acceptAndStay);
    Vandaro client("en", "agent", nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(client.Login("127.0.0.1", "/l", peer.port(), 2), 1);
    EXPECT_EQ(WaitForLogin(client, 4500), VANDARO_LOGIN_OK);
}

// Each way a login can go wrong leaves its own cause beside the status, so a host can say what
// happened: a name that does not resolve ends the worker at once, a refused connect is told at
// once while the worker waits out its time-out.
TEST(Login, TheCauseTellsWhatTheConnectionMet) {
    Script hangUp = Reply("");
    struct Case {
        const char* name;
        Script script;
        VANDARO_State status;
        VANDARO_Cause cause;
    } cases[] = {
        {"accepted", Reply(kAccept), VANDARO_LOGIN_OK, VANDARO_CAUSE_NONE},
        {"refused by the service", Reply("VDRERR Wrong password\n"), VANDARO_LOGIN_FAILURE,
         VANDARO_CAUSE_NONE},
        {"temporarily unavailable", Reply("VDRTMP later\n"), VANDARO_LOGIN_TMP, VANDARO_CAUSE_NONE},
        {"hangs up", hangUp, VANDARO_LOGIN_FAILURE, VANDARO_CAUSE_CLOSED},
        {"answers garbage", Reply("HTTP/1.1 400 Bad Request\r\n"), VANDARO_LOGIN_FAILURE,
         VANDARO_CAUSE_BAD_REPLY},
        {"answers an empty line", Reply("\r\n"), VANDARO_LOGIN_FAILURE, VANDARO_CAUSE_BAD_REPLY},
        {"too few fields", Reply("VDROK! a /b 3 800 600 90 5\n"), VANDARO_LOGIN_FAILURE,
         VANDARO_CAUSE_BAD_REPLY},
        {"overlong line", Reply(std::string(300, 'x') + "\n"), VANDARO_LOGIN_FAILURE,
         VANDARO_CAUSE_BAD_REPLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPeer peer(c.script);
        Vandaro client("en", "agent", nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(client.Login("127.0.0.1", "/l", peer.port(), 5), 1);
        EXPECT_EQ(WaitForLogin(client), c.status);
        EXPECT_EQ(client.GetExchangeCause(), c.cause);
    }

    // A name that cannot resolve: the worker ends at once, long before its 30 seconds.
    {
        Vandaro client("en", "agent", nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(client.Login("no-such-host.invalid", "/l", 80, 30), 1);
        EXPECT_EQ(WaitForLogin(client, 15000), VANDARO_LOGIN_FAILURE);
        const VANDARO_Cause cause = client.GetExchangeCause();
        EXPECT_TRUE(cause == VANDARO_CAUSE_NO_SUCH_HOST || cause == VANDARO_CAUSE_LOOKUP_FAILED)
            << VANDARO_CauseText(cause);
    }
    // A refused connect is told while the worker still waits; the worker ends at its time-out
    // with the cause kept.
    {
        RefusingPort refusing;
        Vandaro client("en", "agent", nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(client.Login("127.0.0.1", "/l", refusing.port(), 1), 1);
        auto start = Clock::now();
        while (client.GetExchangeCause() == VANDARO_CAUSE_NONE && MsSince(start) < 900)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(client.GetExchangeCause(), VANDARO_CAUSE_REFUSED);
        EXPECT_EQ(client.GetStatus(), VANDARO_LOGIN_CONNECTING);
        EXPECT_EQ(WaitForLogin(client), VANDARO_LOGIN_TIMEOUT);
        EXPECT_EQ(client.GetExchangeCause(), VANDARO_CAUSE_REFUSED);
        // A new login starts with no cause.
        LoopbackPeer peer(Reply(kAccept));
        ASSERT_EQ(client.Login("127.0.0.1", "/l", peer.port(), 2), 1);
        EXPECT_EQ(client.GetExchangeCause(), VANDARO_CAUSE_NONE);
        EXPECT_EQ(WaitForLogin(client), VANDARO_LOGIN_OK);
    }
    // A host that need not wait for a service to come up ends a refused login at once.
    {
        RefusingPort refusing;
        Vandaro client("en", "agent", nullptr, nullptr, nullptr, nullptr);
        client.SetRefusedConnectWait(0);
        ASSERT_EQ(client.Login("127.0.0.1", "/l", refusing.port(), 30), 1);
        EXPECT_EQ(WaitForLogin(client, 5000), VANDARO_LOGIN_TIMEOUT);
        EXPECT_EQ(client.GetExchangeCause(), VANDARO_CAUSE_REFUSED);
        // Reset brings the wait back.
        ASSERT_EQ(client.Reset(), 1);
        ASSERT_EQ(client.Login("127.0.0.1", "/l", refusing.port(), 30), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_EQ(client.GetStatus(), VANDARO_LOGIN_CONNECTING);
        EXPECT_EQ(client.GetExchangeCause(), VANDARO_CAUSE_REFUSED);
    }
}

TEST(Login, AbortAfterTheWorkerEndedLeavesTheStatus) {
    LoopbackPeer peer(Reply("VDRTMP later\n"));
    Vandaro client("en", "agent", nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(client.LoginAbort(), 0);  // no login at all
    ASSERT_EQ(client.Login("127.0.0.1", "/l", peer.port(), 2), 1);
    ASSERT_EQ(WaitForLogin(client), VANDARO_LOGIN_TMP);
    // The final status can be visible shortly before the worker has ended; the pause makes sure
    // the abort finds none.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(client.LoginAbort(), 0);
    EXPECT_EQ(client.GetStatus(), VANDARO_LOGIN_TMP);
}

TEST(Login, ZeroTimeOutWaitsForTheConnectWithoutLimitAndStillAborts) {
    // A negative limit must behave like zero. Each pass has its own client and port, so nothing
    // carries over from one to the next.
    for (int timeout : {0, -5}) {
        RefusingPort refusing;
        Vandaro client("en", "agent", nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(client.Login("127.0.0.1", "/l", refusing.port(), timeout), 1);
        // Longer than the one-second limit, the shortest used in these tests, so a zero or
        // negative value taken for a very short limit would have ended the login by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        EXPECT_EQ(client.GetStatus(), VANDARO_LOGIN_CONNECTING) << timeout;
        auto start = Clock::now();
        EXPECT_EQ(client.LoginAbort(), 1);
        // Having no limit for the connect must not mean having no limit for the abort.
        EXPECT_LT(MsSince(start), 1000);
        EXPECT_EQ(client.GetStatus(), VANDARO_LOGIN_ABORTED);
    }
}

TEST(Login, ZeroTimeOutAbortOfAConnectedWorkerIsForcedAfterOneSecond) {
    LoopbackPeer peer(Silent());
    Vandaro client("en", "agent", nullptr, nullptr, nullptr, nullptr);
    // Zero puts no limit on the connect, but the abort still needs a finite wait before it uses
    // force; the bounds below place it at about one second.
    ASSERT_EQ(client.Login("127.0.0.1", "/l", peer.port(), 0), 1);
    auto start = Clock::now();
    while (client.GetStatus() != VANDARO_LOGIN_CONNECTED && MsSince(start) < 3000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Restarted so that the bounds measure the abort alone, without the time spent connecting.
    start = Clock::now();
    EXPECT_EQ(client.LoginAbort(), 1);
    EXPECT_GE(MsSince(start), 1000);
    EXPECT_LT(MsSince(start), 3000);
    EXPECT_EQ(client.GetStatus(), VANDARO_LOGIN_TERMINATED);
}

TEST(Login, DestroyingAClientStopsItsWorkerInEveryState) {
    RefusingPort refusing;
    LoopbackPeer silent(Silent());
    struct Case {
        int port;
        VANDARO_State waitFor;
    } cases[] = {{refusing.port(), VANDARO_LOGIN_CONNECTING},
                 {silent.port(), VANDARO_LOGIN_CONNECTED}};
    for (const Case& c : cases) {
        auto start = Clock::now();
        {
            Vandaro client("en", "agent", nullptr, nullptr, nullptr, nullptr);
            ASSERT_EQ(client.Login("127.0.0.1", "/l", c.port, 1), 1);
            while (client.GetStatus() != c.waitFor && MsSince(start) < 3000)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_EQ(client.GetStatus(), c.waitFor);
        }
        EXPECT_LT(MsSince(start), 4000);
    }
    EXPECT_TRUE(silent.WaitFinished(1, 2000));
}

TEST(Login, ResetWhileTheWorkerRunsKeepsTheConstructionTexts) {
    RefusingPort refusing;
    LoopbackPeer peer(Reply(kAccept));
    Vandaro client("fr", "agent", nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(client.Login("127.0.0.1", "/l", refusing.port(), 30), 1);
    // Lets the worker start its attempts, so that Reset has a running login to stop and not just
    // stored values to clear.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    auto start = Clock::now();
    ASSERT_EQ(client.Reset(), 1);
    // The stopped login had a limit of 30 seconds, so Reset did not wait for it to end by itself.
    EXPECT_LT(MsSince(start), 1500);
    EXPECT_EQ(client.GetStatus(), VANDARO_OK);
    ASSERT_EQ(client.Login("127.0.0.1", "/again", peer.port(), 2), 1);
    ASSERT_EQ(WaitForLogin(client), VANDARO_LOGIN_OK);
    ASSERT_TRUE(peer.WaitFinished(1, 2000));
    // Reset clears the results but keeps "fr" from the constructor. The path is that of the new
    // login.
    EXPECT_EQ(peer.received()[0], "GET /again?ver=137&langid=fr\r\n");
}

TEST(Login, ALoginWhileOneRunsIsRefused) {
    RefusingPort refusing;
    Vandaro client("en", "agent", nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(client.Login("127.0.0.1", "/l", refusing.port(), 30), 1);
    // The refusal must not disturb the running login: its status stays CONNECTING, and the abort
    // at the end still finds a worker to stop.
    EXPECT_EQ(client.Login("127.0.0.1", "/other", refusing.port(), 30), 0);
    EXPECT_EQ(client.GetStatus(), VANDARO_LOGIN_CONNECTING);
    EXPECT_EQ(client.LoginAbort(), 1);
}

TEST(Login, LongTextsAreCutToTheirFields) {
    LoopbackPeer peer(Reply(kAccept));
    std::string id(100, 'i');
    std::string path(301, 'p');
    path[0] = '/';
    Vandaro client(id.c_str(), "agent", nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(client.Login("127.0.0.1", path.c_str(), peer.port(), 2), 1);
    ASSERT_EQ(WaitForLogin(client), VANDARO_LOGIN_OK);
    ASSERT_TRUE(peer.WaitFinished(1, 2000));
    EXPECT_EQ(peer.received()[0],
              "GET " + path.substr(0, 255) + "?ver=137&langid=" + id.substr(0, 63) + "\r\n");
}

TEST(Login, RequestNotSentIsAFailure) {
    LoopbackPeer peer(Reply(kAccept));
    Vandaro client("en", "agent", nullptr, nullptr, nullptr, nullptr);
    using SendFn = ssize_t (*)(int, const void*, size_t, int);
    // A lambda without captures converts to a plain function pointer, which is what the cast below
    // needs. It fails the way a send on a broken connection does, with -1 and EPIPE.
    SendFn failing = [](int, const void*, size_t, int) -> ssize_t {
        errno = EPIPE;
        return -1;
    };
    // The peer still accepts, so the connect succeeds and the send is the only step that fails.
    ASSERT_TRUE(SetSocketSystemCall("send", reinterpret_cast<SystemCall>(failing)));
    ASSERT_EQ(client.Login("127.0.0.1", "/l", peer.port(), 2), 1);
    EXPECT_EQ(WaitForLogin(client), VANDARO_LOGIN_FAILURE);
    // The replacement is not tied to this client, so it has to be taken out for the tests that
    // follow in the same process.
    SetSocketSystemCall("send", nullptr);
}

TEST(Login, TraceLinesFollowTheDebugSwitch) {
    TraceLog log;
    LoopbackPeer peer(std::vector<Script>{Reply("VDRERR No such user\r\n"), Reply(kAccept)});
    Vandaro client("en", "agent", nullptr, nullptr, nullptr, nullptr);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines()[0].rfind("VDRLIB 1.3.7: Init, (Compiled: ", 0), 0u) << log.lines()[0];

    client.SetDebug(1);
    ASSERT_EQ(client.Login("127.0.0.1", "/l", peer.port(), 2), 1);
    ASSERT_EQ(WaitForLogin(client), VANDARO_LOGIN_FAILURE);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(log.Has("Vandaro_LoginThread():VANDARO_LOGIN_CONNECTING: 0\n"));
    EXPECT_TRUE(log.Has("Vandaro_LoginThread():VANDARO_LOGIN_CONNECTED\n"));
    EXPECT_TRUE(log.Has("Vandaro_LoginThread():Response=[VDRERR No such user]\n"));
    EXPECT_TRUE(log.Has("LoginThread():ERROR:{No such user}\n"));

    ASSERT_EQ(client.Login("127.0.0.1", "/l", peer.port(), 2), 1);
    ASSERT_EQ(WaitForLogin(client), VANDARO_LOGIN_OK);
    EXPECT_TRUE(
        log.Has("*Vandaro_LoginThread():upload.example.net /albums/post 50 1024 768 85 30 8080\n"));
    EXPECT_TRUE(log.Has("Vandaro_LoginThread():VANDARO_LOGIN_OK\n"));

    // Reset turns tracing off.
    size_t before = log.lines().size();
    ASSERT_EQ(client.Reset(), 1);
    ASSERT_EQ(client.Login("127.0.0.1", "/l", peer.port(), 2), 1);
    ASSERT_EQ(WaitForLogin(client), VANDARO_LOGIN_OK);
    EXPECT_EQ(log.lines().size(), before);
}

TEST(Login, TraceLinesOfTheTimeOutAndAbortEndings) {
    TraceLog log;
    RefusingPort refusing;
    Vandaro client("en", "agent", nullptr, nullptr, nullptr, nullptr);
    client.SetDebug(1);
    ASSERT_EQ(client.Login("127.0.0.1", "/l", refusing.port(), 1), 1);
    ASSERT_EQ(WaitForLogin(client), VANDARO_LOGIN_TIMEOUT);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The cycles are counted from 0, so the ten cycles of a one-second limit end with number 9 and
    // there must be no 10.
    EXPECT_TRUE(log.Has("Vandaro_LoginThread():VANDARO_LOGIN_CONNECTING: 9\n"));
    EXPECT_FALSE(log.Has("Vandaro_LoginThread():VANDARO_LOGIN_CONNECTING: 10\n"));
    EXPECT_TRUE(log.Has("Vandaro_LoginThread():VANDARO_LOGIN_TIMEOUT\n"));
    ASSERT_EQ(client.Login("127.0.0.1", "/l", refusing.port(), 5), 1);
    EXPECT_EQ(client.LoginAbort(), 1);
    // Gives the aborted worker time to write its closing line, which it does on its own thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(log.Has("LoginThread():VANDARO_LOGIN_ABORTED:286\n"));
}

}  // namespace
}  // namespace vandaro::test
