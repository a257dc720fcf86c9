// Where a client's plug-in manager takes the default module from, by the two folder arguments
// of the constructor, seen through the shared library beside which the build's standard module
// lies: whether a JPEG picture is then a supported picture. Each case is its own process (the
// manager starts once per process).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/modules/standard/Pictures.h"
#include "tests/support/TestSupport.h"
#include "vandaro/Vandaro.h"

namespace vandaro::test {
namespace {

// IsSupportedImage(picture) of a client started with the folders, in a child process; -1
// when the child did not end normally.
int SupportedInNewProcess(const char* defaultModuleFolder, const char* plugInFolder,
                          const std::string& picture) {
    const pid_t child = fork();
    if (child == 0) {
        Vandaro client("en", "agent", nullptr, defaultModuleFolder, plugInFolder, nullptr);
        _exit(client.GetStatus() != VANDARO_OK ? 2 : client.IsSupportedImage(picture.c_str()));
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(DefaultModuleFolder, JpegPicturesAreDecodableUnlessBothFoldersAreNamed) {
    ScopedHives hives;
    TempDir dir;
    const std::string picture = dir / "photo.jpg";
    WriteFile(picture, MakeJpeg(Quadrants(64, 48)));
    const std::string empty = dir / "plug-ins";
    const std::string holding = dir / "plug-ins with the default module";
    std::filesystem::create_directory(empty);
    std::filesystem::create_directory(holding);
    CopyBuiltModule("IDE_Standard.tpi", holding);
    const std::string lib = LibDir();
    const struct {
        const char* name;
        const char* defaultModuleFolder;
        const char* plugInFolder;
        int supported;
    } cases[] = {
        {"no folders", nullptr, nullptr, 1},
        {"the default module's folder alone", lib.c_str(), nullptr, 1},
        {"a plug-in folder without the default module", nullptr, empty.c_str(), 1},
        {"a plug-in folder holding the default module", nullptr, holding.c_str(), 1},
        {"an empty plug-in folder text", nullptr, "", 1},
        // Named both ways, the default module serves as encoder alone (the scan for decoders,
        // which also covers the library's folder, met it): the other decoders take the
        // pictures, and none of them is for JPEG here.
        {"both folders", lib.c_str(), empty.c_str(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SupportedInNewProcess(c.defaultModuleFolder, c.plugInFolder, picture),
                  c.supported)
            << c.name;
}

}  // namespace
}  // namespace vandaro::test
