// Encoders (the choice by format code, the guarded calls and their codes, the encoders the
// album path refuses) and the archive, camera, pane and command kinds (records, required
// entry points, guarded calls of a disabled record, faults in their Init).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "plugins/AM_PlugIn.h"
#include "plugins/CX_PlugIn.h"
#include "plugins/DC_PlugIn.h"
#include "plugins/PX_PlugIn.h"
#include "plugins/PlugInSearch.h"
#include "tests/faults/PlugInFixture.h"

namespace vandaro {
namespace {

constexpr uint32_t kJpg = 0x47504A;

class Encoders : public test::PlugInFixture {
protected:
    // Encodes an empty image into path and answers the code of the guarded call. The image and the
    // settings stay the same from call to call, so a different code comes from the file name or
    // from the state of the encoder.
    int Encode(IE_PlugIn& e, const std::string& path) {
        TPI_EncodeTarget target{0, kJpg, path.c_str()};
        TPI_EncodeParams params{36, 0, 85, 6, 2, 85, 2, 0, 0};
        TPI_EncodeOptions options{0, 1};
        TPI_EncodeImage image{};
        TPI_EncodeCallback callback{};
        return e.ImageEncode(&target, &params, &options, &image, &callback);
    }
};

TEST_F(Encoders, TheFirstEncoderOfTheFormatThatLoadsIsChosen) {
    Install({"IE_Second.tpi", "IE_Test.tpi", "IE_NoFormats.tpi"});
    auto m = Start();
    // Without IEP_GetValidPixelFormats the module gives no encoder record.
    EXPECT_EQ(Encoder(*m, "IE_NoFormats.tpi"), nullptr);
    // Starts at a value no search answers, so the 0 checked below must have been written by
    // FindEncoder.
    int32_t index = -1;
    EXPECT_EQ(m->FindEncoder(kJpg, &index), Encoder(*m, "IE_Second.tpi"));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(m->FindEncoder(0x12345, &index), nullptr);
    // The first run ended with IE_Second described without faults. The next start takes that
    // record from the cache, so the Init fault set below strikes only when FindEncoder loads the
    // module.
    m.reset();
    // The first cannot be loaded now (its Init faults): the second is chosen.
    setenv("TPI_TEST_FAULT_enc2", "init:null", 1);
    // Grade 0 leaves the encoder enabled, so it is passed over because its load failed, not
    // because it was disabled.
    setenv("TPI_TEST_GRADE_enc2", "0", 1);
    m = Start();
    EXPECT_EQ(m->FindEncoder(kJpg, &index), Encoder(*m, "IE_Test.tpi"));
    EXPECT_EQ(Encoder(*m, "IE_Test.tpi")->loaded.load(), 1);  // answered with its module loaded
}

TEST_F(Encoders, GuardedCallsAnswerMinusTwelveForFaultsAndDisabledEncoders) {
    Install({"IE_Test.tpi"});
    setenv("TPI_TEST_GRADE_enc", "4", 1);
    auto m = Start();
    IE_PlugIn* e = Encoder(*m, "IE_Test.tpi");
    // count works both ways: it goes in as 4, the room in formats, and comes back as 2, the number
    // of formats answered.
    int32_t count = 4, formats[4] = {};
    ASSERT_EQ(e->GetValidPixelFormats(kJpg, nullptr, &count, formats), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(formats[0], TPI_PF_RGB24);
    EXPECT_EQ(Encode(*e, dir_ / "out.jpg"), 0);
    EXPECT_EQ(test::ReadFile(dir_ / "out.jpg").size(), 4u);  // "enc\n"
    // Only the file name differs from the call that just succeeded; it is what makes the test
    // module fault.
    EXPECT_EQ(Encode(*e, dir_ / "fault-null.jpg"), TPI_IEP_ERR_FAILED);
    EXPECT_FALSE(e->enabled());  // grade 4
    ClearCalls();
    // The first call left 2 here. With the full room given again, the failure below can only come
    // from the disabled record.
    count = 4;
    EXPECT_EQ(e->GetValidPixelFormats(kJpg, nullptr, &count, formats), TPI_IEP_ERR_FAILED);
    EXPECT_TRUE(Calls().empty());
    // The search passes over a disabled encoder, and no other is installed to take its place. The
    // index may be left out.
    EXPECT_EQ(m->FindEncoder(kJpg, nullptr), nullptr);
}

TEST_F(Encoders, TheAlbumPathRefusesTwoModulesByName) {
    Install({"IE_RawNeg.tpi", "IE_Test.tpi"});
    auto m = Start();
    // The refusal is separate from the description: this module has an encoder record like any
    // other.
    EXPECT_TRUE(IsRefusedAlbumEncoder(*Encoder(*m, "IE_RawNeg.tpi")));
    EXPECT_FALSE(IsRefusedAlbumEncoder(*Encoder(*m, "IE_Test.tpi")));
}

class OtherKinds : public test::PlugInFixture {};

TEST_F(OtherKinds, EachKindGetsARecordOnlyWithItsRequiredEntryPoints) {
    Install({"AM_Test.tpi", "DC_Test.tpi", "PX_Test.tpi", "CX_Test.tpi", "CX_NoInvoke.tpi",
             "ALL_Kinds.tpi"});
    auto m = Start();
    EXPECT_NE(Record(*m, kKindArchive, "AM_Test.tpi"), nullptr);
    EXPECT_NE(Record(*m, kKindCamera, "DC_Test.tpi"), nullptr);
    EXPECT_NE(Record(*m, kKindPane, "PX_Test.tpi"), nullptr);
    EXPECT_NE(Record(*m, kKindCommand, "CX_Test.tpi"), nullptr);
    EXPECT_EQ(Record(*m, kKindCommand, "CX_NoInvoke.tpi"), nullptr);
    for (int32_t kind : {kKindArchive, kKindCamera, kKindPane, kKindCommand})
        EXPECT_NE(Record(*m, kind, "ALL_Kinds.tpi"), nullptr) << kind;
    // One module file can carry several records, each kind judged by itself: four kinds are
    // present here and the decoder is still missing.
    EXPECT_EQ(Record(*m, kKindDecoder, "ALL_Kinds.tpi"), nullptr);
}

TEST_F(OtherKinds, GuardedCallsAnswerEachKindsCodes) {
    Install({"AM_Test.tpi", "DC_Test.tpi", "PX_Test.tpi", "CX_Test.tpi"});
    struct Case {
        int32_t kind;
        const char* module;
        // The name under which the test module looks up its fault and grade variables.
        const char* tag;
        int failed;
    };
    const Case cases[] = {
        {kKindArchive, "AM_Test.tpi", "archive", TPI_AMP_ERR_FAILED},
        {kKindCamera, "DC_Test.tpi", "camera", TPI_DCP_ERR_FAILED},
        {kKindPane, "PX_Test.tpi", "pane", TPI_PXP_ERR_FAILED},
        {kKindCommand, "CX_Test.tpi", "command", TPI_CXP_ERR_FAILED},
    };
    for (const auto& c : cases) {
        // The fault sits in Help, so Init and the description still succeed and each module gets
        // its record.
        setenv((std::string("TPI_TEST_FAULT_") + c.tag).c_str(), "help:null", 1);
        setenv((std::string("TPI_TEST_GRADE_") + c.tag).c_str(), "4", 1);
    }
    auto m = Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        PlugIn* r = Record(*m, c.kind, c.module);
        ASSERT_NE(r, nullptr);
        // Answers 0 while the record is enabled, which gives the same call after the fault
        // something to be compared with.
        EXPECT_EQ(r->ShowPlugInDialog(nullptr), 0);
        EXPECT_EQ(r->Help(nullptr, 1), c.failed);  // faults; grade 4 disables
        EXPECT_FALSE(r->enabled());
        // Disabling also unloaded the module.
        EXPECT_EQ(r->loaded.load(), 0);
        ClearCalls();
        EXPECT_EQ(r->ShowPlugInDialog(nullptr), c.failed);  // disabled: not loaded, not called
        EXPECT_TRUE(Calls().empty());
        EXPECT_EQ(r->loaded.load(), 0);
    }
}

TEST_F(OtherKinds, AFaultInInitOfAnyKindLeavesNoRecordAndTheProcessGoesOn) {
    Install({"ALL_Kinds.tpi"});
    setenv("TPI_TEST_FAULT_allkinds", "init:div", 1);
    // Grade 0 disables nothing, so the missing records below come from the failed Init itself.
    setenv("TPI_TEST_GRADE_allkinds", "0", 1);
    auto m = Start();
    for (int32_t kind : {kKindArchive, kKindCamera, kKindPane, kKindCommand})
        EXPECT_EQ(Record(*m, kind, "ALL_Kinds.tpi"), nullptr) << kind;
    // Both kinds' Init must have been entered: a fault in one does not keep the other from being
    // tried.
    EXPECT_GE(CountCalls("allkinds AMP_Init"), 1);
    EXPECT_GE(CountCalls("allkinds CXP_Init"), 1);
}

}  // namespace
}  // namespace vandaro
