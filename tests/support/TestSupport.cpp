/*
 * Provides the fixtures tests run on: a throwaway folder, registry hive variables pointed into it,
 * and helpers that copy built modules and read, write or build files. ScopedHives rests on
 * TempDir, which supplies the folder its hive paths lie in. The environment is shared by the whole
 * process, so nested ScopedHives must end in reverse order for the first values to come back.
 * Failures show differently: TempDir and CopyBuiltModule throw, while reading an unopenable file
 * gives no bytes and a failed WriteFile is silent.
 */
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vandaro::test {

TempDir::TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    fs::path base = (tmp && *tmp) ? fs::path(tmp) : fs::path("/tmp");
    std::random_device rd;
    // create_directory answers false for a name that exists already, so a clash just draws another
    // number. A base folder that is missing or not writable uses up all 100 attempts and ends in
    // the throw.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / ("vandaro-test-" + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate.string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
    // The error_code overloads keep filesystem errors from throwing: an exception leaving a
    // destructor would end the test program.
    std::error_code ec;
    // Tests may leave read-only folders behind on purpose; make them writable first.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        // The iterator yields a folder before descending into it, so the bits added here take
        // effect before the next increment opens it.
        if (it->is_directory(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

namespace {

// The variable's value before a ScopedHives set it (empty text: it was not set).
std::string Previous(const char* name) {
    // Returned as a string copy, because a later setenv may invalidate the pointer getenv gives.
    const char* value = std::getenv(name);
    return value ? value : "";
}

void Restore(const char* name, const std::string& value) {
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
}

}  // namespace

// dir_ is declared first, so the folder exists when the body asks for hive paths; the old values
// are saved before the body overwrites them.
ScopedHives::ScopedHives()
    : previousUser_(Previous("VANDARO_USER_HIVE")),
      previousMachine_(Previous("VANDARO_MACHINE_HIVE")) {
    setenv("VANDARO_USER_HIVE", userHive().c_str(), 1);
    setenv("VANDARO_MACHINE_HIVE", machineHive().c_str(), 1);
}

// Back to the hives of before (the program's own, see DefaultHives.cpp), never to none.
ScopedHives::~ScopedHives() {
    Restore("VANDARO_USER_HIVE", previousUser_);
    Restore("VANDARO_MACHINE_HIVE", previousMachine_);
}

std::string BinaryDir() { return VANDARO_TEST_BINARY_DIR; }

std::string SourceDir() { return VANDARO_TEST_SOURCE_DIR; }

std::string LibDir() { return BinaryDir() + "/lib"; }

void CopyBuiltModule(const std::string& name, const std::string& folder,
                     const std::string& fileName) {
    namespace fs = std::filesystem;
    const auto overwrite = fs::copy_options::overwrite_existing;
    fs::copy_file(LibDir() + "/" + name, folder + "/" + (fileName.empty() ? name : fileName),
                  overwrite);
    // Companions keep their own names even when fileName renames the module. For name "a.so" the
    // stem is "a": "a-x.so" and "a.helper" are copied, "ab.so" is not. The size test keeps
    // file[stem.size()] within the name.
    const std::string stem = fs::path(name).stem().string();
    for (const auto& entry : fs::directory_iterator(LibDir())) {
        const std::string file = entry.path().filename().string();
        const bool companion = file != name && file.size() > stem.size() &&
                               file.rfind(stem, 0) == 0 &&
                               (file[stem.size()] == '-' || file[stem.size()] == '.');
        if (companion) fs::copy_file(entry.path(), folder + "/" + file, overwrite);
    }
}

std::string PhotoFolder() {
    if (const char* d = std::getenv("VANDARO_PHOTOS")) return d;
    const char* t = std::getenv("TMPDIR");
    return std::string(t && *t ? t : "/tmp") + "/vandaro-photos";
}

std::vector<std::string> CameraPhotos() {
    std::vector<std::string> out;
    std::error_code error;
    // With the error overload a missing folder gives an empty range instead of an exception.
    for (const auto& e : std::filesystem::directory_iterator(PhotoFolder(), error))
        if (e.path().extension() == ".jpg") out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

std::vector<uint8_t> MakeShellLink(const std::string& base, const std::string& suffix, bool unicode,
                                   bool idList) {
    // The header is 76 bytes, 0x4C, and begins with its own size.
    std::vector<uint8_t> out(76, 0);
    auto put32 = [](std::vector<uint8_t>& v, size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
    };
    put32(out, 0, 0x4C);
    const uint8_t clsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    std::memcpy(out.data() + 4, clsid, 16);
    // Bit 0 announces the item list and bit 1 the link information, so the flags are 3 with a list
    // and 2 without.
    put32(out, 20, (idList ? 0x01 : 0) | 0x02);
    if (idList) {
        out.push_back(4);  // IDListSize 4: a dummy item list
        out.push_back(0);
        out.insert(out.end(), {2, 0, 0, 0});
    }
    const uint32_t header = unicode ? 0x24 : 0x1C;
    std::vector<uint8_t> info(header, 0);
    auto ansi = [&](const std::string& s) {
        // The size before appending is the text's offset from the start of info, which is what the
        // header fields hold.
        uint32_t at = uint32_t(info.size());
        info.insert(info.end(), s.begin(), s.end());
        info.push_back(0);
        return at;
    };
    auto wide = [&](const std::string& s) {
        uint32_t at = uint32_t(info.size());
        // Each byte becomes one UTF-16 unit with a zero high byte, so only ASCII text comes out
        // right.
        for (char c : s) info.insert(info.end(), {uint8_t(c), 0});
        info.insert(info.end(), {0, 0});
        return at;
    };
    put32(info, 4, header);
    put32(info, 8, 1);  // VolumeIDAndLocalBasePath
    // With unicode the header is 36 bytes: "wrong" starts at 36, the empty suffix at 42 and the
    // wide base at 43. A reader that ignores the Unicode offsets therefore gets a visibly
    // different path.
    put32(info, 16, ansi(unicode ? "wrong" : base));
    put32(info, 24, ansi(unicode ? "" : suffix));
    if (unicode) {
        put32(info, 28, wide(base));
        put32(info, 32, wide(suffix));
    }
    // Written last, since the total is known only after every text has been appended.
    put32(info, 0, uint32_t(info.size()));
    out.insert(out.end(), info.begin(), info.end());
    return out;
}

}  // namespace vandaro::test
