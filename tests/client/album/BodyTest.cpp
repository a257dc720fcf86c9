// The album body writer, byte for byte, on real files in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "client/AlbumBody.h"
#include "tests/support/TestSupport.h"

namespace vandaro::test {
namespace {

// Expected bodies are built here as plain strings by helpers that share one boundary, and compared
// with what the album body writer put on disk. A body is a run of parts, each opened by CR LF, the
// boundary and CR LF, then a header and the content, and it is closed by the end marker. The
// layout table compares whole files, a second test checks only the length, and a third replaces
// the write call to see how errors come back.
const char kB[] = "---------------------------VANDARO--89ABCDEF1D9E5F6";
const std::string B = kB;

std::string TextHeader(const std::string& name) {
    return "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
}
std::string DataHeader(const std::string& name) {
    return "Content-Disposition: form-data; name=\"" + name +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}
std::string FileHeader(const std::string& name, const std::string& path) {
    return "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + path +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}
// The closing marker ends in one NUL byte, which has to be appended as a counted string because a
// literal would stop before it. B must stay defined above this line, since both are initialised in
// the order they are written.
const std::string kEnd = "\r\n" + B + "--\r\n" + std::string(1, '\0');

std::string Slurp(const std::string& path) {
    auto bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(AlbumBody, BoundaryHasTheDeclaredForm) {
    char boundary[kBoundarySize];
    // The low 32 bits are printed first and the high 32 bits after them, both in upper case hex
    // without leading zeros. So 01D9E5F6 and 89ABCDEF give 89ABCDEF1D9E5F6.
    FormatBoundary(0x01D9E5F689ABCDEFull, boundary);
    EXPECT_STREQ(boundary, kB);
    // Low half 0 prints as a single 0 and high half 1 as 1, which gives the 01 at the end.
    FormatBoundary(0x0000000100000000ull, boundary);
    EXPECT_STREQ(boundary, "---------------------------VANDARO--01");
    FormatBoundary(~0ull, boundary);
    // The longest boundary: 27 dashes, 9 characters of fixed text and 16 hex digits make 52, with
    // the terminating NUL to be stored on top.
    EXPECT_EQ(std::strlen(boundary), 52u);
}

TEST(AlbumBody, LayoutByteForByte) {
    TempDir dir;
    WriteFile(dir / "empty.bin", "");
    // The length is given because the bytes include a NUL, where the string would otherwise end
    // after four bytes.
    WriteFile(dir / "pic.jpg", std::string("\xff\xd8\r\n\0x", 6));
    std::string big(65536, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    WriteFile(dir / "big.bin", big);
    // The name has 200 letters plus the extension, enough to make the part header outgrow its
    // buffer while staying a file name the system accepts.
    std::string longPath = dir.path() + "/" + std::string(300, 'p').substr(0, 200) + ".jpg";
    WriteFile(longPath, "L");

    struct Case {
        const char* what;
        std::function<int(FileHandle)> write;  // the parts; answers 1 when all were written
        std::string expected;                  // before the end
        int result;
    };
    const Case cases[] = {
        {"clientid and agent",
         [](FileHandle f) {
             // The && stops at the first part that fails, and its true becomes the 1 that the
             // result column expects.
             return WriteBodyPart(f, kB, PartKind::Text, "clientid", nullptr, "en", 2) &&
                    WriteBodyPart(f, kB, PartKind::Text, "agent", nullptr, "Host 2.0", 8);
         },
         "\r\n" + B + "\r\n" + TextHeader("clientid") + "en" + "\r\n" + B + "\r\n" +
             TextHeader("agent") + "Host 2.0",
         1},
        {"empty text value",
         [](FileHandle f) {
             // With an empty value the next part's CR LF follows the blank line of the header
             // directly.
             return WriteBodyPart(f, kB, PartKind::Text, "title", nullptr, "", 0) &&
                    WriteBodyPart(f, kB, PartKind::Text, "EOF", nullptr, "EOF", 3);
         },
         "\r\n" + B + "\r\n" + TextHeader("title") + "\r\n" + B + "\r\n" + TextHeader("EOF") +
             "EOF",
         1},
        {"data of length 0",
         [](FileHandle f) { return WriteBodyPart(f, kB, PartKind::Data, "raw", nullptr, "", 0); },
         "\r\n" + B + "\r\n" + DataHeader("raw"), 1},
        {"data with NUL and line ends",
         [](FileHandle f) {
             return WriteBodyPart(f, kB, PartKind::Data, "raw", nullptr, "a\0\r\nb", 5);
         },
         "\r\n" + B + "\r\n" + DataHeader("raw") + std::string("a\0\r\nb", 5), 1},
        {"file",
         [&](FileHandle f) {
             return WriteBodyPart(f, kB, PartKind::File, "file", (dir / "pic.jpg").c_str(), nullptr,
                                  0);
         },
         "\r\n" + B + "\r\n" + FileHeader("file", dir / "pic.jpg") +
             std::string("\xff\xd8\r\n\0x", 6),
         1},
        {"empty file",
         [&](FileHandle f) {
             return WriteBodyPart(f, kB, PartKind::File, "file", (dir / "empty.bin").c_str(),
                                  nullptr, 0);
         },
         "\r\n" + B + "\r\n" + FileHeader("file", dir / "empty.bin"), 1},
        {"file of one whole copy buffer",
         [&](FileHandle f) {
             return WriteBodyPart(f, kB, PartKind::File, "file", (dir / "big.bin").c_str(), nullptr,
                                  0);
         },
         "\r\n" + B + "\r\n" + FileHeader("file", dir / "big.bin") + big, 1},
        {"missing file keeps its header",
         [&](FileHandle f) {
             // The separator and header are already in the file when the part answers 0, so they
             // stay in the expected body.
             return WriteBodyPart(f, kB, PartKind::File, "file", (dir / "none.jpg").c_str(),
                                  nullptr, 0);
         },
         "\r\n" + B + "\r\n" + FileHeader("file", dir / "none.jpg"), 0},
        {"header longer than its buffer is written whole",
         [&](FileHandle f) {
             return WriteBodyPart(f, kB, PartKind::File, "file", longPath.c_str(), nullptr, 0);
         },
         "\r\n" + B + "\r\n" + FileHeader("file", longPath) + "L", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir / "body";
        // Each case reuses the same path, so the comparison also relies on creation emptying the
        // file: the short body after the 65536-byte case must not keep an old tail.
        FileHandle f = CreateFileForWriting(path.c_str());
        ASSERT_NE(f, kInvalidFile);
        EXPECT_EQ(c.write(f), c.result);
        // The end is written even after a part that answered 0, so the missing file case still has
        // a closed body to compare.
        ASSERT_EQ(WriteBodyEnd(f, kB), 1);
        CloseFile(f);
        EXPECT_EQ(Slurp(path), c.expected + kEnd);
    }
    // Keeps the long header case meaningful: if the buffer grew past this header, the case would
    // pass without testing anything special.
    EXPECT_GT(FileHeader("file", longPath).size(), kPartHeaderBuffer);
}

// The size rule: per part 4 bytes, the boundary, the header and the content; the end adds 7
// and the boundary.
TEST(AlbumBody, SizeIsTheSumOfItsParts) {
    TempDir dir;
    std::string path = dir / "body";
    FileHandle f = CreateFileForWriting(path.c_str());
    ASSERT_EQ(WriteBodyPart(f, kB, PartKind::Text, "clientid", nullptr, "en", 2), 1);
    ASSERT_EQ(WriteBodyPart(f, kB, PartKind::Data, "d", nullptr, "xyz", 3), 1);
    ASSERT_EQ(WriteBodyEnd(f, kB), 1);
    CloseFile(f);
    // The 4 bytes are the two line ends around the boundary, and the 7 are CR LF, two dashes, CR
    // LF and the NUL. Here that is 4+51+51+2, 4+51+84+3 and 7+51, so 308 bytes.
    size_t expected = (4 + B.size() + TextHeader("clientid").size() + 2) +
                      (4 + B.size() + DataHeader("d").size() + 3) + 7 + B.size();
    EXPECT_EQ(ReadFile(path).size(), expected);
}

ssize_t FailingWrite(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}

TEST(AlbumBody, AFailedWriteStopsThePart) {
    TempDir dir;
    std::string path = dir / "body";
    FileHandle f = CreateFileForWriting(path.c_str());
    // Replaced only after the file is open, so that the parts are the first to meet the failing
    // call.
    SetFileSystemCall("write", reinterpret_cast<SystemCall>(&FailingWrite));
    EXPECT_EQ(WriteBodyPart(f, kB, PartKind::Text, "title", nullptr, "t", 1), 0);
    EXPECT_EQ(WriteBodyEnd(f, kB), 0);
    SetFileSystemCall("write", nullptr);
    CloseFile(f);
    EXPECT_EQ(ReadFile(path).size(), 0u);
    EXPECT_EQ(WriteBodyPart(kInvalidFile, kB, PartKind::Text, "title", nullptr, "t", 1), 0);
}

}  // namespace
}  // namespace vandaro::test
