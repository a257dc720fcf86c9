// Discovery: finding module files in the plug-in folders, describing them (from the info
// cache when it is current, else by loading the module), the modules that need special
// treatment, the version value and the progress dialog.
//
// A cache entry proves itself current by the file's size and last-write time it records;
// any mismatch, an older format number, or an outside component that changed since the
// last start means loading the module and describing it afresh. Modules are loaded only for
// that, and unloaded again at once.
#include <charconv>
#include <cstdio>
#include <vector>

#include "platform/Folder.h"
#include "platform/HostUi.h"
#include "platform/Module.h"
#include "platform/Registry.h"
#include "plugins/PlugInManager.h"
#include "plugins/PlugInText.h"

namespace vandaro {
namespace {

constexpr int32_t kKindOrder[6] = {kKindArchive, kKindCommand, kKindCamera,
                                   kKindDecoder, kKindEncoder, kKindPane};

// "*" and "?" wildcards over the whole name, ASCII case folded.
bool MatchesPattern(std::string_view pattern, std::string_view name) {
    if (pattern.empty()) return name.empty();
    if (pattern[0] == '*') {
        for (size_t skip = 0; skip <= name.size(); ++skip)
            if (MatchesPattern(pattern.substr(1), name.substr(skip))) return true;
        return false;
    }
    if (name.empty()) return false;
    if (pattern[0] != '?' && !EqualsNoCase(pattern.substr(0, 1), name.substr(0, 1))) return false;
    return MatchesPattern(pattern.substr(1), name.substr(1));
}

// A file with a version is newer than one without; versions compare part by part.
bool IsNewer(const std::string& candidate, const std::string& kept) {
    uint16_t a[4], b[4];
    bool hasA = ReadModuleVersion(candidate.c_str(), a);
    bool hasB = ReadModuleVersion(kept.c_str(), b);
    if (!hasA) return false;
    if (!hasB) return true;
    for (int i = 0; i < 4; ++i)
        if (a[i] != b[i]) return a[i] > b[i];
    return false;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    return folder.size() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Outside components, as the local machine's hive records them.
int GhostscriptInstalled() {
    RegKey key = RegKey::Open(RegHive::Machine, "SOFTWARE\\AFPL Ghostscript", false);
    if (!key) return 0;
    std::string name;
    for (uint32_t i = 0; key.EnumSubKey(i, &name) == kRegOk; ++i) {
        double number = 0;
        auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
        if (ec != std::errc() || end == name.data()) continue;
        if (number >= 7 && number < 8.99) return key.Child(name, false) ? 1 : 0;
    }
    return 0;
}

int QuickTimeInstalled() {
    RegKey key = RegKey::Open(RegHive::Machine, "SOFTWARE\\Apple Computer, Inc.\\QuickTime", false);
    uint8_t value[64] = {};
    uint32_t size = sizeof value;
    if (!key || key.Query("Version", nullptr, value, &size) != kRegOk) return 0;
    return size >= 4 && value[3] > 5 ? 1 : 0;
}

int DirectXInstalled() {
    RegKey key = RegKey::Open(RegHive::Machine, "SOFTWARE\\Microsoft\\DirectX", false);
    char value[65] = {};
    uint32_t size = sizeof value - 1;
    uint32_t type = 0;
    if (!key || key.Query("Version", &type, value, &size) != kRegOk || type != kRegText) return 0;
    std::string_view text = FieldText(value, size);
    if (text.size() <= 4) return 0;
    int major = 0, minor = 0;
    auto first = std::from_chars(text.data(), text.data() + text.size(), major);
    if (first.ec != std::errc() || first.ptr == text.data() + text.size() || *first.ptr != '.')
        return 0;
    auto second = std::from_chars(first.ptr + 1, text.data() + text.size(), minor);
    if (second.ec != std::errc()) return 0;
    return major > 3 && minor > 8 ? 1 : 0;
}

// The module of the cabinet archive plug-in in version 1.1.0.x is not described at all.
bool IsRefusedCabinet(const std::string& path) {
    if (!EqualsNoCase(ModuleFileName(path).substr(0, kPathSize), "AM_Cabinet.TPI")) return false;
    uint16_t v[4];
    return ReadModuleVersion(path.c_str(), v) && v[0] == 1 && v[1] == 1 && v[2] == 0;
}

}  // namespace

std::map<std::string, std::string> PlugInManager::FindFiles(const std::string& pattern) const {
    std::map<std::string, std::string> kept;
    std::vector<std::string> names;
    for (const std::string& folder : folders) {
        if (!ListFolderFiles(folder, &names)) continue;
        for (const std::string& name : names) {
            if (!MatchesPattern(pattern, name)) continue;
            std::string key = AsciiLower(name);
            std::string candidate = JoinPath(folder, name);
            auto it = kept.find(key);
            if (it == kept.end())
                kept.emplace(std::move(key), std::move(candidate));
            else if (IsNewer(candidate, it->second))
                it->second = std::move(candidate);
        }
    }
    return kept;
}

int PlugInManager::ScanFolders(int32_t kinds) {
    const int32_t before = TableCount(kKindsAll);
    for (const auto& [key, path] : FindFiles("*.TPI")) AddModule(kinds, path);
    Renumber();
    return TableCount(kKindsAll) - before;
}

std::string PlugInManager::ResolveModulePath(const std::string& path) const {
    if (path.find('/') != std::string::npos) {
        if (IsFile(path)) return path;
        // File names tell case apart here: a name given in another case ("ide_standard.tpi"
        // for "IDE_Standard.tpi") is looked for in its own folder first.
        std::string folder(ModuleFolder(path));
        std::string name(ModuleFileName(path));
        std::vector<std::string> names;
        if (ListFolderFiles(folder, &names)) {
            for (const auto& candidate : names)
                if (EqualsNoCase(candidate, name)) return JoinPath(folder, candidate);
        }
        return {};
    }
    auto found = FindFiles(path);
    auto it = found.find(AsciiLower(path));
    return it == found.end() ? std::string() : it->second;
}

bool PlugInManager::OutsideComponentChanged(std::string_view name) {
    bool changed = false;
    auto compare = [&](const char* value, int32_t fallback, int state) {
        if (rootKey.ReadNumber(value, fallback) != state) {
            rootKey.WriteNumber(value, state);
            changed = true;
        }
    };
    if (EqualsNoCase(name, "ID_PostScript.TPI"))
        compare("LAST-GS-STATE", 0, GhostscriptInstalled());
    if (EqualsNoCase(name, "ID_Movie.TPI")) {
        compare("LAST-QT-STATE", -1, QuickTimeInstalled());
        compare("LAST-DX-STATE", -1, DirectXInstalled());
    }
    return changed;
}

int PlugInManager::AddModule(int32_t kinds, const std::string& given) {
    const std::string path = ResolveModulePath(given);
    if (path.empty() || path.size() >= kPathSize) return 0;
    if (IsRefusedCabinet(path)) return 0;
    const bool fresh = OutsideComponentChanged(ModuleFileName(path));

    uint32_t size = 0;
    uint64_t time = 0;
    FileSizeAndTime(path.c_str(), &size, &time);

    struct Made {
        std::unique_ptr<PlugIn> record;
        bool keep;
    };
    std::vector<Made> made;
    bool describedAfresh = false;
    const std::string_view name = ModuleFileName(path);
    for (int32_t kind : kKindOrder) {
        if (!(kinds & kind)) continue;
        bool known = false;
        {
            SemaphoreHold hold(SemaphoreOf(kind));
            for (PlugIn* record : TableOf(kind))
                if (EqualsNoCase(record->fileName(), name)) known = true;
        }
        if (known) continue;
        std::unique_ptr<PlugIn> record = MakeRecord(kind);
        record->SetPath(path);
        record->fileSize = size;
        record->fileTime = time;
        bool keep;
        if (!fresh && record->LoadDescription(CacheKeyOf(kind))) {
            keep = (record->flags & kFlagProvides) != 0;
        } else {
            ShowProgress(*record);
            int result = record->Load();
            if (result == kLoadOk || result == kLoadMissingEntry) {
                record->SaveDescription(CacheKeyOf(kind));
                describedAfresh = true;
            }
            // A module that could not describe itself is not recorded for this kind, even
            // though its Init accepted.
            keep = result == kLoadOk && (record->flags & kFlagProvides);
        }
        made.push_back({std::move(record), keep});
    }
    if (describedAfresh) WriteVersionValue(path);

    bool added = false;
    for (Made& m : made) {
        if (!m.keep) continue;  // destroyed (and unloaded) on leaving
        PlugIn* record = m.record.release();
        AddRecord(record);
        record->Unload();
        added = true;
    }
    return added ? 1 : 0;
}

void PlugInManager::WriteVersionValue(const std::string& path) {
    uint16_t v[4];
    if (!ReadModuleVersion(path.c_str(), v)) return;
    std::string name(ModuleFileName(path));
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    RegistryKey key;
    if (!key.OpenSingle(std::string(kPlugInRootKey) + "\\" + name)) return;
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d.%.4d", v[0], v[1], v[2], v[3]);
    key.WriteText("version", text);
}

int PlugInManager::SaveAll(int32_t kinds) {
    int written = 0;
    for (int32_t kind : {kKindArchive, kKindCommand, kKindCamera, kKindDecoder, kKindEncoder}) {
        if (!(kinds & kind)) continue;
        STable snapshot(false);
        Snapshot(kind, &snapshot);
        for (PlugIn* record : snapshot) {
            // The description is read under the record's lock (another thread may be loading
            // the module and replacing it). A record whose lock another thread holds keeps the
            // entry it has: waiting could deadlock, since the fault handling calls this while
            // holding the lock of the record that faulted.
            std::unique_lock<std::recursive_mutex> hold(record->lock, std::try_to_lock);
            if (!hold.owns_lock()) continue;
            written += record->SaveDescription(CacheKeyOf(kind)) ? 1 : 0;
        }
    }
    return written;
}

void PlugInManager::ShowProgress(const PlugIn& record) {
    if (!HasDialogHandler()) return;  // no handler: no dialog, as without its template
    const std::string path(FieldText(record.path, sizeof record.path));
    const std::string name(ModuleFileName(path));
    const std::string folder(ModuleFolder(path));
    const std::string application(FieldText(hostBlock.application, sizeof hostBlock.application));
    VANDARO_Dialog dialog{VANDARO_DIALOG_DISCOVERY, application.c_str(), name.c_str(),
                          folder.c_str(), path.c_str()};
    ShowDialog(dialog);
    progressShown = true;
}

void PlugInManager::EndProgress() {
    if (!progressShown) return;
    progressShown = false;
    const std::string application(FieldText(hostBlock.application, sizeof hostBlock.application));
    VANDARO_Dialog dialog{VANDARO_DIALOG_DISCOVERY_END, application.c_str(), nullptr, nullptr,
                          nullptr};
    ShowDialog(dialog);
}

}  // namespace vandaro
