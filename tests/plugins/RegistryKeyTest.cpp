// The plug-in manager's two-hive RegistryKey, on real SQLite files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/Registry.h"
#include "plugins/RegistryKey.h"
#include "tests/support/TestSupport.h"

namespace vandaro {
namespace {

using test::ScopedHives;

// Checks how RegistryKey spreads reads and writes over the user's and the machine's hive. The
// tests plant or inspect values through RegKey, which addresses one named hive, and act through
// RegistryKey, so they can tell which hive a value really landed in. GoogleTest builds a new
// fixture for each test, so the hives are set up before its body runs and no test depends on
// values left by another.
class RegistryKeyTest : public ::testing::Test {
protected:
    ScopedHives hives;
};

// The rule of the manager's keys: a machine-wide write wins and removes the user's copy; a
// machine hive that cannot be written sends writes to the user's hive.
TEST_F(RegistryKeyTest, MachineWriteRemovesTheUserCopy) {
    RegKey user = RegKey::Open(RegHive::User, "Software\\Tarrowin\\PlugIns\\V2", true);
    int32_t stale = 1;
    ASSERT_EQ(user.Set("Value", kRegNumber, &stale, 4), kRegOk);

    RegistryKey key;
    ASSERT_TRUE(key.Open("Software\\Tarrowin\\PlugIns\\V2"));
    EXPECT_EQ(key.ReadNumber("Value", 0), 1) << "reads go to the user's hive first";
    // Removing the user's copy is what makes this write visible: reads try the user's hive first,
    // so the old 1 would otherwise keep hiding the new 2.
    ASSERT_EQ(key.WriteNumber("Value", 2), kRegOk);
    EXPECT_EQ(key.ReadNumber("Value", 0), 2);

    uint32_t size = 4;
    int32_t v = 0;
    EXPECT_EQ(user.Query("Value", nullptr, &v, &size), kRegNotFound) << "the user copy is gone";
    RegKey machine = RegKey::Open(RegHive::Machine, "Software\\Tarrowin\\PlugIns\\V2", false);
    ASSERT_EQ(machine.Query("Value", nullptr, &v, &size), kRegOk);
    EXPECT_EQ(v, 2);
}

TEST_F(RegistryKeyTest, ReadOnlyMachineHiveSendsWritesToTheUserHive) {
    {
        // The block closes this handle before the file's mode changes, so no writable handle from
        // the setup is still open when the key under test is opened.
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

TEST_F(RegistryKeyTest, ChildKeysListsAndSingleHiveKeys) {
    RegistryKey root;
    ASSERT_TRUE(root.Open("Software\\Tarrowin\\PlugIns\\V2"));
    RegistryKey child;
    ASSERT_TRUE(child.OpenChild(root, "InfoCache\\IDP"));
    EXPECT_EQ(child.path(), "Software\\Tarrowin\\PlugIns\\V2\\InfoCache\\IDP");
    ASSERT_EQ(child.WriteBinary("/x/y.tpi", "ab", 2), kRegOk);
    // Value names are matched without regard to case, so a path written in lower case is found in
    // upper case.
    auto all = child.ReadAll("/X/Y.TPI");
    ASSERT_TRUE(all);
    EXPECT_EQ(std::string(all->begin(), all->end()), "ab");
    EXPECT_FALSE(child.ReadAll("/x/z.tpi"));

    std::vector<std::string> list{"a", "bc", "d"};
    ASSERT_EQ(child.WriteList("list", list), kRegOk);
    auto raw = child.ReadAll("list");
    // Each item ends in a zero and one more zero ends the list: 2 + 3 + 2 + 1 = 8 bytes. The
    // length is passed explicitly because a string built from the literal alone would stop at the
    // first zero.
    EXPECT_EQ(std::string(raw->begin(), raw->end()), std::string("a\0bc\0d\0\0", 8));
    // The old item shows that ReadList replaces the vector's contents and does not append to them.
    std::vector<std::string> back{"old"};
    ASSERT_TRUE(child.ReadList("list", &back));
    EXPECT_EQ(back, list);
    child.Remove("list");
    EXPECT_FALSE(child.ReadList("list", &back));

    RegistryKey single;
    // A key opened this way works on the user's hive alone: the write below creates nothing in the
    // machine's hive.
    ASSERT_TRUE(single.OpenSingle("Software\\Tarrowin\\PlugIns\\V2\\Quarantine"));
    ASSERT_EQ(single.WriteNumber("enable", 0), kRegOk);
    EXPECT_TRUE(RegKey::Open(RegHive::User, "Software\\Tarrowin\\PlugIns\\V2\\Quarantine", false));
    EXPECT_FALSE(
        RegKey::Open(RegHive::Machine, "Software\\Tarrowin\\PlugIns\\V2\\Quarantine", false));
}

TEST_F(RegistryKeyTest, SizedReadsTreatOtherSizesAsAbsent) {
    RegistryKey key;
    ASSERT_TRUE(key.Open("Software\\Tarrowin\\PlugIns\\V2"));
    key.WriteNumber("AsNumber", 0);
    uint8_t one = 0;
    key.WriteBinary("AsByte", &one, 1);
    key.WriteBinary("Empty", "", 0);
    // The stored value is 0 and the default is 1, so the answer shows which was used. Four bytes
    // or none count as absent; exactly one byte is read.
    EXPECT_EQ(key.ReadByte("AsNumber", 1), 1) << "a 32-bit value is no byte";
    EXPECT_EQ(key.ReadByte("AsByte", 1), 0);
    EXPECT_EQ(key.ReadByte("Empty", 1), 1);
    EXPECT_EQ(key.ReadNumber("AsByte", -1), -1);
    key.WriteText("Text", "folder/");
    EXPECT_EQ(key.ReadText("Text", 260).value_or(""), "folder/");
    // 300 characters exceed the limit of 260, and the read then answers nothing at all, not a
    // shortened text.
    key.WriteText("Long", std::string(300, 'a'));
    EXPECT_FALSE(key.ReadText("Long", 260)) << "longer than its field";
}

}  // namespace
}  // namespace vandaro
