// The album body writer; the layout is described in AlbumBody.h.
#include "client/AlbumBody.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/Time.h"
#include "vandaro/Vandaro.h"

namespace vandaro {
namespace {

constexpr char kCrLf[] = "\r\n";
// Multipart form data (RFC 7578): a disposition naming the field, and for files its name and
// an octet-stream type; the empty line ends the part header.
constexpr const char kTextHeader[] = "Content-Disposition: form-data; name=\"%s\"\r\n\r\n";
constexpr const char kDataHeader[] =
    "Content-Disposition: form-data; name=\"%s\"\r\nContent-Type: application/octet-stream\r\n\r\n";
constexpr const char kFileHeader[] =
    "Content-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\n"
    "Content-Type: application/octet-stream\r\n\r\n";

// The terminating NUL is not written, because strlen does not count it; the one NUL the body needs
// comes from WriteBodyEnd.
int WriteText(FileHandle body, const char* text) {
    return WriteToFile(body, text, std::strlen(text));
}

// Formats the header into the fixed buffer, or into a heap buffer when it does not fit, and
// writes it whole.
int WriteHeader(FileHandle body, PartKind kind, const char* name, const char* path) {
    char fixed[kPartHeaderBuffer];
    auto format = [&](char* out, size_t size) {
        switch (kind) {
        case PartKind::Text:
            return std::snprintf(out, size, kTextHeader, name);
        case PartKind::Data:
            return std::snprintf(out, size, kDataHeader, name);
        case PartKind::File:
            return std::snprintf(out, size, kFileHeader, name, path);
        }
        return -1;
    };
    int n = format(fixed, sizeof fixed);
    if (n < 0) return 0;
    if (static_cast<size_t>(n) < sizeof fixed)
        return WriteToFile(body, fixed, static_cast<size_t>(n));
    std::unique_ptr<char[]> large(new (std::nothrow) char[static_cast<size_t>(n) + 1]);
    if (!large || format(large.get(), static_cast<size_t>(n) + 1) != n) return 0;
    return WriteToFile(body, large.get(), static_cast<size_t>(n));
}

int CopyFileInto(FileHandle body, const char* path) {
    FileHandle in = OpenFileForReading(path, 1);
    if (in == kInvalidFile) return 0;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kFileCopyBuffer]);
    // Without a buffer the loop is skipped, but the input file is still closed below and the
    // answer is 0.
    int ok = buffer != nullptr;
    while (ok) {
        long n = ReadFromFile(in, buffer.get(), kFileCopyBuffer);
        if (n <= 0) break;  // a failed read counts as the end of the file
        ok = WriteToFile(body, buffer.get(), static_cast<size_t>(n));
    }
    CloseFile(in);
    return ok;
}

}  // namespace

// The low half comes first and neither half is padded with zeros: 0x01DB000012345678 ends the
// boundary with 123456781DB0000.
void FormatBoundary(uint64_t time100ns, char* boundary) {
    std::snprintf(boundary, kBoundarySize, kBoundaryFormat,
                  static_cast<unsigned>(time100ns & 0xFFFFFFFFu),
                  static_cast<unsigned>(time100ns >> 32));
}

int WriteBodyPart(FileHandle body, const char* boundary, PartKind kind, const char* name,
                  const char* filePath, const void* content, size_t length) {
    if (body == kInvalidFile) return 0;
    if (!WriteText(body, kCrLf) || !WriteText(body, boundary) || !WriteText(body, kCrLf) ||
        !WriteHeader(body, kind, name, filePath))
        return 0;
    switch (kind) {
    case PartKind::Text:
    case PartKind::Data:
        return length == 0 || WriteToFile(body, content, length);
    case PartKind::File:
        return CopyFileInto(body, filePath);
    }
    return 0;
}

int WriteBodyEnd(FileHandle body, const char* boundary) {
    // sizeof gives 5 here: two hyphens, CR, LF and the NUL. WriteText would stop before the NUL,
    // hence the direct WriteToFile call below.
    static const char kClose[] = "--\r\n";  // and the NUL that ends the array
    return body != kInvalidFile && WriteText(body, kCrLf) && WriteText(body, boundary) &&
           WriteToFile(body, kClose, sizeof kClose);
}

}  // namespace vandaro

int Vandaro::BlobOpen() {
    // This boundary stays in the object and is used again by each part and by BlobEnd, since a
    // reader can split the body only when they all match.
    vandaro::FormatBoundary(vandaro::SystemTime100ns(), boundary);
    bodyFile = vandaro::CreateFileForWriting(bodyPath);
    return bodyFile != vandaro::kInvalidFile;
}

int Vandaro::BlobOutputString(const char* name, const char* value) {
    return vandaro::WriteBodyPart(bodyFile, boundary, vandaro::PartKind::Text, name, nullptr, value,
                                  std::strlen(value));
}

int Vandaro::BlobOutputData(const char* name, const void* data, unsigned long length) {
    return vandaro::WriteBodyPart(bodyFile, boundary, vandaro::PartKind::Data, name, nullptr, data,
                                  length);
}

int Vandaro::BlobOutputFile(const char* name, const char* path) {
    return vandaro::WriteBodyPart(bodyFile, boundary, vandaro::PartKind::File, name, path, nullptr,
                                  0);
}

int Vandaro::BlobEnd() {
    if (!vandaro::WriteBodyEnd(bodyFile, boundary)) return 0;
    vandaro::CloseFile(bodyFile);
    // Marks the body as closed, so that later part or end calls answer 0 instead of using the
    // closed handle.
    bodyFile = vandaro::kInvalidFile;
    return 1;
}
