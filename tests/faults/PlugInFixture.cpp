/*
 * Builds a private plug-in folder, picture folder and call log under one temporary directory, then
 * runs a manager against them. SetUp creates the folders, so a derived fixture must call it before
 * Install or Picture. Modules have to be installed before Start, whose single scan is what finds
 * them. The log's path is passed through the environment, and the call helpers read the file
 * afresh each time.
 */
#include "tests/faults/PlugInFixture.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/Registry.h"
#include "plugins/Quarantine.h"

extern char** environ;

namespace vandaro::test {

void PlugInFixture::SetUp() {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Leave no fault or grade of an earlier test of this process behind.
    std::vector<std::string> names;
    // Names are gathered first and unset afterwards, because unsetenv changes the array this loop
    // walks.
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        // "TPI_TEST_INFO=edge" yields "TPI_TEST_INFO", the form unsetenv needs.
        if (entry.rfind("TPI_TEST_", 0) == 0) names.push_back(entry.substr(0, entry.find('=')));
    }
    for (const auto& n : names) unsetenv(n.c_str());
    // Set after the sweep, which would otherwise remove it as well.
    setenv("TPI_TEST_LOG", (dir_ / "calls.log").c_str(), 1);
    folder_ = dir_ / "plugins";
    mkdir(folder_.c_str(), 0700);
    mkdir((dir_ / "pics").c_str(), 0700);
    // The quarantine is one instance per process, so it must drop the list read under an earlier
    // test's hives.
    Quarantine::Instance().Reload();
}

void PlugInFixture::TearDown() { unsetenv("TPI_TEST_LOG"); }

void PlugInFixture::Install(std::initializer_list<const char*> modules) {
    for (const char* m : modules) {
        std::filesystem::copy_file(BinaryDir() + "/tests/support/modules/faults/" + m,
                                   folder_ + "/" + m,
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

std::unique_ptr<PlugInManager> PlugInFixture::Start() {
    auto manager = std::make_unique<PlugInManager>();
    manager->Setup(HostRecord{nullptr, "Tarrowin", "vdrlib"});
    // Only this test's folder: the host's folder beside the test program holds a module of
    // its own.
    manager->folders.clear();
    manager->AddFolder(folder_);
    manager->ScanFolders(kKindsAll);
    return manager;
}

PlugIn* PlugInFixture::Record(PlugInManager& manager, int32_t kind, const char* name) {
    for (PlugIn* record : manager.TableOf(kind))
        if (record->fileName() == name) return record;
    return nullptr;
}

std::string PlugInFixture::Picture(const std::string& name, const std::string& text) {
    std::string path = dir_ / ("pics/" + name);
    WriteFile(path, text);
    return path;
}

void PlugInFixture::SetRootByte(const char* name, uint8_t value) {
    RegKey key = RegKey::Open(RegHive::Machine, kPlugInRootKey, true);
    ASSERT_TRUE(key);
    ASSERT_EQ(key.Set(name, kRegBinary, &value, 1), kRegOk);
}

std::vector<std::string> PlugInFixture::Calls() {
    std::vector<std::string> lines;
    std::ifstream in(dir_ / "calls.log");
    // A log that does not exist yet reads as no calls.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int PlugInFixture::CountCalls(const std::string& line) {
    int n = 0;
    // Whole lines are compared: "alpha OpenImage" does not count "alpha OpenImageX".
    for (const auto& l : Calls()) n += l == line;
    return n;
}

void PlugInFixture::ClearCalls() { std::filesystem::remove(dir_ / "calls.log"); }

}  // namespace vandaro::test
