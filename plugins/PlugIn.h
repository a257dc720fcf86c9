// PlugIn: the record the manager keeps of one plug-in kind of one module file, the base of
// the six kind classes (ID_PlugIn, IE_PlugIn, AM_PlugIn, DC_PlugIn, PX_PlugIn, CX_PlugIn).
//
// A record describes its plug-in whether or not the module is loaded: its path, order, flags
// and the file's size and time, and (in the kind class) the description. The module is loaded
// by the first guarded call that needs it and then resolves the kind's entry points by name
// (each kind's table: name, whether required, where the record stores it). Loading,
// unloading and fault handling of a record take its lock, a recursive mutex, so that two
// threads that need one module load it once; no lock is held while a plug-in runs.
#ifndef VANDARO_PLUGINS_PLUGIN_H
#define VANDARO_PLUGINS_PLUGIN_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Module.h"
#include "plugins/CacheEntry.h"
#include "plugins/Description.h"
#include "plugins/Guard.h"
#include "vandaro/tpi.h"

namespace vandaro {

class PlugInManager;
class RegistryKey;

// Kind bits: sets of plug-in kinds.
enum : int32_t {
    kKindArchive = 0x01,
    kKindCamera = 0x02,
    kKindDecoder = 0x04,
    kKindEncoder = 0x08,
    kKindCommand = 0x10,
    kKindPane = 0x20,
    kKindsAll = -1
};

// Record flags.
enum : uint16_t {
    kFlagProvides = 0x0001,  // entry points resolved and Init accepted
    kFlagEnabled = 0x0002,
    kFlagHasDialog = 0x0004,
    kFlagHasHelp = 0x0008
};

// Load results.
enum : int {
    kLoadOk = 0,
    kLoadFailed = 1,        // not loadable, or loading faulted
    kLoadMissingEntry = 2,  // a required entry point is missing
    kLoadInitRefused = 3,   // Init answered non-zero
    kLoadNoDescription = 4  // the description could not be fetched
};

constexpr uint16_t kInitialOrder = 0x8000;

// The manager's trace lines ("PIM: ...") are formatted only while this switch is on; the
// client's debug switch sets it (the last client to set its switch decides). Off at start.
void SetPlugInTrace(bool on);
bool PlugInTraceOn();
constexpr size_t kPathSize = 260;

// Cache format numbers.
constexpr uint16_t kDecoderFormatNumber = 200;
constexpr uint16_t kOtherFormatNumber = 100;

// One entry point of a kind: its name, whether a module without it is refused, and the
// offset of its pointer in the kind's entry-point record.
struct EntryPointSpec {
    const char* name;
    bool required;
    size_t offset;
};

// What differs between the kinds apart from their descriptions.
struct KindSpec {
    int32_t kind;                   // kind bit
    const char* cacheKeyName;       // "InfoCache\\IDP", ...
    const EntryPointSpec* entries;  // in the order they are resolved
    size_t entryCount;
    int missingCode;        // guarded call: the entry point does not exist
    int failedCode;         // guarded call: disabled, not loadable, or faulted
    uint16_t formatNumber;  // of the cache entry
};

class PlugIn {
public:
    // entries points at the kind class's entry-point record of entriesSize bytes (a plain
    // record of function pointers, cleared here).
    PlugIn(PlugInManager* manager, const KindSpec& spec, void* entries, size_t entriesSize);
    virtual ~PlugIn();
    PlugIn(const PlugIn&) = delete;
    PlugIn& operator=(const PlugIn&) = delete;

    // The operations of every kind.

    // Loads the module, resolves and checks the entry points, initialises the plug-in and
    // fetches its description; answers a load result (kLoad*).
    virtual int Load();
    // When loaded: the kind's Free entry point (not for a disabled record), then the module
    // is freed; the description, order and flags stay.
    virtual void Unload();
    virtual bool HasRequiredEntryPoints() const;
    virtual void ClearEntryPoints();
    // Loads when needed, then the kind's ShowPlugInDialog / Help entry point.
    virtual int ShowPlugInDialog(TPI_HWND parent) = 0;
    virtual int Help(TPI_HWND parent, int32_t topic) = 0;
    // Writes / reads this record's cache entry in the kind's cache key; non-zero on success
    // (for reading: the entry was valid and has been taken over; 0: describe afresh).
    virtual int SaveDescription(RegistryKey& cacheKey);
    virtual int LoadDescription(const RegistryKey& cacheKey);
    virtual void FreeDescription() = 0;
    // Fills buffer (size bytes, texts cut to it): request 0 the module file's name, 2 the
    // display name, 3 the formats' default extensions in upper case separated by blanks (each
    // only while it fits), 4 the module's folder; other requests leave the buffer alone.
    virtual void GetText(int request, char* buffer, size_t size);
    // No icons on this platform: null.
    virtual void* ExtractIcon(bool large);

    // The header of the description held, or null when there is none.
    virtual const InfoHeader* Header() const = 0;
    bool HasDescription() const { return Header() != nullptr; }
    // The kind's part of a cache entry after its header block, and its reverse.
    virtual void WriteDescriptionBlocks(CacheWriter& out) const = 0;
    virtual bool ReadDescriptionBlocks(CacheReader& in) = 0;

    // The cache entry as bytes, and taking one over (the rules of LoadDescription without the
    // registry; the fuzz target drives it): non-zero when taken over.
    std::vector<uint8_t> MakeCacheEntry() const;
    int TakeCacheEntry(const uint8_t* data, size_t size);

    // Clears the enabled flag, then unloads (so Free is not called).
    void Disable();

    // The kind's error-handler entry point ("..._ErrorHandler"), or null while it is not
    // resolved. The fault handling reads it under the record's lock.
    using ErrorHandlerProc = int (*)(int32_t* value);
    ErrorHandlerProc ErrorHandlerEntry() const;

    int32_t kind() const { return spec_.kind; }
    const KindSpec& spec() const { return spec_; }
    PlugInManager* manager() const { return manager_; }
    std::string_view fileName() const;
    bool enabled() const { return (flags & kFlagEnabled) != 0; }
    void SetPath(std::string_view text);

    char path[kPathSize] = {};
    ModuleHandle module = nullptr;
    uint16_t order = kInitialOrder;
    std::atomic<uint16_t> flags{kFlagEnabled};
    uint32_t fileSize = 0;
    uint64_t fileTime = 0;
    std::recursive_mutex lock;
    std::atomic<int32_t> loaded{0};
    std::atomic<int32_t> excluded{0};

protected:
    // The kind's hooks of Load: Init with the host block, and fetching the description
    // through GetPlugInInfo (0 on success, as the plug-in answered otherwise).
    virtual int CallInit(const TPI_HostBlock* host) = 0;
    virtual int FetchDescription() = 0;
    // The kind's Free entry point as a guarded call.
    virtual void CallFree() = 0;
    // The default extensions for GetText request 3.
    virtual std::vector<std::string> DefaultExtensions() const = 0;
    // Settings-dialog and help entry points, for flags 0x0004 and 0x0008.
    virtual bool HasDialogEntry() const = 0;
    virtual bool HasHelpEntry() const = 0;

    // A guarded call: the kind's failed code when disabled or when loading fails, its
    // missing code when the entry point does not exist, else the entry point's answer
    // (the failed code when it faulted).
    template <class Proc, class... A>
    int GuardedCall(const Proc& slot, const FaultContext& context, A... args) {
        if (!enabled()) return spec_.failedCode;
        if (!loaded && Load() != kLoadOk) return spec_.failedCode;
        return CallEntry(slot, context, args...);
    }

    // The call alone, for a module that is loaded. The entry point is read under the lock
    // (another thread may be unloading the module), and the module stays mapped until the
    // call has left it: unloading while calls are inside only retires the module, and the
    // last call to leave frees it.
    template <class Proc, class... A>
    int CallEntry(const Proc& slot, const FaultContext& context, A... args) {
        Proc fn;
        {
            // Not the record's lock: the fault handling holds that one while the user is asked
            // about a fault, and calls on other threads go on meanwhile.
            std::lock_guard<std::mutex> guard(entryLock_);
            if (!module) return spec_.failedCode;  // unloaded (disabled) since the load check
            fn = slot;
            if (!fn) return spec_.missingCode;
            ++callsInside_;
        }
        int result = spec_.failedCode;
        bool returned = RunPlugInCall(*this, context, [&] { result = fn(args...); });
        LeaveCall();
        return returned ? result : spec_.failedCode;
    }

    // The common part of unloading.
    void UnloadModule();

    // The module's memory, for copying what its entry points hand over: every read runs on
    // the road of plug-in calls, so a fault while reading is handled as this plug-in's.
    const PlugInMemory& Memory() const { return memory_; }

    // Guards module, the entry points and the count of calls inside the module; taken for a
    // moment only, never while anything is called. Writers hold the record's lock as well.
    std::mutex entryLock_;

private:
    // Ends a call of CallEntry; the last call to leave frees the retired modules.
    void LeaveCall();
    // Frees a module as a plug-in call (its destructors are plug-in code).
    void ReleaseModule(ModuleHandle handle);

    // Takes the module out of the record (under entryLock_): answers it when it can be freed
    // now, or null when calls are inside it (it is retired until they have left).
    ModuleHandle DropModule();

    int32_t callsInside_ = 0;            // calls of CallEntry under way (under entryLock_)
    std::vector<ModuleHandle> retired_;  // modules unloaded while calls were inside

    // Resolves every entry point; false when a required one is missing.
    bool ResolveEntryPoints();

    struct ModuleMemory final : PlugInMemory {
        explicit ModuleMemory(PlugIn* owner) : owner(owner) {}
        bool Read(void (*body)(void*), void* data) const override;
        PlugIn* owner;
    };
    ModuleMemory memory_{this};

    PlugInManager* manager_;
    const KindSpec& spec_;
    void* entries_;
    size_t entriesSize_;
};

// An entry-point table row for field f of entry-point record R.
#define VANDARO_ENTRY(R, f, required) \
    { #f, required, offsetof(R, f) }

}  // namespace vandaro

#endif
