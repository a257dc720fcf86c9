#include "platform/FileMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vandaro {

MappedFile::~MappedFile() { Close(); }

bool MappedFile::Open(const char* path) {
    Close();
    if (!path || !*path) return false;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        close(fd);
        return false;
    }
    size_t size = static_cast<size_t>(st.st_size);
    if (size > 0) {
        void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED) {
            close(fd);
            return false;
        }
        data_ = static_cast<const uint8_t*>(map);
    }
    close(fd);  // the mapping keeps the file's pages
    size_ = size;
    open_ = true;
    return true;
}

void MappedFile::Close() {
    if (data_) munmap(const_cast<uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
    open_ = false;
}

bool IsExistingFile(const char* path) {
    struct stat st {};
    return path && *path && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace vandaro
