// Description files, file name parts and folder paths, on real files where files matter.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "client/AlbumPaths.h"
#include "client/DescriptionFile.h"
#include "tests/support/TestSupport.h"

namespace vandaro::test {
namespace {

// Picture descriptions are looked up in descript.ion data, first from strings in memory and then
// from a real file beside a picture, and the path helpers are checked at the end. Each row of the
// table is read through a new reader and searched for one name, giving a found flag and a text.
// The description field counts only when the row expects a match.
struct DescCase {
    const char* what;
    std::string file;  // contents of descript.ion
    const char* name;  // picture file name looked up
    bool found;
    std::string description;
};

TEST(Description, EntriesOfADescriptionFile) {
    const std::string longText(6000, 'x');
    // Rows with a NUL carry an explicit length, 20 bytes in the last one. The literal around byte
    // 4 is split because a hex escape takes in every hex digit that follows, so the e of "extra"
    // would otherwise join \xc2.
    const DescCase cases[] = {
        {"plain entry", "a.jpg Sunset over the bay\r\n", "a.jpg", true, "Sunset over the bay"},
        {"second entry", "a.jpg First\r\nb.jpg Second\r\n", "b.jpg", true, "Second"},
        {"quoted name with spaces", "\"my pic.jpg\" With spaces\r\n", "my pic.jpg", true,
         "With spaces"},
        {"other letter case", "BEACH.JPG The beach\r\n", "beach.jpg", true, "The beach"},
        {"byte 4 ends the description",
         std::string("a.jpg Desc\x04"
                     "\xc2"
                     "extra data\r\n"),
         "a.jpg", true, "Desc"},
        {"several spaces", "a.jpg     spaced out\r\n", "a.jpg", true, "spaced out"},
        {"bare line feeds", "a.jpg one\nb.jpg two\n", "b.jpg", true, "two"},
        {"lone CR is data", "a.jpg one\rtwo\r\n", "a.jpg", true, "one\rtwo"},
        {"no final line end", "a.jpg one\r\nb.jpg last", "b.jpg", true, "last"},
        {"first match wins", "a.jpg one\r\na.jpg two\r\n", "a.jpg", true, "one"},
        {"no entry", "a.jpg one\r\n", "c.jpg", false, ""},
        {"empty file", "", "a.jpg", false, ""},
        {"name alone on its line", "a.jpg\r\nb.jpg found\r\n", "b.jpg", true, "found"},
        {"name alone, looked up", "a.jpg\r\nb.jpg found\r\n", "a.jpg", true, ""},
        {"empty description after a space", "a.jpg \r\nb.jpg found\r\n", "b.jpg", true, "found"},
        {"overlong line is cut, its rest is no entry",
         "a.jpg " + longText + " b.jpg wrong\r\nb.jpg right\r\n", "b.jpg", true, "right"},
        {"overlong description cut", "a.jpg " + longText + "\r\n", "a.jpg", true,
         std::string(kMaxDescription, 'x')},
        {"overlong name", std::string(400, 'n') + " d\r\na.jpg ok\r\n", "a.jpg", true, "ok"},
        {"unterminated quote", "\"a.jpg desc", "a.jpg", false, ""},
        {"NUL bytes in a line", std::string("a.jpg x\0y\r\nb.jpg z\r\n", 20), "b.jpg", true, "z"},
    };
    for (const DescCase& c : cases) {
        SCOPED_TRACE(c.what);
        DescriptionReader reader(c.file.data(), c.file.size());
        // The starting text shows whether a match really sets the result: a name alone on its line
        // must replace it with an empty string.
        std::string description = "unchanged";
        EXPECT_EQ(FindDescription(reader, c.name, &description), c.found);
        if (c.found) {
            EXPECT_EQ(description, c.description);
        }
    }
}

TEST(Description, LooksBesideThePicture) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "photos").c_str(), 0700), 0);
    // Longer than one read block, so entries cross block edges.
    std::string file;
    // The entries add up to 9080 bytes, and the one looked up below is the last, so the search has
    // to go through the whole file.
    for (int i = 0; i < 300; ++i)
        file += "pic" + std::to_string(i) + ".jpg Picture number " + std::to_string(i) + "\r\n";
    WriteFile(dir / "photos/descript.ion", file);
    std::string description;
    // No picture is ever created here, so the lookup depends on the path and the description file
    // alone. The upper case name also has to match the lower case entry.
    EXPECT_TRUE(LookUpDescription((dir / "photos/PIC299.JPG").c_str(), &description));
    EXPECT_EQ(description, "Picture number 299");
    EXPECT_FALSE(LookUpDescription((dir / "photos/none.jpg").c_str(), &description));
    // The entry pic1.jpg does exist in photos, so a lookup that searched the wrong folder would
    // show up here.
    EXPECT_FALSE(LookUpDescription((dir / "pic1.jpg").c_str(), &description));  // no file there
}

// Only a slash separates folders, so C:pic.jpg stays whole, and a path that ends in a slash gives
// an empty string rather than null.
TEST(AlbumPaths, FileNamePart) {
    const char* cases[][2] = {
        {"/a/b/c.jpg", "c.jpg"},   {"c.jpg", "c.jpg"}, {"/a/b/", ""}, {"/", ""}, {"", ""},
        {"C:pic.jpg", "C:pic.jpg"}};
    for (auto& c : cases) EXPECT_STREQ(FileNamePart(c[0]), c[1]) << c[0];
}

TEST(AlbumPaths, CreateFolderPathMakesEveryMissingFolder) {
    TempDir dir;
    // The doubled slash and the one at the end must not count as folders with empty names.
    std::string deep = dir / "a//b/c/";
    EXPECT_EQ(CreateFolderPath(deep.c_str()), 1);
    struct stat st {};
    ASSERT_EQ(stat((dir / "a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(CreateFolderPath(deep.c_str()), 1);  // all there already
    WriteFile(dir / "file", "x");
    // A plain file stands where a folder is needed, so nothing can be made below it.
    EXPECT_EQ(CreateFolderPath((dir / "file/sub").c_str()), 0);
    // A single name of 300 characters is longer than the file system allows, so the call fails
    // without leaving a folder in the working directory.
    EXPECT_EQ(CreateFolderPath(std::string(300, 'x').c_str()), 0);
}

}  // namespace
}  // namespace vandaro::test
