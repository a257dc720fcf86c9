// The file layer's failure paths, reached through its system-call table on real files in a
// temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/File.h"
#include "tests/support/TestSupport.h"

namespace vandaro {
namespace {

// Puts functions that fail with a chosen errno, or that record, into single entries of the file
// layer's system-call table, while the rest of the layer works on real files. They share two
// globals: closeErrno is the error a failing close gives, and closed lists the descriptors handed
// to a close. A test sets closeErrno, swaps the entry, calls the layer, then looks at its answer
// and at closed. The fixture puts the real calls back, so a swap does not reach the next test.
int closeErrno = 0;
std::vector<int> closed;

// Leaves the descriptor open, so the test must release it with the real close afterwards.
int FailingClose(int fd) {
    closed.push_back(fd);
    errno = closeErrno;
    return -1;
}

int RecordingClose(int fd) {
    closed.push_back(fd);
    return ::close(fd);
}

int FailingFstat(int, struct stat*) {
    errno = EIO;
    return -1;
}

int FailingPathCall(const char*) {
    errno = EACCES;
    return -1;
}

int FailingLstat(const char*, struct stat*) {
    errno = EACCES;
    return -1;
}

class FileCalls : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves a test early; a null pointer puts the real call back.
    void TearDown() override {
        for (const char* name : {"close", "fstat", "rmdir", "lstat"})
            SetFileSystemCall(name, nullptr);
        closed.clear();
    }
    test::TempDir dir;
};

// A close interrupted by a signal has released the descriptor on this system: it counts as
// done and must not be retried; any other failure is reported.
TEST_F(FileCalls, CloseCountsAnInterruptedCloseAsDone) {
    struct Case {
        int error;
        int answer;
    } cases[] = {{EINTR, 1}, {EIO, 0}, {EBADF, 0}};
    for (const Case& c : cases) {
        const std::string path = dir / "f";
        test::WriteFile(path, "x");
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        closeErrno = c.error;
        ASSERT_EQ(SetFileSystemCall("close", reinterpret_cast<SystemCall>(&FailingClose)), 1);
        EXPECT_EQ(CloseFile(fd), c.answer) << c.error;
        SetFileSystemCall("close", nullptr);
        // Comparing the whole list checks the count too: a retry after EINTR would give {fd, fd}.
        EXPECT_EQ(closed, std::vector<int>{fd}) << "closed once";
        closed.clear();
        ::close(fd);
    }
    EXPECT_EQ(CloseFile(kInvalidFile), 0);
}

// A file whose kind cannot be checked is not handed out, and its descriptor is released.
TEST_F(FileCalls, AnUncheckableFileIsClosedAndRefused) {
    const std::string path = dir / "picture.jpg";
    test::WriteFile(path, "data");
    SetFileSystemCall("close", reinterpret_cast<SystemCall>(&RecordingClose));
    SetFileSystemCall("fstat", reinterpret_cast<SystemCall>(&FailingFstat));
    EXPECT_EQ(OpenFileForReading(path.c_str(), 1), kInvalidFile);
    ASSERT_EQ(closed.size(), 1u);
    // F_GETFD fails on a number that is not open. Nothing may open a file before this check, or
    // the number could be in use again.
    EXPECT_EQ(::fcntl(closed[0], F_GETFD), -1) << "the descriptor is released";
    SetFileSystemCall("fstat", nullptr);
    const FileHandle file = OpenFileForReading(path.c_str(), 1);
    ASSERT_NE(file, kInvalidFile);
    EXPECT_EQ(CloseFile(file), 1);
}

TEST_F(FileCalls, FolderRemovalAndExistenceReportFailure) {
    const std::string folder = dir / "album";
    ASSERT_EQ(CreateFolder(folder.c_str()), 1);
    SetFileSystemCall("rmdir", reinterpret_cast<SystemCall>(&FailingPathCall));
    EXPECT_EQ(RemoveEmptyFolder(folder.c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    SetFileSystemCall("lstat", reinterpret_cast<SystemCall>(&FailingLstat));
    // The folder is still there, so a failing lstat makes 0 mean "could not be seen" as well as
    // "absent".
    EXPECT_EQ(PathExists(folder.c_str()), 0);
    SetFileSystemCall("lstat", nullptr);
    EXPECT_EQ(PathExists(folder.c_str()), 1);
    SetFileSystemCall("rmdir", nullptr);
    EXPECT_EQ(RemoveEmptyFolder(folder.c_str()), 1);
    EXPECT_EQ(PathExists(folder.c_str()), 0);
}

TEST(FileSystemCalls, OnlyKnownNamesAreSwapped) {
    for (const char* name :
         {"open", "read", "write", "mkdir", "unlink", "fstat", "close", "rmdir", "lstat", "getpid"})
        EXPECT_EQ(SetFileSystemCall(name, nullptr), 1) << name;
    EXPECT_EQ(SetFileSystemCall("rename", nullptr), 0);
}

}  // namespace
}  // namespace vandaro
