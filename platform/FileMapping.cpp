/*
 * Maps regular files read-only into memory, whole in one call (MappedFile) or in steps (FileView).
 * A FileView keeps its descriptor open while views come and go: OpenFile records the size,
 * CreateMapping sets a limit within it, and MapView maps a range below that limit. Each step first
 * releases its earlier result and what was built on it, so even a failed call leaves the old view
 * unmapped.
 */
#include "platform/FileMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vandaro {
namespace {

using MmapCall = void* (*)(void*, size_t, int, int, int, off_t);
using MunmapCall = int (*)(void*, size_t);

// MapView and UnmapView pick their entries by position, 0 and 1, so the order must stay.
// MappedFile calls mmap and munmap directly and does not see a swap.
SystemCallEntry syscalls[] = {
    {"mmap", reinterpret_cast<SystemCall>(static_cast<MmapCall>(&mmap)), {}},
    {"munmap", reinterpret_cast<SystemCall>(static_cast<MunmapCall>(&munmap)), {}},
};

}  // namespace

int SetFileMappingSystemCall(const char* name, SystemCall call) {
    return SwapSystemCall(syscalls, name, call);
}

bool FileView::OpenFile(const char* path) {
    CloseFile();
    FileHandle file = OpenFileForReading(path, 1);
    if (file == kInvalidFile) return false;
    int64_t size = SizeOfFile(file);
    if (size < 0) {
        vandaro::CloseFile(file);
        return false;
    }
    file_ = file;
    fileSize_ = static_cast<uint64_t>(size);
    return true;
}

bool FileView::CreateMapping(uint64_t limit) {
    CloseMapping();
    if (file_ == kInvalidFile || fileSize_ == 0 || limit > fileSize_) return false;
    // No system call is made here: the mapping is just this limit. For a file of 10000 bytes, 0
    // becomes 10000 and 4096 stays 4096, while 10001 was refused above.
    limit_ = limit ? limit : fileSize_;
    mapped_ = true;
    return true;
}

const uint8_t* FileView::MapView(uint64_t offset, uint64_t length) {
    UnmapView();
    if (!mapped_ || offset >= limit_) return nullptr;
    if (length == 0) length = limit_ - offset;
    // offset is below limit_ here, so the subtraction cannot wrap, while offset + length could.
    if (length > limit_ - offset || length > SIZE_MAX) return nullptr;
    // mmap takes page-aligned offsets: the view starts on the page that holds offset.
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, offset 5000 and length 100 give start 4096 and span 1004; view_ then
    // points 904 bytes past base.
    const uint64_t start = offset - offset % page;
    const uint64_t span = length + (offset - start);
    if (span > SIZE_MAX) return nullptr;
    void* base = CallOf<MmapCall>(syscalls[0])(nullptr, static_cast<size_t>(span), PROT_READ,
                                               MAP_PRIVATE, file_, static_cast<off_t>(start));
    if (base == MAP_FAILED || !base) return nullptr;
    base_ = base;
    baseSize_ = static_cast<size_t>(span);
    view_ = static_cast<const uint8_t*>(base) + (offset - start);
    viewSize_ = length;
    return view_;
}

void FileView::UnmapView() {
    // munmap needs the aligned base and the whole span, not view_ and viewSize_.
    if (base_) CallOf<MunmapCall>(syscalls[1])(base_, baseSize_);
    base_ = nullptr;
    baseSize_ = 0;
    view_ = nullptr;
    viewSize_ = 0;
}

void FileView::CloseMapping() {
    UnmapView();
    mapped_ = false;
    limit_ = 0;
}

void FileView::CloseFile() {
    CloseMapping();
    if (file_ != kInvalidFile) vandaro::CloseFile(file_);
    file_ = kInvalidFile;
    fileSize_ = 0;
}

MappedFile::~MappedFile() { Close(); }

bool MappedFile::Open(const char* path) {
    Close();
    if (!path || !*path) return false;
    const FileHandle fd = OpenFileForReading(path, 1);  // regular files alone
    if (fd == kInvalidFile) return false;
    const int64_t bytes = SizeOfFile(fd);
    if (bytes < 0 || static_cast<uint64_t>(bytes) > SIZE_MAX) {
        close(fd);
        return false;
    }
    size_t size = static_cast<size_t>(bytes);
    // mmap refuses a length of 0, so an empty file keeps data_ null and only open_ tells it from a
    // closed object.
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

// stat follows links, so a dangling link answers false; a device or pipe answers true, although
// MappedFile would not open it.
bool IsExistingFile(const char* path) {
    struct stat st {};
    return path && *path && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace vandaro
