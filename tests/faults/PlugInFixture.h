// A plug-in folder of real test modules (tests/support/modules/faults) in a temporary folder with its
// own hives, a manager started on it, picture files with markers, and the modules' call log.
#ifndef VANDARO_TESTS_FAULTS_PLUGINFIXTURE_H
#define VANDARO_TESTS_FAULTS_PLUGINFIXTURE_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "plugins/ID_PlugIn.h"
#include "plugins/IE_PlugIn.h"
#include "plugins/PlugInManager.h"
#include "tests/support/TestSupport.h"

namespace vandaro::test {

class PlugInFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Copies the named modules into the plug-in folder.
    void Install(std::initializer_list<const char*> modules);
    // A manager set up on the hives and the plug-in folder, every module described.
    std::unique_ptr<PlugInManager> Start();
    // The record of a kind whose module file name is name, or null.
    PlugIn* Record(PlugInManager& manager, int32_t kind, const char* name);
    ID_PlugIn* Decoder(PlugInManager& manager, const char* name) {
        return static_cast<ID_PlugIn*>(Record(manager, kKindDecoder, name));
    }
    IE_PlugIn* Encoder(PlugInManager& manager, const char* name) {
        return static_cast<IE_PlugIn*>(Record(manager, kKindEncoder, name));
    }
    // Writes a picture file with the given text and answers its path.
    std::string Picture(const std::string& name, const std::string& text);
    // Writes a one-byte configuration value of the manager's root key (in the machine hive,
    // where the manager's own writes land).
    void SetRootByte(const char* name, uint8_t value);

    // The call log: lines "<tag> <entry>".
    std::vector<std::string> Calls();
    int CountCalls(const std::string& line);
    void ClearCalls();

    ScopedHives hives_;
    TempDir dir_;
    std::string folder_;
};

}  // namespace vandaro::test

#endif
