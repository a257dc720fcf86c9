// File image sources on real files: byte order, availability, reopening, shortcut files, the
// retry with smaller views (the mapping calls swapped so that large views fail), and a file
// cut short between mapping and reading.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/ImageSource.h"
#include "image/ShellLink.h"
#include "platform/FileMapping.h"
#include "tests/support/TestSupport.h"

namespace vandaro::test {
namespace {

TEST(ImageSource, ByteOrderMarksAndAvailability) {
    TempDir dir;
    struct Case {
        std::string bytes;
        int little;
    } cases[] = {{"MM\0*rest", 0}, {"II*\0rest", 1}, {"\xff\xd8\xff", 1}, {"M", 1}};
    for (const Case& c : cases) {
        WriteFile(dir / "p", c.bytes);
        FileImageSource source((dir / "p").c_str(), 0, 0);
        ASSERT_EQ(source.OpenSource(), 1);
        EXPECT_EQ(source.IsLittleEndian(), c.little) << c.bytes;
        EXPECT_EQ(source.size, c.bytes.size());
        EXPECT_EQ(source.available, source.size);
        EXPECT_EQ(std::memcmp(source.data, c.bytes.data(), c.bytes.size()), 0);
        EXPECT_EQ(source.EnsureAvailable(source.size), 1);
        EXPECT_EQ(source.EnsureAvailable(source.size + 1), 0);
        uint32_t available = 0;
        EXPECT_EQ(ImageSourceAvailable(&source, source.size, &available), 1);
        EXPECT_EQ(available, source.size);
        int32_t flag = 7;
        EXPECT_STREQ(source.GetSourceName(&flag), (dir / "p").c_str());
        EXPECT_EQ(flag, 0);
        source.CloseSource();
        EXPECT_EQ(source.data, nullptr);
        EXPECT_EQ(source.size, 0u);
        // Opened again, it maps the file anew.
        ASSERT_EQ(source.OpenSource(), 1);
        EXPECT_EQ(source.size, c.bytes.size());
    }
    // A missing file, a folder and a file of no bytes cannot be opened.
    WriteFile(dir / "empty", "");
    for (std::string path : {dir / "missing", dir.path(), dir / "empty"}) {
        FileImageSource source(path.c_str(), 0, 0);
        EXPECT_EQ(source.OpenSource(), 0) << path;
        EXPECT_EQ(source.data, nullptr);
    }
    FileImageSource nameless(nullptr, 0, 0);
    EXPECT_STREQ(nameless.GetSourceName(nullptr), "");
    nameless.SetSourceName((dir / "p").c_str());
    EXPECT_EQ(nameless.OpenSource(), 1);
    // The base source: nothing to open, little-endian, bytes lent as they are.
    ImageSource plain;
    plain.size = 10;
    EXPECT_EQ(plain.OpenSource(), 1);
    EXPECT_EQ(plain.IsLittleEndian(), 1);
    EXPECT_EQ(plain.GetSourceName(nullptr), nullptr);
    EXPECT_EQ(plain.EnsureAvailable(10), 1);
    EXPECT_EQ(plain.available, 10u);
    EXPECT_EQ(plain.EnsureAvailable(11), 0);
}

TEST(ImageSource, AnOffsetAndALengthPickPartOfTheFile) {
    TempDir dir;
    std::string bytes(10000, 'a');
    bytes.replace(5000, 2, "MM");
    WriteFile(dir / "p", bytes);
    FileImageSource source((dir / "p").c_str(), 5000, 100);
    ASSERT_EQ(source.OpenSource(), 1);  // an offset inside a page
    EXPECT_EQ(source.size, 100u);
    EXPECT_EQ(source.data[0], 'M');
    EXPECT_EQ(source.IsLittleEndian(), 0);
    FileImageSource beyond((dir / "p").c_str(), 9990, 100);
    EXPECT_EQ(beyond.OpenSource(), 0);
}

TEST(ImageSource, ShortcutsAreResolvedToTheirTarget) {
    TempDir dir;
    WriteFile(dir / "photo.jpg", "II target");
    const std::string folder = dir.path() + "/";
    for (bool unicode : {false, true}) {
        WriteFile(dir / "Photo.LNK", MakeShellLink(folder, "photo.jpg", unicode));
        FileImageSource source((dir / "Photo.LNK").c_str(), 0, 0);
        ASSERT_EQ(source.OpenSource(), 1);
        EXPECT_EQ(source.path, dir / "photo.jpg");
        EXPECT_EQ(source.size, 9u);
    }
    // Not a shortcut by its name: opened as it is.
    WriteFile(dir / "a.lnk.jpg", MakeShellLink(folder, "photo.jpg", false));
    FileImageSource named((dir / "a.lnk.jpg").c_str(), 0, 0);
    ASSERT_EQ(named.OpenSource(), 1);
    EXPECT_EQ(named.path, dir / "a.lnk.jpg");
    // A shortcut that does not parse is opened as the file itself.
    WriteFile(dir / "bad.lnk", "not a shortcut");
    FileImageSource bad((dir / "bad.lnk").c_str(), 0, 0);
    ASSERT_EQ(bad.OpenSource(), 1);
    EXPECT_EQ(bad.path, dir / "bad.lnk");
    EXPECT_EQ(bad.size, 14u);
}

TEST(ShellLink, ParsesOnlyWhatLiesInsideTheBytes) {
    EXPECT_TRUE(IsShellLinkPath("a.lnk"));
    EXPECT_TRUE(IsShellLinkPath("/x/a.LnK"));
    EXPECT_FALSE(IsShellLinkPath("a.lnk.jpg"));
    EXPECT_FALSE(IsShellLinkPath("/x.lnk/a"));
    EXPECT_FALSE(IsShellLinkPath("lnk"));
    std::string target;
    auto good = MakeShellLink("/pictures/", "a.jpg", false, false);
    ASSERT_TRUE(ParseShellLink(good.data(), good.size(), &target));
    EXPECT_EQ(target, "/pictures/a.jpg");
    // Every shorter prefix fails without reading past its end (ASan watches).
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        std::string t = "kept";
        EXPECT_FALSE(ParseShellLink(cut.data(), cut.size(), &t)) << n;
        EXPECT_EQ(t, "kept");
    }
    // Offsets pointing outside the link information, and a path too long for a path buffer.
    auto wild = good;
    wild[76 + 16] = 0xF0;
    EXPECT_FALSE(ParseShellLink(wild.data(), wild.size(), &target));
    auto longPath = MakeShellLink("/" + std::string(300, 'a'), "", false);
    EXPECT_FALSE(ParseShellLink(longPath.data(), longPath.size(), &target));
}

// The mapping calls of the platform layer, swapped: views longer than limit fail as in an
// address space too crowded for them.
size_t viewLimit = 0;
void* LimitedMmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    if (length > viewLimit) return MAP_FAILED;
    return mmap(address, length, protection, flags, fd, offset);
}
// Maps, then cuts the file short, as another program might between two calls.
void* MmapThenTruncate(void* address, size_t length, int protection, int flags, int fd,
                       off_t offset) {
    void* p = mmap(address, length, protection, flags, fd, offset);
    if (p != MAP_FAILED && ftruncate(fd, 0) != 0) return MAP_FAILED;
    return p;
}

struct SwapMmap {
    explicit SwapMmap(void* (*call)(void*, size_t, int, int, int, off_t)) {
        SetFileMappingSystemCall("mmap", reinterpret_cast<SystemCall>(call));
    }
    ~SwapMmap() { SetFileMappingSystemCall("mmap", nullptr); }
};

TEST(ImageSource, ALargeFileIsMappedInSmallerViewsWhenTheWholeDoesNotFit) {
    TempDir dir;
    const uint64_t size = 200ull << 20;  // sparse: no disk space used
    {
        WriteFile(dir / "big", "II");
        ASSERT_EQ(truncate((dir / "big").c_str(), off_t(size)), 0);
    }
    SwapMmap swap(&LimitedMmap);
    struct Case {
        size_t limit;
        uint32_t expected;  // 0: the open fails
    } cases[] = {
        {size_t(size), uint32_t(size)},               // fits: the whole file
        {150u << 20, uint32_t(size - (64u << 20))},   // 200 fails, 136 fits
        {100u << 20, uint32_t(size - (128u << 20))},  // 200, 136 fail, 72 fits
        {60u << 20, 0},                               // nothing above 64 MiB fits: no view
    };
    for (const Case& c : cases) {
        viewLimit = c.limit;
        FileImageSource source((dir / "big").c_str(), 0, 0);
        EXPECT_EQ(source.OpenSource(), c.expected ? 1 : 0) << c.limit;
        EXPECT_EQ(source.size, c.expected) << c.limit;
        if (c.expected) {
            EXPECT_EQ(source.data[0], 'I');
        }
    }
    EXPECT_EQ(SetFileMappingSystemCall("nosuchcall", nullptr), 0);
}

TEST(ImageSource, AFileCutShortAfterMappingFailsTheOpenAndTheHostLives) {
    TempDir dir;
    WriteFile(dir / "p", std::string(10000, 'M'));
    {
        SwapMmap swap(&MmapThenTruncate);
        FileImageSource source((dir / "p").c_str(), 0, 0);
        EXPECT_EQ(source.OpenSource(), 0);  // reading the byte-order word faults
        EXPECT_EQ(source.data, nullptr);
    }
    WriteFile(dir / "p", "MM");
    FileImageSource again((dir / "p").c_str(), 0, 0);
    EXPECT_EQ(again.OpenSource(), 1);
    EXPECT_EQ(again.IsLittleEndian(), 0);
}

}  // namespace
}  // namespace vandaro::test
