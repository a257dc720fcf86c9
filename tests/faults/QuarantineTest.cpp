// The quarantine list in the user's hive, the question to the user, and the register of open
// pictures with its hash map.
#include "plugins/Quarantine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/HostUi.h"
#include "platform/Registry.h"
#include "plugins/PlugInManager.h"
#include "tests/support/TestSupport.h"

namespace vandaro {
namespace {

constexpr const char* kKey = "Software\\Tarrowin\\PlugIns\\V2\\Quarantine";

void StoreList(const std::string& bytes) {
    RegKey key = RegKey::Open(RegHive::User, kKey, true);
    ASSERT_TRUE(key);
    ASSERT_EQ(
        key.Set("quarantinedfiles", kRegBinary, bytes.data(), static_cast<uint32_t>(bytes.size())),
        kRegOk);
}

void StoreEnable(int32_t value) {
    RegKey key = RegKey::Open(RegHive::User, kKey, true);
    ASSERT_TRUE(key);
    ASSERT_EQ(key.Set("enable", kRegNumber, &value, sizeof(value)), kRegOk);
}

std::string StoredList() {
    RegKey key = RegKey::Open(RegHive::User, kKey, false);
    if (!key) return "<no key>";
    char buffer[4096];
    uint32_t size = sizeof(buffer);
    if (key.Query("quarantinedfiles", nullptr, buffer, &size) != kRegOk) return "<no value>";
    return std::string(buffer, size);
}

// The host's prompt: records what it was asked and answers as told.
struct Prompt {
    int answer = 0;
    int calls = 0;
    std::string caption, text;
    static int Handle(void* data, const char* caption, const char* text) {
        auto* p = static_cast<Prompt*>(data);
        ++p->calls;
        p->caption = caption;
        p->text = text;
        return p->answer;
    }
};

class QuarantineTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    void TearDown() override { SetPromptHandler(nullptr, nullptr); }
    Quarantine& Fresh() {
        Quarantine::Instance().Reload();
        return Quarantine::Instance();
    }
    test::ScopedHives hives_;
};

TEST_F(QuarantineTest, ListedFilesAreQuarantinedWithoutRegardToCase) {
    StoreList(std::string("/pics/A.jpg\0/other/b.png\0\0", 27));
    Quarantine& q = Fresh();
    EXPECT_TRUE(q.enabled());
    EXPECT_EQ(q.IsQuarantined("/pics/A.jpg"), 1);
    EXPECT_EQ(q.IsQuarantined("/PICS/a.JPG"), 1);
    EXPECT_EQ(q.IsQuarantined("/other/b.png"), 1);
    EXPECT_EQ(q.IsQuarantined("/pics/A.jpg.bak"), 0);
    EXPECT_EQ(q.IsQuarantined("/pics/./holiday/../A.jpg"), 1);  // the one file, normalised
    EXPECT_EQ(q.IsQuarantined("A.jpg"), 0);  // the working folder's A.jpg: another file
    EXPECT_EQ(q.IsQuarantined(""), 0);
    EXPECT_EQ(q.IsQuarantined(nullptr), 0);
}

TEST_F(QuarantineTest, EnableZeroTurnsTheQuarantineOff) {
    StoreList(std::string("/pics/a.jpg\0\0", 13));
    StoreEnable(0);
    Prompt prompt{1};
    SetPromptHandler(Prompt::Handle, &prompt);
    Quarantine& q = Fresh();
    EXPECT_FALSE(q.enabled());
    EXPECT_EQ(q.IsQuarantined("/pics/a.jpg"), 0);
    EXPECT_EQ(q.AskQuarantine("/pics/c.jpg"), 0);
    EXPECT_EQ(prompt.calls, 0);  // a fault never leads to the question
}

TEST_F(QuarantineTest, DamagedListsGiveTheTextsBeforeTheDamage) {
    struct Case {
        std::string bytes;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {std::string("/a/x\0/a/y", 9), {"/a/x", "/a/y"}},  // last text lacks its NUL
        {std::string("\0/a/x\0\0", 7), {}},                // empty first text ends the list
        {std::string("/a/x\0\0/a/y\0\0", 12), {"/a/x"}},   // nothing after the end counts
        {std::string("", 0), {}},
    };
    for (const auto& c : cases) {
        StoreList(c.bytes);
        EXPECT_EQ(Fresh().files(), c.files);
    }
}

TEST_F(QuarantineTest, YesStoresTheFullPathAndAsksWithTheFileName) {
    Prompt prompt{1};
    SetPromptHandler(Prompt::Handle, &prompt);
    Quarantine& q = Fresh();
    EXPECT_EQ(q.AskQuarantine("/pics/holiday/a.jpg"), 1);
    EXPECT_EQ(prompt.caption, "Unrecoverable Plug-in Error");
    EXPECT_EQ(prompt.text,
              "The file a.jpg is corrupt and causing plug-in errors. Should this file be added "
              "to the quarantine?");
    EXPECT_EQ(StoredList(), std::string("/pics/holiday/a.jpg\0\0", 21));
    EXPECT_EQ(q.IsQuarantined("/pics/holiday/a.jpg"), 1);
}

TEST_F(QuarantineTest, ARelativeNameIsStoredAndFoundAsItsAbsolutePath) {
    // A host that names the file from its folder ("crash.hst") and a later run from another
    // folder (or with another spelling of the path) mean the same file.
    test::TempDir folder;
    ASSERT_EQ(mkdir((folder.path() + "/pics").c_str(), 0700), 0);
    const std::string before = std::filesystem::current_path().string();
    std::filesystem::current_path(folder.path() + "/pics");
    Prompt prompt{1};
    SetPromptHandler(Prompt::Handle, &prompt);
    Quarantine& q = Fresh();
    EXPECT_EQ(q.AskQuarantine("crash.hst"), 1);
    EXPECT_EQ(q.IsQuarantined("crash.hst"), 1);
    EXPECT_EQ(q.IsQuarantined("../pics/crash.hst"), 1);
    int handle = 0;
    q.RegisterPicture(&handle, "./crash.hst");
    std::filesystem::current_path(before);
    const std::string absolute =
        std::filesystem::weakly_canonical(folder.path()).string() + "/pics/crash.hst";
    EXPECT_EQ(StoredList(), absolute + std::string("\0\0", 2));
    EXPECT_EQ(Fresh().IsQuarantined(absolute.c_str()), 1);
    EXPECT_EQ(Fresh().IsQuarantined("crash.hst"), 0);  // another folder: another file
    std::string path;
    EXPECT_TRUE(q.RegisteredPath(&handle, &path));
    EXPECT_EQ(path, absolute);
    q.UnregisterPicture(&handle);
}

TEST_F(QuarantineTest, NoOrNoHandlerStoresNothing) {
    Quarantine& q = Fresh();
    EXPECT_EQ(q.AskQuarantine("/pics/a.jpg"), 0);  // no handler: No
    Prompt prompt{0};
    SetPromptHandler(Prompt::Handle, &prompt);
    EXPECT_EQ(q.AskQuarantine("/pics/a.jpg"), 0);
    EXPECT_EQ(prompt.calls, 1);
    EXPECT_EQ(q.AskQuarantine(""), 0);  // an empty path is not asked about
    EXPECT_EQ(prompt.calls, 1);
    EXPECT_EQ(StoredList(), "<no value>");
    EXPECT_EQ(q.IsQuarantined("/pics/a.jpg"), 0);
}

TEST_F(QuarantineTest, AddingKeepsWhatAnotherProcessStoredMeanwhile) {
    Prompt prompt{1};
    SetPromptHandler(Prompt::Handle, &prompt);
    Quarantine& q = Fresh();
    StoreList(std::string("/other/x.png\0\0", 14));  // written after this process read the list
    EXPECT_EQ(q.AskQuarantine("/pics/a.jpg"), 1);
    EXPECT_EQ(StoredList(), std::string("/other/x.png\0/pics/a.jpg\0\0", 26));
    EXPECT_EQ(q.AskQuarantine("/PICS/A.JPG"), 1);  // already listed: not listed twice
    EXPECT_EQ(q.files().size(), 2u);
}

TEST_F(QuarantineTest, AQuarantinedFileStaysQuarantinedInTheNextProcess) {
    Prompt prompt{1};
    SetPromptHandler(Prompt::Handle, &prompt);
    ASSERT_EQ(Fresh().AskQuarantine("/pics/a.jpg"), 1);
    // A death test runs in a new process that reads the same hive from scratch.
    EXPECT_EXIT(_exit(Quarantine::Instance().IsQuarantined("/pics/a.jpg") == 1 ? 7 : 1),
                ::testing::ExitedWithCode(7), "");
}

TEST_F(QuarantineTest, ARegisteredPictureNamesItsFile) {
    Quarantine& q = Fresh();
    int a = 0, b = 0, c = 0;
    q.RegisterPicture(&a, "/pics/a.jpg");
    q.RegisterPicture(&b, "");  // no name: not registered
    q.RegisterPicture(nullptr, "/pics/n.jpg");
    std::string path;
    EXPECT_TRUE(q.RegisteredPath(&a, &path));
    EXPECT_EQ(path, "/pics/a.jpg");
    EXPECT_FALSE(q.RegisteredPath(&b, &path));
    EXPECT_FALSE(q.RegisteredPath(&c, &path));
    q.UnregisterPicture(&a);
    EXPECT_FALSE(q.RegisteredPath(&a, &path));
    q.UnregisterPicture(&c);  // unknown: nothing happens
}

TEST_F(QuarantineTest, TheManagersCleanUpReleasesTheRegisterOnce) {
    // In a child process: the release is for good.
    EXPECT_EXIT(
        {
            Quarantine& q = Fresh();
            int a = 0;
            q.RegisterPicture(&a, "/pics/a.jpg");
            PlugInManager::Instance().CleanUp();
            std::string path;
            bool gone = !q.RegisteredPath(&a, &path);
            q.Release();  // a second release does nothing
            q.RegisterPicture(&a, "/pics/a.jpg");
            _exit(gone && !q.RegisteredPath(&a, &path) ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST(PictureMap, StartsAt2729BucketsAndGrowsPastNineTenths) {
    PictureMap map;
    EXPECT_EQ(map.bucketCount(), 2729u);
    // 0.9 × 2729 cut to an integer is 2456: the map grows before the 2458th handle is added.
    for (uintptr_t h = 1; h <= 2457; ++h) ASSERT_TRUE(map.Insert(h * 8, "/p/" + std::to_string(h)));
    EXPECT_EQ(map.bucketCount(), 2729u);
    EXPECT_FALSE(map.Insert(8, "/p/again"));  // present already: no change, no growth
    EXPECT_EQ(map.bucketCount(), 2729u);
    ASSERT_TRUE(map.Insert(2458 * 8, "/p/2458"));
    EXPECT_EQ(map.bucketCount(), 5471u);
    EXPECT_EQ(map.size(), 2458u);
    for (uintptr_t h = 1; h <= 2458; ++h) {
        const std::string* path = map.Find(h * 8);
        ASSERT_NE(path, nullptr) << h;
        EXPECT_EQ(*path, "/p/" + std::to_string(h));
    }
    EXPECT_EQ(*map.Find(8), "/p/1");
}

TEST(PictureMap, FollowsThePrimeTableAndHandlesEveryValue) {
    PictureMap map;
    std::vector<size_t> seen{map.bucketCount()};
    for (uintptr_t h = 0; h < 25000; ++h) {
        map.Insert(h, "x");
        if (map.bucketCount() != seen.back()) seen.push_back(map.bucketCount());
    }
    EXPECT_EQ(seen, (std::vector<size_t>{2729, 5471, 10949, 21911, 43853}));
    // Handles with the top bit set (read as negative) and zero land in valid buckets.
    const uintptr_t odd[] = {0, UINTPTR_MAX, uintptr_t{1} << 63, (uintptr_t{1} << 63) + 5};
    PictureMap small;
    for (uintptr_t h : odd) EXPECT_TRUE(small.Insert(h, std::to_string(h)));
    for (uintptr_t h : odd) {
        ASSERT_NE(small.Find(h), nullptr);
        EXPECT_EQ(*small.Find(h), std::to_string(h));
    }
    EXPECT_TRUE(small.Remove(UINTPTR_MAX));
    EXPECT_FALSE(small.Remove(UINTPTR_MAX));
    EXPECT_EQ(small.Find(UINTPTR_MAX), nullptr);
    EXPECT_EQ(small.size(), 3u);
    map.Clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.bucketCount(), 2729u);
    EXPECT_EQ(map.Find(5), nullptr);
}

}  // namespace
}  // namespace vandaro
