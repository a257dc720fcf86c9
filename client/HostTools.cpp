// The command-line host's functions (HostTools.h), over the plug-in manager, the image model
// and the filter engine.
#include "client/HostTools.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "client/AlbumPicture.h"
#include "filters/FilterParameters.h"
#include "filters/ScaleBitmap.h"
#include "image/Convert.h"
#include "image/FormatCode.h"
#include "image/object/IImage.h"
#include "plugins/ID_PlugIn.h"
#include "plugins/PlugInManager.h"
#include "plugins/PlugInText.h"
#include "plugins/Quarantine.h"
#include "plugins/RegistryKey.h"

namespace vandaro {
namespace {

// The quarantine's key and list value (plugins/Quarantine.h describes them).
constexpr const char* kQuarantineKey = "Software\\Tarrowin\\PlugIns\\V2\\Quarantine";
constexpr const char* kQuarantineFiles = "quarantinedfiles";

// The most bytes of a file handed to a decoder to find out whether it opens it.
constexpr uintmax_t kMaxProbeBytes = 1024u * 1024u * 1024u;

// Matches one kind at a time and answers "unknown" for any other value. The results are string
// literals, so callers may keep the pointers.
const char* KindName(int32_t kind) {
    switch (kind) {
    case kKindArchive:
        return "archive";
    case kKindCamera:
        return "camera";
    case kKindDecoder:
        return "decoder";
    case kKindEncoder:
        return "encoder";
    case kKindCommand:
        return "command";
    case kKindPane:
        return "pane";
    default:
        return "unknown";
    }
}

// The filter table as C records, made once from FilterEntries.
struct FilterTable {
    // Backs the parameter pointers in filters, so neither the outer nor an inner vector may change
    // size once the constructor is done.
    std::vector<std::vector<VANDARO_FilterParameter>> parameters;
    std::vector<VANDARO_Filter> filters;
    FilterTable() {
        const std::vector<FilterEntry>& entries = FilterEntries();
        parameters.resize(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            // The records borrow the text of FilterEntries instead of copying it, so those entries
            // must stay in place as long as this table is used.
            for (const FilterParameter& p : entries[i].parameters)
                parameters[i].push_back({p.name.c_str(), p.defaultText.c_str()});
            // data() is taken only after the inner vector is full, because a later push_back could
            // move its elements and leave the record pointing at freed memory.
            filters.push_back({entries[i].name.c_str(), entries[i].type,
                               static_cast<int>(parameters[i].size()), parameters[i].data()});
        }
    }
};

// Built on the first call, which C++ makes safe when several threads arrive together. It lasts
// until the program ends, so record pointers handed to the host stay usable.
const FilterTable& Filters() {
    static const FilterTable table;
    return table;
}

// Cuts text that does not fit and still ends it with a null: "scale" into a size of 4 gives "sca".
// Without a buffer it does nothing, so callers need not check whether the host wants the text.
void CopyOut(const std::string& text, char* out, int size) {
    if (!out || size <= 0) return;
    std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
}

// Replaces the quarantine by files; false when the list could not be written.
bool WriteQuarantine(const std::vector<std::string>& files) {
    RegistryKey key;
    key.OpenSingle(kQuarantineKey);
    const bool written = key.WriteList(kQuarantineFiles, files) == 0;
    // Reloaded after a failed write too, so the list in memory follows what is stored and not what
    // was asked for.
    Quarantine::Instance().Reload();
    return written;
}

// Page 0 of the picture at its own size, as the decoders give it; null when it cannot be read.
BitmapBufferPtr ReadPicture(const char* path) {
    IImage image(path);
    DecodeRequest request;
    if (!image.IsValid() || image.SelectPage(0) != 0 || image.Decode(request) != 1) return nullptr;
    if (HBITMAP dib = image.PageDib(-1))
        return BitmapBufferPtr(BitmapBuffer::CreateFromDibSection(dib));
    const IImage::Page* page = image.GetPage(-1);
    if (!page || !page->bitmap) return nullptr;
    BitmapBuffer* deep = page->bitmap.get();
    BitmapBuffer* converted =
        ConvertTo(deep, deep->IsGrey() ? kFormat8Grey : kFormat24, nullptr, nullptr, nullptr, 0);
    // When no conversion was needed ConvertTo hands back the page's own bitmap. That one belongs
    // to image, which is destroyed on return, so owning it here would free it twice; null is
    // answered instead.
    return BitmapBufferPtr(converted != deep ? converted : nullptr);
}

}  // namespace
}  // namespace vandaro

using namespace vandaro;

extern "C" {

VANDARO_State VANDARO_ConvertPicture(const char* path, const char* outputPath, int boxWidth,
                                     int boxHeight, int quality, int rotation, int autoLevels,
                                     ProgressCallback progress, void* progressData, int scaling) {
    // Checked here because the host passes a plain int, and ConvertAlbumPicture would quietly take
    // an unknown value as VANDARO_SCALING_SPECIFIED.
    if (scaling != VANDARO_SCALING_SPECIFIED && scaling != VANDARO_SCALING_FAITHFUL)
        return VANDARO_ERR_IMAGE;
    return ConvertAlbumPicture(path, outputPath, boxWidth, boxHeight, quality, rotation, autoLevels,
                               progress, progressData, static_cast<VANDARO_Scaling>(scaling));
}

int VANDARO_FilterCount(void) { return static_cast<int>(Filters().filters.size()); }

// Indexes follow the order of FilterEntries, so an answer of VANDARO_FindFilter can be passed
// straight in. The sign is tested before the cast, which would turn -1 into a huge index.
const VANDARO_Filter* VANDARO_FilterAt(int index) {
    const auto& filters = Filters().filters;
    return index >= 0 && static_cast<size_t>(index) < filters.size() ? &filters[index] : nullptr;
}

int VANDARO_FindFilter(const char* nameOrCode) {
    const FilterEntry* entry = nameOrCode ? FindFilter(nameOrCode) : nullptr;
    // The index is the distance from the first entry, which relies on FindFilter answering an
    // element of that same vector.
    return entry ? static_cast<int>(entry - FilterEntries().data()) : -1;
}

// Checks the arguments first, then reads, filters or scales, and encodes. The error text is
// written for bad arguments only; the later failures are told by the answer alone.
int VANDARO_FilterPicture(const VANDARO_FilterJob* job, char* error, int errorSize) {
    if (!job || job->count < 0 || (job->count > 0 && (!job->names || !job->values))) {
        CopyOut("no job", error, errorSize);
        return VANDARO_FILTER_BAD_ARGUMENT;
    }
    // A negative filter number selects plain scaling, which takes its size and mode from the job
    // and ignores the name and value pairs.
    const bool scale = job->filter < 0;
    const FilterEntry* entry =
        scale ? nullptr : &FilterEntries().at(static_cast<size_t>(job->filter));
    FilterSettings settings;
    if (entry) {
        FilterArguments arguments;
        for (int i = 0; i < job->count; ++i) arguments.emplace_back(job->names[i], job->values[i]);
        std::string why;
        if (!entry->make(arguments, &settings, &why)) {
            CopyOut(why, error, errorSize);
            return VANDARO_FILTER_BAD_ARGUMENT;
        }
    } else if (job->mode < 0 || job->mode > 3 || job->width < 1 || job->height < 1) {
        CopyOut("scale takes a size and a mode of 0 to 3", error, errorSize);
        return VANDARO_FILTER_BAD_ARGUMENT;
    }
    // A job without an input is a dry run: it answers done once its arguments have passed, and no
    // file is touched.
    if (!job->input) return VANDARO_FILTER_DONE;

    BitmapBufferPtr source = ReadPicture(job->input);
    if (!source) return VANDARO_FILTER_NO_PICTURE;
    BitmapBufferPtr result;
    if (scale) {
        result.reset(ScaleBitmap(source.get(), job->width, job->height, job->mode, job->progress,
                                 job->progressData, job->method, job->allowFloatPath));
    } else {
        // The parameter object was made by entry->make, which knows nothing of the job's progress
        // callback, so it is added before Run.
        settings.params->progress = job->progress;
        settings.params->progressData = job->progressData;
        std::unique_ptr<CImageFilter> filter = CreateFilter(entry->type);
        // A filter that cannot be created leaves result empty and ends as
        // VANDARO_FILTER_NO_RESULT, like one that ran and gave nothing.
        if (filter) result.reset(filter->Run(source.get(), settings.params.get()));
    }
    if (!result) return VANDARO_FILTER_NO_RESULT;
    if (EncodeBitmap(*result, job->outputFormat, AlbumEncodeParams(job->quality), job->output,
                     nullptr, nullptr) != 0) {
        std::error_code ignored;
        // The encoder may have begun the file before failing. The error is ignored, as there may
        // be no file to remove.
        std::filesystem::remove(job->output, ignored);
        return VANDARO_FILTER_NOT_WRITTEN;
    }
    return VANDARO_FILTER_DONE;
}

int VANDARO_AddPlugInFolder(const char* folder) {
    std::error_code error;
    // The error_code form makes a missing or unreadable folder answer 0 instead of throwing
    // through the C interface.
    if (!folder || !std::filesystem::is_directory(folder, error)) return 0;
    PlugInManager& manager = PlugInManager::Instance();
    // The folder has to be in the list before the scan can find its modules, and the numbering is
    // redone once they are known.
    manager.AddFolder(folder);
    manager.ScanFolders(kKindDecoder | kKindEncoder);
    manager.Renumber();
    return 1;
}

void VANDARO_EachPlugInFolder(VANDARO_TextSink sink, void* data) {
    // The string is a temporary that ends with the call, so a sink that keeps the text must copy
    // it.
    for (const auto& folder : PlugInManager::Instance().folders)
        sink(data, std::string(folder).c_str());
}

void VANDARO_EachModule(VANDARO_ModuleSink sink, void* data) {
    for (PlugIn* record : PlugInManager::Instance().allTable) {
        const std::string file(record->fileName());
        const std::string path(FieldText(record->path, sizeof record->path));
        // Zeroed first, so the host gets an empty string when the module supplies no text.
        char name[512] = {};
        record->GetText(2, name, sizeof name);
        char formats[512] = {};
        record->GetText(3, formats, sizeof formats);
        const InfoHeader* header = record->Header();
        // The record points into this iteration's locals and is good only during the sink call.
        // For the state, excluded is tested first: "quarantined" means neither excluded nor
        // enabled.
        const VANDARO_ModuleRecord m = {KindName(record->kind()),
                                        file.c_str(),
                                        path.c_str(),
                                        name,
                                        header ? header->version : 0,
                                        formats,
                                        record->excluded    ? "disabled"
                                        : record->enabled() ? "enabled"
                                                            : "quarantined"};
        sink(data, &m);
    }
}

int VANDARO_DecoderFor(const char* path, char* text, int size) {
    // Emptied up front, so every answer of 0 below leaves an empty string and not the host's old
    // text.
    CopyOut("", text, size);
    if (!path || VANDARO_IsQuarantined(path)) return 0;
    std::error_code error;
    const uintmax_t bytesInFile = std::filesystem::file_size(path, error);
    // Tested before reading because the whole file is loaded into memory. The limit of 1 GiB also
    // keeps the size within the 32-bit field of the open record.
    if (error || bytesInFile > kMaxProbeBytes) return 0;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    TPI_OpenRecord open = {TPI_OPEN_NAME_FLAG,
                           path,
                           bytes.data(),
                           static_cast<uint32_t>(bytes.size()),
                           nullptr,
                           nullptr};
    // The open record only borrows path and bytes, so both must stay alive through this call.
    ID_PlugIn* decoder = PlugInManager::Instance().FindDecoder(open, nullptr, nullptr, true);
    if (!decoder) return 0;
    char name[64] = {};
    decoder->GetText(2, name, sizeof name);
    CopyOut(std::string(name) + " (" + std::string(decoder->fileName()) + ")", text, size);
    return 1;
}

int VANDARO_IsQuarantined(const char* path) {
    // Only an exact 1 counts as quarantined. The list is used as last loaded, whereas
    // VANDARO_EachQuarantined reloads it first.
    return path && Quarantine::Instance().IsQuarantined(path) == 1 ? 1 : 0;
}

void VANDARO_EachQuarantined(VANDARO_TextSink sink, void* data) {
    Quarantine::Instance().Reload();
    for (const std::string& file : Quarantine::Instance().files()) sink(data, file.c_str());
}

int VANDARO_QuarantinePath(const char* path, char* text, int size) {
    CopyOut("", text, size);
    const std::string absolute = Quarantine::AbsolutePath(path);
    // A path that does not fit is refused, not cut, since a shortened path would name another
    // file. The null needs room too: 10 characters take a size of at least 11.
    if (absolute.empty() || !text || size <= 0 || absolute.size() >= static_cast<size_t>(size))
        return 0;
    CopyOut(absolute, text, size);
    return 1;
}

int VANDARO_RemoveFromQuarantine(const char* path) {
    if (!path) return 0;
    Quarantine::Instance().Reload();
    const std::vector<std::string> files = Quarantine::Instance().files();
    const std::string absolute = Quarantine::AbsolutePath(path);
    std::vector<std::string> kept;
    // An entry goes when it equals the path as given or its absolute form, so the host may pass a
    // listed entry or a relative path.
    for (const std::string& f : files)
        if (!EqualsNoCase(f, path) && !EqualsNoCase(f, absolute)) kept.push_back(f);
    // With no match the sizes are equal, so nothing is written and the answer is 0.
    return kept.size() != files.size() && WriteQuarantine(kept) ? 1 : 0;
}

// Clearing a list that is already empty still answers 1, provided the write succeeds.
int VANDARO_ClearQuarantine(void) { return WriteQuarantine({}) ? 1 : 0; }

int VANDARO_FittedPictureSize(const char* path, int boxWidth, int boxHeight, int rotation,
                              int* width, int* height) {
    if (!path || !width || !height) return 0;
    IImage image(path);
    if (!image.IsValid() || image.SelectPage(0) != 0) return 0;
    const IImage::Page* page = image.GetPage(0);
    if (!page) return 0;
    int boxW = 0, boxH = 0;
    // The fit is made before the turn, as in the conversion, and the sides are swapped afterwards.
    // A 1200 x 800 picture with box 400 x 300 and rotation 90 is fitted into 300 x 400, giving 300
    // x 200, and is reported as 200 x 300.
    AlbumBox(rotation, boxWidth, boxHeight, &boxW, &boxH);
    int32_t w = 0, h = 0;
    FittedSize(page->pageInfo.width, page->pageInfo.height, boxW, boxH, &w, &h);
    const int turn = AlbumTurn(rotation);
    if (turn == 90 || turn == 270) std::swap(w, h);
    *width = w;
    *height = h;
    return 1;
}

}  // extern "C"
