#include "plugins/Quarantine.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/HostUi.h"
#include "plugins/RegistryKey.h"

namespace vandaro {

// ------------------------------------------------------------------------------------------
// PictureMap

const uint32_t PictureMap::kPrimes[kPrimeCount] = {
    3,      7,      17,      37,      79,      163,      331,     673,
    1361,   2729,   5471,    10949,   21911,   43853,    87719,   175447,
    350899, 701819, 1403641, 2807303, 5614657, 11229331, 22458671};

namespace {
// Must not exceed the last entry of kPrimes, since the loops that look for it have no other bound;
// it is the entry at index 9.
constexpr uint32_t kFirstBuckets = 2729;
}

PictureMap::PictureMap() {
    while (kPrimes[prime_] < kFirstBuckets) ++prime_;
    buckets_.assign(kPrimes[prime_], nullptr);
}

PictureMap::~PictureMap() { Clear(); }

size_t PictureMap::BucketOf(uintptr_t handle) const {
    // The handle's magnitude read as a signed number (as the stored 32-bit handles were).
    auto value = static_cast<intptr_t>(handle);
    // Subtracting in unsigned arithmetic avoids the signed overflow that negating the smallest
    // value would cause. Handles 5 and -5 share a bucket but stay apart, because lookups compare
    // the full handle.
    uintptr_t magnitude = value < 0 ? 0 - handle : handle;
    return magnitude % buckets_.size();
}

void PictureMap::Rehash(size_t buckets) {
    std::vector<Node*> old;
    // The old buckets are set aside first, since BucketOf divides by the size of buckets_ and must
    // already see the new one. Nodes are relinked, not copied.
    old.swap(buckets_);
    buckets_.assign(buckets, nullptr);
    for (Node* node : old) {
        while (node) {
            Node* next = node->next;
            size_t b = BucketOf(node->handle);
            node->next = buckets_[b];
            buckets_[b] = node;
            node = next;
        }
    }
}

bool PictureMap::Insert(uintptr_t handle, const std::string& path) {
    if (Find(handle)) return false;
    // With 2729 buckets the limit is 2456 (2456.1 cut), so the handle added when 2457 are present
    // moves the map to 5471. At the last prime the map stops growing and its chains just get
    // longer.
    if (count_ > static_cast<size_t>(0.9 * static_cast<double>(buckets_.size())) &&
        prime_ + 1 < kPrimeCount) {
        ++prime_;
        Rehash(kPrimes[prime_]);
    }
    // Computed only after a possible rehash, which changes the bucket of a handle.
    size_t b = BucketOf(handle);
    buckets_[b] = new Node{handle, path, buckets_[b]};
    ++count_;
    return true;
}

bool PictureMap::Remove(uintptr_t handle) {
    // Walks the pointers that lead to the nodes rather than the nodes, so the first node of a
    // bucket is unlinked the same way as a later one.
    Node** link = &buckets_[BucketOf(handle)];
    for (; *link; link = &(*link)->next) {
        if ((*link)->handle == handle) {
            Node* gone = *link;
            *link = gone->next;
            delete gone;
            --count_;
            return true;
        }
    }
    return false;
}

const std::string* PictureMap::Find(uintptr_t handle) const {
    for (Node* node = buckets_[BucketOf(handle)]; node; node = node->next)
        if (node->handle == handle) return &node->path;
    return nullptr;
}

void PictureMap::Clear() {
    for (Node*& head : buckets_) {
        while (head) {
            Node* next = head->next;
            delete head;
            head = next;
        }
    }
    count_ = 0;
    prime_ = 0;
    while (kPrimes[prime_] < kFirstBuckets) ++prime_;
    buckets_.assign(kPrimes[prime_], nullptr);
}

// ------------------------------------------------------------------------------------------
// The stored list

namespace {

constexpr const char* kQuarantineKey = "Software\\Tarrowin\\PlugIns\\V2\\Quarantine";
constexpr const char* kEnableValue = "enable";
constexpr const char* kFilesValue = "quarantinedfiles";

bool SameText(const std::string& a, const char* b) {
    size_t n = strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        if (x != y) return false;
    }
    return true;
}

// A stored entry as it is compared: written by this code it is normal already; an absolute
// one from elsewhere is normalised, a relative one (an older list's) is kept as it is.
std::string StoredPath(const std::string& entry) {
    const std::filesystem::path path(entry);
    return path.is_absolute() ? path.lexically_normal().string() : entry;
}

// Points into path's own buffer, so it holds only while path is alive and unchanged.
const char* FilePart(const std::string& path) {
    size_t slash = path.rfind('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace

// ------------------------------------------------------------------------------------------
// Quarantine

namespace {
// Kept apart from the static in Instance(), so that ReleaseIfMade can look for the object without
// constructing it.
std::atomic<Quarantine*> made{nullptr};
}

Quarantine& Quarantine::Instance() {
    // Made at first use and never destroyed: plug-ins may fault on other threads while the
    // process ends.
    static Quarantine* quarantine = new Quarantine();
    made.store(quarantine);
    return *quarantine;
}

void Quarantine::ReleaseIfMade() {
    // Never makes the quarantine: at the process's end the registry it would read is gone.
    if (Quarantine* q = made.load()) q->Release();
}

// Needs no lock: no other thread can reach the object until Instance() has finished making it.
Quarantine::Quarantine() { LoadLocked(); }

std::string Quarantine::AbsolutePath(const char* name) {
    // The working folder of the moment resolves a relative name: stored relative, it would
    // match whatever file of that name a later run's working folder holds, or none.
    if (!name || !*name) return {};
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(name, error);
    return error ? std::string(name) : path.lexically_normal().string();
}

void Quarantine::LoadLocked() {
    RegistryKey key;
    key.OpenSingle(kQuarantineKey);
    enabled_ = key.ReadNumber(kEnableValue, 1);
    // ReadList leaves the vector alone when the value is absent, so without this a Reload would
    // keep the old list.
    files_.clear();
    key.ReadList(kFilesValue, &files_);
}

void Quarantine::Reload() {
    std::lock_guard<std::mutex> guard(lock_);
    LoadLocked();
}

bool Quarantine::enabled() {
    std::lock_guard<std::mutex> guard(lock_);
    return enabled_ != 0;
}

std::vector<std::string> Quarantine::files() {
    std::lock_guard<std::mutex> guard(lock_);
    return files_;
}

int Quarantine::IsQuarantined(const char* name) {
    const std::string path = AbsolutePath(name);
    if (path.empty()) return 0;
    std::lock_guard<std::mutex> guard(lock_);
    if (!enabled_) return 0;
    for (const auto& file : files_)
        if (SameText(StoredPath(file), path.c_str())) return 1;
    return 0;
}

void Quarantine::RegisterPicture(TPI_HIMAGE handle, const char* name) {
    const std::string path = AbsolutePath(name);
    if (!handle || path.empty()) return;
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return;
    openPictures_.Insert(reinterpret_cast<uintptr_t>(handle), path);
}

void Quarantine::UnregisterPicture(TPI_HIMAGE handle) {
    std::lock_guard<std::mutex> guard(lock_);
    openPictures_.Remove(reinterpret_cast<uintptr_t>(handle));
}

bool Quarantine::RegisteredPath(TPI_HIMAGE handle, std::string* path) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!enabled_) return false;
    // The pointer from Find holds only until the map changes, hence the copy before the lock is
    // released.
    const std::string* found = openPictures_.Find(reinterpret_cast<uintptr_t>(handle));
    if (!found) return false;
    *path = *found;
    return true;
}

int Quarantine::AskQuarantine(const std::string& name) {
    const std::string path = AbsolutePath(name.c_str());
    if (path.empty() || !enabled()) return 0;
    // The user is asked without the lock held, so that other threads go on opening and
    // closing pictures meanwhile; the caller's record lock keeps one plug-in's faults apart.
    std::string text(strlen(kQuarantineQuestion) + path.size() + 1, '\0');
    int n = snprintf(text.data(), text.size(), kQuarantineQuestion, FilePart(path));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (AskYesNo(kQuarantineCaption, text.c_str()) != 1) return 0;

    std::lock_guard<std::mutex> guard(lock_);
    RegistryKey key;
    key.OpenSingle(kQuarantineKey);
    key.ReadList(kFilesValue, &files_);  // absent: the list in memory stays
    bool present = false;
    for (const auto& file : files_) present = present || SameText(StoredPath(file), path.c_str());
    if (!present) files_.push_back(path);
    key.WriteList(kFilesValue, files_);  // a failure keeps the file for this run only
    return 1;
}

void Quarantine::Release() {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return;
    // From here on RegisterPicture enters nothing, so the map stays empty. The list and the switch
    // are kept, and IsQuarantined goes on answering.
    closed_ = true;
    openPictures_.Clear();
}

}  // namespace vandaro
