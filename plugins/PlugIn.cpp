#include "plugins/PlugIn.h"

#include <algorithm>

#include "platform/Trace.h"
#include "plugins/PlugInManager.h"
#include "plugins/PlugInText.h"
#include "plugins/RegistryKey.h"

namespace vandaro {
namespace {

// The host block of a record made without a manager (tests of a single record).
const TPI_HostBlock kDefaultHostBlock = {0, "Tarrowin", "vdrlib"};

// The cache header block: order, flags, file size, file time (low half first), format
// number: 18 bytes.
constexpr size_t kHeaderBlockSize = 18;

std::atomic<bool> traceSwitch{false};

// The plug-in manager's trace points (file name; file name and the loader's error).
constexpr char kTraceLoading[] = "PIM: Loading %s\n";
constexpr char kTraceLoadFailed[] = "PIM: LoadLibrary failed on %s: %s\n";
constexpr char kTraceUnloading[] = "PIM: Unloading %s\n";

}  // namespace

void SetPlugInTrace(bool on) { traceSwitch.store(on, std::memory_order_relaxed); }
bool PlugInTraceOn() { return traceSwitch.load(std::memory_order_relaxed); }

PlugIn::PlugIn(PlugInManager* manager, const KindSpec& spec, void* entries, size_t entriesSize)
    : manager_(manager), spec_(spec), entries_(entries), entriesSize_(entriesSize) {
    std::memset(entries_, 0, entriesSize_);
}

PlugIn::~PlugIn() {
    // The kind's destructor has called Free and unloaded; a module still here is freed.
    if (module) {
        if (PlugInTraceOn()) Trace(kTraceUnloading, std::string(fileName()).c_str());
        ReleaseModule(module);
        module = nullptr;
    }
    for (ModuleHandle m : retired_) ReleaseModule(m);
}

void PlugIn::ReleaseModule(ModuleHandle handle) {
    // The module's destructors are plug-in code, run by the loader with its lock held.
    if (!RunPlugInCall(*this, {}, [&] { FreeModule(handle); })) StopModuleLoader();
}

bool PlugIn::ModuleMemory::Read(void (*body)(void*), void* data) const {
    return RunPlugInCall(*owner, {}, body, data);
}

std::string_view PlugIn::fileName() const { return ModuleFileName(FieldText(path, sizeof path)); }

void PlugIn::SetPath(std::string_view text) { CopyText(path, sizeof path, text); }

bool PlugIn::ResolveEntryPoints() {
    bool complete = true;
    auto* base = static_cast<unsigned char*>(entries_);
    std::lock_guard<std::mutex> guard(entryLock_);
    for (size_t i = 0; i < spec_.entryCount; ++i) {
        const EntryPointSpec& e = spec_.entries[i];
        void* symbol = ModuleSymbol(module, e.name);
        // Function and object pointers have one size and form on every platform with dlsym.
        std::memcpy(base + e.offset, &symbol, sizeof symbol);
        if (e.required && !symbol) complete = false;
    }
    return complete;
}

bool PlugIn::HasRequiredEntryPoints() const {
    const auto* base = static_cast<const unsigned char*>(entries_);
    for (size_t i = 0; i < spec_.entryCount; ++i) {
        const EntryPointSpec& e = spec_.entries[i];
        void* symbol = nullptr;
        std::memcpy(&symbol, base + e.offset, sizeof symbol);
        if (e.required && !symbol) return false;
    }
    return true;
}

void PlugIn::ClearEntryPoints() {
    std::lock_guard<std::mutex> guard(entryLock_);
    std::memset(entries_, 0, entriesSize_);
}

int PlugIn::Load() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    // A disabled plug-in is never called again, and loading it would call its Init.
    if (!enabled()) return kLoadFailed;
    const std::string name(fileName());
    if (!module) {
        if (PlugInTraceOn()) Trace(kTraceLoading, name.c_str());
        std::string error;
        ModuleHandle handle = nullptr;
        if (!RunPlugInCall(*this, {}, [&] { handle = LoadModule(path, &error); })) {
            // The module's constructors faulted inside the loader (see StopModuleLoader).
            StopModuleLoader();
            return kLoadFailed;
        }
        if (!handle) {
            if (PlugInTraceOn()) Trace(kTraceLoadFailed, name.c_str(), error.c_str());
            return kLoadFailed;
        }
        std::lock_guard<std::mutex> entries(entryLock_);
        module = handle;
    }
    // Whenever the module is given back here, the entry points go with it, so that a later
    // load resolves them (and calls Init) afresh instead of using stale addresses.
    auto giveBack = [this](int result) {
        if (ModuleHandle handle = DropModule()) ReleaseModule(handle);
        ClearEntryPoints();
        return result;
    };
    if (!HasRequiredEntryPoints()) {
        if (!ResolveEntryPoints()) return giveBack(kLoadMissingEntry);
        const TPI_HostBlock* host = manager_ ? &manager_->hostBlock : &kDefaultHostBlock;
        if (CallInit(host) != 0) return giveBack(kLoadInitRefused);
        if (HasDialogEntry()) flags |= kFlagHasDialog;
        if (HasHelpEntry()) flags |= kFlagHasHelp;
        flags |= kFlagProvides;
        // A description taken from the cache is fetched afresh from the module.
        if (HasDescription()) FreeDescription();
    } else if (HasDescription()) {
        loaded = 1;
        return kLoadOk;
    }
    if (FetchDescription() == 0) {
        loaded = 1;
        return kLoadOk;
    }
    return giveBack(kLoadNoDescription);
}

void PlugIn::Unload() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (module) CallFree();
    UnloadModule();
}

void PlugIn::UnloadModule() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    loaded = 0;
    if (module && PlugInTraceOn()) Trace(kTraceUnloading, std::string(fileName()).c_str());
    if (ModuleHandle handle = DropModule()) ReleaseModule(handle);
    ClearEntryPoints();
}

ModuleHandle PlugIn::DropModule() {
    std::lock_guard<std::mutex> guard(entryLock_);
    ModuleHandle handle = module;
    module = nullptr;
    // A call on another thread (or the faulting call that led here) may still run inside the
    // module: freeing it now would pull its code from under that call.
    if (handle && callsInside_ > 0) {
        retired_.push_back(handle);
        return nullptr;
    }
    return handle;
}

void PlugIn::LeaveCall() {
    std::vector<ModuleHandle> retired;
    {
        std::lock_guard<std::mutex> guard(entryLock_);
        if (--callsInside_ > 0 || retired_.empty()) return;
        retired.swap(retired_);
    }
    for (ModuleHandle m : retired) ReleaseModule(m);
}

void PlugIn::Disable() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    flags &= static_cast<uint16_t>(~kFlagEnabled);
    Unload();
}

std::vector<uint8_t> PlugIn::MakeCacheEntry() const {
    CacheWriter out;
    out.Begin();
    out.Put16(order);
    out.Put16(flags);
    out.Put32(fileSize);
    out.Put64(fileTime);
    out.Put16(spec_.formatNumber);
    out.End();
    if ((flags & kFlagProvides) && HasDescription()) WriteDescriptionBlocks(out);
    return out.bytes();
}

int PlugIn::TakeCacheEntry(const uint8_t* data, size_t size) {
    CacheReader in(data, size);
    CacheBlock header;
    uint16_t cachedOrder, cachedFlags, format;
    uint32_t cachedSize;
    uint64_t cachedTime;
    if (!in.Next(&header) || header.left() < kHeaderBlockSize || !header.Take16(&cachedOrder) ||
        !header.Take16(&cachedFlags) || !header.Take32(&cachedSize) ||
        !header.Take64(&cachedTime) || !header.Take16(&format))
        return 0;
    // The order is taken even from a stale entry, so a re-described module keeps its place.
    order = cachedOrder;
    if (cachedSize != fileSize || cachedTime != fileTime) return 0;
    if (format < spec_.formatNumber) return 0;
    FreeDescription();
    const uint16_t before = flags;
    flags = cachedFlags;
    if (!(flags & kFlagProvides)) return 1;
    if (!ReadDescriptionBlocks(in)) {
        FreeDescription();
        flags = before;
        return 0;
    }
    return 1;
}

int PlugIn::SaveDescription(RegistryKey& cacheKey) {
    std::vector<uint8_t> bytes = MakeCacheEntry();
    return cacheKey.WriteBinary(FieldText(path, sizeof path), bytes.data(),
                                static_cast<uint32_t>(bytes.size())) == kRegOk;
}

int PlugIn::LoadDescription(const RegistryKey& cacheKey) {
    auto value = cacheKey.ReadAll(FieldText(path, sizeof path));
    if (!value) return 0;
    return TakeCacheEntry(value->data(), value->size());
}

void PlugIn::GetText(int request, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    switch (request) {
    case 0:
        CopyText(buffer, size, fileName());
        break;
    case 2:
        if (const InfoHeader* header = Header())
            CopyText(buffer, size, FieldText(header->name, sizeof header->name));
        else
            CopyText(buffer, size, "");
        break;
    case 3: {
        std::string text;
        for (const auto& ext : DefaultExtensions()) {
            size_t need = ext.size() + (text.empty() ? 0 : 1);
            if (text.size() + need + 1 > size) break;
            if (!text.empty()) text.push_back(' ');
            text += ext;
        }
        for (char& c : text)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        CopyText(buffer, size, text);
        break;
    }
    case 4:
        CopyText(buffer, size, ModuleFolder(FieldText(path, sizeof path)));
        break;
    default:
        break;
    }
}

void* PlugIn::ExtractIcon(bool) { return nullptr; }

PlugIn::ErrorHandlerProc PlugIn::ErrorHandlerEntry() const {
    static constexpr std::string_view kSuffix = "_ErrorHandler";
    for (size_t i = 0; i < spec_.entryCount; ++i) {
        std::string_view name = spec_.entries[i].name;
        if (name.size() > kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix) {
            ErrorHandlerProc proc;
            memcpy(&proc, static_cast<const char*>(entries_) + spec_.entries[i].offset,
                   sizeof proc);
            return proc;
        }
    }
    return nullptr;
}

}  // namespace vandaro
