// The open record of a picture: mapped from a file with its name, or lent without one.
#include "plugins/PictureFile.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/TestSupport.h"

namespace vandaro {
namespace {

TEST(PictureFile, MapsAFileAndNamesTheRecord) {
    test::TempDir dir;
    std::string path = dir / "a.jpg";
    test::WriteFile(path, std::string("picture bytes"));
    PictureFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    const TPI_OpenRecord& r = file.record();
    EXPECT_EQ(r.flags, static_cast<uint32_t>(TPI_OPEN_NAME_FLAG));
    EXPECT_STREQ(r.name, path.c_str());
    // The text has 7 + 1 + 5 = 13 characters and no terminator is counted. The check must be
    // fatal, because the memcmp below reads 13 bytes.
    ASSERT_EQ(r.size, 13u);
    EXPECT_EQ(memcmp(r.data, "picture bytes", 13), 0);
    uint32_t available = 0;
    // Asking for 13 bytes is met in full, while 14 is one past the end and gets 0.
    EXPECT_EQ(r.available(r.context, 13, &available), 1);
    EXPECT_EQ(available, 13u);
    EXPECT_EQ(r.available(r.context, 14, &available), 0);
    EXPECT_TRUE(IsExistingFile(path.c_str()));
}

TEST(PictureFile, RefusesWhatIsNoFile) {
    test::TempDir dir;
    PictureFile file;
    // One object takes a folder, a missing file and an empty path in turn, so each refusal must
    // leave an empty record whose name is an empty string, not null.
    const std::string cases[] = {dir.path(), dir / "missing.jpg", ""};
    for (const auto& path : cases) {
        EXPECT_FALSE(file.Open(path.c_str())) << path;
        EXPECT_EQ(file.record().size, 0u);
        EXPECT_EQ(file.record().data, nullptr);
        EXPECT_FALSE(file.named());
        EXPECT_STREQ(file.record().name, "");
    }
    EXPECT_FALSE(IsExistingFile(dir.path().c_str()));
    EXPECT_FALSE(IsExistingFile((dir / "missing.jpg").c_str()));
}

TEST(PictureFile, AnEmptyFileMapsWithNoBytes) {
    test::TempDir dir;
    test::WriteFile(dir / "empty.jpg", std::string());
    PictureFile file;
    // Size 0 alone does not mean failure: the true result and the name set this apart from a
    // refused file.
    ASSERT_TRUE(file.Open((dir / "empty.jpg").c_str()));
    EXPECT_EQ(file.record().size, 0u);
    EXPECT_TRUE(file.named());
}

TEST(PictureFile, LentBytesHaveNoName) {
    const uint8_t bytes[] = {1, 2, 3};
    PictureFile file;
    file.Borrow(bytes, 3);
    EXPECT_FALSE(file.named());
    EXPECT_STREQ(file.record().name, "");
    // Borrow keeps the caller's pointer and copies nothing, so the array must outlive the record's
    // use.
    EXPECT_EQ(file.record().data, bytes);
    EXPECT_EQ(file.record().size, 3u);
}

}  // namespace
}  // namespace vandaro
