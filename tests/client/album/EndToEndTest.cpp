// The client against the real album service on loopback: log in, build an album with every
// kind of part, upload it, then compare the stored album with what was put in and look at its
// page.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "service/AlbumStore.h"
#include "service/Server.h"
#include "tests/service/RawClient.h"
#include "tests/support/TestSupport.h"
#include "vandaro/Vandaro.h"

namespace vandaro::test {
namespace {

using Clock = std::chrono::steady_clock;

// Polls the client every 10 ms until its state is none of the given ones, and returns that state.
// After about 10 seconds it returns whatever state it last read, so a stalled transfer fails the
// caller's comparison instead of hanging the test. Arguments left out stand for VANDARO_OK, which
// means that a call with two states also waits through VANDARO_OK.
VANDARO_State WaitEnd(Vandaro& client, VANDARO_State a, VANDARO_State b,
                      VANDARO_State c = VANDARO_OK, VANDARO_State d = VANDARO_OK) {
    auto start = Clock::now();
    for (;;) {
        VANDARO_State s = client.GetStatus();
        if (s != a && s != b && s != c && s != d) return s;
        if (Clock::now() - start > std::chrono::seconds(10)) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string Slurp(const std::string& path) {
    auto bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(EndToEnd, AnAlbumUploadedToTheServiceIsStoredAsItWasBuilt) {
    TempDir tmp, photos, data;
    // Set before the server and the client exist, so that temporary files made through TMPDIR land
    // in a folder that goes away with the test.
    setenv("TMPDIR", tmp.path().c_str(), 1);
    service::Config config;
    config.dataDir = data / "albums";
    // The limit and the expiry set here are what the client must report after login, which shows
    // that it took them from the service.
    config.maxFiles = 5;
    config.expiry = 14;
    service::Server server(config);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;

    std::string jpeg("\xff\xd8\xff\xe0", 4);
    // Since 31 is odd, the 3000 bytes run through all 256 values, including NUL, CR and LF, so a
    // transfer that treated the picture as text would change it.
    for (int i = 0; i < 3000; ++i) jpeg.push_back(static_cast<char>(i * 31));
    WriteFile(photos / "beach.jpg", jpeg);
    WriteFile(photos / "my dog.png", std::string("\x89PNG\r\n\x1a\n", 8) + "dog");
    WriteFile(photos / "notes.txt", "no description");
    // The name is quoted for its space and written in another letter case than the file. Byte 4
    // ends the description, so "hidden" must not appear in the album.
    WriteFile(photos / "descript.ion", "\"My Dog.png\" Rex <the good boy>\x04hidden\r\n");

    {
        // The inner block destroys the client before TMPDIR is unset and before the server and the
        // folders go.
        Vandaro client("de", "EndToEnd 1.0", nullptr, nullptr, nullptr, nullptr);
        // A 1 only says that the login was started; the outcome is read from the state afterwards,
        // and the upload below works the same way.
        ASSERT_EQ(client.Login("127.0.0.1", "/login", server.Port(), 3), 1);
        ASSERT_EQ(WaitEnd(client, VANDARO_LOGIN_CONNECTING, VANDARO_LOGIN_CONNECTED),
                  VANDARO_LOGIN_OK);
        EXPECT_EQ(client.UploadGetMaxFiles(), 5);
        EXPECT_EQ(client.UploadGetExpiry(), 14);
        // The album is opened, filled and closed before the upload. The order of the calls matters
        // to this test, because the stored fields are compared by position.
        ASSERT_EQ(client.AlbumOpen(), 1);
        ASSERT_EQ(client.AlbumSetStyle("classic"), 1);
        ASSERT_EQ(client.AlbumSetTitle("Summer & <friends>"), 1);
        ASSERT_EQ(client.AlbumSetComment("Two days\r\nby the sea"), 1);
        ASSERT_EQ(client.AlbumSetUserid("mail", "me@example.org"), 1);
        ASSERT_EQ(client.AlbumAddFile((photos / "beach.jpg").c_str(), "The beach at noon", 1), 1);
        // Without a text and with 1 as the last argument, the description comes from descript.ion.
        // The file added next passes 0 and is stored with an empty one.
        ASSERT_EQ(client.AlbumAddFile((photos / "my dog.png").c_str(), nullptr, 1), 1);
        ASSERT_EQ(client.AlbumAddFile((photos / "notes.txt").c_str(), nullptr, 0), 1);
        ASSERT_EQ(
            client.AlbumEMail("me@example.org", "Me", "you@example.org", "You", "Look", "Our trip"),
            1);
        ASSERT_EQ(client.AlbumClose(), 1);
        ASSERT_EQ(client.Upload(3), 1);
        ASSERT_EQ(WaitEnd(client, VANDARO_UPLOAD_CONNECTING, VANDARO_UPLOAD_CONNECTED,
                          VANDARO_UPLOAD_SENDING, VANDARO_UPLOAD_WAITING),
                  VANDARO_UPLOAD_OK)
            << client.GetUploadFailureMesg();
        EXPECT_EQ(client.GetUploadProgress(), 100);
        EXPECT_EQ(client.GetAlbumExpiry(), 14);
        std::string key = client.GetAlbumKey();
        // The address must be built from the host and port the client connected to, followed by
        // the key.
        EXPECT_EQ(std::string(client.GetAlbumURL()),
                  "http://127.0.0.1:" + std::to_string(server.Port()) + "/album/" + key);

        service::Album album;
        // Loads the album from the service's data folder, so the checks below see what was stored
        // and not what the client remembers.
        ASSERT_TRUE(service::LoadAlbum(config.dataDir, key, &album));
        // In the order of the calls above: the client id and agent come from the constructor, and
        // the six mail fields at the end come from the one AlbumEMail call.
        const std::pair<const char*, const char*> fields[] = {{"clientid", "de"},
                                                              {"agent", "EndToEnd 1.0"},
                                                              {"style", "classic"},
                                                              {"title", "Summer & <friends>"},
                                                              {"comment", "Two days\r\nby the sea"},
                                                              {"useridtype", "mail"},
                                                              {"useridvalue", "me@example.org"},
                                                              {"from_email", "me@example.org"},
                                                              {"from_name", "Me"},
                                                              {"to_email", "you@example.org"},
                                                              {"to_name", "You"},
                                                              {"subject", "Look"},
                                                              {"message", "Our trip"}};
        // The sizes must agree first, because the loop indexes both lists with the same number.
        ASSERT_EQ(album.fields.size(), std::size(fields));
        for (size_t i = 0; i < album.fields.size(); ++i) {
            EXPECT_EQ(album.fields[i].first, fields[i].first);
            EXPECT_EQ(album.fields[i].second, fields[i].second);
        }
        ASSERT_EQ(album.files.size(), 3u);
        EXPECT_EQ(album.files[0].name, "beach.jpg");
        EXPECT_EQ(album.files[0].description, "The beach at noon");
        EXPECT_EQ(album.files[1].name, "my dog.png");
        // The stored text starts with the file name as it was passed to AlbumAddFile, not in the
        // spelling of the descript.ion entry.
        EXPECT_EQ(album.files[1].description, "my dog.png: Rex <the good boy>");
        EXPECT_EQ(album.files[2].name, "notes.txt");
        EXPECT_EQ(album.files[2].description, "");
        // Stored files are named by their position, counted from 1 with four digits, and keep
        // their extension. The content must come back byte for byte.
        EXPECT_EQ(Slurp(config.dataDir + "/" + key + "/files/0001.jpg"), jpeg);
        EXPECT_EQ(Slurp(config.dataDir + "/" + key + "/files/0002.png"),
                  Slurp(photos / "my dog.png"));
        EXPECT_EQ(Slurp(config.dataDir + "/" + key + "/files/0003.txt"), "no description");

        std::string page = Exchange(server.Port(), "GET /album/" + key + " HTTP/1.1\r\n\r\n");
        // Title and description are stored as typed and escaped only in the page, so & turns into
        // &amp; and < into &lt; here.
        EXPECT_NE(page.find("<h1>Summer &amp; &lt;friends&gt;</h1>"), std::string::npos);
        // The caption leaves out the "my dog.png: " in front of the stored description.
        EXPECT_NE(page.find("<figcaption dir=\"auto\">Rex &lt;the good boy&gt;</figcaption>"),
                  std::string::npos);
        EXPECT_NE(page.find("href=\"/album/" + key + "/1\""), std::string::npos);
    }
    unsetenv("TMPDIR");
}

TEST(EndToEnd, TheServiceRefusesAnAlbumWithTooManyFiles) {
    TempDir tmp, photos, data;
    setenv("TMPDIR", tmp.path().c_str(), 1);
    service::Config config;
    config.dataDir = data / "albums";
    // One file is allowed and two are added below, the smallest case that goes over the limit.
    config.maxFiles = 1;
    service::Server server(config);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    WriteFile(photos / "a.jpg", "a");
    {
        Vandaro client("en", "EndToEnd 1.0", nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(client.Login("127.0.0.1", "/login", server.Port(), 3), 1);
        ASSERT_EQ(WaitEnd(client, VANDARO_LOGIN_CONNECTING, VANDARO_LOGIN_CONNECTED),
                  VANDARO_LOGIN_OK);
        ASSERT_EQ(client.AlbumOpen(), 1);
        ASSERT_EQ(client.AlbumAddFile((photos / "a.jpg").c_str(), nullptr, 0), 1);
        // The same picture again counts as a second file. The client accepts it with 1, so the
        // limit shows only once the album is uploaded.
        ASSERT_EQ(client.AlbumAddFile((photos / "a.jpg").c_str(), nullptr, 0), 1);
        ASSERT_EQ(client.AlbumClose(), 1);
        ASSERT_EQ(client.Upload(3), 1);
        // Waits through all four upload states, so the failure is seen whether it comes during
        // sending or while waiting for the answer.
        EXPECT_EQ(WaitEnd(client, VANDARO_UPLOAD_CONNECTING, VANDARO_UPLOAD_CONNECTED,
                          VANDARO_UPLOAD_SENDING, VANDARO_UPLOAD_WAITING),
                  VANDARO_UPLOAD_FAILURE);
        // The number in the message is the limit configured above, so the two must be changed
        // together.
        EXPECT_STREQ(client.GetUploadFailureMesg(), "Too many files in the album (at most 1)");
    }
    unsetenv("TMPDIR");
}

}  // namespace
}  // namespace vandaro::test
