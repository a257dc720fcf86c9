// A DNG file cut short after it was opened: LibRaw faults reading its sensor data, the host
// catches the fault, and the module releases the LibRaw session and the DIB it was filling
// (LeakSanitizer in the sanitizer suite reports anything left).
#include <gtest/gtest.h>

#include "tests/modules/camraw/DngWriter.h"
#include "tests/modules/standard/CutDecode.h"

namespace vandaro::test {
namespace {

TEST(CamRawFaultRelease, AFaultedDngDecodeReleasesWhatItHeld) {
    CutDecoder cut("ID_CamRaw.tpi");
    ASSERT_TRUE(cut.loaded());
    const std::vector<uint8_t> dng = MakeDng(Gradient(1024, 768), {}, cut.dir() / "scratch");
    ASSERT_GT(dng.size(), 16u * 4096);
    for (int round = 0; round < 3; ++round) EXPECT_EQ(cut.DecodeCut(dng), -14);
    EXPECT_TRUE(cut.decoder().enabled());
}

}  // namespace
}  // namespace vandaro::test
