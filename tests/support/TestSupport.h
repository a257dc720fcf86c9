// Shared helpers of the tests: a temporary folder per test, hives that live in it, and the
// build and source trees.
#ifndef VANDARO_TESTS_SUPPORT_H
#define VANDARO_TESTS_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

namespace vandaro::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() joined with a relative name.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Points VANDARO_USER_HIVE and VANDARO_MACHINE_HIVE at files in a temporary folder for the
// lifetime of the object, so no test reads or writes the user's real configuration.
class ScopedHives {
public:
    ScopedHives();
    ~ScopedHives();
    std::string userHive() const { return dir_ / "user.db"; }
    std::string machineHive() const { return dir_ / "machine.db"; }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    std::string previousUser_;
    std::string previousMachine_;
};

// The CMake build tree (libvandaro.so and the modules lie in its lib/ folder) and the
// source tree, as configured.
std::string BinaryDir();
std::string SourceDir();
std::string LibDir();

// Copies the built plug-in module name (from LibDir()) into folder as fileName (empty: its own
// name), with what it uses beside it, as it is installed: its codec objects ("<module>-*.so")
// and helper programs ("<module>.*", the standard module's SVG helper).
void CopyBuiltModule(const std::string& name, const std::string& folder,
                     const std::string& fileName = "");

// The folder of the camera photos: $VANDARO_PHOTOS, else the photos script's default,
// $TMPDIR/vandaro-photos. CameraPhotos() lists its *.jpg files as full paths in name order
// (empty when there are none).
std::string PhotoFolder();
std::vector<std::string> CameraPhotos();

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// A shortcut file in the Shell Link binary format: header, optional item list, and the link
// information with a local base path and a common path suffix (ANSI, or Unicode as well).
std::vector<uint8_t> MakeShellLink(const std::string& base, const std::string& suffix, bool unicode,
                                   bool idList = true);

}  // namespace vandaro::test

#endif
