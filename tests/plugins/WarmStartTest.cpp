// A start with unchanged modules changes nothing in the hives, and so writes nothing there:
// no write transaction, no log or shared-memory file made and deleted again, and no quick
// check of a hive that has not changed since it last passed one; a hive damaged since is
// still checked, found and moved aside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "plugins/PlugInManager.h"
#include "tests/plugins/PlugInTestSupport.h"

namespace vandaro {
namespace {

struct FileState {
    bool exists = false;
    ino_t inode = 0;
    off_t size = 0;
    long long modified = 0;  // ns
};

FileState StateOf(const std::string& path) {
    struct stat st {};
    FileState s;
    if (stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
}

TEST(WarmStart, AStartThatChangesNothingWritesNothingToTheHives) {
    struct Case {
        const char* name;
        int (*start)(const std::string& folder);
        uint64_t warmLoads;  // modules a warm start loads
    };
    const Case cases[] = {
        {"a scan of every kind",
         [](const std::string& folder) {
             PlugInManager m;
             m.Setup(HostRecord{nullptr, "Tarrowin", "vdrlib"});
             m.folders.clear();
             m.AddFolder(folder);
             return m.ScanFolders(kKindsAll);
         },
         0},
        // A client's start with a plug-in folder: decoders scanned, the default module's
        // decoder excluded (its cache entries removed by name) and the default module checked,
        // which loads it.
        {"a client's start with a plug-in folder",
         [](const std::string& folder) {
             PlugInManager m;
             return m.InitPlugInManager(HostRecord{nullptr, "Tarrowin", "vdrlib"}, nullptr,
                                        folder.c_str(), "DE_Both.tpi");
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedHives hives;
        test::TempDir dir;
        const std::string folder = dir / "plugins";
        test::Install("ALL_Six", folder, "ALL_Six.tpi");
        test::Install("DE_Both", folder, "DE_Both.tpi");
        test::Install("ID_One", folder, "ID_One.tpi");
        const int answer = c.start(folder);  // cold: every module described and cached
        ASSERT_GT(answer, 0);
        const uint64_t loads = ModuleLoadCount();
        ASSERT_EQ(c.start(folder), answer);
        ASSERT_EQ(ModuleLoadCount(), loads + c.warmLoads) << "descriptions from the cache";

        struct Watched {
            std::string path;
            bool contents;  // the shared-memory index is rewritten by readers; only its file counts
        };
        std::vector<Watched> files;
        for (const std::string& hive : {hives.userHive(), hives.machineHive()}) {
            files.push_back({hive, true});
            files.push_back({hive + "-wal", true});
            files.push_back({hive + "-shm", false});
            files.push_back({hive + ".sound", true});  // the record of the last sound check
        }
        std::vector<FileState> before;
        for (const auto& f : files) before.push_back(StateOf(f.path));

        EXPECT_EQ(c.start(folder), answer);

        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i].path);
            const FileState after = StateOf(files[i].path);
            // The files stay from one start to the next (neither made nor deleted by a start).
            EXPECT_TRUE(before[i].exists);
            EXPECT_TRUE(after.exists);
            EXPECT_EQ(after.inode, before[i].inode);
            if (!files[i].contents) continue;
            EXPECT_EQ(after.size, before[i].size);
            EXPECT_EQ(after.modified, before[i].modified);
        }
    }
}

// The root page of a table of the hive, read with SQLite itself.
int RootPage(const std::string& hive, const char* table) {
    sqlite3* db = nullptr;
    int page = 0;
    if (sqlite3_open_v2(hive.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE name = ?1", -1, &st,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, table, -1, SQLITE_STATIC);
            if (sqlite3_step(st) == SQLITE_ROW) page = sqlite3_column_int(st, 0);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
    return page;
}

// Damage to a hive that has passed its check is found at the next open, before anything reads
// the damaged part: the values table is overwritten, and only a key is opened. The damage keeps
// the file's size, and (in the second case) its modification time, put back as it was.
TEST(WarmStart, AHiveDamagedSinceItsLastCheckIsFoundAtTheNextOpen) {
    for (const bool sameTime : {false, true}) {
        SCOPED_TRACE(sameTime ? "modification time put back" : "plain damage");
        test::ScopedHives hives;
        {
            RegKey key = RegKey::Open(RegHive::User, "Software\\Tarrowin", true);
            ASSERT_TRUE(key);
            int32_t v = 1;
            ASSERT_EQ(key.Set("v", kRegNumber, &v, 4), kRegOk);
        }
        // Opened twice more: the first checks the changed file and records it sound, the second
        // finds it as recorded.
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(RegKey::Open(RegHive::User, "Software\\Tarrowin", false));
        ASSERT_TRUE(std::filesystem::exists(hives.userHive() + ".sound"));
        const int page = RootPage(hives.userHive(), "vals");
        ASSERT_GT(page, 1);
        struct stat before {};
        ASSERT_EQ(stat(hives.userHive().c_str(), &before), 0);
        const int fd = open(hives.userHive().c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::vector<char> garbage(512, 'x');
        ASSERT_EQ(pwrite(fd, garbage.data(), garbage.size(), off_t(page - 1) * 4096),
                  ssize_t(garbage.size()));
        if (sameTime) {
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(futimens(fd, times), 0);
        }
        close(fd);

        RegKey fresh = RegKey::Open(RegHive::User, "Software\\Tarrowin", true);
        EXPECT_TRUE(std::filesystem::exists(hives.userHive() + ".damaged")) << "found at the open";
        ASSERT_TRUE(fresh);
        uint32_t size = 0;
        EXPECT_EQ(fresh.Query("v", nullptr, nullptr, &size), kRegNotFound) << "a fresh hive";
    }
}

TEST(WarmStart, KeysOpenForWritingWhileAnotherProcessWritesTheHive) {
    // Opening the manager's keys takes no write transaction when they exist, so a start does
    // not wait for (or fail behind) a writer elsewhere: its keys still write where they should.
    test::ScopedHives hives;
    test::TempDir dir;
    const std::string folder = dir / "plugins";
    test::Install("DE_Both", folder, "DE_Both.tpi");
    auto setUp = [&](PlugInManager& m) {
        m.Setup(HostRecord{nullptr, "Tarrowin", "vdrlib"});
        m.folders.clear();
        m.AddFolder(folder);
        return m.ScanFolders(kKindsAll);
    };
    {
        PlugInManager cold;
        ASSERT_EQ(setUp(cold), 2);
    }
    // Another writer holds the machine hive's write lock while the next start runs.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(hives.machineHive().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    PlugInManager warm;
    EXPECT_EQ(setUp(warm), 2);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    int persist = 1;
    sqlite3_file_control(other, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    sqlite3_close_v2(other);
    // The root key's writes land in the machine hive, its primary write hive.
    ASSERT_EQ(warm.rootKey.WriteNumber("Probe", 7), kRegOk);
    RegKey machine = RegKey::Open(RegHive::Machine, kPlugInRootKey, false);
    int32_t value = 0;
    uint32_t size = sizeof value;
    EXPECT_EQ(machine.Query("Probe", nullptr, &value, &size), kRegOk);
    EXPECT_EQ(value, 7);
}

}  // namespace
}  // namespace vandaro
