#include "plugins/Description.h"

#include <cstring>

#include "plugins/PlugInText.h"

namespace vandaro {
namespace {

// Copies a fixed field and makes sure it ends with a NUL.
template <size_t N>
void CopyField(char (&to)[N], const char (&from)[N]) {
    std::memcpy(to, from, N);
    to[N - 1] = 0;
}

// Bytes of a NUL-ended text that a plug-in hands over, cut at max.
std::string BoundedText(const char* text, size_t max) {
    if (!text) return {};
    const void* nul = std::memchr(text, 0, max);
    return std::string(text, nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : max);
}

}  // namespace

bool FormatCopy::ListsExtension(std::string_view ext) const {
    for (auto item : ExtensionList())
        if (EqualsNoCase(item, ext)) return true;
    return false;
}

std::vector<std::string_view> FormatCopy::ExtensionList() const {
    std::vector<std::string_view> items;
    std::string_view rest(extensions);
    while (!rest.empty() && rest.front() != '\0') {
        size_t nul = rest.find('\0');
        if (nul == std::string_view::npos) nul = rest.size();
        items.push_back(rest.substr(0, nul));
        rest.remove_prefix(nul < rest.size() ? nul + 1 : nul);
    }
    return items;
}

InfoHeader CopyInfoHeader(int32_t version, int32_t flags, const char (&name)[40],
                          int32_t iconIndex, int32_t formatCount) {
    InfoHeader h;
    h.version = version;
    h.flags = flags;
    CopyField(h.name, name);
    h.iconIndex = iconIndex;
    h.formatCount = formatCount < 0 ? 0 : (formatCount > kMaxFormats ? kMaxFormats : formatCount);
    return h;
}

FormatCopy CopyFormatEntry(const TPI_FormatEntry& entry) {
    FormatCopy f;
    f.formatFlags = entry.formatFlags;
    f.formatCode = entry.formatCode;
    CopyField(f.formatName, entry.formatName);
    CopyField(f.defaultExtension, entry.defaultExtension);
    std::memcpy(f.extra, entry.extra, sizeof f.extra);
    f.value1 = entry.value1;
    f.value2 = entry.value2;
    if (entry.extensions) {
        // The texts up to the closing empty one; a list that runs on is cut at the ceiling.
        std::string list;
        const char* p = entry.extensions;
        size_t i = 0;
        while (i < kMaxExtensionList) {
            size_t length = strnlen(p + i, kMaxExtensionList - i);
            if (length == 0 || i + length + 2 > kMaxExtensionList) break;
            list.append(p + i, length);
            list.push_back('\0');
            i += length + 1;
        }
        list.push_back('\0');
        f.extensions = std::move(list);
    }
    f.mimeText = BoundedText(entry.mimeText, kMaxMimeText);
    return f;
}

void WriteInfoHeader(CacheWriter& out, const InfoHeader& h) {
    out.Put32(static_cast<uint32_t>(h.version));
    out.Put32(static_cast<uint32_t>(h.flags));
    out.Put(h.name, sizeof h.name);
    out.Put32(static_cast<uint32_t>(h.iconIndex));
    out.Put32(static_cast<uint32_t>(h.formatCount));
}

bool ReadInfoHeader(CacheBlock& block, InfoHeader* h) {
    uint32_t version, flags, icon, count;
    char name[40];
    if (!block.Take32(&version) || !block.Take32(&flags) || !block.Take(name, sizeof name) ||
        !block.Take32(&icon) || !block.Take32(&count))
        return false;
    if (count > static_cast<uint32_t>(kMaxFormats)) return false;
    *h = CopyInfoHeader(static_cast<int32_t>(version), static_cast<int32_t>(flags), name,
                        static_cast<int32_t>(icon), static_cast<int32_t>(count));
    return true;
}

void WriteFormatBlock(CacheWriter& out, const FormatCopy& f, bool withMetadata) {
    out.Begin();
    out.Put32(f.formatFlags);
    out.Put32(f.formatCode);
    out.Put(f.formatName, sizeof f.formatName);
    out.Put(f.defaultExtension, sizeof f.defaultExtension);
    out.Put(f.extensions.data(), f.extensions.size());
    out.Put(f.extra, sizeof f.extra);
    out.Put32(static_cast<uint32_t>(f.value1));
    out.Put32(static_cast<uint32_t>(f.value2));
    out.PutText(f.mimeText);
    if (withMetadata) {
        size_t room = out.Room() >= 4 ? (out.Room() - 4) / sizeof(TPI_MetadataEntry) : 0;
        size_t count = f.metadata.size() < room ? f.metadata.size() : room;
        out.Put32(static_cast<uint32_t>(count));
        for (size_t i = 0; i < count; ++i)
            for (uint32_t v : f.metadata[i].value) out.Put32(v);
    }
    out.End();
}

bool ReadFormatBlock(CacheBlock& block, FormatCopy* f, bool withMetadata) {
    FormatCopy r;
    uint32_t v1, v2;
    if (!block.Take32(&r.formatFlags) || !block.Take32(&r.formatCode) ||
        !block.Take(r.formatName, sizeof r.formatName) ||
        !block.Take(r.defaultExtension, sizeof r.defaultExtension) ||
        !block.TakeList(&r.extensions, kMaxExtensionList) || !block.Take(r.extra, sizeof r.extra) ||
        !block.Take32(&v1) || !block.Take32(&v2) || !block.TakeText(&r.mimeText, kMaxMimeText))
        return false;
    r.formatName[sizeof r.formatName - 1] = 0;
    r.defaultExtension[sizeof r.defaultExtension - 1] = 0;
    r.value1 = static_cast<int32_t>(v1);
    r.value2 = static_cast<int32_t>(v2);
    if (withMetadata) {
        uint32_t count;
        if (!block.Take32(&count) || count > kMaxMetadata ||
            block.left() < static_cast<size_t>(count) * sizeof(TPI_MetadataEntry))
            return false;
        r.metadata.resize(count);
        for (auto& m : r.metadata)
            for (uint32_t& v : m.value) block.Take32(&v);
    }
    *f = std::move(r);
    return true;
}

}  // namespace vandaro
