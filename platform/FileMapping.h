// Read-only mappings of whole files, through which decoders see a picture's bytes.
//
// A mapping stays valid until the object is destroyed, even when the file is renamed or
// deleted meanwhile. A file cut shorter by another process while it is mapped makes reads
// past its new end raise SIGBUS; plug-in calls run inside the fault trap, which catches it.
#ifndef VANDARO_PLATFORM_FILEMAPPING_H
#define VANDARO_PLATFORM_FILEMAPPING_H

#include <cstddef>
#include <cstdint>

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

// True when path names an existing file that is not a folder (a "system file" attribute does
// not exist on this platform).
bool IsExistingFile(const char* path);

}  // namespace vandaro

#endif
