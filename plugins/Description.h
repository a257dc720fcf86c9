// What the manager keeps of a plug-in's description, the deep copy it makes of what a
// plug-in hands over, and the cache blocks of the description's parts.
#ifndef VANDARO_PLUGINS_DESCRIPTION_H
#define VANDARO_PLUGINS_DESCRIPTION_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/CacheEntry.h"
#include "vandaro/tpi.h"

namespace vandaro {

// Ceilings on what is copied from a plug-in or read from the cache. A plug-in that counts
// more formats, entries or metadata than these gives no description at all.
constexpr int32_t kMaxFormats = 4096;
constexpr size_t kMaxExtensionList = 4096;  // bytes of one format's extension list
constexpr size_t kMaxMimeText = 4096;
constexpr uint32_t kMaxMetadata = 4096;  // entries of one format

// The description's header: the five header fields of every kind (the 56-byte block).
struct InfoHeader {
    int32_t version = 0;
    int32_t flags = 0;
    char name[40] = {};
    int32_t iconIndex = 0;
    int32_t formatCount = 0;
};

// The kept copy of one decoder or archive format.
struct FormatCopy {
    uint32_t formatFlags = 0;
    uint32_t formatCode = 0;
    char formatName[40] = {};
    char defaultExtension[8] = {};
    std::string extensions = std::string(1, '\0');  // "jpg\0jpeg\0" and the closing "\0"
    char extra[8] = {};
    int32_t value1 = 0;
    int32_t value2 = 0;
    std::string mimeText;                     // empty: none
    std::vector<TPI_MetadataEntry> metadata;  // decoders only

    // True when the extension list holds ext (ASCII case folded).
    bool ListsExtension(std::string_view ext) const;
    // The extension list's texts in order.
    std::vector<std::string_view> ExtensionList() const;
};

// The plug-in's memory, as the copies below read it. What a plug-in hands over may point
// anywhere, so every read of it runs as a call into the plug-in: a fault while reading is the
// plug-in's fault, handled as any other (PlugIn implements this with its guarded road).
class PlugInMemory {
public:
    // Runs body(data), which reads the plug-in's memory and owns nothing; false when it
    // faulted (the fault has been handled).
    virtual bool Read(void (*body)(void*), void* data) const = 0;

    // size bytes from the plug-in's from into to.
    bool Copy(void* to, const void* from, size_t size) const;
    // A NUL-ended text of the plug-in, at most max bytes of it (null: empty).
    bool CopyText(const char* from, size_t max, std::string* text) const;
    // One of the plug-in's records.
    template <class T>
    bool CopyRecord(const T* from, T* to) const {
        return Copy(to, from, sizeof(T));
    }

protected:
    ~PlugInMemory() = default;
};

// Copies the five header fields (texts cut to end in a NUL; a negative count becomes 0 and
// the count is cut to kMaxFormats). For counts that say how much is copied, check them with
// CountInRange first.
InfoHeader CopyInfoHeader(int32_t version, int32_t flags, const char (&name)[40], int32_t iconIndex,
                          int32_t formatCount);

// True when a plug-in's count of list entries is one the manager copies: 0 to limit.
inline bool CountInRange(int64_t count, int64_t limit) { return count >= 0 && count <= limit; }

// Deep copy of one format entry as a plug-in hands it over (entry already copied out of the
// plug-in; its texts are read through memory); a null extension list counts as an empty one,
// lists and texts are cut at their ceilings. False when reading faulted.
bool CopyFormatEntry(const PlugInMemory& memory, const TPI_FormatEntry& entry, FormatCopy* copy);

// The header and format list of a decoder or archive description (info as the plug-in
// answered it, may be null: an empty description). False when a read faulted or the
// format count is out of range: the plug-in then gives no description.
bool CopyFormatList(const PlugInMemory& memory, const TPI_PlugInInfo* info, InfoHeader* header,
                    std::vector<FormatCopy>* formats);

// Cache blocks.
void WriteInfoHeader(CacheWriter& out, const InfoHeader& header);
bool ReadInfoHeader(CacheBlock& block, InfoHeader* header);
// One format block; withMetadata for decoders. Metadata that would not fit the block's
// 16-bit length is cut.
void WriteFormatBlock(CacheWriter& out, const FormatCopy& format, bool withMetadata);
bool ReadFormatBlock(CacheBlock& block, FormatCopy* format, bool withMetadata);

// The description of a kind whose entries are fixed records without pointers (encoder
// formats, camera entries, command entries): kept, cached and read back byte for byte.
template <class Entry>
struct EntryDescription {
    InfoHeader header;
    std::vector<Entry> entries;
};

// Deep copy of such a description as a plug-in hands it over (info may be null: an empty
// description). False when a read faulted or the count is out of range (nothing is kept).
template <class Entry, class Info>
bool CopyEntryDescription(const PlugInMemory& memory, const Info* from, int32_t Info::*countField,
                          const Entry* Info::*entries, EntryDescription<Entry>* d) {
    *d = {};
    if (!from) return true;
    Info info;
    if (!memory.CopyRecord(from, &info)) return false;
    const Entry* list = info.*entries;
    const int32_t count = list ? info.*countField : 0;
    if (!CountInRange(count, kMaxFormats)) return false;
    std::vector<Entry> copied(static_cast<size_t>(count));
    if (count > 0 && !memory.Copy(copied.data(), list, copied.size() * sizeof(Entry))) return false;
    d->header = CopyInfoHeader(info.version, info.flags, info.name, info.iconIndex, count);
    d->entries = std::move(copied);
    return true;
}

// Its cache blocks: the header block, then one block per entry as it stands.
template <class Entry>
void WriteEntryBlocks(CacheWriter& out, const EntryDescription<Entry>& d) {
    out.Begin();
    WriteInfoHeader(out, d.header);
    out.End();
    for (const Entry& e : d.entries) {
        out.Begin();
        out.Put(&e, sizeof e);
        out.End();
    }
}

template <class Entry>
bool ReadEntryBlocks(CacheReader& in, EntryDescription<Entry>* d) {
    EntryDescription<Entry> r;
    CacheBlock block;
    if (!in.Next(&block) || !ReadInfoHeader(block, &r.header)) return false;
    for (int32_t i = 0; i < r.header.formatCount; ++i) {
        Entry e;
        if (!in.Next(&block) || !block.Take(&e, sizeof e)) return false;
        r.entries.push_back(e);
    }
    *d = std::move(r);
    return true;
}

}  // namespace vandaro

#endif
