// One helper process per request, started with posix_spawn (no copy of the host's memory, so
// it is cheap from a large or threaded host). Every descriptor made here is close-on-exec, so
// a helper started at the same moment by another thread inherits only what its own file
// actions hand it. The helper's end is waited for on a process descriptor, so a helper that
// closes its reply pipe and lingers is still killed on time, and a host that reaps children
// itself (SIGCHLD ignored, or a handler calling waitpid) costs only the exit status: the reply
// alone then decides.
#include "modules/standard/SvgHelperClient.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace vandaro::standard {

namespace {

std::mutex pathLock;
std::string helperPath;  // empty until found or set

std::string Beside(const std::string& file) {
    const size_t slash = file.rfind('/');
    return (slash == std::string::npos ? std::string(".") : file.substr(0, slash)) + "/" +
           kSvgHelperName;
}

// The helper beside the module as it was loaded, else beside the file a link loaded it through
// points to; empty when neither is there.
std::string HelperPath() {
    std::lock_guard<std::mutex> hold(pathLock);
    if (!helperPath.empty()) return helperPath;
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&HelperPath), &info) || !info.dli_fname) return "";
    std::string candidate = Beside(info.dli_fname);
    if (access(candidate.c_str(), X_OK) != 0) {
        char* real = realpath(info.dli_fname, nullptr);
        if (!real) return "";
        candidate = Beside(real);
        std::free(real);
        if (access(candidate.c_str(), X_OK) != 0) return "";
    }
    // Kept as an absolute path: the host may change its working folder later.
    char* absolute = realpath(candidate.c_str(), nullptr);
    if (!absolute) return "";
    helperPath = absolute;
    std::free(absolute);
    return helperPath;
}

// The descriptor moved to kSvgFirstFreeFd or above (so no file action of the spawn overwrites
// it before it is handed on), close-on-exec.
int AboveHanded(int fd) {
    if (fd < 0 || fd >= kSvgFirstFreeFd) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, int(kSvgFirstFreeFd));
    close(fd);
    return moved;
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(AboveHanded(fd)) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void Reset(int fd) {
        Close();
        fd_ = AboveHanded(fd);
    }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

int MakeMemoryFile(size_t size) {
    const int fd = memfd_create("vandaro-svg", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    if (ftruncate(fd, off_t(size)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class Spawn {
public:
    Spawn() {
        actionsOk_ = posix_spawn_file_actions_init(&actions_) == 0;
        attrOk_ = posix_spawnattr_init(&attr_) == 0;
    }
    ~Spawn() {
        if (actionsOk_) posix_spawn_file_actions_destroy(&actions_);
        if (attrOk_) posix_spawnattr_destroy(&attr_);
    }
    Spawn(const Spawn&) = delete;
    Spawn& operator=(const Spawn&) = delete;

    bool Hand(int fd, int as) {
        return actionsOk_ && fd >= 0 && posix_spawn_file_actions_adddup2(&actions_, fd, as) == 0;
    }

    // Starts the program with the handed descriptors, no others, an empty environment, every
    // signal at its default action and none blocked. Answers its process id, or -1 with *error
    // set.
    pid_t Start(const std::string& path, int* error) {
        *error = ENOMEM;
        if (!actionsOk_ || !attrOk_) return -1;
        posix_spawn_file_actions_addclosefrom_np(&actions_, kSvgFirstFreeFd);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr_, &none);
        posix_spawnattr_setsigdefault(&attr_, &all);
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        char* envp[] = {nullptr};
        pid_t pid = -1;
        *error = posix_spawn(&pid, path.c_str(), &actions_, &attr_, argv, envp);
        return *error == 0 ? pid : -1;
    }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
    bool actionsOk_ = false, attrOk_ = false;
};

// How the helper ended, as far as this process can tell.
struct Ending {
    bool known = false;  // false when someone else reaped it
    int status = 0;      // waitpid's
};

Ending Reap(pid_t pid, bool kill) {
    Ending e;
    if (kill) ::kill(pid, SIGKILL);
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r == pid) {
        e.known = true;
        e.status = status;
    }
    return e;
}

}  // namespace

void SetSvgHelperPath(const char* path) {
    std::lock_guard<std::mutex> hold(pathLock);
    helperPath = path ? path : "";
}

SvgMemory::~SvgMemory() {
    if (data_) munmap(data_, size_);
    if (fd_ >= 0) close(fd_);
}

int SvgMemory::CreateSealedCopy(const uint8_t* bytes, size_t size) {
    if (fd_ >= 0 || !bytes || size == 0) return kBadArgument;
    fd_ = AboveHanded(MakeMemoryFile(0));
    if (fd_ < 0) return kNoMemory;
    if (!WriteAll(fd_, bytes, size) ||
        fcntl(fd_, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        return kNoMemory;
    size_ = size;
    return kOk;
}

int SvgMemory::CreateFixedSize(size_t size) {
    if (fd_ >= 0 || size == 0) return kBadArgument;
    fd_ = AboveHanded(MakeMemoryFile(size));
    if (fd_ < 0 || fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        return kNoMemory;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) return kNoMemory;
    data_ = static_cast<uint8_t*>(p);
    size_ = size;
    return kOk;
}

int RunSvgHelper(const SvgRequest& request, const SvgMemory& document, const SvgMemory* pixels,
                 SvgReply* reply) {
    const std::string path = HelperPath();
    if (path.empty()) return kUnsupported;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kSvgHelperSeconds);

    // The request waits in its pipe (far below a pipe's capacity), its writing end closed.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return kNoMemory;
    Descriptor requestRead(ends[0]), requestWrite(ends[1]);
    if (!WriteAll(requestWrite.get(), reinterpret_cast<const uint8_t*>(&request), sizeof request))
        return kNoMemory;
    requestWrite.Close();
    if (pipe2(ends, O_CLOEXEC) != 0) return kNoMemory;
    Descriptor replyRead(ends[0]), replyWrite(ends[1]);
    Descriptor nothing(open("/dev/null", O_WRONLY | O_CLOEXEC));

    Spawn spawn;
    if (!spawn.Hand(requestRead.get(), kSvgRequestFd) ||
        !spawn.Hand(replyWrite.get(), kSvgReplyFd) || !spawn.Hand(nothing.get(), 2) ||
        !spawn.Hand(document.fd(), kSvgDocumentFd) ||
        (pixels && !spawn.Hand(pixels->fd(), kSvgPixelsFd)))
        return kNoMemory;
    int error = 0;
    const pid_t pid = spawn.Start(path, &error);
    if (pid < 0)
        return error == ENOENT || error == EACCES || error == ENOEXEC ? kUnsupported : kNoMemory;
    requestRead.Close();
    replyWrite.Close();
    nothing.Close();
    Descriptor exited(int(syscall(SYS_pidfd_open, pid, 0)));

    // The reply, read until the helper has ended (its pipe at its end and the process gone) or
    // the time is up. Anything past one reply's size is already a malformed reply.
    uint8_t bytes[sizeof(SvgReply) + 1];
    size_t got = 0;
    bool pipeOpen = true, ended = false, timedOut = false;
    while (pipeOpen || (!ended && exited.get() >= 0)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd fds[2];
        nfds_t n = 0;
        if (pipeOpen) fds[n++] = pollfd{replyRead.get(), POLLIN, 0};
        const nfds_t exitedAt = n;
        if (!ended && exited.get() >= 0) fds[n++] = pollfd{exited.get(), POLLIN, 0};
        const int ready = poll(fds, n, int(left.count()) + 1);
        if (ready < 0 && errno != EINTR) {
            timedOut = true;
            break;
        }
        if (ready <= 0) continue;
        if (pipeOpen && fds[0].revents) {
            uint8_t chunk[256];
            const ssize_t r = read(replyRead.get(), chunk, sizeof chunk);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                pipeOpen = false;
            } else {
                const size_t keep = std::min(size_t(r), sizeof bytes - got);
                std::memcpy(bytes + got, chunk, keep);
                got += keep;
            }
        }
        if (exitedAt < n && fds[exitedAt].revents) ended = true;
    }
    // Without a process descriptor the pipe's end stands for the helper's.
    const Ending ending = Reap(pid, timedOut || (exited.get() >= 0 && !ended));
    if (timedOut) return kStopped;
    if (ending.known) {
        // Over the processor time: SIGXCPU at the soft limit, SIGKILL at the hard one.
        if (WIFSIGNALED(ending.status) &&
            (WTERMSIG(ending.status) == SIGXCPU || WTERMSIG(ending.status) == SIGKILL))
            return kStopped;
        if (!WIFEXITED(ending.status) || WEXITSTATUS(ending.status) != 0) return kCorrupt;
    }
    return ParseSvgReply(request, bytes, got, reply);
}

}  // namespace vandaro::standard
