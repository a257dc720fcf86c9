// EncodeBitmap against real encoder modules (tests/support/modules/faults): the encoder chosen for the
// format, the modules refused for album pictures, the encoder's own failures passed on, and the
// pixel formats it is handed.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "client/AlbumPicture.h"
#include "plugins/PlugInManager.h"
#include "tests/support/TestSupport.h"

namespace vandaro::test {
namespace {

namespace fs = std::filesystem;

class Encode : public ::testing::Test {
protected:
    // The process-wide manager (the one EncodeBitmap asks) on a folder holding these modules.
    void Start(std::initializer_list<const char*> modules) {
        fs::create_directory(dir_ / "plugins");
        for (const char* m : modules)
            fs::copy_file(BinaryDir() + "/tests/support/modules/faults/" + m,
                          dir_ / ("plugins/" + std::string(m)));
        PlugInManager& manager = PlugInManager::Instance();
        manager.Setup(HostRecord{nullptr, "Tarrowin", "vdrlib"});
        manager.folders.clear();
        manager.AddFolder(dir_ / "plugins");
        manager.ScanFolders(kKindEncoder);
        bitmap_.reset(
            BitmapBuffer::CreateBitmap(8, 8, 24, 0, nullptr, nullptr, false, kBitmapOwnPixels));
        std::memset(bitmap_->bits, 0x40, bitmap_->ImageSize());
    }
    int EncodeTo(const std::string& name) {
        const TPI_EncodeParams params = AlbumEncodeParams(85);
        return EncodeBitmap(*bitmap_, kAlbumPictureFormat, params, (dir_ / name).c_str(), nullptr,
                            nullptr);
    }
    ScopedHives hives_;
    TempDir dir_;
    BitmapBufferPtr bitmap_;
};

TEST_F(Encode, TheFirstEncoderOfTheFormatWritesTheFile) {
    Start({"IE_Test.tpi"});
    EXPECT_EQ(EncodeTo("a.jpg"), 0);
    auto bytes = ReadFile(dir_ / "a.jpg");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "enc\n");
    // A format no encoder lists.
    const TPI_EncodeParams params = AlbumEncodeParams(85);
    EXPECT_EQ(EncodeBitmap(*bitmap_, 0x12345, params, (dir_ / "b").c_str(), nullptr, nullptr), -1);
}

TEST_F(Encode, TheRawModulesAreNeverUsedForAlbumPictures) {
    Start({"IE_RawNeg.tpi"});
    EXPECT_EQ(EncodeTo("a.jpg"), -1);
    EXPECT_FALSE(fs::exists(dir_ / "a.jpg"));
}

TEST_F(Encode, AnEncoderThatFaultsAnswersItsFailedCode) {
    setenv("TPI_TEST_FAULT_enc", "formats:null", 1);
    Start({"IE_Test.tpi"});
    EXPECT_EQ(EncodeTo("a.jpg"), TPI_IEP_ERR_FAILED);
    unsetenv("TPI_TEST_FAULT_enc");
    EXPECT_FALSE(fs::exists(dir_ / "a.jpg"));
}

TEST_F(Encode, NoEncoderAtAll) {
    Start({});
    EXPECT_EQ(EncodeTo("a.jpg"), -1);
}

TEST_F(Encode, APictureOfAFormatTheEncoderCannotBeGivenIsRefused) {
    // The test encoder takes 24-bit colour and 8-bit grey; 32-bit pixels convert to neither.
    Start({"IE_Test.tpi"});
    bitmap_.reset(
        BitmapBuffer::CreateBitmap(8, 8, 32, 0, nullptr, nullptr, false, kBitmapOwnPixels));
    EXPECT_EQ(EncodeTo("a.jpg"), -1);
    EXPECT_FALSE(fs::exists(dir_ / "a.jpg"));
}

}  // namespace
}  // namespace vandaro::test
