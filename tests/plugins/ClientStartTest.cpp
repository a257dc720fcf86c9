// A client starts the process-wide plug-in manager; one that cannot is unusable. Each test is
// its own process under CTest, so each starts with a fresh manager.
#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "plugins/PlugInManager.h"
#include "tests/plugins/PlugInTestSupport.h"
#include "vandaro/Vandaro.h"

namespace vandaro {
namespace {

class ClientStart : public ::testing::Test {
protected:
    test::ScopedHives hives;
    test::TempDir dir;
};

TEST_F(ClientStart, MissingDefaultModuleGivesErrPlugins) {
    Vandaro client("en", "agent", nullptr, dir.path().c_str(), nullptr, "missing.tpi");
    EXPECT_EQ(client.GetStatus(), VANDARO_ERR_PLUGINS);
    EXPECT_EQ(client.Reset(), 0) << "an unusable client refuses";
}

TEST_F(ClientStart, DefaultModuleThatDoesNotLoadGivesErrPlugins) {
    test::Install("ID_Init5", dir.path(), "refuses.tpi");
    Vandaro client("en", "agent", nullptr, dir.path().c_str(), nullptr, "refuses.tpi");
    EXPECT_EQ(client.GetStatus(), VANDARO_ERR_PLUGINS);
}

TEST_F(ClientStart, AFailedStartIsTriedAgainByTheNextClient) {
    {
        Vandaro first("en", "agent", nullptr, dir.path().c_str(), nullptr, "default.tpi");
        EXPECT_EQ(first.GetStatus(), VANDARO_ERR_PLUGINS);
    }
    test::Install("DE_Both", dir.path(), "Default.tpi");
    Vandaro second("en", "agent", nullptr, dir.path().c_str(), nullptr, "default.tpi");
    EXPECT_EQ(second.GetStatus(), VANDARO_OK);
    // The records of the default module are loaded; later clients do not start again.
    EXPECT_EQ(PlugInManager::Instance().CheckModule("Default.tpi"), 0);
    Vandaro third("en", "agent", nullptr, "/nowhere", nullptr, "nothing.tpi");
    EXPECT_EQ(third.GetStatus(), VANDARO_OK);
}

TEST_F(ClientStart, NullTextsScanThePlugInFoldersForIdeStandard) {
    RegKey root = RegKey::Open(RegHive::User, kPlugInRootKey, true);
    std::string folder = dir.path();
    ASSERT_EQ(root.Set("PIFolderV2", kRegText, folder.c_str(), folder.size() + 1), kRegOk);
    test::Install("DE_Both", dir.path(), "IDE_Standard.tpi");
    Vandaro client("en", "agent", nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(client.GetStatus(), VANDARO_OK);
}

}  // namespace
}  // namespace vandaro
