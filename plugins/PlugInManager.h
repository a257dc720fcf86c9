// PlugInManager: the one process-wide manager of the host's plug-in modules.
//
// It reads its configuration from the registry (key "Software\\Tarrowin\\PlugIns\\V2"),
// knows a set of plug-in folders, describes every module it finds there as one record per
// plug-in kind the module provides (keeping the descriptions in the registry's info cache, so
// that unchanged modules are not loaded at the next start), and keeps the records in seven
// tables: one per kind, sorted, owning its records, and one of all records in discovery order.
// Each table has its own semaphore; searches work on snapshots taken under it, so no table
// lock is held while a plug-in runs.
//
// The first client of the process starts the manager with InitPlugInManager; the manager
// lives until the library is unloaded (Instance() is a static object). Tests that need a
// manager of their own may make one: records point at the manager that made them.
#ifndef VANDARO_PLUGINS_PLUGINMANAGER_H
#define VANDARO_PLUGINS_PLUGINMANAGER_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "plugins/PlugIn.h"
#include "plugins/RegistryKey.h"
#include "plugins/Table.h"
#include "plugins/TableSemaphore.h"
#include "vandaro/tpi.h"

namespace vandaro {

// What the client tells the manager about its host.
struct HostRecord {
    void* module;             // the host's module handle (may be null)
    const char* company;      // "Tarrowin"
    const char* application;  // "vdrlib"
};

// Registry names of the manager.
inline constexpr const char* kPlugInRootKey = "Software\\Tarrowin\\PlugIns\\V2";
inline constexpr const char* kPlugInUserFolderKey = "Software\\Tarrowin\\PlugIns\\";
inline constexpr const char* kDefaultModuleName = "ide_standard.tpi";

// Plug-in folders: ordered by byte-wise comparison of their ASCII-lower-case texts (folders
// that differ only in case follow each other, in byte order).
struct FolderOrder {
    bool operator()(const std::string& a, const std::string& b) const;
};

class ID_PlugIn;
class IE_PlugIn;

class PlugInManager {
public:
    PlugInManager();
    ~PlugInManager();
    PlugInManager(const PlugInManager&) = delete;
    PlugInManager& operator=(const PlugInManager&) = delete;

    // The process-wide manager.
    static PlugInManager& Instance();

    // Prepares the manager from the host record and the registry: keys, the two configuration
    // bytes, the host block, and the host, library and user folders.
    void Setup(const HostRecord& host);

    // Adds an existing folder (made a full path; paths of 260 bytes or more are refused).
    void AddFolder(const std::string& path);

    // Describes every module file ("*.tpi" in any case) found in the folders for the kinds
    // given (kind bits); answers the number of records added.
    int ScanFolders(int32_t kinds);

    // Describes one module file for the kinds given and adds a record for each kind it
    // provides; a bare file name is looked for in the folders. Answers 1 when a record was
    // added, else 0.
    int AddModule(int32_t kinds, const std::string& path);

    // Marks every record whose full path or file name equals name (ASCII case folded) as
    // excluded and removes the value name from the cache key of each kind in kinds; answers 1
    // when a record was marked, else 0.
    int ExcludeModule(int32_t kinds, const char* name);

    // Loads every record that is not excluded and whose file name equals name, in sorted
    // order; -1 as soon as one does not load, or when there is none; else 0.
    int CheckModule(const char* name);

    // Sets order of archive, decoder and encoder records to their position in their kind's
    // snapshot, and of command, camera and pane records to 0x8000.
    void Renumber();

    // The decoder that opens the picture of open: the "tif" rule or the decoder used before
    // (lastDecoder), then the enabled decoders that list the name's extension, then (no name)
    // every loaded decoder, or (with "IgnoreFileExtension" and an existing file) the loaded
    // standard decoder. The picture stays open and its handle is stored in *picture; with
    // picture null it is closed again at once. Null when no decoder opened it.
    ID_PlugIn* FindDecoder(const TPI_OpenRecord& open, ID_PlugIn* lastDecoder, TPI_HIMAGE* picture,
                           bool nameGiven);
    // The first enabled decoder in sorted order whose description lists formatCode, and the
    // index of that format entry in *formatIndex; null when none does.
    ID_PlugIn* FindDecoderByFormat(uint32_t formatCode, int32_t* formatIndex);
    // The first enabled encoder in sorted order that lists formatCode and whose module loads
    // (it is loaded when answered); *formatIndex as above. Null when none qualifies.
    IE_PlugIn* FindEncoder(uint32_t formatCode, int32_t* formatIndex);

    // Writes the cache entry of every record of the kinds given that is not excluded (panes
    // are never written); answers the number written.
    int SaveAll(int32_t kinds);

    // The client's start-up: answers 1 when the manager started, 0 when the default module
    // (defaultName, "ide_standard.tpi" when null) has no record or one of its records does
    // not load. Any text may be null.
    int InitPlugInManager(const HostRecord& host, const char* folderText,
                          const char* pluginFolderText, const char* defaultName);

    // Appends the record to the all-plug-ins table, then inserts it into its kind's table;
    // the kind table owns it from then on.
    void AddRecord(PlugIn* record);

    // Clears target (a table that does not own its records) and inserts every record of the
    // kind's table (kKindsAll: of the all-plug-ins table) that is not excluded.
    void Snapshot(int32_t kind, STable* target);

    // The module files found in the folders for pattern ("*.TPI", or a file name; ASCII case
    // folded): lower-case file name to path, the newest version winning, and on equal
    // versions the folder that comes first.
    std::map<std::string, std::string> FindFiles(const std::string& pattern) const;

    // Clean-up at unload: ends the progress dialog, closes the keys, destroys every record
    // (a loaded one calls Free and frees its module). The manager can be set up again.
    void CleanUp();

    // The kind's owning table and cache key, for a kind bit.
    STable& TableOf(int32_t kind);
    RegistryKey& CacheKeyOf(int32_t kind);
    int32_t TableCount(int32_t kind);

    // Fields.
    STable archiveTable{true};
    STable commandTable{true};
    STable cameraTable{true};
    STable decoderTable{true};
    STable paneTable{true};
    Table allTable{false};
    RegistryKey rootKey;
    RegistryKey cacheKeys[6];  // archive, command, camera, decoder, encoder, pane
    void* hostModule = nullptr;
    TPI_HostBlock hostBlock{};
    uint8_t handleExceptions = 1;
    uint8_t ignoreFileExtension = 0;
    bool progressShown = false;          // the discovery dialog is up
    TableSemaphore* semaphores[7] = {};  // kind tables in cacheKeys order, then all
    std::set<std::string, FolderOrder> folders;
    STable encoderTable{true};

private:
    // 0..5 for archive, command, camera, decoder, encoder, pane; 6 for kKindsAll.
    static int IndexOf(int32_t kind);
    TableSemaphore& SemaphoreOf(int32_t kind) { return *semaphores[IndexOf(kind)]; }
    Table& AnyTableOf(int32_t kind);
    std::unique_ptr<PlugIn> MakeRecord(int32_t kind);
    // Whether an outside component that the module depends on changed since the last start
    // (storing the new states).
    bool OutsideComponentChanged(std::string_view moduleName);
    void ShowProgress(const PlugIn& record);
    void EndProgress();
    void WriteVersionValue(const std::string& path);
    std::string ResolveModulePath(const std::string& path) const;

    std::unique_ptr<TableSemaphore> ownedSemaphores_[7];
};

// Holds one of the manager's semaphores for a scope.
class SemaphoreHold {
public:
    explicit SemaphoreHold(TableSemaphore& s) : s_(s) { s_.acquire(); }
    ~SemaphoreHold() { s_.release(); }
    SemaphoreHold(const SemaphoreHold&) = delete;
    SemaphoreHold& operator=(const SemaphoreHold&) = delete;

private:
    TableSemaphore& s_;
};

}  // namespace vandaro

#endif
