// Image sources over read-only file mappings.
//
// The view is the whole file from offset when the address space has room for it. When it has
// not (a very large file in a crowded process), the mapping is made again limited to fewer
// bytes and a shorter view is tried, 64 MiB less each time while more than 64 MiB remain: the
// decoder then sees the first part of the picture, which is enough for a preview and fails
// cleanly otherwise. The byte-order word is only read from a full view.
#include "image/ImageSource.h"

#include <cstring>

#include "image/ShellLink.h"
#include "platform/FaultTrap.h"

namespace vandaro {

int ImageSource::EnsureAvailable(uint32_t count) {
    if (available >= count) return 1;
    available = size;
    return size >= count ? 1 : 0;
}

FileImageSource::FileImageSource(const char* path, uint32_t offset, uint32_t length)
    : path(path ? path : ""), offset(offset) {
    size = length;
}

FileImageSource::~FileImageSource() { CloseSource(); }

int FileImageSource::OpenSource() {
    if (IsShellLinkPath(path.c_str())) {
        std::string target;
        if (ResolveShellLink(path.c_str(), &target)) path = target;
    }
    if (!file_.OpenFile(path.c_str())) return 0;
    const uint64_t fileSize = file_.FileSize();
    if (!file_.CreateMapping(0)) {
        file_.CloseFile();
        return 0;
    }
    const uint8_t* view = nullptr;
    uint64_t viewSize = 0;
    if (offset < fileSize && (size == 0 || uint64_t(offset) + size <= fileSize)) {
        view = file_.MapView(offset, size);
        viewSize = file_.ViewSize();
    }
    if (view && viewSize >= 2) {
        // The word is read from the mapping: a file cut short since it was opened raises a
        // fault here, which is caught and makes the open fail.
        uint16_t word = 0;
        FaultKind fault = RunInFaultTrap([&] { std::memcpy(&word, view, 2); });
        if (fault != FaultKind::kNone) {
            file_.CloseFile();
            return 0;
        }
        if (word == 0x4949) littleEndian = 1;
        if (word == 0x4D4D) littleEndian = 0;
    }
    if (!view && offset < fileSize) {
        uint64_t remaining = fileSize - offset;
        while (remaining > kViewRetryFloor) {
            if (!file_.CreateMapping(offset + remaining)) {
                file_.CloseFile();
                return 0;
            }
            view = file_.MapView(offset, remaining);
            if (view) {
                viewSize = remaining;
                break;
            }
            remaining = remaining > kViewRetryStep ? remaining - kViewRetryStep : 0;
        }
    }
    // The open record counts bytes in 32 bits: larger views are refused, not cut silently.
    if (!view || viewSize > UINT32_MAX) {
        file_.CloseFile();
        return 0;
    }
    data = view;
    if (size == 0 || size > viewSize) size = static_cast<uint32_t>(viewSize);
    available = size;
    return 1;
}

void FileImageSource::CloseSource() {
    file_.CloseFile();
    data = nullptr;
    size = 0;
    available = 0;
}

const char* FileImageSource::GetSourceName(int32_t* nameFlag) {
    if (nameFlag) *nameFlag = 0;
    return path.c_str();
}

void FileImageSource::SetSourceName(const char* newPath) { path = newPath ? newPath : ""; }

int ImageSourceAvailable(void* context, uint32_t count, uint32_t* available) {
    auto* source = static_cast<ImageSource*>(context);
    if (!source) return 0;
    int answer = source->EnsureAvailable(count);
    if (available) *available = source->available;
    return answer;
}

}  // namespace vandaro
