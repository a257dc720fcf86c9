// The manager's set-up, tables and start-up. Discovery and the info cache are in
// Discovery.cpp.
#include "plugins/PlugInManager.h"

#include <atomic>

#include "platform/Folder.h"
#include "platform/Module.h"
#include "platform/Registry.h"
#include "plugins/AM_PlugIn.h"
#include "plugins/CX_PlugIn.h"
#include "plugins/DC_PlugIn.h"
#include "plugins/ID_PlugIn.h"
#include "plugins/IE_PlugIn.h"
#include "plugins/PX_PlugIn.h"
#include "plugins/PlugInText.h"
#include "plugins/Quarantine.h"

namespace vandaro {
namespace {

// The cache keys under the root key, in the order of cacheKeys.
const char* const kCacheKeyNames[6] = {"InfoCache\\AMP", "InfoCache\\CXP", "InfoCache\\DCP",
                                       "InfoCache\\IDP", "InfoCache\\IEP", "InfoCache\\PXP"};

constexpr size_t kFolderTextSize = 260;

// folder joined with name by one separator; a null or empty folder gives the name alone.
std::string JoinFolder(const char* folder, const std::string& name) {
    if (!folder || !*folder) return name;
    std::string text = folder;
    if (text.back() != '/') text.push_back('/');
    return text + name;
}

}  // namespace

bool FolderOrder::operator()(const std::string& a, const std::string& b) const {
    int c = CompareNoCase(a, b);
    return c != 0 ? c < 0 : a < b;
}

PlugInManager::PlugInManager() {
    for (int i = 0; i < 7; ++i) {
        ownedSemaphores_[i] = std::make_unique<TableSemaphore>();
        semaphores[i] = ownedSemaphores_[i].get();
    }
}

PlugInManager::~PlugInManager() { CleanUp(); }

namespace {
// The process's manager once Instance() made it; managers that tests make are not it.
std::atomic<const PlugInManager*> processManager{nullptr};
}  // namespace

PlugInManager& PlugInManager::Instance() {
    static PlugInManager manager;
    processManager.store(&manager);
    return manager;
}

int PlugInManager::IndexOf(int32_t kind) {
    switch (kind) {
    case kKindArchive:
        return 0;
    case kKindCommand:
        return 1;
    case kKindCamera:
        return 2;
    case kKindDecoder:
        return 3;
    case kKindEncoder:
        return 4;
    case kKindPane:
        return 5;
    default:
        return 6;
    }
}

STable& PlugInManager::TableOf(int32_t kind) {
    STable* tables[6] = {&archiveTable, &commandTable, &cameraTable,
                         &decoderTable, &encoderTable, &paneTable};
    int index = IndexOf(kind);
    return *tables[index < 6 ? index : 3];
}

Table& PlugInManager::AnyTableOf(int32_t kind) {
    if (IndexOf(kind) == 6) return allTable;
    return TableOf(kind);
}

RegistryKey& PlugInManager::CacheKeyOf(int32_t kind) {
    int index = IndexOf(kind);
    return cacheKeys[index < 6 ? index : 3];
}

int32_t PlugInManager::TableCount(int32_t kind) {
    SemaphoreHold hold(SemaphoreOf(kind));
    return AnyTableOf(kind).count();
}

std::unique_ptr<PlugIn> PlugInManager::MakeRecord(int32_t kind) {
    switch (kind) {
    case kKindArchive:
        return std::make_unique<AM_PlugIn>(this);
    case kKindCommand:
        return std::make_unique<CX_PlugIn>(this);
    case kKindCamera:
        return std::make_unique<DC_PlugIn>(this);
    case kKindDecoder:
        return std::make_unique<ID_PlugIn>(this);
    case kKindEncoder:
        return std::make_unique<IE_PlugIn>(this);
    case kKindPane:
        return std::make_unique<PX_PlugIn>(this);
    default:
        return nullptr;
    }
}

void PlugInManager::Setup(const HostRecord& host) {
    // 1. The root key and its six cache keys (earlier keys of a failed start are replaced).
    rootKey.Open(kPlugInRootKey);
    for (int i = 0; i < 6; ++i) cacheKeys[i].OpenChild(rootKey, kCacheKeyNames[i]);

    // 2. Configuration bytes; a value of any other size than one byte counts as absent.
    handleExceptions = rootKey.ReadByte("HandleExceptions", 1);
    ignoreFileExtension = rootKey.ReadByte("IgnoreFileExtension", 0);

    // 3. The semaphores exist from construction on; a repeated set-up keeps them, since a
    //    record may be in use by another thread.

    // 4. What every plug-in's Init receives.
    hostBlock.flags = 0;
    CopyText(hostBlock.company, sizeof hostBlock.company, host.company ? host.company : "");
    CopyText(hostBlock.application, sizeof hostBlock.application,
             host.application ? host.application : "");
    hostModule = host.module;

    // 5. Library folder: the folder of the library's own module, unless "PIFolderV2" says
    //    otherwise.
    std::string own = OwnModulePath();
    size_t slash = own.rfind('/');
    std::string libraryFolder =
        slash == std::string::npos ? std::string() : own.substr(0, slash + 1);
    if (auto value = rootKey.ReadText("PIFolderV2", kFolderTextSize)) libraryFolder = *value;
    if (libraryFolder.empty() || libraryFolder.back() != '/') libraryFolder.push_back('/');

    // 6. User folder: "PIFolder" of the user's hive, else of the machine's.
    std::string userFolder;
    for (RegHive hive : {RegHive::User, RegHive::Machine}) {
        RegKey key = RegKey::Open(hive, kPlugInUserFolderKey, false);
        char text[kFolderTextSize + 1] = {};
        uint32_t size = kFolderTextSize;
        if (key && key.Query("PIFolder", nullptr, text, &size) == kRegOk) {
            text[size < kFolderTextSize ? size : kFolderTextSize - 1] = 0;
            userFolder = text;
            break;
        }
    }
    if (!userFolder.empty() && userFolder.back() != '/') userFolder.push_back('/');

    // 7. Host folder: "PlugIns" beside the host's executable.
    std::string exe = ExecutablePath();
    slash = exe.rfind('/');
    std::string hostFolder =
        (slash == std::string::npos ? std::string() : exe.substr(0, slash)) + "/PlugIns";

    // 8.
    AddFolder(hostFolder);
    AddFolder(libraryFolder);
    if (!userFolder.empty()) AddFolder(userFolder);
}

void PlugInManager::AddFolder(const std::string& path) {
    std::string full = FullPath(path);
    if (full.empty() || full.size() >= kFolderTextSize) return;
    if (full.size() > 1 && full.back() == '/') full.pop_back();
    // Kept in its own case: this file system tells case apart, so a lower-cased folder
    // would name another folder (or none).
    if (!IsFolder(full)) return;
    folders.insert(full);
}

void PlugInManager::AddRecord(PlugIn* record) {
    if (!record) return;
    {
        SemaphoreHold hold(SemaphoreOf(kKindsAll));
        allTable.Append(record);
    }
    SemaphoreHold hold(SemaphoreOf(record->kind()));
    TableOf(record->kind()).Insert(record);
}

void PlugInManager::Snapshot(int32_t kind, STable* target) {
    target->Clear();
    SemaphoreHold hold(SemaphoreOf(kind));
    for (PlugIn* record : AnyTableOf(kind))
        if (!record->excluded) target->Insert(record);
}

void PlugInManager::Renumber() {
    for (int32_t kind :
         {kKindArchive, kKindCommand, kKindCamera, kKindDecoder, kKindEncoder, kKindPane}) {
        STable snapshot(false);
        Snapshot(kind, &snapshot);
        const bool numbered = kind == kKindArchive || kind == kKindDecoder || kind == kKindEncoder;
        for (int32_t i = 0; i < snapshot.count(); ++i)
            snapshot[i]->order = numbered ? static_cast<uint16_t>(i) : kInitialOrder;
    }
}

int PlugInManager::ExcludeModule(int32_t kinds, const char* name) {
    if (!name) return 0;
    int marked = 0;
    {
        SemaphoreHold hold(SemaphoreOf(kKindsAll));
        for (PlugIn* record : allTable) {
            std::string_view path = FieldText(record->path, sizeof record->path);
            if (EqualsNoCase(path, name) || EqualsNoCase(record->fileName(), name)) {
                record->excluded = 1;
                marked = 1;
            }
        }
    }
    for (int32_t kind :
         {kKindArchive, kKindCommand, kKindCamera, kKindDecoder, kKindEncoder, kKindPane})
        if (kinds & kind) CacheKeyOf(kind).Remove(name);
    return marked;
}

int PlugInManager::CheckModule(const char* name) {
    if (!name) return -1;
    STable snapshot(false);
    Snapshot(kKindsAll, &snapshot);
    bool found = false;
    for (PlugIn* record : snapshot) {
        if (!EqualsNoCase(record->fileName(), name)) continue;
        found = true;
        if (record->Load() != kLoadOk) return -1;
    }
    return found ? 0 : -1;
}

int PlugInManager::InitPlugInManager(const HostRecord& host, const char* folderText,
                                     const char* pluginFolderText, const char* defaultName) {
    // The start reads the configuration and a cache entry per module and kind: one read
    // transaction per hive for all of them.
    RegReadBatch reads;
    Setup(host);
    const std::string name = defaultName ? defaultName : kDefaultModuleName;
    if (folderText && !pluginFolderText) {
        AddModule(kKindsAll, JoinFolder(folderText, name));
    } else if (!folderText && !pluginFolderText) {
        ScanFolders(kKindDecoder | kKindEncoder);
    } else {
        if (*pluginFolderText) AddFolder(pluginFolderText);
        ScanFolders(kKindDecoder);
        if (folderText && *folderText) {
            ExcludeModule(kKindsAll, name.c_str());
            AddModule(kKindsAll, JoinFolder(folderText, name));
        } else {
            // No folder for the default module: it is the one beside the library, as when no
            // folder is named, decoder included. Excluding its decoder (for a scan that met a
            // module of its name) is for a host that named where its default module lies; here
            // it would leave the host without the default decoders, even with the default
            // module itself in the plug-in folder.
            const std::string folder(ModuleFolder(OwnModulePath()));
            AddModule(kKindsAll, JoinFolder(folder.c_str(), name));
        }
    }
    EndProgress();
    if (CheckModule(name.c_str()) == -1) return 0;
    Renumber();
    return 1;
}

void PlugInManager::CleanUp() {
    EndProgress();
    // The register of open pictures belongs to the process; only its manager releases it
    // (after the records below, whose unloading may still fault and consult it).
    struct ReleaseRegister {
        bool process;
        ~ReleaseRegister() {
            if (process) Quarantine::ReleaseIfMade();
        }
    } releaseRegister{processManager.load() == this};
    rootKey.Close();
    for (auto& key : cacheKeys) key.Close();
    // The all-plug-ins table only points at records; it goes first so that it never holds a
    // destroyed one.
    allTable.Clear();
    for (STable* table :
         {&archiveTable, &commandTable, &cameraTable, &decoderTable, &paneTable, &encoderTable})
        table->Clear();
    folders.clear();
}

}  // namespace vandaro
