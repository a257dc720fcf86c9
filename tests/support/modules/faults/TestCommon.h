// Helpers shared by the fault-test modules: the call log and the faults themselves.
//
// Each module is built with TPI_TEST_TAG (its short name). Every entry point appends one line
// "<tag> <entry>" to the file named by $TPI_TEST_LOG (when set), so tests see which calls
// reached a module across unloads and processes. $TPI_TEST_FAULT_<tag> names a fault of a
// common entry point ("init:null", "info:div", "free:throw"); $TPI_TEST_GRADE_<tag> is what
// the error handler answers: a number, or "fault" to fault inside the handler (default 1).
#ifndef VANDARO_TESTS_MODULES_FAULTS_TESTCOMMON_H
#define VANDARO_TESTS_MODULES_FAULTS_TESTCOMMON_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#define TPI_TEST_STR2(x) #x
#define TPI_TEST_STR(x) TPI_TEST_STR2(x)
#define TPI_TEST_TAG_TEXT TPI_TEST_STR(TPI_TEST_TAG)

namespace tpitest {

inline void Log(const char* entry) {
    const char* path = getenv("TPI_TEST_LOG");
    if (!path || !*path) return;
    std::string line = std::string(TPI_TEST_TAG_TEXT) + " " + entry + "\n";
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return;
    ssize_t n = write(fd, line.data(), line.size());
    (void)n;
    close(fd);
}

// Raises the named fault: "null" writes through a null pointer, "div" divides by zero,
// "throw" throws a C++ exception. Any other word does nothing.
__attribute__((noinline, no_sanitize("undefined"))) inline void Fault(const char* kind) {
    if (strncmp(kind, "null", 4) == 0) {
        volatile int* volatile p = nullptr;
        *p = 1;
    } else if (strncmp(kind, "div", 3) == 0) {
        // Both operands unknown to the compiler, so the division is really made (1 / x, for
        // one, would be turned into a comparison).
        volatile int zero = 0;
        volatile int seven = 7;
        volatile int x = seven / zero;
        (void)x;
    } else if (strncmp(kind, "throw", 5) == 0) {
        throw std::runtime_error("plug-in fault");
    }
}

inline const char* Env(const char* prefix) {
    std::string name = std::string(prefix) + TPI_TEST_TAG_TEXT;
    return getenv(name.c_str());
}

// Faults when $TPI_TEST_FAULT_<tag> is "<stage>:<kind>".
inline void MaybeFault(const char* stage) {
    const char* spec = Env("TPI_TEST_FAULT_");
    if (!spec) return;
    size_t n = strlen(stage);
    if (strncmp(spec, stage, n) == 0 && spec[n] == ':') Fault(spec + n + 1);
}

inline int Grade() {
    Log("ErrorHandler");
    const char* grade = Env("TPI_TEST_GRADE_");
    if (!grade) return 1;
    if (strcmp(grade, "fault") == 0) Fault("null");
    return atoi(grade);
}

}  // namespace tpitest

#endif
