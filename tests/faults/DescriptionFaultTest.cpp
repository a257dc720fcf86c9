// What a module answers about itself is copied as carefully as it is called: a count beyond
// the ceiling is refused before anything is copied, and a fault while reading the answer
// (a pointer into memory no one may read, a text that runs on into it) is the module's fault.
// Either way the module gets no record of that kind, the process lives, and the modules after
// it are described.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "plugins/AM_PlugIn.h"
#include "tests/faults/PlugInFixture.h"

namespace vandaro {
namespace {

constexpr int32_t kKinds[] = {kKindArchive, kKindCommand, kKindCamera,
                              kKindDecoder, kKindEncoder, kKindPane};

class DescriptionFaults : public test::PlugInFixture {};

TEST_F(DescriptionFaults, ABrokenDescriptionGivesNoRecordAndTheNextModulesAreDescribed) {
    struct Case {
        const char* mode;
        int32_t refused;  // kinds without a record
    };
    const Case cases[] = {
        {"good", 0},
        {"count",
         kKindArchive | kKindCommand | kKindCamera | kKindDecoder | kKindEncoder | kKindPane},
        {"info",
         kKindArchive | kKindCommand | kKindCamera | kKindDecoder | kKindEncoder | kKindPane},
        {"list",
         kKindArchive | kKindCommand | kKindCamera | kKindDecoder | kKindEncoder | kKindPane},
        {"text", kKindArchive | kKindDecoder},
        {"edge", 0},
        {"metadata", kKindDecoder},
    };
    // "ALL_BadInfo" is described first; the sound modules come after it in the scan.
    Install({"ALL_BadInfo.tpi", "ALL_Kinds.tpi", "ID_Alpha.tpi", "IE_Test.tpi"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        setenv("TPI_TEST_INFO", c.mode, 1);
        test::ScopedHives hives;  // an empty info cache: every module is described afresh
        auto m = Start();
        for (int32_t kind : kKinds) {
            SCOPED_TRACE(kind);
            EXPECT_EQ(Record(*m, kind, "ALL_BadInfo.tpi") == nullptr, (c.refused & kind) != 0);
        }
        for (int32_t kind : {kKindArchive, kKindCamera, kKindPane, kKindCommand})
            EXPECT_NE(Record(*m, kind, "ALL_Kinds.tpi"), nullptr) << kind;
        EXPECT_NE(Decoder(*m, "ID_Alpha.tpi"), nullptr);
        EXPECT_NE(Encoder(*m, "IE_Test.tpi"), nullptr);
        // Asked once per kind: a refused kind leaves no cache entry, so the next start asks
        // again rather than trusting a half copy.
        EXPECT_EQ(CountCalls("badinfo IDP_GetPlugInInfo"), 1);
        m.reset();
        ClearCalls();
        m = Start();
        EXPECT_EQ(CountCalls("badinfo IDP_GetPlugInInfo"), (c.refused & kKindDecoder) ? 1 : 0);
        m.reset();
        ClearCalls();
    }
}

TEST_F(DescriptionFaults, TextsThatEndAtTheEdgeOfReadableMemoryAreCopiedWhole) {
    Install({"ALL_BadInfo.tpi"});
    setenv("TPI_TEST_INFO", "edge", 1);
    auto m = Start();
    ID_PlugIn* decoder = Decoder(*m, "ALL_BadInfo.tpi");
    ASSERT_NE(decoder, nullptr);
    ASSERT_EQ(decoder->description->formats.size(), 1u);
    const FormatCopy& format = decoder->description->formats[0];
    EXPECT_EQ(format.extensions, std::string("bad\0edge\0\0", 10));
    EXPECT_TRUE(format.mimeText.empty());
    ASSERT_EQ(format.metadata.size(), 1u);
    EXPECT_EQ(format.metadata[0].value[3], 4u);
    auto* archive = static_cast<AM_PlugIn*>(Record(*m, kKindArchive, "ALL_BadInfo.tpi"));
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(archive->description->formats.size(), 1u);
    EXPECT_EQ(archive->description->formats[0].mimeText, "app/x-edge");
}

TEST_F(DescriptionFaults, AFaultWhileCopyingIsHandledAsTheModulesFault) {
    // Grade 4 disables the record that faulted; the error handler was asked, as for a fault
    // inside an entry point.
    Install({"ALL_BadInfo.tpi"});
    setenv("TPI_TEST_INFO", "info", 1);
    setenv("TPI_TEST_GRADE_badinfo", "4", 1);
    auto m = Start();
    EXPECT_EQ(Decoder(*m, "ALL_BadInfo.tpi"), nullptr);
    EXPECT_GE(CountCalls("badinfo ErrorHandler"), 6);
}

}  // namespace
}  // namespace vandaro
