// The registry hives, on real SQLite files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/Registry.h"
#include "tests/support/TestSupport.h"

namespace vandaro {
namespace {

using test::ScopedHives;

// Runs the registry layer on hive files that ScopedHives provides for each test. A test opens a
// key by hive and path, where the last argument says whether a missing key is made and whether the
// key may be written. It then sets and queries values and, where the file matters, looks at the
// hive on disk. The failure tests damage that file, point a hive at an impossible path or swap a
// system call, always before the first key is opened on that hive.
class RegistryTest : public ::testing::Test {
protected:
    ScopedHives hives;
};

TEST_F(RegistryTest, ValuesKeepTypeAndBytesAndNamesIgnoreCase) {
    RegKey key = RegKey::Open(RegHive::User, "Software\\Tarrowin\\Test", true);
    ASSERT_TRUE(key);
    const uint8_t blob[] = {0, 1, 2, 0, 255};
    ASSERT_EQ(key.Set("Blob", kRegBinary, blob, sizeof blob), kRegOk);
    int32_t number = -7;
    ASSERT_EQ(key.Set("Number", kRegNumber, &number, sizeof number), kRegOk);

    // Another key object, the path and the value name in other cases.
    RegKey again = RegKey::Open(RegHive::User, "SOFTWARE\\tarrowin\\TEST", false);
    ASSERT_TRUE(again);
    uint8_t buffer[16] = {};
    // size carries the buffer's capacity in and the value's size out, so it has to be set again
    // before a call that depends on the capacity.
    uint32_t size = sizeof buffer, type = 0;
    ASSERT_EQ(again.Query("bLoB", &type, buffer, &size), kRegOk);
    EXPECT_EQ(type, kRegBinary);
    ASSERT_EQ(size, sizeof blob);
    EXPECT_EQ(0, memcmp(buffer, blob, sizeof blob));

    // Size only; a buffer too small answers the size without copying.
    size = 0;
    EXPECT_EQ(again.Query("blob", nullptr, nullptr, &size), kRegOk);
    EXPECT_EQ(size, sizeof blob);
    size = 2;
    // The value has 5 bytes and the buffer is said to hold 2: the answer is kRegMoreData, and size
    // becomes 5.
    EXPECT_EQ(again.Query("blob", nullptr, buffer, &size), kRegMoreData);
    EXPECT_EQ(size, sizeof blob);

    EXPECT_EQ(again.Set("x", kRegNumber, &number, 4), kRegAccessDenied) << "opened for reading";
    EXPECT_EQ(again.Query("missing", nullptr, buffer, &size), kRegNotFound);
    EXPECT_FALSE(RegKey::Open(RegHive::User, "Software\\Nowhere", false));
    EXPECT_FALSE(RegKey::Open(RegHive::Machine, "Software\\Tarrowin\\Test", false))
        << "the hives are separate files";
}

TEST_F(RegistryTest, SubKeysEnumerateInTheOrderTheyWereMade) {
    RegKey root = RegKey::Open(RegHive::Machine, "SOFTWARE\\Vendor", true);
    for (const char* name : {"8.54", "7.00", "Other"}) ASSERT_TRUE(root.Child(name, true));
    // A key two levels down must not show up among the root's own subkeys.
    ASSERT_TRUE(root.Child("7.00\\Deeper", true));
    std::vector<std::string> names;
    std::string name;
    // Ends at the first answer other than kRegOk, here at index 3, just past the three subkeys.
    for (uint32_t i = 0; root.EnumSubKey(i, &name) == kRegOk; ++i) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"8.54", "7.00", "Other"}));
    EXPECT_EQ(root.EnumSubKey(3, &name), kRegNoMoreItems);
}

TEST_F(RegistryTest, NamesWithQuotesAndSqlTextAreJustNames) {
    RegKey key = RegKey::Open(RegHive::User, "A'b\\\"); DROP TABLE vals; --", true);
    ASSERT_TRUE(key);
    int32_t v = 5;
    ASSERT_EQ(key.Set("x' OR '1'='1", kRegNumber, &v, 4), kRegOk);
    uint32_t size = 4;
    int32_t out = 0;
    EXPECT_EQ(key.Query("x' OR '1'='1", nullptr, &out, &size), kRegOk);
    EXPECT_EQ(out, 5);
    // The stored name only starts with x, so this finds nothing unless the quote ended the name
    // inside a statement.
    EXPECT_EQ(key.Query("x", nullptr, &out, &size), kRegNotFound);
}

TEST_F(RegistryTest, DamagedHiveIsKeptAsideAndStartedAfresh) {
    // Has to be written before the first key is opened, so that the layer meets the damage when it
    // opens the hive.
    test::WriteFile(hives.userHive(), std::string(4096, 'x'));
    RegKey key = RegKey::Open(RegHive::User, "Software\\Tarrowin", true);
    ASSERT_TRUE(key);
    int32_t v = 1;
    EXPECT_EQ(key.Set("v", kRegNumber, &v, 4), kRegOk);
    EXPECT_EQ(test::ReadFile(hives.userHive() + ".damaged"), std::vector<uint8_t>(4096, 'x'));
}

TEST_F(RegistryTest, HiveThatCannotBeMadeHasNoHandles) {
    // This path runs through the user hive's file as if it were a folder, so no mkdir can make the
    // rest of it.
    setenv("VANDARO_MACHINE_HIVE", (hives.userHive() + "/not/a/folder/m.db").c_str(), 1);
    test::WriteFile(hives.userHive(), "");  // a file where a folder would be needed
    EXPECT_FALSE(RegKey::Open(RegHive::Machine, "Software", true));
    EXPECT_FALSE(RegKey::Open(RegHive::Machine, "Software", false));
}

TEST_F(RegistryTest, TwoProcessesWriteOneHiveAtOnce) {
    constexpr int kValues = 150;
    // Forks before this test opens a key, because an SQLite connection must not be carried across
    // a fork: each process opens its own.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    const char* who = child == 0 ? "child" : "parent";
    {
        RegKey key = RegKey::Open(RegHive::User, "Software\\Both", true);
        for (int i = 0; i < kValues; ++i) {
            std::string name = std::string(who) + std::to_string(i);
            if (key.Set(name, kRegNumber, &i, 4) != kRegOk) {
                // A failure recorded by the test framework in the child would be lost, so the
                // child reports through its exit code.
                if (child == 0) _exit(1);
                ADD_FAILURE() << name;
            }
        }
    }
    // _exit skips destructors, so the child does not run the clean-up of the fixture's hives while
    // the parent still uses them.
    if (child == 0) _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    RegKey key = RegKey::Open(RegHive::User, "Software\\Both", false);
    for (const char* name : {"child", "parent"}) {
        for (int i = 0; i < kValues; ++i) {
            int32_t v = -1;
            uint32_t size = 4;
            // The parent now reads all 300 values, child0 to child149 and parent0 to parent149; a
            // write lost to the other process would be missing here.
            ASSERT_EQ(key.Query(std::string(name) + std::to_string(i), nullptr, &v, &size), kRegOk);
            EXPECT_EQ(v, i);
        }
    }
}

int FailingRename(const char*, const char*) {
    errno = EACCES;
    return -1;
}

int FailingMkdir(const char*, mode_t) {
    errno = EACCES;
    return -1;
}

// A damaged hive that cannot be moved aside is left as it is: no key opens on it, and its
// bytes are not overwritten by a fresh database. Once the rename works, it is kept aside.
TEST_F(RegistryTest, ADamagedHiveThatCannotBeMovedAsideIsLeftWhole) {
    const std::string damage(4096, 'x');
    test::WriteFile(hives.userHive(), damage);
    ASSERT_EQ(SetRegistrySystemCall("rename", reinterpret_cast<SystemCall>(&FailingRename)), 1);
    EXPECT_FALSE(RegKey::Open(RegHive::User, "Software\\Tarrowin", true));
    SetRegistrySystemCall("rename", nullptr);
    EXPECT_EQ(test::ReadFile(hives.userHive()), std::vector<uint8_t>(damage.begin(), damage.end()));
    EXPECT_FALSE(std::filesystem::exists(hives.userHive() + ".damaged"));

    // The same open that failed above now gets past the rename, so the earlier failure was not
    // remembered.
    RegKey key = RegKey::Open(RegHive::User, "Software\\Tarrowin", true);
    ASSERT_TRUE(key);
    EXPECT_EQ(test::ReadFile(hives.userHive() + ".damaged"),
              std::vector<uint8_t>(damage.begin(), damage.end()));
}

// The folders of a new hive are made on demand; when they cannot be, the hive has no handles,
// and a later attempt that can make them succeeds.
TEST_F(RegistryTest, AHiveWhoseFolderCannotBeMadeOpensLater) {
    // Two folder levels are missing, so both must be made before the database file can be.
    const std::string path = hives.dir() / "deeper/still/m.db";
    setenv("VANDARO_MACHINE_HIVE", path.c_str(), 1);
    ASSERT_EQ(SetRegistrySystemCall("mkdir", reinterpret_cast<SystemCall>(&FailingMkdir)), 1);
    EXPECT_FALSE(RegKey::Open(RegHive::Machine, "Software", true));
    // Not even the first level exists after the failure.
    EXPECT_FALSE(std::filesystem::exists(hives.dir() / "deeper"));
    SetRegistrySystemCall("mkdir", nullptr);
    EXPECT_TRUE(RegKey::Open(RegHive::Machine, "Software", true));
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(RegistrySystemCalls, OnlyKnownNamesAreSwapped) {
    for (const char* name : {"mkdir", "stat", "access", "rename"})
        EXPECT_EQ(SetRegistrySystemCall(name, nullptr), 1) << name;
    EXPECT_EQ(SetRegistrySystemCall("unlink", nullptr), 0);
}

}  // namespace
}  // namespace vandaro
