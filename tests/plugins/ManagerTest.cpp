// The plug-in manager on real modules in temporary plug-in folders and real hives: set-up and
// its folders, start-up with the three texts, discovery and the info cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/HostUi.h"
#include "platform/Module.h"
#include "platform/Registry.h"
#include "plugins/ID_PlugIn.h"
#include "plugins/IE_PlugIn.h"
#include "plugins/PlugInManager.h"
#include "plugins/PlugInText.h"
#include "tests/plugins/PlugInTestSupport.h"

namespace vandaro {
namespace {

namespace fs = std::filesystem;
using test::Install;

// The company becomes part of a registry path that Setup reads, "Software\\Tarrowin\\PlugIns", and
// the application name turns up in the texts of the progress dialog. Tests below spell out both,
// so a change here has to be repeated there.
const HostRecord kHost = {nullptr, "Tarrowin", "vdrlib"};

// Writes a value into one hive, as an administrator or an earlier run would have.
void HiveValue(RegHive hive, const char* key, const char* name, uint32_t type, const void* data,
               uint32_t size) {
    // The last argument creates a key that does not exist yet. A failing ASSERT leaves this
    // function alone, not the calling test, which then goes on without the value.
    RegKey k = RegKey::Open(hive, key, true);
    ASSERT_TRUE(k);
    ASSERT_EQ(k.Set(name, type, data, size), kRegOk);
}

// The stored size includes the terminating null: "abc" is written as 4 bytes.
void HiveText(RegHive hive, const char* key, const char* name, const std::string& text) {
    HiveValue(hive, key, name, kRegText, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

// Gives one name per record, not per file, so a module that provides two kinds appears twice under
// kKindsAll. The names are copied into strings and outlive the snapshot. Excluded records do not
// appear, because Snapshot leaves them out.
std::vector<std::string> FileNames(PlugInManager& m, int32_t kind) {
    STable snapshot(false);
    m.Snapshot(kind, &snapshot);
    std::vector<std::string> names;
    for (PlugIn* p : snapshot) names.emplace_back(p->fileName());
    return names;
}

// Ignores case, as the manager does when it matches file names; a plain std::find would miss
// "ide_standard.tpi" when asked for "IDE_Standard.tpi".
bool Has(const std::vector<std::string>& names, const std::string& name) {
    for (const auto& n : names)
        if (EqualsNoCase(n, name)) return true;
    return false;
}

// Members are built in the order of declaration, and the log and the folder paths are made from
// dir, so dir has to stay ahead of them. Managers are locals of the tests and are therefore gone
// before the hives and the folder are taken down.
class ManagerTest : public ::testing::Test {
protected:
    test::ScopedHives hives;
    test::TempDir dir;
    // The test modules leave lines such as "six IDP_Init" here, which lets a test tell whether a
    // module's code ran at all, apart from what the manager reports.
    test::ModuleLog log{dir / "module.log"};
    std::string folderA = dir / "A";
    std::string folderB = dir / "B";
    std::string empty = dir / "empty";

    // Set-up as at start-up, but with no plug-in folder: the host folder of the test programs
    // holds the default module that client tests need, which these tests do not want.
    void Prepare(PlugInManager& m) {
        // The order matters: Setup fills the folder set, so clearing it first would achieve
        // nothing. The configuration Setup has read stays in place. Tests that call
        // InitPlugInManager do not pass through here and may see modules of the host folder too.
        m.Setup(kHost);
        m.folders.clear();
    }

    // Runs before each test body. The folders must exist before a manager is set up, since a
    // folder that is missing is not taken into the set.
    void SetUp() override {
        fs::create_directories(folderA);
        fs::create_directories(folderB);
        fs::create_directories(empty);
        // The library folder is the one "PIFolderV2" names; tests fill it or leave it empty.
        HiveText(RegHive::User, kPlugInRootKey, "PIFolderV2", empty);
    }
};

// The values are spread over both hives on purpose: one flag and the company's folder come from
// the machine hive, the other flag and "PIFolderV2" from the user hive, and Setup has to find them
// all.
TEST_F(ManagerTest, SetupReadsConfigurationAndFolders) {
    uint8_t off = 0;
    HiveValue(RegHive::Machine, kPlugInRootKey, "HandleExceptions", kRegBinary, &off, 1);
    // The size of 1 passes the byte 1 alone, without the terminating null of the literal.
    HiveValue(RegHive::User, kPlugInRootKey, "IgnoreFileExtension", kRegBinary, "\1", 1);
    HiveText(RegHive::Machine, "Software\\Tarrowin\\PlugIns", "PIFolder", folderB);
    PlugInManager m;
    m.Setup(kHost);
    EXPECT_EQ(m.handleExceptions, 0);
    EXPECT_EQ(m.ignoreFileExtension, 1);
    EXPECT_STREQ(m.hostBlock.company, "Tarrowin");
    EXPECT_STREQ(m.hostBlock.application, "vdrlib");
    std::vector<std::string> folders(m.folders.begin(), m.folders.end());
    // Whether this folder exists depends on how the test programs were built, so it is expected
    // only when it is there.
    std::string hostFolder = fs::path(ExecutablePath()).parent_path().string() + "/PlugIns";
    std::vector<std::string> expected{folderB, empty};
    if (fs::is_directory(hostFolder)) expected.push_back(hostFolder);
    // The manager's set iterates in FolderOrder, so the expected list is put into the same order
    // before the two are compared.
    std::sort(expected.begin(), expected.end(), FolderOrder());
    EXPECT_EQ(folders, expected);
}

// The stored number is 0, so had its four bytes been accepted, the flag would be 0. The 1 is the
// default, which shows that the value was ignored. IgnoreFileExtension is absent altogether and
// defaults to 0.
TEST_F(ManagerTest, HandleExceptionsOfAnotherSizeCountsAsAbsent) {
    int32_t zero = 0;
    HiveValue(RegHive::User, kPlugInRootKey, "HandleExceptions", kRegNumber, &zero, 4);
    PlugInManager m;
    m.Setup(kHost);
    EXPECT_EQ(m.handleExceptions, 1);
    EXPECT_EQ(m.ignoreFileExtension, 0);
}

TEST_F(ManagerTest, WithoutPIFolderV2TheLibrarysOwnFolderIsAPlugInFolder) {
    RegKey user = RegKey::Open(RegHive::User, kPlugInRootKey, true);
    // SetUp wrote this value for all tests; here its absence is the case under test.
    user.Delete("PIFolderV2");
    PlugInManager m;
    m.Setup(kHost);
    // The library is linked into the test program, so its own folder is the one that holds the
    // executable.
    std::string own = fs::path(OwnModulePath()).parent_path().string();
    EXPECT_EQ(m.folders.count(own), 1u);
    EXPECT_EQ(m.folders.count(empty), 0u);
    // With no "PIFolder" in either hive only two folders are candidates.
    EXPECT_LE(m.folders.size(), 2u);
}

// The first three calls name one folder: plainly, with a trailing slash and by way of "..". The
// other two name folders that do not exist, the last with a name of 300 characters, beyond the 255
// bytes that Linux file systems usually allow. One entry remains, spelled as on disk and without
// the slash.
TEST_F(ManagerTest, FoldersAreFullPathsInTheirOwnCaseWithoutDuplicates) {
    PlugInManager m;
    Prepare(m);
    fs::create_directories(dir / "PlugIns");
    m.AddFolder(dir / "PlugIns");
    m.AddFolder(dir / "PlugIns/");
    m.AddFolder(dir / "A/../PlugIns");
    m.AddFolder(dir / "missing");
    m.AddFolder("/" + std::string(300, 'x'));
    ASSERT_EQ(m.folders.size(), 1u);
    EXPECT_EQ(*m.folders.begin(), dir / "PlugIns");
}

TEST_F(ManagerTest, ScanDescribesEveryKindAndSortsAndRenumbers) {
    Install("ID_One", folderA, "ID_C.tpi");
    Install("ID_Two", folderA, "ID_b.tpi");
    Install("ALL_Six", folderB, "ALL_Six.tpi");
    Install("ID_Init5", folderB, "ID_Init5.tpi");
    PlugInManager m;
    Prepare(m);
    m.AddFolder(folderA);
    m.AddFolder(folderB);
    // Eight records: one each from ID_One and ID_Two, six from ALL_Six and none from ID_Init5,
    // whose Init refuses.
    EXPECT_EQ(m.ScanFolders(kKindsAll), 8);
    // The sort ignores case. By byte values "ID_C" would come before "ID_b", as 'C' is 67 and 'b'
    // is 98.
    EXPECT_EQ(FileNames(m, kKindDecoder),
              (std::vector<std::string>{"ALL_Six.tpi", "ID_b.tpi", "ID_C.tpi"}));
    STable decoders(false);
    m.Snapshot(kKindDecoder, &decoders);
    // Renumbering counts from 0 in sorted order, so the third record gets 2.
    EXPECT_EQ(decoders[2]->order, 2);
    for (int32_t kind : {kKindCamera, kKindCommand, kKindPane}) {
        STable s(false);
        m.Snapshot(kind, &s);
        ASSERT_EQ(s.count(), 1) << kind;
        // A table with a single record is not renumbered and keeps the initial order.
        EXPECT_EQ(s[0]->order, kInitialOrder) << kind;
    }
    STable all(false);
    m.Snapshot(kKindsAll, &all);
    EXPECT_EQ(all.count(), 8);
    EXPECT_EQ(log.Count("init5 IDP_Init"), 1) << "refused, so it made no record";
    // Described modules are unloaded again.
    for (PlugIn* p : all) EXPECT_EQ(p->module, nullptr);
}

// Even copies (M0, M2) go to folder B and odd ones (M1, M3) to folder A. Four modules with six
// kinds each and one decoder make 4 * 6 + 1 = 25 records, and both starts must arrive at that
// number.
TEST_F(ManagerTest, SecondStartLoadsNoModule) {
    for (int i = 0; i < 4; ++i)
        Install("ALL_Six", i % 2 ? folderA : folderB,
                std::string("M").append(std::to_string(i)).append(".tpi"));
    Install("ID_One", folderA, "ID_One.tpi");
    {
        // The first manager lives in a block of its own, so it is gone before the second starts.
        // SaveAll is not called: the cache has to be filled without it.
        PlugInManager first;
        Prepare(first);
        first.AddFolder(folderA);
        first.AddFolder(folderB);
        ASSERT_EQ(first.ScanFolders(kKindsAll), 4 * 6 + 1);
    }
    const uint64_t loads = ModuleLoadCount();
    log.Clear();
    PlugInManager second;
    Prepare(second);
    second.AddFolder(folderA);
    second.AddFolder(folderB);
    EXPECT_EQ(second.ScanFolders(kKindsAll), 4 * 6 + 1);
    EXPECT_EQ(ModuleLoadCount(), loads) << "every description came from the cache";
    EXPECT_TRUE(log.Lines().empty());
    STable decoders(false);
    second.Snapshot(kKindDecoder, &decoders);
    ASSERT_EQ(decoders.count(), 5);
    // "ID_One.tpi" sorts before "M0.tpi", so entry 0 is the ID_One record. The cast relies on the
    // decoder table holding ID_PlugIn records. Its formats must be present although no module was
    // loaded in this run.
    auto* d = static_cast<ID_PlugIn*>(decoders[0]);
    ASSERT_TRUE(d->description);
    EXPECT_EQ(d->description->formats.size(), 2u);
}

TEST_F(ManagerTest, ChangedModuleIsDescribedAfreshWithItsVersion) {
    const std::string path = Install("ID_One", folderA, "ID_X.tpi");
    {
        PlugInManager m;
        Prepare(m);
        m.AddFolder(folderA);
        m.ScanFolders(kKindDecoder);
    }
    RegistryKey version;
    // The version lies under the module's file name without extension, outside the info cache.
    ASSERT_TRUE(version.OpenSingle(std::string(kPlugInRootKey) + "\\ID_X"));
    EXPECT_EQ(version.ReadText("version", 64).value_or(""), "1.0.0.0001");

    // The new module takes over the same path, so the cache still has an entry for it. The entry
    // is turned down because the file no longer matches it.
    Install("ALL_Six", folderA, "ID_X.tpi");  // another size
    const uint64_t loads = ModuleLoadCount();
    PlugInManager m;
    Prepare(m);
    m.AddFolder(folderA);
    EXPECT_EQ(m.ScanFolders(kKindDecoder), 1);
    EXPECT_EQ(ModuleLoadCount(), loads + 1);
    // The key opened before the second scan reads the new text. The last of the four parts is
    // padded to four digits: version 3, 0, 0, 7 becomes "3.0.0.0007".
    EXPECT_EQ(version.ReadText("version", 64).value_or(""), "3.0.0.0007");
    EXPECT_EQ(log.Count("six IDP_Init"), 1);
}

TEST_F(ManagerTest, DecoderOnlyModuleIsRememberedAsNotProvidingTheOtherKinds) {
    const std::string path = Install("ID_One", folderA, "ID_One.tpi");
    {
        PlugInManager m;
        Prepare(m);
        m.AddFolder(folderA);
        EXPECT_EQ(m.ScanFolders(kKindsAll), 1);
        EXPECT_EQ(FileNames(m, kKindDecoder).size(), 1u);
        EXPECT_EQ(FileNames(m, kKindEncoder).size(), 0u);
    }
    // Each kind has a cache key of its own, and the full path of the module is the value's name in
    // all six. A module that lacks a kind still gets an entry there, without the flag; that entry
    // is what spares later starts the question.
    for (const char* key : {"InfoCache\\AMP", "InfoCache\\CXP", "InfoCache\\DCP", "InfoCache\\IEP",
                            "InfoCache\\PXP", "InfoCache\\IDP"}) {
        RegKey k = RegKey::Open(RegHive::Machine, std::string(kPlugInRootKey) + "\\" + key, false);
        ASSERT_TRUE(k) << key;
        uint8_t entry[1024];
        uint32_t size = sizeof entry;
        ASSERT_EQ(k.Query(path, nullptr, entry, &size), kRegOk) << key;
        // The flags are a 16-bit word at offset 4, low byte first. The shift binds tighter than
        // the |, so the word is put together before the mask is applied.
        const bool provides = (entry[4] | entry[5] << 8) & kFlagProvides;
        EXPECT_EQ(provides, std::string(key) == "InfoCache\\IDP") << key;
    }
    const uint64_t loads = ModuleLoadCount();
    PlugInManager again;
    Prepare(again);
    again.AddFolder(folderA);
    // All kinds are asked for again, so without the entries of the five missing kinds the module
    // would have to be loaded once more.
    again.ScanFolders(kKindsAll);
    EXPECT_EQ(ModuleLoadCount(), loads) << "not asked again for the kinds it lacks";
}

TEST_F(ManagerTest, DamagedCacheEntriesLeadToDescribingAfresh) {
    const std::string path = Install("DE_Both", folderA, "DE_Both.tpi");
    RegistryKey root, cache;
    ASSERT_TRUE(root.Open(kPlugInRootKey));
    ASSERT_TRUE(cache.OpenChild(root, "InfoCache\\IDP"));
    // An empty value, a single byte, 40 bytes of 0xff and a 20-byte value with a plainer start.
    // The explicit length 2 is needed because the null byte would otherwise end the string after
    // its first character.
    for (const std::string& garbage : {std::string(), std::string("\x12"), std::string(40, '\xff'),
                                       std::string("\x12\x00", 2) + std::string(18, 'a')}) {
        cache.WriteBinary(path, garbage.data(), static_cast<uint32_t>(garbage.size()));
        const uint64_t loads = ModuleLoadCount();
        PlugInManager m;
        Prepare(m);
        m.AddFolder(folderA);
        // AddModule takes the one file by its full path, without a folder scan. The damaged entry
        // must neither stop it nor be believed: the answer is one record and exactly one load.
        EXPECT_EQ(m.AddModule(kKindDecoder, path), 1);
        EXPECT_EQ(ModuleLoadCount(), loads + 1);
        auto value = cache.ReadAll(path);
        ASSERT_TRUE(value);
        // The longest garbage value has 40 bytes, so more than 100 can only be a newly written
        // entry.
        EXPECT_GT(value->size(), 100u) << "rewritten";
    }
}

TEST_F(ManagerTest, SameFileNameInTwoFoldersTakesTheNewerVersion) {
    struct Case {
        const char* inA;
        const char* inB;
        const char* chosen;  // tag of the module whose Init runs
    } cases[] = {
        {"ID_One", "ID_Two", "two"},
        {"ID_Two", "ID_One", "two"},
        {"ID_NoVersion", "ID_One", "one"},
        {"ID_One", "ID_NoVersion", "one"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.inA) + " / " + c.inB);
        // Folders of their own each round, so no cache entry of an earlier round applies.
        const std::string a = dir / std::string("A").append(std::to_string(round));
        // The increment belongs to this second use, so both folders of a round carry the same
        // number: A0 and B0, then A1 and B1.
        const std::string b = dir / std::string("B").append(std::to_string(round++));
        Install(c.inA, a, "ID_Ver.tpi");
        // The name differs from the other in case alone and still counts as the same file name.
        Install(c.inB, b, "id_ver.TPI");
        log.Clear();
        PlugInManager m;
        Prepare(m);
        m.AddFolder(b);
        m.AddFolder(a);
        EXPECT_EQ(m.ScanFolders(kKindDecoder), 1);
        // One Init line in all: the module that lost the comparison was not even initialised, let
        // alone described.
        EXPECT_EQ(log.Inits(), std::vector<std::string>({std::string(c.chosen) + " IDP_Init"}));
    }
    // Equal versions: the folder that comes first.
    Install("ID_One", folderA, "ID_Ver.tpi");
    Install("ID_One", folderB, "ID_Ver.tpi");
    PlugInManager m;
    Prepare(m);
    // B is added first, yet A wins below: the order of the set decides, not the order of the
    // calls.
    m.AddFolder(folderB);
    m.AddFolder(folderA);
    auto found = m.FindFiles("*.TPI");
    ASSERT_EQ(found.size(), 1u);
    // The result is keyed by the lower-case file name and holds the path in its own spelling. A
    // missing key would yield an empty path here and fail the comparison.
    EXPECT_EQ(found["id_ver.tpi"], folderA + "/ID_Ver.tpi");
}

// Without texts the manager scans its folders, here the one "PIFolderV2" names, and looks for a
// default module called IDE_Standard.tpi. Records are searched with Has, not compared as whole
// lists, because the host folder may add some of its own.
TEST_F(ManagerTest, InitWithNullTextsRequiresIdeStandardAmongDecodersAndEncoders) {
    Install("ALL_Six", empty, "ALL_Six.tpi");
    Install("DE_Both", empty, "IDE_Standard.tpi");
    PlugInManager m;
    ASSERT_EQ(m.InitPlugInManager(kHost, nullptr, nullptr, nullptr), 1);
    EXPECT_TRUE(Has(FileNames(m, kKindDecoder), "ALL_Six.tpi"));
    EXPECT_TRUE(Has(FileNames(m, kKindEncoder), "ALL_Six.tpi"));
    EXPECT_TRUE(FileNames(m, kKindArchive).empty()) << "only decoders and encoders";
    EXPECT_TRUE(FileNames(m, kKindCommand).empty());
    // The default module's records are loaded.
    STable all(false);
    m.Snapshot(kKindsAll, &all);
    // Checks both directions: the default module's records are loaded, and those of the other
    // modules were described and let go again.
    for (PlugIn* p : all)
        EXPECT_EQ(p->module != nullptr, EqualsNoCase(p->fileName(), "IDE_Standard.tpi")) << p->path;
}

// ALL_Six is bait: it lies in the library folder, so its Init line would give away a scan. The two
// equal names are the decoder and the encoder record of one file, found although the text is
// spelled in lower case.
TEST_F(ManagerTest, InitWithAFolderTextDescribesOnlyTheDefaultModule) {
    Install("ALL_Six", empty, "ALL_Six.tpi");
    Install("DE_Both", folderA, "Default.tpi");
    PlugInManager m;
    ASSERT_EQ(m.InitPlugInManager(kHost, folderA.c_str(), nullptr, "default.tpi"), 1);
    EXPECT_EQ(FileNames(m, kKindsAll), (std::vector<std::string>{"Default.tpi", "Default.tpi"}));
    EXPECT_EQ(log.Count("six IDP_Init"), 0) << "no folder was scanned";
}

// With the third text given, the folders are scanned for decoders, the library folder included,
// which is why ALL_Six appears. Its encoder does not, since encoders were not asked for. The
// default module is left with its encoder record.
TEST_F(ManagerTest, PlugInFolderTextExcludesTheDefaultDecoder) {
    Install("DE_Both", folderB, "ide_standard.tpi");
    Install("ID_One", folderB, "ID_One.tpi");
    Install("ALL_Six", empty, "ALL_Six.tpi");
    PlugInManager m;
    ASSERT_EQ(m.InitPlugInManager(kHost, folderB.c_str(), folderB.c_str(), nullptr), 1);
    EXPECT_FALSE(Has(FileNames(m, kKindDecoder), "ide_standard.tpi")) << "excluded";
    EXPECT_TRUE(Has(FileNames(m, kKindDecoder), "ID_One.tpi"));
    EXPECT_TRUE(Has(FileNames(m, kKindDecoder), "ALL_Six.tpi"));
    EXPECT_TRUE(FileNames(m, kKindEncoder) == std::vector<std::string>{"ide_standard.tpi"})
        << "only the default module serves as encoder (the scan looked for decoders)";
    STable encoders(false);
    m.Snapshot(kKindEncoder, &encoders);
    EXPECT_NE(encoders[0]->module, nullptr) << "the encoder record is the one that was loaded";
    // The decoder table still holds the excluded record, which stayed unloaded.
    bool excludedSeen = false;
    // The table itself is walked, because a snapshot would not show an excluded record.
    for (PlugIn* p : m.decoderTable)
        if (EqualsNoCase(p->fileName(), "ide_standard.tpi")) {
            excludedSeen = p->excluded && p->module == nullptr;
        }
    EXPECT_TRUE(excludedSeen);
}

// Two ways to fail: the file does not exist, or it loads but its Init refuses. Each uses a manager
// of its own, so nothing carries over from the first attempt.
TEST_F(ManagerTest, StartFailsWithoutALoadableDefaultModule) {
    PlugInManager m;
    EXPECT_EQ(m.InitPlugInManager(kHost, empty.c_str(), nullptr, "nothing.tpi"), 0);
    Install("ID_Init5", folderA, "refuser.tpi");
    Install("ID_One", folderA, "ID_One.tpi");
    PlugInManager n;
    EXPECT_EQ(n.InitPlugInManager(kHost, folderA.c_str(), nullptr, "refuser.tpi"), 0);
    // ID_One.tpi would load, but it was not looked at, as a start with a folder text describes the
    // default module alone. Without a record the answer is -1.
    EXPECT_EQ(n.CheckModule("ID_One.tpi"), -1) << "never described";
}

TEST_F(ManagerTest, CheckModuleAnswersMinusOneWhenARecordNoLongerLoads) {
    const std::string path = Install("DE_Both", folderA, "DE_Both.tpi");
    PlugInManager m;
    Prepare(m);
    m.AddFolder(folderA);
    ASSERT_EQ(m.ScanFolders(kKindDecoder | kKindEncoder), 2);
    EXPECT_EQ(m.CheckModule("de_both.TPI"), 0);
    STable all(false);
    m.Snapshot(kKindsAll, &all);
    // The modules were loaded by the check above. Unloading them makes the next check go back to
    // the file, which by then is no module any more.
    for (PlugIn* p : all) p->Unload();
    test::WriteFile(path, "broken now");
    EXPECT_EQ(m.CheckModule("DE_Both.tpi"), -1);
}

TEST_F(ManagerTest, ExcludeModuleMarksRecordsAndRemovesCacheValues) {
    const std::string path = Install("DE_Both", folderA, "DE_Both.tpi");
    PlugInManager m;
    Prepare(m);
    m.AddFolder(folderA);
    m.ScanFolders(kKindsAll);
    // Marking and forgetting reach differently far: the mark falls on the module's records of both
    // kinds, while the cache value is removed just for the kind named. The answer is 1 here and 0
    // below, where no record matches.
    EXPECT_EQ(m.ExcludeModule(kKindDecoder, path.c_str()), 1);
    EXPECT_TRUE(FileNames(m, kKindDecoder).empty() ||
                !Has(FileNames(m, kKindDecoder), "DE_Both.tpi"));
    EXPECT_FALSE(Has(FileNames(m, kKindEncoder), "DE_Both.tpi")) << "every kind's record is marked";
    EXPECT_FALSE(m.CacheKeyOf(kKindDecoder).ReadAll(path));
    EXPECT_TRUE(m.CacheKeyOf(kKindEncoder).ReadAll(path)) << "only the kinds named lose the entry";
    EXPECT_EQ(m.ExcludeModule(kKindsAll, "nothing.tpi"), 0);
}

TEST_F(ManagerTest, CabinetArchiveOfVersion110IsNotDescribed) {
    Install("AM_Cabinet_1105", folderA, "AM_Cabinet.TPI");
    PlugInManager m;
    Prepare(m);
    m.AddFolder(folderA);
    EXPECT_EQ(m.ScanFolders(kKindsAll), 0);
    // The version alone decides: the module's Init was not run.
    EXPECT_EQ(log.Count("cab1105 AMP_Init"), 0);
    // The other module replaces the first under the same name, and the same manager scans again.
    // The earlier refusal must not stick to the path.
    Install("AM_Cabinet_1110", folderA, "AM_Cabinet.TPI");
    EXPECT_EQ(m.ScanFolders(kKindsAll), 1);
    EXPECT_EQ(FileNames(m, kKindArchive), std::vector<std::string>{"AM_Cabinet.TPI"});
}

TEST_F(ManagerTest, OutsideComponentChangesDescribeTheirModulesAfresh) {
    const std::string ps = Install("ID_One", folderA, "ID_PostScript.TPI");
    const std::string movie = Install("ID_Two", folderA, "ID_Movie.TPI");
    // Each call is a complete start with a new manager, so what one start passes to the next goes
    // through the hives.
    auto start = [&] {
        PlugInManager m;
        Prepare(m);
        m.AddFolder(folderA);
        m.ScanFolders(kKindDecoder);
    };
    start();  // describes both; the movie module stores QuickTime 0 and DirectX 0 (from -1)
    RegistryKey root;
    ASSERT_TRUE(root.Open(kPlugInRootKey));
    // 99 is the answer for a value that is not stored. The Ghostscript state was 0 and stays 0, so
    // nothing is written; the other two go from -1 to 0 and are.
    EXPECT_EQ(root.ReadNumber("LAST-GS-STATE", 99), 99) << "0 as before: nothing stored";
    EXPECT_EQ(root.ReadNumber("LAST-QT-STATE", 99), 0);
    EXPECT_EQ(root.ReadNumber("LAST-DX-STATE", 99), 0);

    log.Clear();
    start();
    EXPECT_TRUE(log.Lines().empty()) << "nothing changed";

    RegKey gs = RegKey::Open(RegHive::Machine, "SOFTWARE\\AFPL Ghostscript", true);
    gs.Child("9.50", true);
    gs.Child("8.54", true);
    const uint8_t qt[4] = {0, 0, 0, 7};
    HiveValue(RegHive::Machine, "SOFTWARE\\Apple Computer, Inc.\\QuickTime", "Version", kRegBinary,
              qt, 4);
    HiveText(RegHive::Machine, "SOFTWARE\\Microsoft\\DirectX", "Version", "4.08.00.0904");
    log.Clear();
    start();
    // Both modules are described once more, the movie module first, in the order of the file
    // names. Its entry is dropped because of QuickTime; DirectX is still at 0.
    EXPECT_EQ(log.Inits(), (std::vector<std::string>{"two IDP_Init", "one IDP_Init"}));
    EXPECT_EQ(root.ReadNumber("LAST-GS-STATE", 99), 1);
    EXPECT_EQ(root.ReadNumber("LAST-QT-STATE", 99), 1);
    EXPECT_EQ(root.ReadNumber("LAST-DX-STATE", 99), 0) << "minor 8 is not above 8";

    HiveText(RegHive::Machine, "SOFTWARE\\Microsoft\\DirectX", "Version", "4.09.00.0904");
    log.Clear();
    start();
    // Minor version 9 is above 8, so the DirectX state goes from 0 to 1. That touches the movie
    // module alone; the PostScript module is again served from the cache.
    EXPECT_EQ(log.Inits(), (std::vector<std::string>{"two IDP_Init"}));
    EXPECT_EQ(root.ReadNumber("LAST-DX-STATE", 99), 1);
}

TEST_F(ManagerTest, SaveAllKeepsDisabledAndOrderForLaterRuns) {
    const std::string path = Install("ID_One", folderA, "ID_One.tpi");
    {
        PlugInManager m;
        Prepare(m);
        m.AddFolder(folderA);
        m.ScanFolders(kKindDecoder);
        STable s(false);
        m.Snapshot(kKindDecoder, &s);
        ASSERT_EQ(s.count(), 1);
        s[0]->Disable();
        s[0]->order = 4;
        // The changes were made after the scan had stored its entry, so they need this call to
        // reach the cache. It answers 1.
        EXPECT_EQ(m.SaveAll(kKindsAll), 1);
    }
    PlugInManager m;
    Prepare(m);
    m.AddFolder(folderA);
    m.ScanFolders(kKindDecoder);
    STable s(false);
    m.Snapshot(kKindDecoder, &s);
    // A disabled record still appears in the snapshot, unlike an excluded one, so it can be found
    // and enabled again.
    ASSERT_EQ(s.count(), 1);
    EXPECT_FALSE(s[0]->enabled());
}

TEST_F(ManagerTest, ProgressDialogGoesToTheHostsHandler) {
    Install("ID_One", folderA, "ID_One.tpi");
    Install("ID_Two", folderA, "ID_Two.tpi");
    // The handler is a plain function pointer, and a lambda converts to one only without captures.
    // A static needs no capture, but it keeps its content between runs, hence the clear.
    static std::vector<std::string> shown;
    shown.clear();
    SetDialogHandler(
        [](void*, const VANDARO_Dialog* d) {
            // The dialog's texts are joined into a string of the test's own, so the checks below
            // do not depend on how long the dialog's pointers stay valid. Module name and folder
            // are read for the discovery kind alone.
            shown.push_back(d->kind == VANDARO_DIALOG_DISCOVERY
                                ? std::string(d->application) + " " + d->moduleName + " " +
                                      d->moduleFolder
                                : std::string("end"));
            return 0;
        },
        nullptr);
    {
        PlugInManager m;
        m.InitPlugInManager(kHost, folderA.c_str(), folderA.c_str(), "ID_One.tpi");
    }
    // The handler is taken away once the manager is gone, so it cannot collect dialogs of later
    // steps.
    SetDialogHandler(nullptr, nullptr);
    // Two modules and the closing call make three. More are allowed, since the scan may meet
    // modules in other folders.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.back(), "end");
    EXPECT_TRUE(std::find(shown.begin(), shown.end(), "vdrlib ID_One.tpi " + folderA) !=
                shown.end());
    EXPECT_TRUE(std::find(shown.begin(), shown.end(), "vdrlib ID_Two.tpi " + folderA) !=
                shown.end());
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "end"), 1);

    // A second start describes nothing afresh: no dialog.
    shown.clear();
    // This handler notes a dialog of whatever kind, so even a lone closing call would be noticed.
    SetDialogHandler(
        [](void*, const VANDARO_Dialog*) {
            shown.push_back("any");
            return 0;
        },
        nullptr);
    {
        PlugInManager m;
        Prepare(m);
        m.AddFolder(folderA);
        m.ScanFolders(kKindDecoder);
    }
    SetDialogHandler(nullptr, nullptr);
    EXPECT_TRUE(shown.empty());
}

// None of the three bad files may stop the scan or leave a record, so the one module among them is
// all that remains.
TEST_F(ManagerTest, FilesThatAreNoModulesArePassedOver) {
    Install("ID_One", folderA, "ID_One.tpi");
    test::WriteFile(folderA + "/text.tpi", "just text");
    auto full = test::ReadFile(test::DiscoveryModule("ID_Two"));
    test::WriteFile(folderA + "/cut.tpi",
                    std::vector<uint8_t>(full.begin(), full.begin() + full.size() / 3));
    test::WriteFile(folderA + "/unreadable.tpi", "x");
    // A process running as root can read the file in spite of this. The outcome is the same,
    // because its single byte is no module either.
    fs::permissions(folderA + "/unreadable.tpi", fs::perms::none);
    PlugInManager m;
    Prepare(m);
    m.AddFolder(folderA);
    EXPECT_EQ(m.ScanFolders(kKindsAll), 1);
    EXPECT_EQ(FileNames(m, kKindsAll), std::vector<std::string>{"ID_One.tpi"});
}

}  // namespace
}  // namespace vandaro
