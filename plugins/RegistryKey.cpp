/*
 * Serves one key path through two pairs of handles whose hives are crossed: the first choice for
 * reading is the second choice for writing. Read and ReadAll go through the read pair, Write and
 * Remove through the write pair, and the typed methods build on these. An open method has to come
 * first; with no handle open, reads give their fallback or nothing and writes answer
 * kRegInvalidHandle.
 */
#include "plugins/RegistryKey.h"

namespace vandaro {

bool RegistryKey::Open(std::string_view path) {
    Close();
    path_ = std::string(path);
    readPrimary_ = RegKey::Open(RegHive::User, path, false);
    readFallback_ = RegKey::Open(RegHive::Machine, path, false);
    writePrimary_ = RegKey::Open(RegHive::Machine, path, true);
    writeFallback_ = RegKey::Open(RegHive::User, path, true);
    // A key made just now by the write open exists for reading too.
    if (!readPrimary_) readPrimary_ = writeFallback_;
    // A key that the write open has just created was not there for the read open above, so its
    // handle is borrowed.
    if (!readFallback_) readFallback_ = writePrimary_;
    return IsOpen();
}

bool RegistryKey::OpenChild(const RegistryKey& parent, std::string_view name) {
    Close();
    path_ = parent.path_ + "\\" + std::string(name);
    // The write handles come first because the read handles below reuse them, each from its own
    // hive: readPrimary_ pairs with writeFallback_, both the user's.
    writePrimary_ = parent.writePrimary_.Child(name, true);
    writeFallback_ = parent.writeFallback_.Child(name, true);
    readPrimary_ = writeFallback_ ? writeFallback_ : parent.readPrimary_.Child(name, false);
    readFallback_ = writePrimary_ ? writePrimary_ : parent.readFallback_.Child(name, false);
    return IsOpen();
}

bool RegistryKey::OpenSingle(std::string_view path) {
    Close();
    path_ = std::string(path);
    RegKey key = RegKey::Open(RegHive::User, path, true);
    if (!key) key = RegKey::Open(RegHive::User, path, false);
    readPrimary_ = key;
    // writeFallback_ stays closed on purpose: it would name the same key, and the delete that
    // follows a successful Write would erase the value just stored. On a read-only key both write
    // handles stay closed.
    if (key.writable()) writePrimary_ = key;
    return IsOpen();
}

long RegistryKey::Read(std::string_view name, void* buffer, uint32_t* size) const {
    long rc = kRegInvalidHandle;
    uint32_t asked = size ? *size : 0;
    if (readPrimary_) rc = readPrimary_.Query(name, nullptr, buffer, size);
    if (rc != kRegOk && readFallback_) {
        // The failed query may have changed *size, and the second one must be told the real room
        // in the buffer.
        if (size) *size = asked;
        rc = readFallback_.Query(name, nullptr, buffer, size);
    }
    return rc;
}

std::optional<std::vector<uint8_t>> RegistryKey::ReadAll(std::string_view name) const {
    for (const RegKey* key : {&readPrimary_, &readFallback_}) {
        std::vector<uint8_t> bytes;
        if (*key && key->QueryAll(name, nullptr, &bytes) == kRegOk) return bytes;
    }
    return std::nullopt;
}

int32_t RegistryKey::ReadNumber(std::string_view name, int32_t fallback) const {
    int32_t value = 0;
    uint32_t size = sizeof value;
    // A value of another size in the user's hive gives the fallback if its query succeeds; the
    // machine's hive is not asked then.
    if (Read(name, &value, &size) != kRegOk || size != sizeof value) return fallback;
    return value;
}

uint8_t RegistryKey::ReadByte(std::string_view name, uint8_t fallback) const {
    uint8_t value = 0;
    uint32_t size = 1;
    if (Read(name, &value, &size) != kRegOk || size != 1) return fallback;
    return value;
}

std::optional<std::string> RegistryKey::ReadText(std::string_view name, uint32_t maxBytes) const {
    std::vector<char> buffer(maxBytes + 1, 0);
    uint32_t size = maxBytes;
    if (Read(name, buffer.data(), &size) != kRegOk) return std::nullopt;
    // With maxBytes 8, a 3-byte value gets its NUL at index 3, and one that fills all 8 bytes
    // loses its last byte to the NUL at index 7.
    buffer[size < maxBytes ? size : maxBytes - 1] = 0;
    return std::string(buffer.data());
}

long RegistryKey::Write(std::string_view name, const void* data, uint32_t size, uint32_t type) {
    long rc = writePrimary_ ? writePrimary_.Set(name, type, data, size) : kRegInvalidHandle;
    if (rc != kRegOk) {
        return writeFallback_ ? writeFallback_.Set(name, type, data, size) : rc;
    }
    if (writeFallback_) writeFallback_.Delete(name);
    return rc;
}

long RegistryKey::WriteNumber(std::string_view name, int32_t value) {
    return Write(name, &value, sizeof value, kRegNumber);
}

long RegistryKey::WriteBinary(std::string_view name, const void* data, uint32_t size) {
    return Write(name, data, size, kRegBinary);
}

long RegistryKey::WriteText(std::string_view name, std::string_view text) {
    // A view need not end in a NUL, so the copy supplies the one that is stored: "abc" takes 4
    // bytes.
    std::string copy(text);
    return Write(name, copy.c_str(), static_cast<uint32_t>(copy.size() + 1), kRegText);
}

void RegistryKey::Remove(std::string_view name) {
    if (writePrimary_) writePrimary_.Delete(name);
    if (writeFallback_) writeFallback_.Delete(name);
}

long RegistryKey::WriteList(std::string_view name, const std::vector<std::string>& texts) {
    std::string bytes;
    for (const auto& text : texts) {
        // Going through c_str() cuts a text at an inner NUL, which would otherwise read back as
        // two entries. "a" and "bc" become 6 bytes: a, NUL, b, c, NUL, NUL.
        bytes.append(text.c_str());
        bytes.push_back('\0');
    }
    bytes.push_back('\0');
    return WriteBinary(name, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool RegistryKey::ReadList(std::string_view name, std::vector<std::string>* texts) const {
    auto bytes = ReadAll(name);
    if (!bytes) return false;
    texts->clear();
    size_t pos = 0;
    // For those 6 bytes pos goes 0, 2, 5 and stops at the closing NUL. The size checks also end
    // the loops when the final NULs are missing, and the last text is still taken.
    while (pos < bytes->size() && (*bytes)[pos] != 0) {
        size_t end = pos;
        while (end < bytes->size() && (*bytes)[end] != 0) ++end;
        texts->emplace_back(reinterpret_cast<const char*>(bytes->data()) + pos, end - pos);
        pos = end + 1;
    }
    return true;
}

void RegistryKey::Close() {
    readPrimary_.Close();
    readFallback_.Close();
    writePrimary_.Close();
    writeFallback_.Close();
    path_.clear();
}

}  // namespace vandaro
