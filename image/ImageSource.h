// Image sources: the bytes of one picture for a decoder plug-in, without copying them.
//
// ImageSource is the abstract source: a first byte, a size and how many bytes are known to be
// readable. FileImageSource maps a picture file read-only and hands out the mapped bytes; a
// shortcut (".lnk") is resolved to the file it points at first, and a TIFF-style byte-order
// mark ("II" or "MM") at the start of the file is noted. A source is used by one thread.
#ifndef VANDARO_IMAGE_IMAGESOURCE_H
#define VANDARO_IMAGE_IMAGESOURCE_H

#include <cstdint>
#include <string>

#include "platform/FileMapping.h"

namespace vandaro {

// The retry step of a large view: views are tried 64 MiB smaller each time, down to 64 MiB.
constexpr uint64_t kViewRetryStep = 0x4000000;
constexpr uint64_t kViewRetryFloor = 0x3FFFFFF;

class ImageSource {
public:
    virtual ~ImageSource() = default;
    // 1 when the bytes are ready; the base source has nothing to open and answers 1.
    virtual int OpenSource() { return 1; }
    // 1 for little-endian pictures (also when nothing says otherwise).
    virtual int IsLittleEndian() { return 1; }
    // 1 when count bytes are readable at data; never blocks. When fewer than count are known,
    // available becomes size first.
    virtual int EnsureAvailable(uint32_t count);
    virtual void CloseSource() {}
    // The picture's name (null for the base source); *nameFlag (when not null) is set to the
    // source's name flag, which is 0 for files.
    virtual const char* GetSourceName(int32_t* nameFlag) { return nullptr; }
    virtual void SetSourceName(const char* path) {}

    const uint8_t* data = nullptr;  // first byte of the picture; null while closed
    uint32_t size = 0;              // bytes of the picture
    uint32_t available = 0;         // bytes known to be readable at data
};

class FileImageSource : public ImageSource {
public:
    // length 0: up to the end of the file. A null path is taken as an empty one.
    FileImageSource(const char* path, uint32_t offset, uint32_t length);
    ~FileImageSource() override;
    FileImageSource(const FileImageSource&) = delete;
    FileImageSource& operator=(const FileImageSource&) = delete;

    // Maps the file: 1, or 0 (the source stays closed) when it is missing, unreadable or
    // empty, larger than 4 GiB - 1 bytes from offset, when no view can be mapped even in
    // 64 MiB steps, or when reading its first bytes faults (a file cut short meanwhile).
    int OpenSource() override;
    int IsLittleEndian() override { return littleEndian; }
    // Unmaps and closes; size and available become 0, the path stays (the source can be
    // opened again).
    void CloseSource() override;
    const char* GetSourceName(int32_t* nameFlag) override;
    void SetSourceName(const char* path) override;

    std::string path;          // after shortcut resolution, the target's path
    uint32_t offset;           // where in the file the picture starts
    int32_t littleEndian = 1;  // 0 when the file starts with "MM"

private:
    FileView file_;
};

// The availability callback handed to decoders (TPI_AvailableProc) with a source as context:
// EnsureAvailable(count), and the source's available count in *available when it is not null.
int ImageSourceAvailable(void* context, uint32_t count, uint32_t* available);

}  // namespace vandaro

#endif
