// Module loading and the version note, on the discovery test modules built by CMake.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/Module.h"
#include "tests/plugins/PlugInTestSupport.h"

namespace vandaro {
namespace {

using test::DiscoveryModule;

// The load counter is compared as a difference, so loads made earlier in the process do not
// matter. One successful load raises it by exactly 1; the symbol lookups and FreeModule leave it
// alone.
TEST(Module, LoadsResolvesAndCountsLoads) {
    const uint64_t before = ModuleLoadCount();
    std::string error;
    ModuleHandle m = LoadModule(DiscoveryModule("ALL_Six").c_str(), &error);
    ASSERT_NE(m, nullptr) << error;
    EXPECT_NE(ModuleSymbol(m, "IDP_Init"), nullptr);
    EXPECT_NE(ModuleSymbol(m, "CXP_InvokeCommand"), nullptr);
    EXPECT_EQ(ModuleSymbol(m, "IDP_Nothing"), nullptr);
    EXPECT_EQ(ModuleSymbol(m, "TmLog"), nullptr) << "module internals stay hidden";
    FreeModule(m);
    EXPECT_EQ(ModuleLoadCount(), before + 1);
}

// The error text starts empty in each round, so text found afterwards must come from that very
// call. Random bytes, a module cut after 700 bytes and a missing file take the same way out: a
// null handle and a text.
TEST(Module, FilesThatAreNoModulesFailWithTheLoadersText) {
    test::TempDir dir;
    auto full = test::ReadFile(DiscoveryModule("ALL_Six"));
    test::WriteFile(dir / "garbage.tpi", std::string(5000, 'g'));
    test::WriteFile(dir / "cut.tpi", std::vector<uint8_t>(full.begin(), full.begin() + 700));
    for (const char* name : {"garbage.tpi", "cut.tpi", "missing.tpi"}) {
        std::string error;
        EXPECT_EQ(LoadModule((dir / name).c_str(), &error), nullptr) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

TEST(Module, VersionNoteIsReadWithoutLoading) {
    struct Case {
        const char* module;
        bool has;
        uint16_t version[4];
    } cases[] = {
        {"ALL_Six", true, {3, 0, 0, 7}},
        {"ID_Two", true, {1, 0, 0, 2}},
        {"AM_Cabinet_1105", true, {1, 1, 0, 5}},
        {"ID_NoVersion", false, {}},
    };
    const uint64_t loads = ModuleLoadCount();
    for (const Case& c : cases) {
        // No case holds a 9, so a matching version must have been written by the call and cannot
        // be left over.
        uint16_t v[4] = {9, 9, 9, 9};
        EXPECT_EQ(ReadModuleVersion(DiscoveryModule(c.module).c_str(), v), c.has) << c.module;
        if (c.has) {
            EXPECT_EQ(0, memcmp(v, c.version, sizeof v)) << c.module;
        }
    }
    // An unchanged counter shows that the versions came from the file's bytes; a load would have
    // run module code merely to learn a number.
    EXPECT_EQ(ModuleLoadCount(), loads);
}

TEST(Module, VersionOfDamagedFilesIsAbsent) {
    test::TempDir dir;
    auto full = test::ReadFile(DiscoveryModule("ALL_Six"));
    uint16_t v[4];
    // Cut before the end of the note: no version. Cut after it, without the section table,
    // the note is still found through the program headers.
    for (size_t cut : {size_t(0), size_t(3), size_t(63), size_t(0x260)}) {
        // The cuts are an empty file, a fragment of 3 bytes, one byte less than the 64-byte header
        // of a 64-bit ELF file, and 0x260 = 608 bytes, which ends before the note does.
        test::WriteFile(dir / "cut.tpi", std::vector<uint8_t>(full.begin(), full.begin() + cut));
        EXPECT_FALSE(ReadModuleVersion((dir / "cut.tpi").c_str(), v)) << cut;
    }
    test::WriteFile(dir / "cut.tpi",
                    std::vector<uint8_t>(full.begin(), full.begin() + full.size() / 2));
    // This must be an ASSERT: v has no initial values, so reading it after a failed call would
    // compare garbage.
    ASSERT_TRUE(ReadModuleVersion((dir / "cut.tpi").c_str(), v));
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[3], 7);
    EXPECT_FALSE(ReadModuleVersion(dir.path().c_str(), v)) << "a folder";
    EXPECT_FALSE(ReadModuleVersion((dir / "missing").c_str(), v));
}

TEST(Module, OwnPathExecutableAndFileTimes) {
    // The library's code is linked into this test program.
    EXPECT_EQ(OwnModulePath(), std::filesystem::canonical("/proc/self/exe").string());
    EXPECT_EQ(ExecutablePath(), std::filesystem::canonical("/proc/self/exe").string());

    test::TempDir dir;
    test::WriteFile(dir / "f", "12345");
    // utimensat takes the access time first and the modification time second; the zero access time
    // shows that the second one is reported.
    struct timespec times[2] = {{0, 0}, {1700000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "f").c_str(), times, 0), 0);
    uint32_t size = 0;
    uint64_t time = 0;
    ASSERT_TRUE(FileSizeAndTime((dir / "f").c_str(), &size, &time));
    EXPECT_EQ(size, 5u);
    // 11644473600 seconds lie between 1601 and 1970. The time counts units of 100 ns, so 123456789
    // ns become 1234567 units and the last 89 ns are dropped.
    EXPECT_EQ(time, (1700000000ull + 11644473600ull) * 10000000ull + 1234567ull);
    EXPECT_FALSE(FileSizeAndTime((dir / "none").c_str(), &size, &time));
    EXPECT_FALSE(FileSizeAndTime(dir.path().c_str(), &size, &time));
}

}  // namespace
}  // namespace vandaro
