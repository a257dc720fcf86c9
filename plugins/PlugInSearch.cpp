// The manager's searches: the decoder that accepts a picture, the decoder and the encoder
// of a format code.
//
// Every search works on a snapshot of a kind's table (no table lock is held while plug-ins
// run). A record's description may be replaced by another thread that loads the module at
// that moment (a cached description is fetched afresh), so descriptions are read under the
// record's lock, and never while a plug-in of that record is called.
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileMapping.h"
#include "plugins/ID_PlugIn.h"
#include "plugins/IE_PlugIn.h"
#include "plugins/PlugInManager.h"
#include "plugins/PlugInSearch.h"
#include "plugins/PlugInText.h"

namespace vandaro {
namespace {

constexpr uint32_t kCr2Code = 0x325243;  // "CR2": the decoder offered TIFF files first
constexpr const char* kStandardDecoder = "IDE_Standard.tpi";

// The extension of a picture's name: the text after the last dot of its file name (a dot in
// a folder's name starts no extension); empty when there is none.
std::string_view ExtensionOf(std::string_view name) {
    std::string_view file = ModuleFileName(name);
    size_t dot = file.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : file.substr(dot + 1);
}

bool ContainsTif(std::string_view ext) { return AsciiLower(ext).find("tif") != std::string::npos; }

bool ListsExtension(ID_PlugIn& decoder, std::string_view ext) {
    std::lock_guard<std::recursive_mutex> guard(decoder.lock);
    if (!decoder.description) return false;
    for (const auto& format : decoder.description->formats)
        if (format.ListsExtension(ext)) return true;
    return false;
}

bool Contains(const std::vector<ID_PlugIn*>& list, const ID_PlugIn* decoder) {
    for (const ID_PlugIn* d : list)
        if (d == decoder) return true;
    return false;
}

// Offers the picture to the candidates from index first on; the first that opens it is the
// answer. Without a place for the handle the picture is closed again at once.
ID_PlugIn* TryCandidates(const std::vector<ID_PlugIn*>& candidates, size_t first,
                         const TPI_OpenRecord& open, TPI_HIMAGE* picture) {
    for (size_t i = first; i < candidates.size(); ++i) {
        TPI_HIMAGE handle = nullptr;
        if (candidates[i]->OpenImage(open, &handle) != 0) continue;
        if (picture)
            *picture = handle;
        else
            candidates[i]->CloseImage(handle);
        return candidates[i];
    }
    return nullptr;
}

}  // namespace

ID_PlugIn* PlugInManager::FindDecoder(const TPI_OpenRecord& open, ID_PlugIn* lastDecoder,
                                      TPI_HIMAGE* picture, bool nameGiven) {
    if (picture) *picture = nullptr;
    const std::string name(open.name ? open.name : "");
    const std::string ext(ExtensionOf(name));

    std::vector<ID_PlugIn*> candidates;
    ID_PlugIn* first = nullptr;
    if (ContainsTif(ext)) {
        int32_t index = 0;
        first = FindDecoderByFormat(kCr2Code, &index);
    } else {
        first = lastDecoder;
    }
    if (first) candidates.push_back(first);
    if (ID_PlugIn* found = TryCandidates(candidates, 0, open, picture)) return found;

    STable snapshot(false);
    Snapshot(kKindDecoder, &snapshot);
    size_t from = candidates.size();
    if (!ext.empty()) {
        // No check for duplicates here: the first candidate is asked again when it lists
        // the extension too.
        for (PlugIn* record : snapshot) {
            auto* decoder = static_cast<ID_PlugIn*>(record);
            if (decoder->enabled() && ListsExtension(*decoder, ext)) candidates.push_back(decoder);
        }
        if (ID_PlugIn* found = TryCandidates(candidates, from, open, picture)) return found;
    }

    from = candidates.size();
    if (!nameGiven) {
        for (PlugIn* record : snapshot) {
            auto* decoder = static_cast<ID_PlugIn*>(record);
            if (decoder->enabled() && decoder->loaded && !Contains(candidates, decoder))
                candidates.push_back(decoder);
        }
    } else if (ignoreFileExtension && IsExistingFile(name.c_str())) {
        for (PlugIn* record : snapshot) {
            auto* decoder = static_cast<ID_PlugIn*>(record);
            if (decoder->enabled() && decoder->loaded &&
                EqualsNoCase(decoder->fileName(), kStandardDecoder) &&
                !Contains(candidates, decoder)) {
                candidates.push_back(decoder);
                break;
            }
        }
    }
    return TryCandidates(candidates, from, open, picture);
}

ID_PlugIn* PlugInManager::FindDecoderByFormat(uint32_t formatCode, int32_t* formatIndex) {
    STable snapshot(false);
    Snapshot(kKindDecoder, &snapshot);
    for (PlugIn* record : snapshot) {
        auto* decoder = static_cast<ID_PlugIn*>(record);
        if (!decoder->enabled()) continue;
        std::lock_guard<std::recursive_mutex> guard(decoder->lock);
        if (!decoder->description) continue;
        const auto& formats = decoder->description->formats;
        for (size_t i = 0; i < formats.size(); ++i) {
            if (formats[i].formatCode == formatCode) {
                if (formatIndex) *formatIndex = static_cast<int32_t>(i);
                return decoder;
            }
        }
    }
    return nullptr;
}

IE_PlugIn* PlugInManager::FindEncoder(uint32_t formatCode, int32_t* formatIndex) {
    STable snapshot(false);
    Snapshot(kKindEncoder, &snapshot);
    for (PlugIn* record : snapshot) {
        auto* encoder = static_cast<IE_PlugIn*>(record);
        if (!encoder->enabled()) continue;
        int32_t index = -1;
        {
            std::lock_guard<std::recursive_mutex> guard(encoder->lock);
            if (!encoder->description) continue;
            const auto& formats = encoder->description->entries;
            for (size_t i = 0; i < formats.size() && index < 0; ++i)
                if (formats[i].formatCode == formatCode) index = static_cast<int32_t>(i);
        }
        // An encoder that lists the code but does not load is passed over.
        if (index < 0) continue;
        if (!encoder->loaded && encoder->Load() != kLoadOk) continue;
        if (formatIndex) *formatIndex = index;
        return encoder;
    }
    return nullptr;
}

bool IsRefusedAlbumEncoder(const PlugIn& record) {
    return EqualsNoCase(record.fileName(), "IE_RawNeg.tpi") ||
           EqualsNoCase(record.fileName(), "ID_CamRaw.tpi");
}

}  // namespace vandaro
