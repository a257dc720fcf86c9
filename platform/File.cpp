#include "platform/File.h"

#include <unistd.h>

#include <cerrno>

namespace vandaro {

int CloseFile(FileHandle file) {
    if (file < 0) return 0;
    // After EINTR the descriptor is already released on Linux; never close it twice.
    return ::close(file) == 0 || errno == EINTR;
}

int DeleteFile(const char* path) { return path && *path && ::unlink(path) == 0; }

int RemoveEmptyFolder(const char* path) { return path && *path && ::rmdir(path) == 0; }

}  // namespace vandaro
