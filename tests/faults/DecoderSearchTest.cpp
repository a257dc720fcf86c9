// Choosing a decoder: the "tif" rule, the decoder used before, the extension pass, the pass
// for pictures without a name, "IgnoreFileExtension", the quarantine, and the choice by
// format code. Real modules decide by the markers in real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "plugins/PictureFile.h"
#include "plugins/Quarantine.h"
#include "tests/faults/PlugInFixture.h"

namespace vandaro {
namespace {

class DecoderSearch : public test::PlugInFixture {
protected:
    void SetUp() override {
        PlugInFixture::SetUp();
        Install({"ID_Alpha.tpi", "ID_Beta.tpi", "ID_Raw.tpi", "IDE_Standard.tpi",
                 "ID_NoPageDecode.tpi"});
    }

    // Which decoder opens path (its module file name, or "none"), and the decoders asked in
    // order.
    std::string Find(PlugInManager& m, const std::string& path, ID_PlugIn* last = nullptr,
                     std::vector<std::string>* asked = nullptr) {
        PictureFile file;
        EXPECT_TRUE(file.Open(path.c_str()));
        ClearCalls();
        TPI_HIMAGE picture = nullptr;
        ID_PlugIn* found = m.FindDecoder(file.record(), last, &picture, true);
        if (asked) {
            asked->clear();
            for (const auto& line : Calls())
                if (line.find(" OpenImage") != std::string::npos)
                    asked->push_back(line.substr(0, line.find(' ')));
        }
        if (!found) {
            EXPECT_EQ(picture, nullptr);
            return "none";
        }
        EXPECT_NE(picture, nullptr);
        EXPECT_EQ(found->CloseImage(picture), 0);
        return std::string(found->fileName());
    }
};

TEST_F(DecoderSearch, TheExtensionPassAsksTheDecodersThatListTheExtensionInOrder) {
    auto m = Start();
    // The module without IDP_PageDecode was refused when it was described: no record.
    EXPECT_EQ(Decoder(*m, "ID_NoPageDecode.tpi"), nullptr);
    std::vector<std::string> asked;
    EXPECT_EQ(Find(*m, Picture("a.png", "accept:beta"), nullptr, &asked), "ID_Beta.tpi");
    EXPECT_EQ(asked, (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(Find(*m, Picture("b.PNG", "accept:*"), nullptr, &asked), "ID_Alpha.tpi");
    EXPECT_EQ(asked, (std::vector<std::string>{"alpha"}));
    EXPECT_EQ(Find(*m, Picture("c.alp", "accept:beta"), nullptr, &asked), "none");
    EXPECT_EQ(asked, (std::vector<std::string>{"alpha"}));  // beta does not list "alp"
}

TEST_F(DecoderSearch, TheDecoderUsedBeforeIsAskedFirstAndAgainInItsTurn) {
    auto m = Start();
    ID_PlugIn* beta = Decoder(*m, "ID_Beta.tpi");
    ASSERT_NE(beta, nullptr);
    std::vector<std::string> asked;
    EXPECT_EQ(Find(*m, Picture("a.png", "accept:*"), beta, &asked), "ID_Beta.tpi");
    EXPECT_EQ(asked, (std::vector<std::string>{"beta"}));
    // Refused first, then asked again by the extension pass: no check for duplicates there.
    EXPECT_EQ(Find(*m, Picture("b.png", "accept:nobody"), beta, &asked), "none");
    EXPECT_EQ(asked, (std::vector<std::string>{"beta", "alpha", "beta"}));
}

TEST_F(DecoderSearch, TiffNamesAreOfferedToTheCr2DecoderFirst) {
    auto m = Start();
    ID_PlugIn* beta = Decoder(*m, "ID_Beta.tpi");
    std::vector<std::string> asked;
    for (const char* name : {"photo.TIFF", "photo.tif", "x.rawtifx"}) {
        EXPECT_EQ(Find(*m, Picture(name, "accept:*"), beta, &asked), "ID_Raw.tpi") << name;
        EXPECT_EQ(asked, (std::vector<std::string>{"raw"})) << name;
    }
    // The dot of a folder starts no extension.
    mkdir((dir_ / "pics/set.tif").c_str(), 0700);
    EXPECT_EQ(Find(*m, Picture("set.tif/x.alp", "accept:*"), nullptr, &asked), "ID_Alpha.tpi");
    EXPECT_EQ(asked, (std::vector<std::string>{"alpha"}));
}

TEST_F(DecoderSearch, AnUnlistedExtensionGoesToTheStandardDecoderOnlyWithIgnoreFileExtension) {
    std::string path = Picture("x.jpg", "accept:*");
    {
        auto m = Start();
        ASSERT_EQ(m->CheckModule("IDE_Standard.tpi"), 0);  // loaded: its entry points resolved
        EXPECT_EQ(Find(*m, path), "none");
    }
    SetRootByte("IgnoreFileExtension", 1);
    auto m = Start();
    std::vector<std::string> asked;
    EXPECT_EQ(Find(*m, path, nullptr, &asked), "none");  // the standard decoder is not loaded
    EXPECT_TRUE(asked.empty());
    ASSERT_EQ(m->CheckModule("IDE_Standard.tpi"), 0);
    ASSERT_EQ(m->CheckModule("ID_Alpha.tpi"), 0);
    EXPECT_EQ(Find(*m, path, nullptr, &asked), "IDE_Standard.tpi");
    EXPECT_EQ(asked, (std::vector<std::string>{"standard"}));  // loaded alpha is not asked
}

TEST_F(DecoderSearch, APictureWithoutANameIsOfferedToEveryLoadedDecoder) {
    auto m = Start();
    ASSERT_EQ(m->CheckModule("ID_Beta.tpi"), 0);
    ASSERT_EQ(m->CheckModule("ID_Raw.tpi"), 0);
    const std::string text = "accept:raw";
    PictureFile file;
    file.Borrow(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    ClearCalls();
    TPI_HIMAGE picture = nullptr;
    ID_PlugIn* found = m->FindDecoder(file.record(), nullptr, &picture, false);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->fileName(), "ID_Raw.tpi");
    EXPECT_EQ(found->CloseImage(picture), 0);
    // Only the loaded decoders, in the sorted order; alpha and standard were never loaded.
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"beta OpenImage", "raw OpenImage", "raw CloseImage"}));
}

TEST_F(DecoderSearch, WithoutAPlaceForTheHandleThePictureIsClosedAtOnce) {
    auto m = Start();
    PictureFile file;
    ASSERT_TRUE(file.Open(Picture("a.png", "accept:alpha").c_str()));
    ClearCalls();
    EXPECT_EQ(m->FindDecoder(file.record(), nullptr, nullptr, true), Decoder(*m, "ID_Alpha.tpi"));
    std::vector<std::string> calls = Calls();  // after the module's Init and GetPlugInInfo
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
              (std::vector<std::string>{"alpha OpenImage", "alpha CloseImage"}));
}

TEST_F(DecoderSearch, DisabledDecodersArePassedOverAndNeverCalled) {
    auto m = Start();
    ID_PlugIn* alpha = Decoder(*m, "ID_Alpha.tpi");
    alpha->Disable();
    std::vector<std::string> asked;
    EXPECT_EQ(Find(*m, Picture("a.png", "accept:*"), alpha, &asked), "ID_Beta.tpi");
    EXPECT_EQ(asked, (std::vector<std::string>{"beta"}));
    TPI_HIMAGE picture = nullptr;
    PictureFile file;
    ASSERT_TRUE(file.Open(Picture("b.png", "accept:*").c_str()));
    EXPECT_EQ(alpha->OpenImage(file.record(), &picture), TPI_IDP_ERR_FAILED);
    EXPECT_EQ(CountCalls("alpha OpenImage"), 0);
}

TEST_F(DecoderSearch, FindDecoderByFormatAnswersTheFirstEnabledDecoderAndTheIndex) {
    auto m = Start();
    int32_t index = -1;
    EXPECT_EQ(m->FindDecoderByFormat(0x325243, &index), Decoder(*m, "ID_Raw.tpi"));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(m->FindDecoderByFormat(0x504c41, &index), Decoder(*m, "ID_Alpha.tpi"));
    EXPECT_EQ(m->FindDecoderByFormat(0x12345678, &index), nullptr);
    Decoder(*m, "ID_Raw.tpi")->Disable();
    EXPECT_EQ(m->FindDecoderByFormat(0x325243, &index), nullptr);
}

TEST_F(DecoderSearch, IsAutoRotatedAnswersMinusOneWithoutTheEntryPoint) {
    Install({"ID_NoHandler.tpi"});
    auto m = Start();
    ID_PlugIn* alpha = Decoder(*m, "ID_Alpha.tpi");
    ID_PlugIn* other = Decoder(*m, "ID_NoHandler.tpi");
    ASSERT_NE(other, nullptr);
    PictureFile file;
    ASSERT_TRUE(file.Open(Picture("a.nht", "accept:*").c_str()));
    TPI_HIMAGE picture = nullptr;
    // Not loaded yet: -1 without loading, also for a decoder that has the entry point.
    EXPECT_EQ(alpha->IsAutoRotated(nullptr), -1);
    EXPECT_EQ(alpha->loaded.load(), 0);
    ASSERT_EQ(other->OpenImage(file.record(), &picture), 0);
    EXPECT_EQ(other->IsAutoRotated(picture), -1);
    EXPECT_EQ(other->CloseImage(picture), 0);
    ASSERT_EQ(alpha->OpenImage(file.record(), &picture), 0);
    EXPECT_EQ(alpha->IsAutoRotated(picture), 0);
    EXPECT_EQ(alpha->CloseImage(picture), 0);
}

}  // namespace
}  // namespace vandaro
