// The client object: initial values, the sockets count, Reset, assignment.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"
#include "tests/client/LoopbackPeer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TraceLog.h"
#include "vandaro/Vandaro.h"

namespace vandaro::test {
namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Polls every 10 ms until the login leaves its connecting states or 8 s have passed. On a timeout
// the state returned is still a connecting one, so the caller's comparison fails instead of the
// test hanging.
VANDARO_State WaitForLogin(Vandaro& client) {
    auto start = Clock::now();
    while ((client.GetStatus() == VANDARO_LOGIN_CONNECTING ||
            client.GetStatus() == VANDARO_LOGIN_CONNECTED) &&
           MsSince(start) < 8000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return client.GetStatus();
}

void ExpectInitialValues(Vandaro& c) {
    EXPECT_EQ(c.GetStatus(), VANDARO_OK);
    EXPECT_STREQ(c.GetLoginResponse(), "");
    EXPECT_EQ(c.UploadGetMaxFiles(), 0);
    EXPECT_EQ(c.UploadGetMaxWidth(), 0);
    EXPECT_EQ(c.UploadGetMaxHeight(), 0);
    EXPECT_EQ(c.UploadGetImageQuality(), 0);
    EXPECT_EQ(c.UploadGetExpiry(), 0);
    EXPECT_EQ(c.GetUploadSize(), 0ul);
    EXPECT_EQ(c.GetUploadProgress(), 0);
    EXPECT_STREQ(c.GetUploadFailureMesg(), "");
    EXPECT_EQ(c.GetAlbumExpiry(), 0);
    EXPECT_STREQ(c.GetAlbumKey(), "");
    EXPECT_STREQ(c.GetAlbumURL(), "");
}

// Points TMPDIR, where albums are made, at a fresh folder for the life of the object.
class ScopedTmpDir {
public:
    // The environment belongs to the whole process, so the tests make this object before their
    // clients: it is then destroyed last, after the clients have deleted their albums under it.
    ScopedTmpDir() {
        const char* old = std::getenv("TMPDIR");
        if (old) old_ = old;
        setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    ~ScopedTmpDir() {
        // The variable is put back before dir_ goes, since members are destroyed after this body.
        if (old_.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", old_.c_str(), 1);
    }
    const std::string& path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::string old_;
};

Script Reply(std::string text) {
    Script s;
    s.reply = std::move(text);
    return s;
}

TEST(Client, AFreshClientAnswersItsInitialValues) {
    Vandaro c("en", "agent", nullptr, nullptr, nullptr, nullptr);
    ExpectInitialValues(c);
    EXPECT_EQ(c.LoginAbort(), 0);
}

// Under CTest each test is a process of its own, so this client is the process's first and its
// start-up texts are used: a default module that does not exist makes it unusable.
TEST(Client, AnUnusableClientRefusesButAnswersItsGetters) {
    TempDir plugins;
    TraceLog log;
    Vandaro c("en", "agent", nullptr, plugins.path().c_str(), nullptr, "missing.tpi");
    if (c.GetStatus() == VANDARO_OK) GTEST_SKIP() << "the plug-in manager was started earlier";
    ASSERT_EQ(c.GetStatus(), VANDARO_ERR_PLUGINS);
    EXPECT_FALSE(log.HasPrefix("VDRLIB")) << "no start-up line for an unusable client";
    c.SetDebug(1);
    EXPECT_EQ(c.Login("127.0.0.1", "/l", 80, 1), 0);
    EXPECT_EQ(c.LoginAbort(), 0);
    EXPECT_EQ(c.Reset(), 0);
    EXPECT_EQ(c.AlbumOpen(), 0);
    // The refused calls above must leave the status at the plug-in error rather than put their own
    // failure in its place.
    EXPECT_EQ(c.GetStatus(), VANDARO_ERR_PLUGINS);
    EXPECT_EQ(c.UploadGetMaxFiles(), 0);
    EXPECT_STREQ(c.GetLoginResponse(), "");
}

TEST(Client, EveryClientStartsAndReleasesTheSocketsOnce) {
    // Counts are compared with this base because the process may hold other starts already.
    int base = SocketsStarted();
    {
        Vandaro a("en", "agent", nullptr, nullptr, nullptr, nullptr);
        Vandaro b("en", "agent", nullptr, "ignored", "ignored", "ignored");
        EXPECT_EQ(b.GetStatus(), VANDARO_OK);  // the second client does not start the manager again
        EXPECT_EQ(SocketsStarted(), base + 2);
        // Assigning neither starts nor releases the sockets: both objects keep their own start, so
        // the count stays at base + 2 here and falls to base when both are gone.
        a = b;
        EXPECT_EQ(SocketsStarted(), base + 2);
    }
    EXPECT_EQ(SocketsStarted(), base);
}

TEST(Client, NullConstructionTextsAreEmpty) {
    LoopbackPeer peer(Reply("VDRERR x\n"));
    Vandaro c(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(c.Login("127.0.0.1", "/l", peer.port(), 2), 1);
    WaitForLogin(c);
    // Waiting for the peer to finish comes before reading received(), which may not hold the
    // request earlier.
    ASSERT_TRUE(peer.WaitFinished(1, 2000));
    // The null language shows as an empty langid, not as a missing parameter.
    EXPECT_EQ(peer.received()[0], "GET /l?ver=137&langid=\r\n");
}

TEST(Client, ResetBringsBackTheInitialValues) {
    // The replies are used in login order. The first fills the limits and the second brings the
    // refusal text, so before Reset both the 5 files and "refused" are there to be cleared.
    LoopbackPeer peer(
        std::vector<Script>{Reply("VDROK! h /p 5 640 480 70 9 81\n"), Reply("VDRERR refused\n")});
    Vandaro c("en", "agent", nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(c.Login("127.0.0.1", "/l", peer.port(), 2), 1);
    ASSERT_EQ(WaitForLogin(c), VANDARO_LOGIN_OK);
    ASSERT_EQ(c.Login("127.0.0.1", "/l", peer.port(), 2), 1);
    ASSERT_EQ(WaitForLogin(c), VANDARO_LOGIN_FAILURE);
    ASSERT_EQ(c.UploadGetMaxFiles(), 5);
    ASSERT_STREQ(c.GetLoginResponse(), "refused");
    EXPECT_EQ(c.Reset(), 1);
    ExpectInitialValues(c);
    EXPECT_EQ(c.Reset(), 1);  // from any state, again
}

TEST(Client, AssignmentCopiesResultsButNoWorker) {
    // The numbers come back through the getters below: 12 files, 800 by 600, quality 75, expiry
    // 14.
    LoopbackPeer peer(Reply("VDROK! up.example /in 12 800 600 75 14 8081\n"));
    RefusingPort refusing;
    Vandaro source("nl", "agent", nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(source.Login("127.0.0.1", "/l", peer.port(), 2), 1);
    ASSERT_EQ(WaitForLogin(source), VANDARO_LOGIN_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    Vandaro target("en", "other agent", nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(target.Login("127.0.0.1", "/l", refusing.port(), 30), 1);  // a running worker
    auto start = Clock::now();
    // Assignment has to end target's own login before it takes over source's results; otherwise
    // that worker could later overwrite the copied status. The 1500 ms bound shows that the worker
    // is stopped rather than left to run out.
    target = source;
    EXPECT_LT(MsSince(start), 1500);  // its own worker was stopped first
    EXPECT_EQ(target.GetStatus(), VANDARO_LOGIN_OK);
    EXPECT_EQ(target.UploadGetMaxFiles(), 12);
    EXPECT_EQ(target.UploadGetMaxWidth(), 800);
    EXPECT_EQ(target.UploadGetMaxHeight(), 600);
    EXPECT_EQ(target.UploadGetImageQuality(), 75);
    EXPECT_EQ(target.UploadGetExpiry(), 14);
    // Neither owns the other's worker: nothing to abort on either side.
    EXPECT_EQ(target.LoginAbort(), 0);
    EXPECT_EQ(source.LoginAbort(), 0);
    // Self-assignment must keep the values, though assigning from another client replaces what the
    // target holds.
    target = target;
    EXPECT_EQ(target.UploadGetMaxFiles(), 12);
}

TEST(Client, AnAssignedClientLogsInWithTheCopiedTexts) {
    LoopbackPeer peer(Reply("VDRTMP later\n"));
    Vandaro source("pt", "agent", nullptr, nullptr, nullptr, nullptr);
    Vandaro target("en", "agent", nullptr, nullptr, nullptr, nullptr);
    target = source;
    ASSERT_EQ(target.Login("127.0.0.1", "/l", peer.port(), 2), 1);
    EXPECT_EQ(WaitForLogin(target), VANDARO_LOGIN_TMP);
    ASSERT_TRUE(peer.WaitFinished(1, 2000));
    // The request carries pt from source, not the en that target was made with, so the login uses
    // the copied text.
    EXPECT_EQ(peer.received()[0], "GET /l?ver=137&langid=pt\r\n");
}

// Albums are never shared by assignment: the assigned client's album is deleted, the other's
// stays its own.
TEST(Client, AssignmentDeletesTheTargetsAlbumAndSharesNone) {
    ScopedTmpDir tmp;
    {
        Vandaro source("en", "agent", nullptr, nullptr, nullptr, nullptr);
        Vandaro target("en", "agent", nullptr, nullptr, nullptr, nullptr);
        // The target's album is left open and the source's is closed, so the checks below cover
        // both the deletion of an unfinished album and a finished one that must stay untouched.
        ASSERT_EQ(target.AlbumOpen(), 1);
        ASSERT_EQ(source.AlbumOpen(), 1);
        ASSERT_EQ(source.AlbumClose(), 1);
        unsigned long size = source.GetUploadSize();
        // Without a size above zero, the later check that target reports 0 would prove nothing.
        ASSERT_GT(size, 0ul);
        int folders = 0;
        for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
            folders += e.is_directory();
        ASSERT_EQ(folders, 2);

        target = source;
        folders = 0;
        for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
            folders += e.is_directory();
        EXPECT_EQ(folders, 1);  // the target's album is gone, the source's is still there
        EXPECT_EQ(target.GetUploadSize(), 0ul);
        EXPECT_EQ(target.Upload(5), 0);  // it has no closed album to upload
        EXPECT_EQ(target.AlbumClose(), 0);
        EXPECT_EQ(source.GetUploadSize(), size);
    }
    // The inner scope has destroyed both clients by now, so the source's folder has to be gone
    // too.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// A picture that cannot be read: the album-open test comes first, then the picture is refused
// and the album's body stays as it was.
TEST(Client, AnUnreadablePictureIsRefusedWithoutTouchingTheAlbum) {
    ScopedTmpDir tmp;
    Vandaro c("en", "agent", nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(c.AlbumAddImage("/no/such.jpg", nullptr, 1, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(c.GetStatus(), VANDARO_ALBUM_NOT_OPEN);
    ASSERT_EQ(c.AlbumOpen(), 1);
    EXPECT_EQ(c.AlbumAddImage("/no/such.jpg", "d", 1, 90, 1, nullptr, nullptr), 0);
    EXPECT_EQ(c.GetStatus(), VANDARO_ERR_IMAGE);
    EXPECT_EQ(c.IsSupportedImage("/no/such.jpg"), 0);
    EXPECT_EQ(c.GetStatus(), VANDARO_ERR_IMAGE);  // IsSupportedImage leaves the status alone
    ASSERT_EQ(c.AlbumClose(), 1);
    std::string body;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmp.path()))
        if (e.is_regular_file()) {
            // Each file found replaces the last, so body ends up with one file's bytes; the size
            // check below ties it to the album's.
            auto bytes = ReadFile(e.path().string());
            body.assign(bytes.begin(), bytes.end());
        }
    // Comparing the size first matters because the two searches below would also succeed on an
    // empty string.
    ASSERT_EQ(body.size(), c.GetUploadSize());
    EXPECT_EQ(body.find("name=\"file\""), std::string::npos);  // nothing was appended
    EXPECT_EQ(body.find("name=\"desc\""), std::string::npos);
}

TEST(Client, DestroyingAClientWhileItLogsInReleasesItsAlbum) {
    ScopedTmpDir tmp;
    RefusingPort refusing;
    {
        Vandaro c("en", "agent", nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(c.AlbumOpen(), 1);
        ASSERT_EQ(c.Login("127.0.0.1", "/l", refusing.port(), 30), 1);
        // The pause gives the login time to be under way, so the client is destroyed with a worker
        // running and an album on disk.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // The folder must hold something here, or the final check would pass for an album that was
        // never made.
        ASSERT_FALSE(std::filesystem::is_empty(tmp.path()));
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

}  // namespace
}  // namespace vandaro::test
