#include "plugins/Description.h"

#include <cstring>
#include <type_traits>

#include "plugins/PlugInText.h"

namespace vandaro {
namespace {

// Copies a fixed field and makes sure it ends with a NUL.
template <size_t N>
void CopyField(char (&to)[N], const char (&from)[N]) {
    std::memcpy(to, from, N);
    // A 40-byte name that fills its field keeps 39 characters; the last one gives way to the NUL.
    to[N - 1] = 0;
}

// Runs a callable that reads the plug-in's memory through memory.Read.
template <class F>
bool ReadWith(const PlugInMemory& memory, F&& read) {
    using Fn = std::remove_reference_t<F>;
    // Read takes a plain function pointer, so the lambda captures nothing and the callable's
    // address travels as data.
    return memory.Read([](void* data) { (*static_cast<Fn*>(data))(); }, &read);
}

}  // namespace

bool PlugInMemory::Copy(void* to, const void* from, size_t size) const {
    // With nothing to copy the plug-in is not entered, so from may be null here.
    if (size == 0) return true;
    return ReadWith(*this, [&] { std::memcpy(to, from, size); });
}

bool PlugInMemory::CopyText(const char* from, size_t max, std::string* text) const {
    text->clear();
    if (!from) return true;
    // The room is made before the plug-in's bytes are read: a fault leaves the body of the
    // read at once, and it must own nothing then.
    std::string room(max, '\0');
    size_t length = 0;
    char* to = room.data();
    // Byte by byte up to the NUL: a text that ends just before unmapped memory is sound.
    if (!ReadWith(*this, [&] {
            // The length test comes first, so from[max] is never read; a text without a NUL by
            // then is cut there and still counts as success.
            while (length < max && from[length] != 0) {
                to[length] = from[length];
                ++length;
            }
        }))
        return false;
    room.resize(length);
    *text = std::move(room);
    return true;
}

bool FormatCopy::ListsExtension(std::string_view ext) const {
    for (auto item : ExtensionList())
        if (EqualsNoCase(item, ext)) return true;
    return false;
}

// The views point into extensions and hold only while that string is unchanged. For
// "jpg\0jpeg\0\0" the first step drops 4 bytes, the second 5, and the closing NUL ends the loop.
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

InfoHeader CopyInfoHeader(int32_t version, int32_t flags, const char (&name)[40], int32_t iconIndex,
                          int32_t formatCount) {
    InfoHeader h;
    h.version = version;
    h.flags = flags;
    CopyField(h.name, name);
    h.iconIndex = iconIndex;
    h.formatCount = formatCount < 0 ? 0 : (formatCount > kMaxFormats ? kMaxFormats : formatCount);
    return h;
}

// Leaves metadata empty, and leaves copy untouched when a read faults.
bool CopyFormatEntry(const PlugInMemory& memory, const TPI_FormatEntry& entry, FormatCopy* copy) {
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
        std::string item;
        size_t i = 0;
        while (i < kMaxExtensionList) {
            // The limit shrinks with i, so no read goes past the ceiling measured from the start
            // of the list.
            if (!memory.CopyText(entry.extensions + i, kMaxExtensionList - i, &item)) return false;
            const size_t length = item.size();
            // The 2 is the text's own NUL and the closing one. At i = 4090 a 4-character text just
            // fits (4096), while one of 5 is dropped whole. The finished list thus stays within
            // the limit ReadFormatBlock gives TakeList.
            if (length == 0 || i + length + 2 > kMaxExtensionList) break;
            list += item;
            list.push_back('\0');
            i += length + 1;
        }
        list.push_back('\0');
        f.extensions = std::move(list);
    }
    if (!memory.CopyText(entry.mimeText, kMaxMimeText, &f.mimeText)) return false;
    *copy = std::move(f);
    return true;
}

bool CopyFormatList(const PlugInMemory& memory, const TPI_PlugInInfo* from, InfoHeader* header,
                    std::vector<FormatCopy>* formats) {
    *header = {};
    // Both results are emptied first, so any failure below leaves an empty description and not the
    // caller's old one.
    formats->clear();
    if (!from) return true;
    TPI_PlugInInfo info;
    if (!memory.CopyRecord(from, &info)) return false;
    // Count and pointer come from the local copy, so the count checked is the count used even if
    // the plug-in changes its record meanwhile. A null list counts as no formats, whatever the
    // record says.
    const int32_t count = info.formats ? info.formatCount : 0;
    if (!CountInRange(count, kMaxFormats)) return false;
    std::vector<TPI_FormatEntry> entries(static_cast<size_t>(count));
    if (count > 0 &&
        !memory.Copy(entries.data(), info.formats, entries.size() * sizeof(TPI_FormatEntry)))
        return false;
    std::vector<FormatCopy> copies(entries.size());
    // One entry whose texts fault fails the whole list.
    for (size_t i = 0; i < entries.size(); ++i)
        if (!CopyFormatEntry(memory, entries[i], &copies[i])) return false;
    *header = CopyInfoHeader(info.version, info.flags, info.name, info.iconIndex, count);
    *formats = std::move(copies);
    return true;
}

// The caller opens and closes the block around this call.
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
    // Checked before CopyInfoHeader, which would cut a larger count to kMaxFormats and hide the
    // bad value. As the compare is unsigned, a stored -1 (0xFFFFFFFF) is refused too.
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
    // Written without a length: the closing empty text is what tells TakeList where the list ends,
    // so it must be present.
    out.Put(f.extensions.data(), f.extensions.size());
    out.Put(f.extra, sizeof f.extra);
    out.Put32(static_cast<uint32_t>(f.value1));
    out.Put32(static_cast<uint32_t>(f.value2));
    out.PutText(f.mimeText);
    if (withMetadata) {
        // Four bytes are set aside for the count itself. The fixed fields take 72 bytes, so with
        // both texts at their ceilings 72 + 4096 + 4097 = 8265 are used and the rest of the block
        // is left for metadata.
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
    // The cached bytes may lack the ending NUL, so it is set again.
    r.formatName[sizeof r.formatName - 1] = 0;
    r.defaultExtension[sizeof r.defaultExtension - 1] = 0;
    r.value1 = static_cast<int32_t>(v1);
    r.value2 = static_cast<int32_t>(v2);
    if (withMetadata) {
        uint32_t count;
        // The count is bounded before it sizes anything, and the bytes left are compared with it
        // before the resize. That is why the Take32 calls in the loop below need no check of their
        // own.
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
