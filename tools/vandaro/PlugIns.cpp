#include "tools/vandaro/PlugIns.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>
#include <utility>

#include "client/AlbumPicture.h"
#include "image/object/IImage.h"
#include "plugins/ID_PlugIn.h"
#include "plugins/PlugInManager.h"
#include "plugins/PlugInText.h"
#include "plugins/Quarantine.h"
#include "plugins/RegistryKey.h"
#include "tools/vandaro/ExitCode.h"
#include "tools/vandaro/ClientSetup.h"
#include "tools/vandaro/ErrorStream.h"
#include "tools/vandaro/Parallel.h"
#include "tools/vandaro/PictureList.h"
#include "tools/vandaro/StatusWords.h"
#include "tools/vandaro/VisibleText.h"
#include "vandaro/Vandaro.h"

namespace vandaro::cli {

namespace {

// The quarantine's key and list value (plugins/Quarantine.h describes them).
constexpr const char* kQuarantineKey = "Software\\Tarrowin\\PlugIns\\V2\\Quarantine";
constexpr const char* kQuarantineFiles = "quarantinedfiles";

// The most bytes of a file handed to a decoder to find out whether it opens it.
constexpr uintmax_t kMaxProbeBytes = 1024u * 1024u * 1024u;

const char* KindName(int32_t kind) {
    switch (kind) {
    case kKindArchive: return "archive";
    case kKindCamera: return "camera";
    case kKindDecoder: return "decoder";
    case kKindEncoder: return "encoder";
    case kKindCommand: return "command";
    case kKindPane: return "pane";
    default: return "unknown";
    }
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        size_t blank = text.find(' ', at);
        if (blank == std::string::npos) blank = text.size();
        if (blank > at) words.push_back(text.substr(at, blank - at));
        at = blank + 1;
    }
    return words;
}

bool WriteQuarantine(const std::vector<std::string>& files) {
    RegistryKey key;
    key.OpenSingle(kQuarantineKey);
    const bool written = key.WriteList(kQuarantineFiles, files) == 0;
    Quarantine::Instance().Reload();
    return written;
}

}  // namespace

bool AddPlugInFolder(const std::string& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return false;
    PlugInManager& manager = PlugInManager::Instance();
    manager.AddFolder(folder);
    manager.ScanFolders(kKindDecoder | kKindEncoder);
    manager.Renumber();
    return true;
}

bool AddPlugInFolders(const HostOptions& options, std::string* error) {
    AddPlugInFolder(ModuleFolder());
    for (const std::string& folder : options.plugInFolders) {
        if (!AddPlugInFolder(folder)) {
            *error = "the plug-in folder " + folder + " does not exist";
            return false;
        }
    }
    return true;
}

std::unique_ptr<Vandaro> StartClient(const HostOptions& options, int* code) {
    InstallHostHooks(options);
    auto client = std::make_unique<Vandaro>(kClientId, kAgent, nullptr, ModuleFolder().c_str(), nullptr, nullptr);
    if (client->GetStatus() == VANDARO_ERR_PLUGINS) {
        Message(std::string("cannot start: ") + StatusWords(VANDARO_ERR_PLUGINS) + " (modules looked for in " +
                Visible(ModuleFolder()) + ")");
        *code = kExitUpload;
        return nullptr;
    }
    client->SetDebug(options.debug);
    std::string error;
    if (!AddPlugInFolders(options, &error)) {
        Message(Visible(error));
        *code = kExitUsage;
        return nullptr;
    }
    return client;
}

std::vector<std::string> PlugInFolders() {
    const auto& folders = PlugInManager::Instance().folders;
    return {folders.begin(), folders.end()};
}

std::vector<ModuleRecord> ListModules() {
    std::vector<ModuleRecord> list;
    for (PlugIn* record : PlugInManager::Instance().allTable) {
        ModuleRecord m;
        m.kind = KindName(record->kind());
        m.file = std::string(record->fileName());
        m.path = std::string(FieldText(record->path, sizeof record->path));
        char text[512] = {};
        record->GetText(2, text, sizeof text);
        m.name = text;
        text[0] = 0;
        record->GetText(3, text, sizeof text);
        m.formats = Words(text);
        if (const InfoHeader* header = record->Header()) m.version = header->version;
        m.state = record->excluded ? "disabled" : record->enabled() ? "enabled" : "quarantined";
        list.push_back(m);
    }
    return list;
}

std::string DecoderFor(const std::string& path) {
    if (IsQuarantined(path)) return {};
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kMaxProbeBytes) return {};
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TPI_OpenRecord open = {TPI_OPEN_NAME_FLAG, path.c_str(), bytes.data(),
                           static_cast<uint32_t>(bytes.size()), nullptr, nullptr};
    ID_PlugIn* decoder = PlugInManager::Instance().FindDecoder(open, nullptr, nullptr, true);
    if (!decoder) return {};
    char name[64] = {};
    decoder->GetText(2, name, sizeof name);
    return std::string(name) + " (" + std::string(decoder->fileName()) + ")";
}

std::string PictureProblem(Vandaro& client, const std::string& path, std::string* decoder) {
    if (decoder) decoder->clear();
    std::string why = FileProblem(path);
    if (!why.empty()) return why;
    constexpr const char* kQuarantined = "in the quarantine (vandaro quarantine --remove to take it out)";
    if (IsQuarantined(path)) return kQuarantined;
    const bool converts = client.IsSupportedImage(path.c_str()) == 1;
    if (converts && !decoder) return {};
    const std::string name = DecoderFor(path);
    if (decoder) *decoder = name;
    if (converts) return {};
    if (IsQuarantined(path)) return kQuarantined;  // its decoder faulted, and the answer was yes
    return name.empty() ? "no plug-in can read it as a picture"
                        : "its picture cannot be decoded (the file is damaged or cut short)";
}

std::vector<std::string> PictureProblems(Vandaro& client, const std::vector<std::string>& paths,
                                         int threads) {
    std::vector<std::string> problems(paths.size());
    const std::thread::id caller = std::this_thread::get_id();
    ForEachOnThreads(paths.size(), threads, [&] {
        // A client's operations belong to one thread: each further thread makes its own (the
        // plug-in manager is the process's, started by the first client already).
        std::shared_ptr<Vandaro> own;
        if (std::this_thread::get_id() != caller)
            own = std::make_shared<Vandaro>(kClientId, kAgent, nullptr, ModuleFolder().c_str(), nullptr, nullptr);
        Vandaro* mine = own ? own.get() : &client;
        return [&problems, &paths, own, mine](size_t i) { problems[i] = PictureProblem(*mine, paths[i], nullptr); };
    });
    return problems;
}

bool FittedPictureSize(const std::string& path, int boxWidth, int boxHeight, int rotation,
                       int* width, int* height) {
    IImage image(path.c_str());
    if (!image.IsValid() || image.SelectPage(0) != 0) return false;
    const IImage::Page* page = image.GetPage(0);
    if (!page) return false;
    int boxW = 0, boxH = 0;
    AlbumBox(rotation, boxWidth, boxHeight, &boxW, &boxH);
    int32_t w = 0, h = 0;
    FittedSize(page->pageInfo.width, page->pageInfo.height, boxW, boxH, &w, &h);
    const int turn = AlbumTurn(rotation);
    if (turn == 90 || turn == 270) std::swap(w, h);
    *width = w;
    *height = h;
    return true;
}

bool IsQuarantined(const std::string& path) {
    return Quarantine::Instance().IsQuarantined(path.c_str()) == 1;
}

std::vector<std::string> QuarantinedFiles() {
    Quarantine::Instance().Reload();
    return Quarantine::Instance().files();
}

bool RemoveFromQuarantine(const std::string& path) {
    std::vector<std::string> files = QuarantinedFiles();
    const std::string absolute = Quarantine::AbsolutePath(path.c_str());
    std::vector<std::string> kept;
    for (const std::string& f : files)
        if (!EqualsNoCase(f, path) && !EqualsNoCase(f, absolute)) kept.push_back(f);
    if (kept.size() == files.size()) return false;
    return WriteQuarantine(kept);
}

bool ClearQuarantine() { return WriteQuarantine({}); }

}  // namespace vandaro::cli
