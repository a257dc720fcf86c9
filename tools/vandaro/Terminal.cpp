// The one file of the program that speaks to the system directly: terminals and signals.
#include "tools/vandaro/Terminal.h"

#include "tools/vandaro/ErrorStream.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <pthread.h>
#include <atomic>
#include <thread>

namespace vandaro::cli {

namespace {

std::atomic<bool> stopFlag{false};

}  // namespace

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

int TerminalWidth(std::FILE* stream) {
    struct winsize size = {};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
    return 80;
}

bool AskOnTerminal(const std::string& question) {
    const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    std::string prompt = question + " [y/N] ";
    bool written = write(fd, prompt.data(), prompt.size()) == static_cast<ssize_t>(prompt.size());
    char answer[64] = {};
    ssize_t got = written ? read(fd, answer, sizeof answer - 1) : -1;
    close(fd);
    return got > 0 && (answer[0] == 'y' || answer[0] == 'Y');
}

void InstallStopHandler() {
    // The signals are blocked in every thread (the library's workers inherit the mask from this
    // thread), and one thread of the program takes them with sigwait: no system call of the
    // library is interrupted, and the flag is set outside any signal handler.
    static sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return;
    std::thread([] {
        for (;;) {
            int number = 0;
            if (sigwait(&signals, &number) != 0) continue;
            // Asked again while the first stop is cleaning up: ending now would leave the
            // album's temporary folder behind, so the program goes on with the clean-up and
            // ends with 130 when it is done.
            if (stopFlag.exchange(true))
                Message(
                    "stopping: the temporary files are being removed first (Ctrl-\\ ends at "
                    "once and leaves them)");
        }
    }).detach();
}

bool StopRequested() { return stopFlag.load(); }

}  // namespace vandaro::cli
