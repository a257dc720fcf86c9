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

// Ceilings on what is copied from a plug-in or read from the cache.
constexpr int32_t kMaxFormats = 4096;
constexpr size_t kMaxExtensionList = 4096;   // bytes of one format's extension list
constexpr size_t kMaxMimeText = 4096;
constexpr uint32_t kMaxMetadata = 4096;      // entries of one format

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
    std::string mimeText;                           // empty: none
    std::vector<TPI_MetadataEntry> metadata;        // decoders only

    // True when the extension list holds ext (ASCII case folded).
    bool ListsExtension(std::string_view ext) const;
    // The extension list's texts in order.
    std::vector<std::string_view> ExtensionList() const;
};

// Copies the five header fields (texts cut to end in a NUL; a negative count becomes 0 and
// the count is cut to kMaxFormats).
InfoHeader CopyInfoHeader(int32_t version, int32_t flags, const char (&name)[40],
                          int32_t iconIndex, int32_t formatCount);

// Deep copy of one format entry as a plug-in hands it over; a null extension list counts as
// an empty one, lists and texts are cut at their ceilings.
FormatCopy CopyFormatEntry(const TPI_FormatEntry& entry);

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
// description).
template <class Entry, class Info>
EntryDescription<Entry> CopyEntryDescription(const Info* info, int32_t Info::*countField,
                                             const Entry* Info::*entries) {
    EntryDescription<Entry> d;
    if (!info) return d;
    const Entry* list = info->*entries;
    const int32_t count = info->*countField;
    d.header = CopyInfoHeader(info->version, info->flags, info->name, info->iconIndex,
                              list ? count : 0);
    if (list) d.entries.assign(list, list + d.header.formatCount);
    return d;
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
