// Shell Link binary format ([MS-SHLLINK] 2.1 to 2.3): a 76-byte header (HeaderSize 0x4C and
// the class id 00021401-0000-0000-C000-000000000046), LinkFlags at byte 20; with
// HasLinkTargetIDList (bit 0) an IDList of a 16-bit size follows the header; with HasLinkInfo
// (bit 1) the LinkInfo structure follows that. LinkInfo names the target by LocalBasePath and
// CommonPathSuffix (NUL-ended system code-page texts), and, when its header is at least 0x24
// bytes, by their Unicode twins (NUL-ended UTF-16LE). The shell's GetPath without search or
// repair answers the base path joined with the suffix; that is what is read here. The item
// list and the string data that follow are not needed and not read.
#include "image/ShellLink.h"

#include <cstring>

#include <vector>

#include "platform/File.h"

namespace vandaro {
namespace {

constexpr uint32_t kHeaderSize = 0x4C;
constexpr uint8_t kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr uint32_t kHasLinkTargetIdList = 0x01;
constexpr uint32_t kHasLinkInfo = 0x02;
constexpr uint32_t kVolumeIdAndLocalBasePath = 0x01;

uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The NUL-ended byte text at offset inside [begin, begin + size); false when it runs out.
bool AnsiText(const uint8_t* begin, size_t size, uint32_t offset, std::string* out) {
    if (offset >= size) return false;
    const void* nul = std::memchr(begin + offset, 0, size - offset);
    if (!nul) return false;
    out->assign(reinterpret_cast<const char*>(begin + offset),
                static_cast<const uint8_t*>(nul) - (begin + offset));
    return true;
}

void AppendUtf8(uint32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | c >> 6));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | c >> 12));
        out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | c >> 18));
        out->push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The NUL-ended UTF-16LE text at offset as UTF-8; a lone surrogate makes it fail.
bool UnicodeText(const uint8_t* begin, size_t size, uint32_t offset, std::string* out) {
    out->clear();
    for (size_t at = offset; at + 1 < size; at += 2) {
        uint32_t c = U16(begin + at);
        if (c == 0) return true;
        if (c >= 0xD800 && c < 0xDC00) {
            if (at + 3 >= size) return false;
            uint32_t low = U16(begin + at + 2);
            if (low < 0xDC00 || low >= 0xE000) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            at += 2;
        } else if (c >= 0xDC00 && c < 0xE000) {
            return false;
        }
        AppendUtf8(c, out);
    }
    return false;
}

}  // namespace

bool IsShellLinkPath(const char* path) {
    if (!path) return false;
    const char* dot = std::strrchr(path, '.');
    if (!dot || std::strchr(dot, '/')) return false;
    const char* ext = dot + 1;
    if (std::strlen(ext) != 3) return false;
    const char want[] = "lnk";
    for (int i = 0; i < 3; ++i) {
        char c = ext[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != want[i]) return false;
    }
    return true;
}

bool ParseShellLink(const uint8_t* data, size_t size, std::string* target) {
    if (!data || size < kHeaderSize || U32(data) != kHeaderSize ||
        std::memcmp(data + 4, kLinkClsid, sizeof kLinkClsid) != 0)
        return false;
    const uint32_t flags = U32(data + 20);
    if (!(flags & kHasLinkInfo)) return false;
    size_t at = kHeaderSize;
    if (flags & kHasLinkTargetIdList) {
        if (size - at < 2) return false;
        at += 2 + size_t(U16(data + at));
        if (at > size) return false;
    }
    // LinkInfo: size, header size, flags, then the offsets, all from its own start.
    if (size - at < 28) return false;
    const uint8_t* info = data + at;
    const uint32_t infoSize = U32(info);
    const uint32_t infoHeader = U32(info + 4);
    const uint32_t infoFlags = U32(info + 8);
    if (infoSize < 28 || infoSize > size - at || infoHeader < 28 || infoHeader > infoSize)
        return false;
    if (!(infoFlags & kVolumeIdAndLocalBasePath)) return false;
    std::string base, suffix;
    bool ok;
    if (infoHeader >= 0x24) {
        ok = UnicodeText(info, infoSize, U32(info + 28), &base) &&
             UnicodeText(info, infoSize, U32(info + 32), &suffix);
    } else {
        ok = AnsiText(info, infoSize, U32(info + 16), &base) &&
             AnsiText(info, infoSize, U32(info + 24), &suffix);
    }
    if (!ok) return false;
    std::string path = base + suffix;
    if (path.empty() || path.size() > kMaxShellLinkPath) return false;
    *target = std::move(path);
    return true;
}

bool ResolveShellLink(const char* path, std::string* target) {
    // Read, not mapped: a shortcut is small, and a read of a file cut short meanwhile just
    // ends early instead of faulting.
    FileHandle file = OpenFileForReading(path, 1);
    if (file == kInvalidFile) return false;
    std::vector<uint8_t> bytes(kMaxShellLinkBytes + 1);
    size_t used = 0;
    while (used < bytes.size()) {
        long n = ReadFromFile(file, bytes.data() + used, bytes.size() - used);
        if (n <= 0) break;
        used += static_cast<size_t>(n);
    }
    CloseFile(file);
    if (used == 0 || used > kMaxShellLinkBytes) return false;
    return ParseShellLink(bytes.data(), used, target);
}

}  // namespace vandaro
