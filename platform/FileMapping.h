// Read-only mappings of whole files, through which decoders see a picture's bytes.
//
// A mapping stays valid until the object is destroyed, even when the file is renamed or
// deleted meanwhile. A file cut shorter by another process while it is mapped makes reads
// past its new end raise SIGBUS; plug-in calls run inside the fault trap, which catches it.
#ifndef VANDARO_PLATFORM_FILEMAPPING_H
#define VANDARO_PLATFORM_FILEMAPPING_H

#include <cstddef>
#include <cstdint>

#include "platform/File.h"
#include "platform/SystemCalls.h"

namespace vandaro {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the regular file at path; answers false (and leaves the object empty) when it
    // cannot be opened, is not a regular file or cannot be mapped. An empty file maps as
    // success with no bytes. Follows symbolic links: callers map files that the host named.
    bool Open(const char* path);
    void Close();

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool isOpen() const { return open_; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool open_ = false;
};

// A read-only mapping of an open file and one view on it, made in the steps an image source
// takes: open the file, create a mapping limited to some bytes of it (0: the whole file), map
// a view of part of it. The mapping can be made again with a smaller limit while the file
// stays open, which is how a large picture is mapped when the address space has no room for
// all of it. A view is private and read-only; it stays valid until UnmapView, CloseMapping,
// CloseFile or destruction.
class FileView {
public:
    FileView() = default;
    ~FileView() { CloseFile(); }
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    // Opens the regular file at path for reading, following links (the host names it); false
    // when it does not exist, is not a regular file or cannot be opened. Closes what was open.
    bool OpenFile(const char* path);
    // The open file's size in bytes at the time it was opened; 0 while closed.
    uint64_t FileSize() const { return fileSize_; }
    bool FileOpen() const { return file_ != kInvalidFile; }
    // Creates the mapping of the first limit bytes of the file (0: all of it), unmapping a
    // view and replacing an earlier mapping. False without an open file, for a file of no
    // bytes (there is nothing to map), or a limit beyond the file's end.
    bool CreateMapping(uint64_t limit);
    bool MappingExists() const { return mapped_; }
    // Maps length bytes from offset (length 0: up to the mapping's limit) and answers the
    // first of them; null (no view) without a mapping, outside the limit, or when the system
    // has no room for the view. An earlier view is unmapped first.
    const uint8_t* MapView(uint64_t offset, uint64_t length);
    const uint8_t* ViewData() const { return view_; }
    uint64_t ViewSize() const { return viewSize_; }
    void UnmapView();
    void CloseMapping();  // and the view
    void CloseFile();     // and the mapping

private:
    FileHandle file_ = kInvalidFile;
    uint64_t fileSize_ = 0;
    bool mapped_ = false;
    uint64_t limit_ = 0;
    const uint8_t* view_ = nullptr;
    uint64_t viewSize_ = 0;
    void* base_ = nullptr;  // the page-aligned start of the view's memory
    size_t baseSize_ = 0;
};

// Test hook: replaces the system call of that name ("mmap", "munmap") of FileView by call, or
// restores it when call is null; 1 when the name is known. Swap while no view is being made.
int SetFileMappingSystemCall(const char* name, SystemCall call);

// True when path names an existing file that is not a folder (a "system file" attribute does
// not exist on this platform).
bool IsExistingFile(const char* path);

}  // namespace vandaro

#endif
