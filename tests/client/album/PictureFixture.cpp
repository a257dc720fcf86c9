/*
 * Gives album tests a client with an open album in folders of their own and reads back what the
 * client leaves on disk. SetUp lays out the module folders and the environment before it makes the
 * client, and TearDown undoes this in reverse. The readers build on each other: Folder finds the
 * album under tmp_, BodyPath the body file in it, Body loads that file, and Files cuts it up with
 * BodyParts. Nothing is cached, so each call shows the album as it is on disk at that moment.
 */
#include "tests/client/album/PictureFixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vandaro::test {

namespace fs = std::filesystem;

std::vector<BodyPart> BodyParts(const std::string& body) {
    std::vector<BodyPart> parts;
    if (body.size() < 2) return parts;
    // The two characters skipped are the line break a body opens with: from "\r\n--X\r\n" the
    // boundary is "--X", dashes included, and the delimiter "\r\n--X" already matches at 0, so the
    // first part is found like the later ones.
    const std::string boundary = body.substr(2, body.find("\r\n", 2) - 2);
    const std::string delimiter = "\r\n" + boundary;
    size_t at = 0;
    for (;;) {
        size_t start = body.find(delimiter, at);
        if (start == std::string::npos) break;
        start += delimiter.size();
        // Two dashes right after the delimiter mark the end of a closed album.
        if (body.compare(start, 2, "--") == 0) break;
        size_t headEnd = body.find("\r\n\r\n", start);
        if (headEnd == std::string::npos) break;
        std::string head = body.substr(start, headEnd - start);
        // The last part of an album not yet closed runs to the end of the body.
        size_t next = body.find(delimiter, headEnd + 4);
        if (next == std::string::npos) next = body.size();
        BodyPart part;
        size_t n = head.find("name=\"");
        // This search would also match inside filename=", so the field name must come first in the
        // part's head.
        if (n != std::string::npos) part.name = head.substr(n + 6, head.find('"', n + 6) - n - 6);
        size_t f = head.find("filename=\"");
        if (f != std::string::npos)
            part.filename = head.substr(f + 10, head.find('"', f + 10) - f - 10);
        part.content = body.substr(headEnd + 4, next - headEnd - 4);
        parts.push_back(std::move(part));
        // Stay on the delimiter that ended this part, as it also starts the next one.
        at = next;
    }
    return parts;
}

std::string PhotoPath(const std::string& name) {
    const char* dir = std::getenv("VANDARO_PHOTOS");
    if (!dir || !*dir) return "";
    std::string path = std::string(dir) + "/" + name;
    return fs::exists(path) ? path : "";
}

Decoded DecodeJpeg(const std::string& bytes) {
    return DecodeWithModule(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void PictureFixture::SetUp() {
    if (const char* old = std::getenv("TMPDIR")) oldTmp_ = old;
    tmp_ = dir_ / "tmp";
    plugins_ = dir_ / "plugins";
    pictures_ = dir_ / "pictures";
    standard_ = dir_ / "standard";
    for (const auto& d : {tmp_, plugins_, pictures_, standard_}) mkdir(d.c_str(), 0700);
    // The standard module as the default module under a name of its own: a module named like
    // the default one that a plug-in folder scan finds (the host's "PlugIns" folder beside the
    // test program holds one) would lose its decoder record to the exclusion of the default.
    CopyBuiltModule("IDE_Standard.tpi", standard_, kDefaultModule);
    fs::copy_file(BinaryDir() + "/tests/support/modules/pictures/ID_Pictures.tpi",
                  plugins_ + "/ID_Pictures.tpi");
    // Set before the client exists, because its album folder is created under TMPDIR and Folder
    // looks for it in tmp_.
    setenv("TMPDIR", tmp_.c_str(), 1);
    setenv("TPI_TEST_LOG", (dir_ / "calls.log").c_str(), 1);
    client_ = NewClient();
}

void PictureFixture::TearDown() {
    // The client goes first, while the environment it ran with is still in place.
    client_.reset();
    unsetenv("TPI_TEST_LOG");
    if (oldTmp_.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", oldTmp_.c_str(), 1);
}

std::unique_ptr<Vandaro> PictureFixture::NewClient() const {
    auto client = std::make_unique<Vandaro>("en", "Host 2.0", nullptr, standard_.c_str(),
                                            plugins_.c_str(), kDefaultModule);
    // EXPECT rather than ASSERT: the latter returns without a value, which a function with a
    // result cannot do.
    EXPECT_EQ(client->GetStatus(), VANDARO_OK);
    EXPECT_EQ(client->AlbumSetImageSize(1024, 768), 1);
    EXPECT_EQ(client->AlbumSetImageQuality(85), 1);
    EXPECT_EQ(client->AlbumOpen(), 1);
    return client;
}

std::string PictureFixture::Described(const std::string& name, const std::string& words) {
    std::string path = pictures_ + "/" + name;
    WriteFile(path, "vtst " + words + "\n");
    return path;
}

std::string PictureFixture::Folder() const {
    std::string found;
    // Directory order is unspecified, so the answer is definite only while tmp_ holds a single
    // album; with none it is empty.
    for (const auto& e : fs::directory_iterator(tmp_)) found = e.path().string();
    return found;
}

std::string PictureFixture::BodyPath() const {
    std::string found;
    // Throws when there is no album folder, since the path is then empty.
    for (const auto& e : fs::directory_iterator(Folder()))
        if (e.path().filename().string().rfind("Blo", 0) == 0) found = e.path().string();
    return found;
}

std::string PictureFixture::Body() const {
    auto bytes = ReadFile(BodyPath());
    return std::string(bytes.begin(), bytes.end());
}

std::vector<BodyPart> PictureFixture::Files() const {
    std::vector<BodyPart> files;
    for (auto& part : BodyParts(Body()))
        if (part.name == "file") files.push_back(part);
    return files;
}

std::vector<std::string> PictureFixture::Calls() const {
    std::vector<std::string> lines;
    // Without a log file the stream fails to open and the list is empty.
    std::ifstream in(dir_ / "calls.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace vandaro::test
