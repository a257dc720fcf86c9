// The quarantine as a host meets it through the public header: a picture named by a relative
// path faults in its decoder, the user answers yes, and the file stays refused however it is
// named later and from whichever folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/TestSupport.h"
#include "vandaro/Host.h"
#include "vandaro/Vandaro.h"

namespace vandaro::test {
namespace {

namespace fs = std::filesystem;

int AnswerYes(void* data, const char*, const char*) {
    ++*static_cast<int*>(data);
    return 1;
}

TEST(QuarantineThroughTheClient, AFileQuarantinedByARelativeNameIsRefusedByEveryName) {
    ScopedHives hives;
    TempDir dir;
    const std::string plugins = dir.path() + "/plugins", standard = dir.path() + "/standard";
    const std::string pictures = dir.path() + "/pictures", other = dir.path() + "/other";
    for (const std::string& d : {plugins, standard, pictures, other}) fs::create_directory(d);
    CopyBuiltModule("IDE_Standard.tpi", standard, "IDE_Client.tpi");
    fs::copy_file(BinaryDir() + "/tests/support/modules/faults/ID_Beta.tpi",
                  plugins + "/ID_Beta.tpi");
    WriteFile(pictures + "/crash.bet", "fault:beta:open:null\n");
    int asked = 0;
    VANDARO_SetPromptHandler(AnswerYes, &asked);
    const fs::path before = fs::current_path();
    {
        Vandaro client("en", "Host 2.0", nullptr, standard.c_str(), plugins.c_str(),
                       "IDE_Client.tpi");
        ASSERT_EQ(client.GetStatus(), VANDARO_OK);
        fs::current_path(pictures);
        EXPECT_EQ(client.IsSupportedImage("crash.bet"), 0);  // the decoder faults: asked, yes
        EXPECT_EQ(asked, 1);
        const std::string absolute = fs::weakly_canonical(pictures).string() + "/crash.bet";
        fs::current_path(other);
        ASSERT_EQ(client.AlbumOpen(), 1);
        for (const std::string& name : {absolute, std::string("../pictures/./crash.bet")}) {
            EXPECT_EQ(client.IsSupportedImage(name.c_str()), 0) << name;
            EXPECT_EQ(client.AlbumAddImage(name.c_str(), nullptr, 0, 0, 0, nullptr, nullptr), 0)
                << name;
            EXPECT_EQ(client.GetStatus(), VANDARO_ERR_IMAGE) << name;
        }
        EXPECT_EQ(asked, 1);  // refused before any decoder saw it again
        client.Reset();
    }
    fs::current_path(before);
    VANDARO_SetPromptHandler(nullptr, nullptr);
}

}  // namespace
}  // namespace vandaro::test
