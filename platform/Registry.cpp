// Hives as SQLite databases.
//
// Schema: "keys" holds one row per key (id, parent id, name; the root is the virtual id 0),
// "vals" one row per value (key id, name, type, bytes). Names use the NOCASE collation, which
// folds ASCII letters only, as the hives' case rule wants. One connection per hive file is
// shared by every open key of the process (kept while a key uses it) and serialised by a
// mutex; other processes are kept apart by SQLite's own locking (WAL, busy time-out).
//
// A database that fails to open as SQLite, or whose quick check reports damage, is renamed
// aside together with its -wal and -shm files and replaced by a fresh one. The quick check runs
// when the file has changed since it last passed ("<file>.sound" records the file as it was). The same happens
// when a statement later reports SQLITE_CORRUPT or SQLITE_NOTADB; keys opened before then
// answer kRegNotFound afterwards, since their ids belong to the old file.
#include "platform/Registry.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vandaro {
namespace {

constexpr int kBusyTimeoutMs = 5000;

// The file-system calls of this layer, one entry each (platform/SystemCalls.h); the database
// itself goes through SQLite, whose own table covers its calls.
SystemCallEntry syscalls[] = {
    {"mkdir", reinterpret_cast<SystemCall>(&::mkdir), {nullptr}},
    {"stat",
     reinterpret_cast<SystemCall>(static_cast<int (*)(const char*, struct stat*)>(&::stat)),
     {nullptr}},
    {"access", reinterpret_cast<SystemCall>(&::access), {nullptr}},
    {"rename", reinterpret_cast<SystemCall>(&std::rename), {nullptr}},
};

// In the order of the table.
enum Call { kMkdir, kStat, kAccess, kRename };

template <typename F>
F Sys(Call call) {
    return CallOf<F>(syscalls[call]);
}

using MkdirFn = int (*)(const char*, mode_t);
using StatFn = int (*)(const char*, struct stat*);
using AccessFn = int (*)(const char*, int);
using RenameFn = int (*)(const char*, const char*);

// Read batches alive (RegReadBatch), on any thread.
std::atomic<int> readBatches{0};

// The key names of a backslash path, empty components left out.
std::vector<std::string_view> SplitKeyPath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool IsDamage(int rc) {
    rc &= 0xff;
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

bool MakeParentFolders(const std::string& file) {
    // mkdir -p of the file's folder (mode 0700 for folders made here).
    for (size_t pos = file.find('/', 1); pos != std::string::npos; pos = file.find('/', pos + 1)) {
        std::string dir = file.substr(0, pos);
        if (Sys<MkdirFn>(kMkdir)(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

std::string HivePath(RegHive hive) {
    if (hive == RegHive::User) {
        const char* env = std::getenv("VANDARO_USER_HIVE");
        if (env && *env) return env;
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        if (xdg && *xdg) return std::string(xdg) + "/tarrowin/user.db";
        const char* home = std::getenv("HOME");
        return std::string(home && *home ? home : "") + "/.config/tarrowin/user.db";
    }
    const char* env = std::getenv("VANDARO_MACHINE_HIVE");
    if (env && *env) return env;
    return "/etc/tarrowin/machine.db";
}

// One hive file and its connection.
class RegHiveDb {
public:
    explicit RegHiveDb(std::string path) : path_(std::move(path)) { OpenOrRecover(); }
    ~RegHiveDb() { CloseDb(); }

    bool ok() const { return db_ != nullptr; }
    bool readOnly() const { return readOnly_; }

    // The id of the key at path, made when create is set; -1 when missing or on failure.
    int64_t FindKey(int64_t parent, std::string_view path, bool create) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!db_) return -1;
        auto parts = SplitKeyPath(path);
        if (create && readOnly_) return -1;
        // A key that exists is only looked up: opening it for writing takes no write
        // transaction, so a start that changes nothing writes nothing.
        JoinBatch();
        int64_t found = parent;
        for (auto part : parts) {
            found = LookUp(found, part);
            if (found < 0) break;
        }
        if (found >= 0 || !create) return found;
        LeaveBatch();
        if (!Exec("BEGIN IMMEDIATE")) return -1;
        int64_t id = parent;
        for (auto part : parts) {
            int64_t next = LookUp(id, part);
            if (next < 0 && create) next = Insert(id, part);
            if (next < 0) {
                id = -1;
                break;
            }
            id = next;
        }
        if (create) {
            if (id < 0 || !Exec("COMMIT")) {
                Exec("ROLLBACK");
                return -1;
            }
        }
        return id;
    }

    long Query(int64_t key, std::string_view name, uint32_t* type, std::vector<uint8_t>* out) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!db_) return kRegFailed;
        JoinBatch();
        sqlite3_stmt* st = Prepare("SELECT type, data FROM vals WHERE key = ?1 AND name = ?2");
        if (!st) return kRegFailed;
        sqlite3_bind_int64(st, 1, key);
        sqlite3_bind_text(st, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        int rc = sqlite3_step(st);
        long answer = kRegNotFound;
        if (rc == SQLITE_ROW) {
            if (type) *type = static_cast<uint32_t>(sqlite3_column_int64(st, 0));
            const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(st, 1));
            int n = sqlite3_column_bytes(st, 1);
            out->assign(bytes, bytes + (bytes ? n : 0));
            answer = kRegOk;
        }
        Done(st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) answer = Failed(rc);
        return answer;
    }

    long Set(int64_t key, std::string_view name, uint32_t type, const void* data, uint32_t size) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!db_) return kRegFailed;
        if (readOnly_) return kRegAccessDenied;
        LeaveBatch();
        sqlite3_stmt* st = Prepare(
            "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4) "
            "ON CONFLICT(key, name) DO UPDATE SET name = ?2, type = ?3, data = ?4");
        if (!st) return kRegFailed;
        sqlite3_bind_int64(st, 1, key);
        sqlite3_bind_text(st, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 3, type);
        sqlite3_bind_blob(st, 4, size ? data : "", static_cast<int>(size), SQLITE_TRANSIENT);
        int rc = sqlite3_step(st);
        Done(st);
        return rc == SQLITE_DONE ? kRegOk : Failed(rc);
    }

    long Delete(int64_t key, std::string_view name) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!db_) return kRegFailed;
        if (readOnly_) return kRegAccessDenied;
        // Deleting what is not there writes nothing (no write transaction either).
        sqlite3_stmt* probe = Prepare("SELECT 1 FROM vals WHERE key = ?1 AND name = ?2");
        if (!probe) return kRegFailed;
        JoinBatch();
        sqlite3_bind_int64(probe, 1, key);
        sqlite3_bind_text(probe, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        const int found = sqlite3_step(probe);
        Done(probe);
        if (found == SQLITE_DONE) return kRegNotFound;
        if (found != SQLITE_ROW) return Failed(found);
        LeaveBatch();
        sqlite3_stmt* st = Prepare("DELETE FROM vals WHERE key = ?1 AND name = ?2");
        if (!st) return kRegFailed;
        sqlite3_bind_int64(st, 1, key);
        sqlite3_bind_text(st, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        int rc = sqlite3_step(st);
        Done(st);
        if (rc != SQLITE_DONE) return Failed(rc);
        return sqlite3_changes(db_) > 0 ? kRegOk : kRegNotFound;
    }

    long EnumSubKey(int64_t key, uint32_t index, std::string* name) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!db_) return kRegFailed;
        JoinBatch();
        sqlite3_stmt* st =
            Prepare("SELECT name FROM keys WHERE parent = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
        if (!st) return kRegFailed;
        sqlite3_bind_int64(st, 1, key);
        sqlite3_bind_int64(st, 2, index);
        int rc = sqlite3_step(st);
        long answer = kRegNoMoreItems;
        if (rc == SQLITE_ROW) {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            name->assign(text ? text : "");
            answer = kRegOk;
        }
        Done(st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) answer = Failed(rc);
        return answer;
    }

    // Ends the read transaction of a batch that has ended (RegReadBatch).
    void EndBatch() {
        std::lock_guard<std::mutex> guard(mutex_);
        if (readBatches.load() == 0) LeaveBatch();
    }

private:
    // While a read batch lives, reads share one transaction (begun by the first of them),
    // which a write ends first: a write inside a read transaction would fail whenever another
    // process had written since it began.
    void JoinBatch() {
        if (inBatch_ || readBatches.load() == 0 || !db_) return;
        inBatch_ = Exec("BEGIN");
    }
    void LeaveBatch() {
        if (!inBatch_) return;
        inBatch_ = false;
        Exec("COMMIT");
    }

    void CloseDb() {
        inBatch_ = false;
        for (auto& [sql, st] : statements_) sqlite3_finalize(st);
        statements_.clear();
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    bool Exec(const char* sql) {
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        if (IsDamage(rc)) damaged_ = true;
        return rc == SQLITE_OK;
    }

    // The statement for sql (a literal of this file), prepared once per connection and reset
    // by Done after each use.
    sqlite3_stmt* Prepare(const char* sql) {
        if (!db_) return nullptr;
        auto it = statements_.find(sql);
        if (it != statements_.end()) return it->second;
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
        if (rc != SQLITE_OK) {
            Failed(rc);
            return nullptr;
        }
        statements_.emplace(sql, st);
        return st;
    }

    static void Done(sqlite3_stmt* st) {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }

    // Notes a failing statement; damage starts the hive afresh.
    long Failed(int rc) {
        if (IsDamage(rc)) {
            CloseDb();
            MoveAside();
            Open();
        }
        return kRegFailed;
    }

    int64_t LookUp(int64_t parent, std::string_view name) {
        sqlite3_stmt* st = Prepare("SELECT id FROM keys WHERE parent = ?1 AND name = ?2");
        if (!st) return -1;
        sqlite3_bind_int64(st, 1, parent);
        sqlite3_bind_text(st, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        int64_t id = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        Done(st);
        return id;
    }

    int64_t Insert(int64_t parent, std::string_view name) {
        sqlite3_stmt* st = Prepare("INSERT INTO keys(parent, name) VALUES(?1, ?2)");
        if (!st) return -1;
        sqlite3_bind_int64(st, 1, parent);
        sqlite3_bind_text(st, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        int rc = sqlite3_step(st);
        Done(st);
        return rc == SQLITE_DONE ? sqlite3_last_insert_rowid(db_) : -1;
    }

    void OpenOrRecover() {
        if (Open() || !damaged_) return;
        CloseDb();
        MoveAside();
        Open();
    }

    // Opens (or creates) the file and its tables; false when it cannot. Sets damaged_ when
    // the file is there but is not a sound database.
    bool Open() {
        damaged_ = false;
        readOnly_ = false;
        struct stat st {};
        bool exists = Sys<StatFn>(kStat)(path_.c_str(), &st) == 0;
        if (exists && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) readOnly_ = true;
        if (!exists && !MakeParentFolders(path_)) return false;
        int flags = SQLITE_OPEN_NOMUTEX |
                    (readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        int rc = sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr);
        if (rc != SQLITE_OK && !readOnly_ && exists) {
            // Not writable for us: fall back to reading.
            CloseDb();
            readOnly_ = true;
            rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READONLY,
                                 nullptr);
        }
        if (rc != SQLITE_OK) {
            CloseDb();
            return false;
        }
        if (!readOnly_ && sqlite3_db_readonly(db_, "main") == 1) readOnly_ = true;
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        sqlite3_extended_result_codes(db_, 1);
        // The -wal and -shm files stay when the last connection closes (the log emptied by
        // its checkpoint), instead of being made and deleted again by every process that
        // opens the hive.
        int persist = 1;
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        // The quick check reads every page: a few tenths of a millisecond of every start. It
        // is skipped when the file is as it was when last found sound (SoundStamp) and its log
        // holds nothing; damage found later by a statement is handled by Failed.
        const std::string stamp = SoundStamp();
        const bool knownSound = !stamp.empty() && ReadStampFile() == stamp;
        if ((!knownSound && !CheckSound()) || (!readOnly_ && !MakeTables())) {
            CloseDb();
            return false;
        }
        if (!knownSound && !stamp.empty() && !readOnly_) WriteStampFile(stamp);
        return true;
    }

    // What identifies the file's present contents to a later open: its device, inode, size
    // and change and modification times (ns); empty when its log holds pages (those are not
    // in the file) or it cannot be read. Any write to the file changes its change time.
    std::string SoundStamp() const {
        struct stat db {
        }, wal{};
        if (Sys<StatFn>(kStat)(path_.c_str(), &db) != 0) return {};
        if (Sys<StatFn>(kStat)((path_ + "-wal").c_str(), &wal) == 0 && wal.st_size != 0) return {};
        char text[160];
        std::snprintf(
            text, sizeof text, "%llu %llu %lld %lld.%09ld %lld.%09ld\n",
            static_cast<unsigned long long>(db.st_dev), static_cast<unsigned long long>(db.st_ino),
            static_cast<long long>(db.st_size), static_cast<long long>(db.st_ctim.tv_sec),
            db.st_ctim.tv_nsec, static_cast<long long>(db.st_mtim.tv_sec), db.st_mtim.tv_nsec);
        return text;
    }

    // "<file>.sound" holds the stamp of the last sound check. A stamp file that is missing,
    // damaged or half written by another process only means the next open checks again.
    std::string ReadStampFile() const {
        std::FILE* f = std::fopen((path_ + ".sound").c_str(), "rb");
        if (!f) return {};
        char text[160];
        const size_t n = std::fread(text, 1, sizeof text, f);
        std::fclose(f);
        return std::string(text, n);
    }
    void WriteStampFile(const std::string& stamp) const {
        std::FILE* f = std::fopen((path_ + ".sound").c_str(), "wb");
        if (!f) return;
        std::fwrite(stamp.data(), 1, stamp.size(), f);
        std::fclose(f);
    }

    bool CheckSound() {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &st, nullptr);
        bool sound = false;
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(st);
            const char* text =
                rc == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "";
            sound = text && std::strcmp(text, "ok") == 0;
        }
        if (st) sqlite3_finalize(st);
        if (!sound && (IsDamage(rc) || rc == SQLITE_ROW)) damaged_ = true;
        return sound;
    }

    bool MakeTables() {
        // WAL lets readers of another process go on while one writes; NORMAL sync keeps every
        // committed write whole after a crash of the process.
        sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        // The kept log is cut back to nothing once its pages are in the database.
        sqlite3_exec(db_, "PRAGMA journal_size_limit=0", nullptr, nullptr, nullptr);
        return Exec(
            "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, "
            "name TEXT NOT NULL COLLATE NOCASE, UNIQUE(parent, name));"
            "CREATE TABLE IF NOT EXISTS vals(key INTEGER NOT NULL, name TEXT NOT NULL COLLATE "
            "NOCASE, type INTEGER NOT NULL, data BLOB, PRIMARY KEY(key, name)) WITHOUT ROWID;");
    }

    // Renames the damaged file (and its -wal/-shm) to the first free "<file>.damaged[.n]".
    void MoveAside() {
        std::string target = path_ + ".damaged";
        for (int n = 1; Sys<AccessFn>(kAccess)(target.c_str(), F_OK) == 0 && n < 1000; ++n)
            target = path_ + ".damaged." + std::to_string(n);
        Sys<RenameFn>(kRename)(path_.c_str(), target.c_str());
        for (const char* suffix : {"-wal", "-shm"})
            Sys<RenameFn>(kRename)((path_ + suffix).c_str(), (target + suffix).c_str());
        std::remove((path_ + ".sound").c_str());
    }

    std::string path_;
    sqlite3* db_ = nullptr;
    std::map<const char*, sqlite3_stmt*> statements_;
    bool readOnly_ = false;
    bool damaged_ = false;
    bool inBatch_ = false;  // a read batch's transaction is open
    std::mutex mutex_;
};

namespace {

// Connections by file path, kept while a key uses them.
std::mutex hivesMutex;
std::map<std::string, std::weak_ptr<RegHiveDb>> openHives;

std::shared_ptr<RegHiveDb> HiveFor(RegHive hive) {
    auto& open = openHives;
    std::string path = HivePath(hive);
    std::lock_guard<std::mutex> guard(hivesMutex);
    auto& slot = open[path];
    auto db = slot.lock();
    if (!db || !db->ok()) {
        db = std::make_shared<RegHiveDb>(path);
        slot = db;
    }
    return db->ok() ? db : nullptr;
}

}  // namespace

RegReadBatch::RegReadBatch() { readBatches.fetch_add(1); }

RegReadBatch::~RegReadBatch() {
    if (readBatches.fetch_sub(1) != 1) return;
    std::vector<std::shared_ptr<RegHiveDb>> open;
    {
        std::lock_guard<std::mutex> guard(hivesMutex);
        for (auto& [path, weak] : openHives)
            if (auto db = weak.lock()) open.push_back(std::move(db));
    }
    for (auto& db : open) db->EndBatch();
}

RegKey::~RegKey() = default;

RegKey RegKey::Open(RegHive hive, std::string_view path, bool write) {
    auto db = HiveFor(hive);
    if (!db || (write && db->readOnly())) return {};
    int64_t id = db->FindKey(0, path, write);
    if (id < 0) return {};
    return RegKey(std::move(db), id, write);
}

RegKey RegKey::Child(std::string_view name, bool write) const {
    if (!db_ || (write && db_->readOnly())) return {};
    int64_t id = db_->FindKey(id_, name, write);
    if (id < 0) return {};
    return RegKey(db_, id, write);
}

long RegKey::Query(std::string_view name, uint32_t* type, void* data, uint32_t* size) const {
    if (!db_) return kRegInvalidHandle;
    std::vector<uint8_t> bytes;
    long rc = db_->Query(id_, name, type, &bytes);
    if (rc != kRegOk) return rc;
    uint32_t have = static_cast<uint32_t>(bytes.size());
    if (!data) {
        if (size) *size = have;
        return kRegOk;
    }
    if (!size) return kRegMoreData;
    if (have > *size) {
        *size = have;
        return kRegMoreData;
    }
    if (have) std::memcpy(data, bytes.data(), have);
    *size = have;
    return kRegOk;
}

long RegKey::QueryAll(std::string_view name, uint32_t* type, std::vector<uint8_t>* data) const {
    if (!db_) return kRegInvalidHandle;
    return db_->Query(id_, name, type, data);
}

long RegKey::Set(std::string_view name, uint32_t type, const void* data, uint32_t size) {
    if (!db_) return kRegInvalidHandle;
    if (!writable_) return kRegAccessDenied;
    return db_->Set(id_, name, type, data, size);
}

long RegKey::Delete(std::string_view name) {
    if (!db_) return kRegInvalidHandle;
    if (!writable_) return kRegAccessDenied;
    return db_->Delete(id_, name);
}

long RegKey::EnumSubKey(uint32_t index, std::string* name) const {
    if (!db_) return kRegInvalidHandle;
    return db_->EnumSubKey(id_, index, name);
}

void RegKey::Close() {
    db_.reset();
    id_ = 0;
    writable_ = false;
}

int SetRegistrySystemCall(const char* name, SystemCall call) {
    return SwapSystemCall(syscalls, name, call);
}

}  // namespace vandaro
