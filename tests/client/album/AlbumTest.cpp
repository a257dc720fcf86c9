// Album operations through the client object: the temporary folder and body file, the parts
// each operation writes, the status rules, descriptions, and the release by Reset.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/File.h"
#include "tests/support/TestSupport.h"
#include "vandaro/Vandaro.h"

namespace vandaro::test {
namespace {

namespace fs = std::filesystem;

// Runs album operations on a client whose temporary folder is a private test folder, then reads
// the body file from disk and compares it byte for byte with an expected text. The fixture builds
// that text from the same pieces as the body: opening fields, one part per field or file, and an
// ending. The boundary differs from album to album, so it is read back out of the body first.
// Other tests follow the status after refused and failed calls, and what Reset and the destructor
// remove.
std::string Slurp(const std::string& path) {
    auto bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// "<prefix><1 to 4 upper-case hexadecimal digits>.tmp"
bool IsTempName(const std::string& name, const std::string& prefix) {
    // The bounds are the prefix plus one to four digits plus the four characters of ".tmp", so
    // "Van" allows 8 to 11 characters. Checking them first also keeps the subtraction below from
    // wrapping under zero.
    if (name.size() < prefix.size() + 5 || name.size() > prefix.size() + 8) return false;
    std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    return name.substr(0, prefix.size()) == prefix && name.substr(name.size() - 4) == ".tmp" &&
           digits.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// A client whose temporary folder is a fresh test folder.
class AlbumTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        // Copied right away, because a later setenv may invalidate the pointer that getenv
        // returned.
        if (old) oldTmp_ = old;
        setenv("TMPDIR", tmp_.path().c_str(), 1);
        client_ = std::make_unique<Vandaro>("en", "Host 2.0", nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(client_->GetStatus(), VANDARO_OK);
    }
    void TearDown() override {
        // The client goes first, so it releases its album while TMPDIR still names the test
        // folder. After that an empty old value and an unset one are treated alike: the variable
        // is removed.
        client_.reset();
        if (oldTmp_.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", oldTmp_.c_str(), 1);
    }
    // The album's folder: the one entry of the temporary folder.
    std::string Folder() const {
        // Expects a single entry. With none the result is empty; with several the check fails and
        // the last one visited is returned.
        std::string found;
        for (const auto& e : fs::directory_iterator(tmp_.path())) {
            EXPECT_TRUE(found.empty()) << "more than one entry";
            found = e.path().string();
        }
        return found;
    }
    std::string BodyPath() const {
        // Relies on the folder holding nothing but the body, which is true as long as no converted
        // pictures lie beside it.
        std::string found;
        for (const auto& e : fs::directory_iterator(Folder())) found = e.path().string();
        return found;
    }
    std::string Body() const { return Slurp(BodyPath()); }
    // The boundary the body declares: its first line after the leading CR LF.
    std::string Boundary() const {
        std::string body = Body();
        // Skips the leading CR LF and stops at the next one. In "\r\nXYZ\r\n" the search from 2
        // finds 5, so the length is 5 - 2 = 3.
        return body.substr(2, body.find("\r\n", 2) - 2);
    }
    std::string Text(const std::string& name, const std::string& value) const {
        // Each part starts with the CR LF that closes the value before it, so parts can be joined
        // without any separator.
        return "\r\n" + Boundary() + "\r\nContent-Disposition: form-data; name=\"" + name +
               "\"\r\n\r\n" + value;
    }
    std::string FilePart(const std::string& path, const std::string& bytes) const {
        // The file name field carries the whole path exactly as it was passed to AlbumAddFile, not
        // just its last component.
        return "\r\n" + Boundary() +
               "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + path +
               "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes;
    }
    std::string Opening() const { return Text("clientid", "en") + Text("agent", "Host 2.0"); }
    std::string Ending() const {
        // The body ends with a zero byte after the closing boundary. It is built with a count
        // because the literal "\0" would convert to an empty string.
        return Text("EOF", "EOF") + "\r\n" + Boundary() + "--\r\n" + std::string(1, '\0');
    }

    // Members are destroyed in reverse order, so the client is gone before either folder is
    // deleted.
    TempDir tmp_;
    TempDir files_;
    std::string oldTmp_;
    std::unique_ptr<Vandaro> client_;
};

TEST_F(AlbumTest, OpenMakesAPrivateFolderAndBody) {
    ASSERT_EQ(client_->AlbumOpen(), 1);
    EXPECT_EQ(client_->GetStatus(), VANDARO_OK);
    std::string folder = Folder();
    EXPECT_TRUE(IsTempName(fs::path(folder).filename().string(), "Van")) << folder;
    EXPECT_TRUE(IsTempName(fs::path(BodyPath()).filename().string(), "Blo")) << BodyPath();
    struct stat st {};
    // lstat does not follow links, so a link to a directory would fail the check below.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(lstat(BodyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string boundary = Boundary();
    // The fixed part is 27 hyphens and 9 characters, 36 in all. A total of 38 to 52 therefore
    // leaves 2 to 16 hexadecimal digits.
    EXPECT_EQ(boundary.substr(0, 36), std::string(27, '-') + "VANDARO--");
    EXPECT_TRUE(boundary.size() >= 38 && boundary.size() <= 52 &&
                boundary.find_first_not_of("0123456789ABCDEF", 36) == std::string::npos)
        << boundary;
    EXPECT_EQ(Body(), Opening());
    // Open twice: refused, status untouched.
    EXPECT_EQ(client_->AlbumOpen(), 0);
    EXPECT_EQ(client_->GetStatus(), VANDARO_OK);
}

TEST_F(AlbumTest, EveryOperationAppendsItsPartsInOrder) {
    // The explicit length 7 keeps the zero byte, which would otherwise end the text; it shows that
    // file contents are copied as binary data.
    WriteFile(files_ / "a.jpg", std::string("\xff\xd8jpeg\0", 7));
    WriteFile(files_ / "b.png", "png");
    // The entry is spelled in capitals while the file is b.png, so names are matched without
    // regard to case. The text ends at the 0x04 byte and what follows it is dropped.
    WriteFile(files_ / "descript.ion", "B.PNG Found in the file\x04junk\r\n");
    ASSERT_EQ(client_->AlbumOpen(), 1);
    EXPECT_EQ(client_->AlbumSetStyle("classic"), 1);
    EXPECT_EQ(client_->AlbumSetTitle("Summer"), 1);
    EXPECT_EQ(client_->AlbumSetComment(""), 1);
    EXPECT_EQ(client_->AlbumSetUserid("mail", "me@example.org"), 1);
    // These four calls cover the sources of a description: the given text, the entry in
    // descript.ion prefixed with the file name, the bare file name for an empty text and a file
    // without an entry, and no part at all when the last argument is 0.
    EXPECT_EQ(client_->AlbumAddFile((files_ / "a.jpg").c_str(), "Given text", 1), 1);
    EXPECT_EQ(client_->AlbumAddFile((files_ / "b.png").c_str(), nullptr, 1), 1);
    EXPECT_EQ(client_->AlbumAddFile((files_ / "a.jpg").c_str(), "", 1), 1);
    EXPECT_EQ(client_->AlbumAddFile((files_ / "b.png").c_str(), "ignored", 0), 1);
    // Null and empty fields write no part, so only the address appears, and the all-null call
    // below succeeds without adding anything. AlbumSetComment differs: an empty comment still gets
    // its part.
    EXPECT_EQ(client_->AlbumEMail(nullptr, "", "friend@example.org", nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(client_->AlbumEMail(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(client_->AlbumEMail("a@x", "A", "b@y", "B", "Hi", "Look"), 1);
    EXPECT_EQ(client_->AlbumClose(), 1);
    EXPECT_EQ(client_->GetStatus(), VANDARO_OK);

    std::string expected =
        Opening() + Text("style", "classic") + Text("title", "Summer") + Text("comment", "") +
        Text("useridtype", "mail") + Text("useridvalue", "me@example.org") +
        FilePart(files_ / "a.jpg", std::string("\xff\xd8jpeg\0", 7)) + Text("desc", "Given text") +
        FilePart(files_ / "b.png", "png") + Text("desc", "b.png: Found in the file") +
        FilePart(files_ / "a.jpg", std::string("\xff\xd8jpeg\0", 7)) + Text("desc", "a.jpg") +
        FilePart(files_ / "b.png", "png") + Text("to_email", "friend@example.org") +
        Text("from_email", "a@x") + Text("from_name", "A") + Text("to_email", "b@y") +
        Text("to_name", "B") + Text("subject", "Hi") + Text("message", "Look") + Ending();
    EXPECT_EQ(Body(), expected);
    // The upload size counts the closing zero byte too.
    EXPECT_EQ(client_->GetUploadSize(), expected.size());
}

TEST_F(AlbumTest, DescriptionsAreCutTo4096Characters) {
    WriteFile(files_ / "a.jpg", "x");
    WriteFile(files_ / "descript.ion", "a.jpg " + std::string(4500, 'd') + "\r\n");
    ASSERT_EQ(client_->AlbumOpen(), 1);
    std::string given(5000, 'g');
    ASSERT_EQ(client_->AlbumAddFile((files_ / "a.jpg").c_str(), given.c_str(), 1), 1);
    ASSERT_EQ(client_->AlbumAddFile((files_ / "a.jpg").c_str(), nullptr, 1), 1);
    ASSERT_EQ(client_->AlbumClose(), 1);
    std::string body = Body();
    // The CR LF that starts the next part is included in the search. Without it a longer, uncut
    // description would also match.
    EXPECT_NE(body.find(Text("desc", std::string(4096, 'g')) + "\r\n"), std::string::npos);
    EXPECT_NE(
        body.find(Text("desc", ("a.jpg: " + std::string(4500, 'd')).substr(0, 4096)) + "\r\n"),
        std::string::npos);
}

TEST_F(AlbumTest, StatusRules) {
    // Before AlbumOpen.
    EXPECT_EQ(client_->AlbumSetTitle("t"), 0);
    EXPECT_EQ(client_->GetStatus(), VANDARO_ALBUM_NOT_OPEN);
    EXPECT_EQ(client_->AlbumClose(), 0);
    EXPECT_EQ(client_->AlbumEMail(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(client_->GetStatus(), VANDARO_ALBUM_NOT_OPEN);
    // Picture settings need no album.
    EXPECT_EQ(client_->AlbumSetImageSize(800, 600), 1);
    // A call that succeeds resets the status, so the earlier refusal is no longer reported.
    EXPECT_EQ(client_->GetStatus(), VANDARO_OK);
    // Width and height must be above 0, while quality accepts both ends of 0 to 100.
    EXPECT_EQ(client_->AlbumSetImageSize(0, 600), 0);
    EXPECT_EQ(client_->AlbumSetImageSize(800, -1), 0);
    EXPECT_EQ(client_->AlbumSetImageQuality(101), 0);
    EXPECT_EQ(client_->AlbumSetImageQuality(-1), 0);
    EXPECT_EQ(client_->AlbumSetImageQuality(0), 1);
    EXPECT_EQ(client_->AlbumSetImageQuality(100), 1);
    // A missing file: its header stays, the album stays open.
    ASSERT_EQ(client_->AlbumOpen(), 1);
    EXPECT_EQ(client_->AlbumAddFile((files_ / "none.jpg").c_str(), "d", 1), 0);
    EXPECT_EQ(client_->GetStatus(), VANDARO_ERR_FILE);
    EXPECT_EQ(client_->AlbumSetTitle("t"), 1);
    EXPECT_EQ(client_->Upload(5), 0);  // not closed yet
    ASSERT_EQ(client_->AlbumClose(), 1);
    // After AlbumClose.
    EXPECT_EQ(client_->AlbumSetTitle("t"), 0);
    EXPECT_EQ(client_->GetStatus(), VANDARO_ALBUM_NOT_OPEN);
    // A closed album cannot be opened again directly; Reset has to release it first, as the next
    // test does.
    EXPECT_EQ(client_->AlbumOpen(), 0);
    EXPECT_EQ(client_->GetStatus(), VANDARO_ALBUM_NOT_OPEN);
}

// Reset removes the folder and the body and sets the size to 0, but keeps the client id and the
// agent text. The last lines show that destroying the client cleans up an album that is still
// open.
TEST_F(AlbumTest, ResetReleasesTheAlbum) {
    ASSERT_EQ(client_->AlbumOpen(), 1);
    ASSERT_EQ(client_->AlbumClose(), 1);
    EXPECT_GT(client_->GetUploadSize(), 0u);
    ASSERT_EQ(client_->Reset(), 1);
    EXPECT_TRUE(fs::is_empty(tmp_.path()));
    EXPECT_EQ(client_->GetUploadSize(), 0u);
    // A fresh album after Reset still carries the construction texts.
    ASSERT_EQ(client_->AlbumOpen(), 1);
    EXPECT_EQ(Body(), Opening());
    client_.reset();
    EXPECT_TRUE(fs::is_empty(tmp_.path()));
}

TEST_F(AlbumTest, OpenFailsWithoutAUsableTemporaryFolder) {
    // The client already exists at this point, so the failure shows that TMPDIR is read at
    // AlbumOpen and not just at construction.
    setenv("TMPDIR", (tmp_ / "missing").c_str(), 1);
    EXPECT_EQ(client_->AlbumOpen(), 0);
    EXPECT_EQ(client_->GetStatus(), VANDARO_ERR_FILE);
    WriteFile(tmp_ / "plain", "x");
    setenv("TMPDIR", (tmp_ / "plain").c_str(), 1);
    EXPECT_EQ(client_->AlbumOpen(), 0);
    EXPECT_EQ(client_->GetStatus(), VANDARO_ERR_FILE);
}

ssize_t FailingWrite(int, const void*, size_t) {
    errno = EIO;
    return -1;
}

TEST_F(AlbumTest, AFailedWriteGivesErrFileAndTheAlbumStaysOpen) {
    ASSERT_EQ(client_->AlbumOpen(), 1);
    // From here every write of the file layer fails until the null further down restores the real
    // call. A failed close must not end the album, which the second AlbumClose proves by
    // succeeding.
    SetFileSystemCall("write", reinterpret_cast<SystemCall>(&FailingWrite));
    EXPECT_EQ(client_->AlbumSetTitle("t"), 0);
    EXPECT_EQ(client_->GetStatus(), VANDARO_ERR_FILE);
    EXPECT_EQ(client_->AlbumClose(), 0);
    EXPECT_EQ(client_->GetStatus(), VANDARO_ERR_FILE);
    SetFileSystemCall("write", nullptr);
    EXPECT_EQ(client_->AlbumSetTitle("t"), 1);
    EXPECT_EQ(client_->AlbumClose(), 1);
}

TEST_F(AlbumTest, APlantedLinkIsNeverFollowed) {
    // Unique numbers are taken in turn: an album made and released shows where the next
    // names will fall. Someone who can write the temporary folder plants links under them.
    ASSERT_EQ(client_->AlbumOpen(), 1);
    // Drops "Van" and reads hexadecimal digits up to the dot: "Van1F.tmp" gives 31.
    unsigned first = std::stoul(fs::path(Folder()).filename().string().substr(3), nullptr, 16);
    ASSERT_EQ(client_->Reset(), 1);
    TempDir victim;
    WriteFile(victim / "target", "precious");
    std::vector<std::string> planted;
    // Starts two further on, as the folder and the body of the released album take a number each.
    // Ten links in a row allow for some numbers being used elsewhere.
    for (unsigned n = first + 2; n < first + 12; ++n) {
        char name[32];
        // The mask keeps names to four digits when the count passes the top: 0x10000 becomes
        // "Van0.tmp".
        std::snprintf(name, sizeof name, "Van%X.tmp", n & 0xFFFFu);
        planted.push_back(tmp_ / name);
        ASSERT_EQ(symlink((victim / "target").c_str(), planted.back().c_str()), 0);
    }
    ASSERT_EQ(client_->AlbumOpen(), 1);
    EXPECT_EQ(client_->AlbumClose(), 1);
    EXPECT_EQ(Slurp(victim / "target"), "precious");
    for (const std::string& link : planted) EXPECT_TRUE(fs::is_symlink(link)) << link;
    size_t folders = 0;
    // Folder() is of no use here because the links share the directory. Links are left out of the
    // count, which leaves the one real album folder.
    for (const auto& e : fs::directory_iterator(tmp_.path()))
        folders += e.path().filename().string().substr(0, 3) == "Van" && !e.is_symlink();
    EXPECT_EQ(folders, 1u);
}

}  // namespace
}  // namespace vandaro::test
