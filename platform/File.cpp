#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Time.h"

namespace vandaro {
namespace {

// The system calls of this layer, one entry each (platform/SystemCalls.h).
SystemCallEntry syscalls[] = {
    {"open",
     reinterpret_cast<SystemCall>(static_cast<int (*)(const char*, int, ...)>(&::open)),
     {nullptr}},
    {"read", reinterpret_cast<SystemCall>(&::read), {nullptr}},
    {"write", reinterpret_cast<SystemCall>(&::write), {nullptr}},
    {"mkdir", reinterpret_cast<SystemCall>(&::mkdir), {nullptr}},
    {"unlink", reinterpret_cast<SystemCall>(&::unlink), {nullptr}},
    {"fstat", reinterpret_cast<SystemCall>(&::fstat), {nullptr}},
    {"close", reinterpret_cast<SystemCall>(&::close), {nullptr}},
    {"rmdir", reinterpret_cast<SystemCall>(&::rmdir), {nullptr}},
    {"lstat", reinterpret_cast<SystemCall>(&::lstat), {nullptr}},
    {"getpid", reinterpret_cast<SystemCall>(&::getpid), {nullptr}},
};

// In the order of the table.
enum Call { kOpen, kRead, kWrite, kMkdir, kUnlink, kFstat, kClose, kRmdir, kLstat, kGetpid };

// The enum picks the entry by position, so enum and table must change together. F must be the
// function's true signature, because the table holds it cast to SystemCall and the compiler cannot
// check the match.
template <typename F>
F Sys(Call call) {
    return CallOf<F>(syscalls[call]);
}

using OpenFn = int (*)(const char*, int, ...);
using ReadFn = ssize_t (*)(int, void*, size_t);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using MkdirFn = int (*)(const char*, mode_t);
using UnlinkFn = int (*)(const char*);
using FstatFn = int (*)(int, struct stat*);
using CloseFn = int (*)(int);
using RmdirFn = int (*)(const char*);
using LstatFn = int (*)(const char*, struct stat*);
using GetpidFn = pid_t (*)();

// Successive numbers of unique names in this process start from a value taken from the clock,
// as the system does when it forms a temporary name by itself.
std::atomic<uint32_t> nextUnique{0};

}  // namespace

int CloseFile(FileHandle file) {
    if (file < 0) return 0;
    // After EINTR the descriptor is already released on Linux; never close it twice.
    return Sys<CloseFn>(kClose)(file) == 0 || errno == EINTR;
}

int DeleteFile(const char* path) { return path && *path && Sys<UnlinkFn>(kUnlink)(path) == 0; }

int RemoveEmptyFolder(const char* path) { return path && *path && Sys<RmdirFn>(kRmdir)(path) == 0; }

size_t GetTempFolder(char* buffer, size_t size) {
    if (size == 0) return 0;
    buffer[0] = '\0';
    const char* tmp = std::getenv("TMPDIR");
    if (!tmp || !*tmp) tmp = "/tmp";
    // Shortens the length, not the environment's own text; a lone "/" stays. "/var/tmp//" goes
    // from 10 to 8 characters and needs a size of at least 9.
    size_t length = std::strlen(tmp);
    while (length > 1 && tmp[length - 1] == '/') --length;
    if (length >= size) return 0;
    std::memcpy(buffer, tmp, length);
    buffer[length] = '\0';
    return length;
}

int CreateTempFile(const char* folder, const char* prefix, char* path, size_t size) {
    if (!folder || !prefix || !path || size == 0) return 0;
    uint32_t expected = 0;
    nextUnique.compare_exchange_strong(expected,
                                       static_cast<uint32_t>(SystemTime100ns() / 10000) ^
                                           static_cast<uint32_t>(Sys<GetpidFn>(kGetpid)()));
    const char* separator = *folder && folder[std::strlen(folder) - 1] == '/' ? "" : "/";
    // 65536 names, as the system's: the number's low 16 bits, in hexadecimal.
    for (int attempt = 0; attempt < 65536; ++attempt) {
        uint32_t unique = nextUnique.fetch_add(1) & 0xFFFFu;
        if (unique == 0) continue;
        int n = std::snprintf(path, size, "%s%s%.3s%X.tmp", folder, separator, prefix, unique);
        if (n < 0 || static_cast<size_t>(n) >= size) {
            path[0] = '\0';
            return 0;
        }
        int fd =
            Sys<OpenFn>(kOpen)(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            Sys<CloseFn>(kClose)(fd);
            return 1;
        }
        if (errno != EEXIST) break;
    }
    path[0] = '\0';
    return 0;
}

int PathExists(const char* path) {
    struct stat st {};
    return path && *path && Sys<LstatFn>(kLstat)(path, &st) == 0;
}

int CreateFolder(const char* path) {
    return path && *path && Sys<MkdirFn>(kMkdir)(path, 0700) == 0;
}

FileHandle CreateFileForWriting(const char* path) {
    if (!path || !*path) return kInvalidFile;
    int fd = Sys<OpenFn>(kOpen)(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    return fd >= 0 ? fd : kInvalidFile;
}

// Only regular files are opened. Opening a named pipe for reading waits for a writer (for
// ever, when none comes), and opening a device can act on it (a terminal, a tape): what the path
// names is looked at first, and the open itself does not wait (O_NONBLOCK) and takes no
// terminal, in case the name was pointed elsewhere in between; its file is checked again, and
// a regular file then reads as one that was opened plainly.
FileHandle OpenFileForReading(const char* path, int followLinks) {
    if (!path || !*path) return kInvalidFile;
    struct stat named {};
    if (followLinks ? stat(path, &named) != 0 : Sys<LstatFn>(kLstat)(path, &named) != 0)
        return kInvalidFile;
    if (!S_ISREG(named.st_mode)) return kInvalidFile;
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW);
    int fd = Sys<OpenFn>(kOpen)(path, flags);
    if (fd < 0) return kInvalidFile;
    struct stat st {};
    if (Sys<FstatFn>(kFstat)(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        fcntl(fd, F_SETFL, O_RDONLY) != 0) {
        Sys<CloseFn>(kClose)(fd);
        return kInvalidFile;
    }
    return fd;
}

long ReadFromFile(FileHandle file, void* buffer, size_t size) {
    for (;;) {
        // One read may give fewer bytes than asked before the file's end, so callers that want
        // more loop until 0.
        ssize_t n = Sys<ReadFn>(kRead)(file, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? -1 : static_cast<long>(n);
    }
}

int WriteToFile(FileHandle file, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = Sys<WriteFn>(kWrite)(file, p, size);
        if (n < 0 && errno == EINTR) continue;
        // A count of 0 would leave size as it is and loop forever. On failure, bytes of earlier
        // rounds remain in the file.
        if (n <= 0) return 0;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 1;
}

int64_t SizeOfFile(FileHandle file) {
    struct stat st {};
    if (file < 0 || Sys<FstatFn>(kFstat)(file, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

int SetFileSystemCall(const char* name, SystemCall call) {
    return SwapSystemCall(syscalls, name, call);
}

}  // namespace vandaro
