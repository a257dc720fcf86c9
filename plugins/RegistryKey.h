// A registry key opened in the two hives at once, as the plug-in manager keeps its
// configuration and caches.
//
// Reads go to the current user's hive first and then to the local machine's; writes go to
// the machine's hive and, when that cannot be written, to the user's, and a machine-wide
// write that succeeded deletes the user's copy so that no stale per-user value hides it. The
// single-hive form (OpenSingle) uses the current user's hive alone.
#ifndef VANDARO_PLUGINS_REGISTRYKEY_H
#define VANDARO_PLUGINS_REGISTRYKEY_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"

namespace vandaro {

class RegistryKey {
public:
    // Opens path: for reading in both hives, and created for writing in both. A hive in
    // which that fails leaves its handles closed. Answers true when any handle is open.
    bool Open(std::string_view path);

    // The sub-key name of an open key: created under the parent's write handles and opened
    // for reading under its read handles (a read handle reuses the write handle of its hive).
    bool OpenChild(const RegistryKey& parent, std::string_view name);

    // The current user's hive only: created for reading and writing, else opened read-only.
    bool OpenSingle(std::string_view path);

    // Queries the user's hive and, when that fails, the machine's; answers the registry code
    // (kRegOk on success). With buffer null only the size is asked, which counts as success.
    // *size is the buffer's size on entry and the value's size on return.
    long Read(std::string_view name, void* buffer, uint32_t* size) const;

    // The whole value, from the first hive that has it; nothing when neither does.
    std::optional<std::vector<uint8_t>> ReadAll(std::string_view name) const;

    // A 32-bit number stored with exactly 4 bytes, else fallback.
    int32_t ReadNumber(std::string_view name, int32_t fallback) const;

    // A one-byte value stored with exactly 1 byte, else fallback.
    uint8_t ReadByte(std::string_view name, uint8_t fallback) const;

    // A text value (cut to at most maxBytes - 1 bytes); nothing when absent or larger.
    std::optional<std::string> ReadText(std::string_view name, uint32_t maxBytes) const;

    // Writes through the machine's handle, else the user's; after a machine write the user's
    // copy is deleted. Answers the registry code of the write that counted.
    long Write(std::string_view name, const void* data, uint32_t size, uint32_t type);
    long WriteNumber(std::string_view name, int32_t value);
    long WriteBinary(std::string_view name, const void* data, uint32_t size);
    long WriteText(std::string_view name, std::string_view text);  // stored with its NUL

    // Deletes the value under both write handles.
    void Remove(std::string_view name);

    // A list of texts as one binary value: each text ended by a NUL, then one more NUL.
    long WriteList(std::string_view name, const std::vector<std::string>& texts);
    // Replaces *texts with the value's texts; false (texts untouched) when absent.
    bool ReadList(std::string_view name, std::vector<std::string>* texts) const;

    void Close();
    bool IsOpen() const { return readPrimary_ || readFallback_ || writePrimary_ || writeFallback_; }
    const std::string& path() const { return path_; }

private:
    RegKey readPrimary_;    // current user
    RegKey readFallback_;   // local machine
    RegKey writePrimary_;   // local machine
    RegKey writeFallback_;  // current user
    std::string path_;
};

}  // namespace vandaro

#endif
