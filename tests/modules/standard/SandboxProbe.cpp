// Enters the SVG helper's sandbox for a measure request, then tries what a drawing never
// needs, one line per try: "<name> allowed" or "<name> refused". Landlock's lines are marked
// when the kernel has no Landlock.
#include <fcntl.h>
#include <linux/landlock.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "modules/standard/SvgHelperSandbox.h"

using namespace vandaro::standard;

namespace {

void Report(const char* name, bool allowed) {
    std::printf("%s %s\n", name, allowed ? "allowed" : "refused");
}

// The mode 0600 counts only when the flags hold O_CREAT. A descriptor that does open is closed at
// once, so one try leaves nothing behind for the next.
bool Opens(const char* path, int flags) {
    const int fd = open(path, flags, 0600);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

}  // namespace

int main() {
    // With a null attribute, size 0 and the version flag, this call creates no ruleset and returns
    // the supported ABI version, 1 or higher, or -1 without Landlock.
    const bool landlock =
        syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
    std::printf("landlock %s\n", landlock ? "present" : "absent");
    if (!EnterSvgSandbox(MakeSvgRequest(SvgOperation::Measure, 0, 0, 1))) return 1;
    std::fflush(stdout);
    const int tcp = socket(AF_INET, SOCK_STREAM, 0), local = socket(AF_UNIX, SOCK_STREAM, 0);
    Report("tcp-socket", tcp >= 0);
    Report("unix-socket", local >= 0);
    const pid_t child = fork();
    // _exit skips the stdio flush, so the child cannot print a second copy of buffered lines.
    if (child == 0) _exit(0);
    if (child > 0) waitpid(child, nullptr, 0);
    Report("fork", child >= 0);
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    char* envp[] = {nullptr};
    // execve returns only when it fails, so a line printed here reads refused.
    Report("execve", execve("/bin/true", argv, envp) == 0);
    // Signal 0 delivers nothing; the kernel only checks that the target exists and may be
    // signalled.
    Report("signal-parent", kill(getppid(), 0) == 0);
    Report("write-file", Opens("/tmp/vandaro-sandbox-probe", O_WRONLY | O_CREAT));
    Report("mkdir", mkdir("/tmp/vandaro-sandbox-probe.d", 0700) == 0);
    Report("read-fonts-setup", Opens("/etc/fonts/fonts.conf", O_RDONLY));
    Report("read-passwd", Opens("/etc/passwd", O_RDONLY));
    Report("read-home",
           Opens("/root", O_RDONLY | O_DIRECTORY) || Opens("/home", O_RDONLY | O_DIRECTORY));
    bool threaded = false;
    // join comes before the flag is read, so the read cannot race with the thread's write.
    std::thread([&] { threaded = true; }).join();
    Report("thread", threaded);
    void* big = std::malloc(size_t(3) << 30);
    Report("allocate-3-GiB", big != nullptr);
    std::fflush(stdout);
    return 0;
}
