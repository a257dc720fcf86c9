// The quarantine: files that made a decoder fault and that the user agreed never to offer to a
// decoder again, and the register of open pictures that lets a fault inside a later call on a
// picture handle be charged to the file the picture was opened from.
//
// The list lives in the current user's hive under "Software\\Tarrowin\\PlugIns\\V2\\Quarantine":
// "enable" (32-bit number, default 1) switches the quarantine on, "quarantinedfiles" (binary:
// the paths, each ended by a NUL, then one more NUL) holds the list. Both are read once, at the
// first use of the process's quarantine; the list is read afresh before a path is added, so
// two processes that add files do not lose each other's entries.
//
// Locks: every field is guarded by the quarantine's own lock. It is taken after a plug-in
// record's lock, never before, and it is never held while a plug-in runs or while the user is
// asked.
#ifndef VANDARO_PLUGINS_QUARANTINE_H
#define VANDARO_PLUGINS_QUARANTINE_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vandaro/tpi.h"

namespace vandaro {

// A hash map from picture handle to the path of its file: buckets of singly linked nodes, a
// handle's bucket being its magnitude modulo the bucket count. The bucket count comes from a
// fixed table of 23 ascending primes, starting at 2729; before a new handle is added, when the
// entry count exceeds 0.9 times the bucket count (cut to an integer), the map moves to the
// next prime and redistributes every node. Not synchronised: its owner locks.
class PictureMap {
public:
    static constexpr size_t kPrimeCount = 23;
    static const uint32_t kPrimes[kPrimeCount];

    PictureMap();
    ~PictureMap();
    PictureMap(const PictureMap&) = delete;
    PictureMap& operator=(const PictureMap&) = delete;

    // Maps handle to a copy of path; answers false (and changes nothing) when the handle is
    // present already.
    bool Insert(uintptr_t handle, const std::string& path);
    // Removes the handle; false when it was not there.
    bool Remove(uintptr_t handle);
    // The path of the handle, or null; valid until the map next changes.
    const std::string* Find(uintptr_t handle) const;
    // Removes every entry and goes back to the first bucket count.
    void Clear();

    size_t size() const { return count_; }
    size_t bucketCount() const { return buckets_.size(); }

private:
    struct Node {
        uintptr_t handle;
        std::string path;
        Node* next;
    };
    size_t BucketOf(uintptr_t handle) const;
    void Rehash(size_t buckets);

    std::vector<Node*> buckets_;
    size_t count_ = 0;
    size_t prime_ = 0;  // index into kPrimes
};

class Quarantine {
public:
    // The process's quarantine, read from the registry at its first use.
    static Quarantine& Instance();

    // Every path the quarantine takes (a name to check, a picture's file, a file to add) is
    // made absolute against the working folder and normalised ("." and ".." resolved) first,
    // so that "a.jpg" named from /pics and "/pics/./a.jpg" are the one file "/pics/a.jpg".

    // The absolute, normalised form of name ("../pics/./a.jpg" from /home: "/pics/a.jpg");
    // empty for an empty or null name.
    static std::string AbsolutePath(const char* name);

    // 1 when the quarantine is in force and name (not empty) is one of the quarantined files,
    // compared without regard to ASCII case; else 0.
    int IsQuarantined(const char* name);

    // Enters the picture handle with the absolute path of name, when the handle is not null
    // and name is not empty.
    void RegisterPicture(TPI_HIMAGE handle, const char* name);
    // Removes the handle and its path.
    void UnregisterPicture(TPI_HIMAGE handle);
    // Copies the registered path of handle into *path; false when it is not registered or
    // the quarantine is not in force.
    bool RegisteredPath(TPI_HIMAGE handle, std::string* path);

    // Asks the user (through the host's prompt handler, No when none is installed) whether
    // the file path should be quarantined; on Yes re-reads the stored list, appends path (absolute),
    // writes the list back and answers 1. Answers 0 when the quarantine is off, path is empty
    // or the answer is No. A list that cannot be written keeps the file for this run.
    int AskQuarantine(const std::string& path);

    // Frees the register of open pictures; a second call does nothing.
    void Release();
    // Release() of the process's quarantine when it has been made; nothing otherwise.
    static void ReleaseIfMade();

    bool enabled();
    // The quarantined paths, in the order they were added.
    std::vector<std::string> files();

    // Reads "enable" and "quarantinedfiles" again (for tests that change the hive).
    void Reload();

private:
    Quarantine();
    void LoadLocked();

    std::mutex lock_;
    int32_t enabled_ = 1;
    std::vector<std::string> files_;
    PictureMap openPictures_;
    bool closed_ = false;
};

// The question AskQuarantine puts, with the file's name for the one "%s".
inline constexpr const char* kQuarantineCaption = "Unrecoverable Plug-in Error";
inline constexpr const char* kQuarantineQuestion =
    "The file %s is corrupt and causing plug-in errors. Should this file be added to the "
    "quarantine?";

}  // namespace vandaro

#endif
