// The registry: a persistent store of keys and typed values in two hives, each one SQLite
// database file.
//
// The user hive lives at $VANDARO_USER_HIVE, else ${XDG_CONFIG_HOME:-$HOME/.config}/tarrowin/
// user.db; the machine hive at $VANDARO_MACHINE_HIVE, else /etc/tarrowin/machine.db. The path
// is looked up each time a key is opened, so a changed variable takes effect for keys opened
// afterwards. Key paths are backslash-separated ("Software\\Tarrowin\\PlugIns"); key names and
// value names compare without regard to ASCII case. Every write is one transaction (WAL mode,
// busy time-out), so two processes may write one hive at once. A hive file that SQLite finds
// damaged is renamed aside ("<file>.damaged", "<file>.damaged.1", ...) and a fresh one started.
// A hive file without any write permission bit is opened read-only, even by root.
//
// Key and value names reach SQLite only as bound parameters.
#ifndef VANDARO_PLATFORM_REGISTRY_H
#define VANDARO_PLATFORM_REGISTRY_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SystemCalls.h"

namespace vandaro {

enum class RegHive { User, Machine };

// Value types.
enum : uint32_t { kRegText = 1, kRegBinary = 3, kRegNumber = 4 };

// Result codes, as the key operations answer them.
enum : long {
    kRegOk = 0,
    kRegNotFound = 2,       // no such key or value
    kRegAccessDenied = 5,   // the key was opened for reading, or the hive is read-only
    kRegInvalidHandle = 6,  // the key is not open
    kRegMoreData = 234,     // the buffer is too small; the size was written
    kRegNoMoreItems = 259,  // enumeration is over
    kRegFailed = 1359       // the database failed
};

// The file of a hive as the environment names it now.
std::string HivePath(RegHive hive);

class RegHiveDb;

// While one lives (on any thread), the reads of each open hive share one read transaction
// instead of taking one each, and see the hive as it was at the first of them; a write through
// that hive's connection ends the transaction first (the next read begins another). For long
// runs of reads, such as the plug-in manager's start. Objects may nest; the last to go ends
// the transactions.
class RegReadBatch {
public:
    RegReadBatch();
    ~RegReadBatch();
    RegReadBatch(const RegReadBatch&) = delete;
    RegReadBatch& operator=(const RegReadBatch&) = delete;
};

// One open key of one hive. Copies share the key; closing (destruction) never fails.
class RegKey {
public:
    RegKey() = default;
    RegKey(const RegKey&) = default;
    RegKey& operator=(const RegKey&) = default;
    RegKey(RegKey&&) noexcept = default;
    RegKey& operator=(RegKey&&) noexcept = default;
    ~RegKey();

    // Opens path in hive. With write false the key must exist and is opened for reading only;
    // with write true it is created when missing and opened for reading, setting values and
    // making sub-keys, which fails for a read-only hive. Answers a closed key on failure.
    static RegKey Open(RegHive hive, std::string_view path, bool write);

    // The sub-key name (which may itself hold backslashes) of this key, opened as Open does;
    // a closed key when this one is closed or the sub-key cannot be opened.
    RegKey Child(std::string_view name, bool write) const;

    explicit operator bool() const { return db_ != nullptr; }
    bool writable() const { return writable_; }

    // Reads a value. With data null only *size is written (the value's size) and the answer
    // is kRegOk. Otherwise *size is the buffer's size on entry: a value that fits is copied
    // and *size set to its size; a larger one answers kRegMoreData with *size set to the
    // value's size and nothing copied. type, when not null, receives the value's type.
    long Query(std::string_view name, uint32_t* type, void* data, uint32_t* size) const;

    // Reads a whole value into *data (type, when not null, receives its type).
    long QueryAll(std::string_view name, uint32_t* type, std::vector<uint8_t>* data) const;

    // Writes a value (replacing any value of that name) in one transaction.
    long Set(std::string_view name, uint32_t type, const void* data, uint32_t size);

    // Deletes a value; kRegNotFound when it did not exist.
    long Delete(std::string_view name);

    // The name of sub-key number index (0, 1, ...) in the order the sub-keys were made;
    // kRegNoMoreItems past the last.
    long EnumSubKey(uint32_t index, std::string* name) const;

    // Closes the key; the object stays usable as a closed key.
    void Close();

private:
    RegKey(std::shared_ptr<RegHiveDb> db, int64_t id, bool writable)
        : db_(std::move(db)), id_(id), writable_(writable) {}

    std::shared_ptr<RegHiveDb> db_;
    int64_t id_ = 0;
    bool writable_ = false;
};

// Test hook, as SetFileSystemCall: replaces the file-system call of that name ("mkdir", "stat",
// "access", "rename") by call, or restores it when call is null. Answers 1 when the name is
// known. Not synchronised: swap while no hive is being opened.
int SetRegistrySystemCall(const char* name, SystemCall call);

}  // namespace vandaro

#endif
