// The registry hives and the two-hive RegistryKey, on real SQLite files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/Registry.h"
#include "plugins/RegistryKey.h"
#include "tests/support/TestSupport.h"

namespace vandaro {
namespace {

using test::ScopedHives;

// The tests cover two layers: first RegKey, which works on one hive chosen by RegHive, then
// RegistryKey, which joins the user's and the machine's hive under one path. Most steps write
// through one handle and read through another, so that a result comes from the hive and not from
// the object that wrote it. The fixture's ScopedHives is built anew for each test and supplies the
// paths of both hive files, which some tests damage, block or make read-only before opening a key.
class RegistryTest : public ::testing::Test {
protected:
    ScopedHives hives;
};

TEST_F(RegistryTest, ValuesKeepTypeAndBytesAndNamesIgnoreCase) {
    RegKey key = RegKey::Open(RegHive::User, "Software\\Tarrowin\\Test", true);
    ASSERT_TRUE(key);
    // Zero bytes at the start and in the middle show that the length comes from the size argument
    // and that a value does not end at its first zero.
    const uint8_t blob[] = {0, 1, 2, 0, 255};
    ASSERT_EQ(key.Set("Blob", kRegBinary, blob, sizeof blob), kRegOk);
    int32_t number = -7;
    ASSERT_EQ(key.Set("Number", kRegNumber, &number, sizeof number), kRegOk);

    // Another key object, the path and the value name in other cases.
    RegKey again = RegKey::Open(RegHive::User, "SOFTWARE\\tarrowin\\TEST", false);
    ASSERT_TRUE(again);
    uint8_t buffer[16] = {};
    // The size works both ways: it holds the buffer's capacity going in, here 16, and the value's
    // length coming out, here 5.
    uint32_t size = sizeof buffer, type = 0;
    ASSERT_EQ(again.Query("bLoB", &type, buffer, &size), kRegOk);
    EXPECT_EQ(type, kRegBinary);
    ASSERT_EQ(size, sizeof blob);
    EXPECT_EQ(0, memcmp(buffer, blob, sizeof blob));

    // Size only; a buffer too small answers the size without copying.
    size = 0;
    EXPECT_EQ(again.Query("blob", nullptr, nullptr, &size), kRegOk);
    EXPECT_EQ(size, sizeof blob);
    // With a real buffer of 2 bytes for a 5-byte value the call answers kRegMoreData and sets size
    // to 5, so a caller can allocate that much and ask again. The null buffer above gets kRegOk
    // for the same question.
    size = 2;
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
    // A path with a backslash makes a grandchild; it must not show up below, since EnumSubKey
    // lists direct children only.
    ASSERT_TRUE(root.Child("7.00\\Deeper", true));
    std::vector<std::string> names;
    std::string name;
    for (uint32_t i = 0; root.EnumSubKey(i, &name) == kRegOk; ++i) names.push_back(name);
    // Sorting by name would put "7.00" before "8.54", so this order can only be that of creation.
    EXPECT_EQ(names, (std::vector<std::string>{"8.54", "7.00", "Other"}));
    EXPECT_EQ(root.EnumSubKey(3, &name), kRegNoMoreItems);
}

TEST_F(RegistryTest, NamesWithQuotesAndSqlTextAreJustNames) {
    RegKey key = RegKey::Open(RegHive::User, "A'b\\\"); DROP TABLE vals; --", true);
    ASSERT_TRUE(key);
    int32_t v = 5;
    // Pasted into an SQL condition, this name would turn into one that is true for every row. The
    // later lookup of plain "x" must fail, which shows that the whole text was stored as the name.
    ASSERT_EQ(key.Set("x' OR '1'='1", kRegNumber, &v, 4), kRegOk);
    uint32_t size = 4;
    int32_t out = 0;
    EXPECT_EQ(key.Query("x' OR '1'='1", nullptr, &out, &size), kRegOk);
    EXPECT_EQ(out, 5);
    EXPECT_EQ(key.Query("x", nullptr, &out, &size), kRegNotFound);
}

TEST_F(RegistryTest, DamagedHiveIsKeptAsideAndStartedAfresh) {
    // The file is filled with bytes that are no SQLite database before the first Open touches it.
    // Opening must still give a writable key, with the old 4096 bytes moved unchanged to a
    // neighbour ending in ".damaged".
    test::WriteFile(hives.userHive(), std::string(4096, 'x'));
    RegKey key = RegKey::Open(RegHive::User, "Software\\Tarrowin", true);
    ASSERT_TRUE(key);
    int32_t v = 1;
    EXPECT_EQ(key.Set("v", kRegNumber, &v, 4), kRegOk);
    EXPECT_EQ(test::ReadFile(hives.userHive() + ".damaged"), std::vector<uint8_t>(4096, 'x'));
}

TEST_F(RegistryTest, HiveThatCannotBeMadeHasNoHandles) {
    // The machine hive's path runs through the user hive's file as if it were a folder, so no
    // folder can be created there. Both the path and the blocking file must be in place before the
    // first Open of the machine's hive.
    setenv("VANDARO_MACHINE_HIVE", (hives.userHive() + "/not/a/folder/m.db").c_str(), 1);
    test::WriteFile(hives.userHive(), "");  // a file where a folder would be needed
    EXPECT_FALSE(RegKey::Open(RegHive::Machine, "Software", true));
    EXPECT_FALSE(RegKey::Open(RegHive::Machine, "Software", false));
}

TEST_F(RegistryTest, TwoProcessesWriteOneHiveAtOnce) {
    constexpr int kValues = 150;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    const char* who = child == 0 ? "child" : "parent";
    {
        // The key is opened after the fork, so each process has a handle of its own; an SQLite
        // connection must not be carried across a fork.
        RegKey key = RegKey::Open(RegHive::User, "Software\\Both", true);
        for (int i = 0; i < kValues; ++i) {
            std::string name = std::string(who) + std::to_string(i);
            if (key.Set(name, kRegNumber, &i, 4) != kRegOk) {
                // A failure recorded by googletest in the child would stay in the child's memory,
                // so the exit status carries it to the parent. _exit also keeps the child from
                // running the remaining tests and the fixture's cleanup of files the parent still
                // uses.
                if (child == 0) _exit(1);
                ADD_FAILURE() << name;
            }
        }
    }
    if (child == 0) _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Only after the child has ended are all 300 values complete: child0 to child149 and parent0
    // to parent149. A write lost to the other process would show up as a missing name.
    RegKey key = RegKey::Open(RegHive::User, "Software\\Both", false);
    for (const char* name : {"child", "parent"}) {
        for (int i = 0; i < kValues; ++i) {
            int32_t v = -1;
            uint32_t size = 4;
            ASSERT_EQ(key.Query(std::string(name) + std::to_string(i), nullptr, &v, &size), kRegOk);
            EXPECT_EQ(v, i);
        }
    }
}

// The rule of the manager's keys: a machine-wide write wins and removes the user's copy; a
// machine hive that cannot be written sends writes to the user's hive.
TEST_F(RegistryTest, MachineWriteRemovesTheUserCopy) {
    RegKey user = RegKey::Open(RegHive::User, "Software\\Tarrowin\\PlugIns\\V2", true);
    int32_t stale = 1;
    ASSERT_EQ(user.Set("Value", kRegNumber, &stale, 4), kRegOk);

    RegistryKey key;
    ASSERT_TRUE(key.Open("Software\\Tarrowin\\PlugIns\\V2"));
    EXPECT_EQ(key.ReadNumber("Value", 0), 1) << "reads go to the user's hive first";
    // The user's 1 would go on hiding the new 2 if this write did not remove it, as reads stop at
    // the user's hive when it has the value.
    ASSERT_EQ(key.WriteNumber("Value", 2), kRegOk);
    EXPECT_EQ(key.ReadNumber("Value", 0), 2);

    uint32_t size = 4;
    int32_t v = 0;
    EXPECT_EQ(user.Query("Value", nullptr, &v, &size), kRegNotFound) << "the user copy is gone";
    RegKey machine = RegKey::Open(RegHive::Machine, "Software\\Tarrowin\\PlugIns\\V2", false);
    ASSERT_EQ(machine.Query("Value", nullptr, &v, &size), kRegOk);
    EXPECT_EQ(v, 2);
}

TEST_F(RegistryTest, ReadOnlyMachineHiveSendsWritesToTheUserHive) {
    {
        RegKey machine = RegKey::Open(RegHive::Machine, "Software\\Tarrowin\\PlugIns\\V2", true);
        int32_t v = 7;
        ASSERT_EQ(machine.Set("Machine", kRegNumber, &v, 4), kRegOk);
    }
    ASSERT_EQ(chmod(hives.machineHive().c_str(), 0444), 0);

    RegistryKey key;
    ASSERT_TRUE(key.Open("Software\\Tarrowin\\PlugIns\\V2"));
    EXPECT_EQ(key.ReadNumber("Machine", 0), 7) << "still read from the machine's hive";
    ASSERT_EQ(key.WriteNumber("Written", 3), kRegOk);
    RegKey user = RegKey::Open(RegHive::User, "Software\\Tarrowin\\PlugIns\\V2", false);
    int32_t v = 0;
    uint32_t size = 4;
    ASSERT_EQ(user.Query("Written", nullptr, &v, &size), kRegOk);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(key.ReadNumber("Written", 0), 3);
}

TEST_F(RegistryTest, ChildKeysListsAndSingleHiveKeys) {
    RegistryKey root;
    ASSERT_TRUE(root.Open("Software\\Tarrowin\\PlugIns\\V2"));
    RegistryKey child;
    ASSERT_TRUE(child.OpenChild(root, "InfoCache\\IDP"));
    EXPECT_EQ(child.path(), "Software\\Tarrowin\\PlugIns\\V2\\InfoCache\\IDP");
    ASSERT_EQ(child.WriteBinary("/x/y.tpi", "ab", 2), kRegOk);
    auto all = child.ReadAll("/X/Y.TPI");
    ASSERT_TRUE(all);
    EXPECT_EQ(std::string(all->begin(), all->end()), "ab");
    EXPECT_FALSE(child.ReadAll("/x/z.tpi"));

    std::vector<std::string> list{"a", "bc", "d"};
    ASSERT_EQ(child.WriteList("list", list), kRegOk);
    auto raw = child.ReadAll("list");
    EXPECT_EQ(std::string(raw->begin(), raw->end()), std::string("a\0bc\0d\0\0", 8));
    // The old entry checks that ReadList replaces the vector's contents instead of adding to them.
    std::vector<std::string> back{"old"};
    ASSERT_TRUE(child.ReadList("list", &back));
    EXPECT_EQ(back, list);
    child.Remove("list");
    EXPECT_FALSE(child.ReadList("list", &back));

    RegistryKey single;
    ASSERT_TRUE(single.OpenSingle("Software\\Tarrowin\\PlugIns\\V2\\Quarantine"));
    ASSERT_EQ(single.WriteNumber("enable", 0), kRegOk);
    EXPECT_TRUE(RegKey::Open(RegHive::User, "Software\\Tarrowin\\PlugIns\\V2\\Quarantine", false));
    // The machine's hive is writable here, so the key's absence from it comes from OpenSingle, not
    // from a refused write.
    EXPECT_FALSE(RegKey::Open(RegHive::Machine, "Software\\Tarrowin\\PlugIns\\V2\\Quarantine", false));
}

TEST_F(RegistryTest, SizedReadsTreatOtherSizesAsAbsent) {
    RegistryKey key;
    ASSERT_TRUE(key.Open("Software\\Tarrowin\\PlugIns\\V2"));
    key.WriteNumber("AsNumber", 0);
    uint8_t one = 0;
    key.WriteBinary("AsByte", &one, 1);
    // A value of no bytes exists but has no byte to give, so ReadByte answers its default 1, as it
    // does for a value of four bytes.
    key.WriteBinary("Empty", "", 0);
    EXPECT_EQ(key.ReadByte("AsNumber", 1), 1) << "a 32-bit value is no byte";
    EXPECT_EQ(key.ReadByte("AsByte", 1), 0);
    EXPECT_EQ(key.ReadByte("Empty", 1), 1);
    EXPECT_EQ(key.ReadNumber("AsByte", -1), -1);
    key.WriteText("Text", "folder/");
    EXPECT_EQ(key.ReadText("Text", 260).value_or(""), "folder/");
    key.WriteText("Long", std::string(300, 'a'));
    EXPECT_FALSE(key.ReadText("Long", 260)) << "longer than its field";
}

}  // namespace
}  // namespace vandaro
