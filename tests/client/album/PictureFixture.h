// A client for album-picture tests: its own hives and temporary folder, a plug-in folder with
// the standard module and the described-picture decoder (tests/support/modules/pictures), an open
// album of 1024 x 768 at quality 85, the multipart parts of its body, and the real photos.
#ifndef VANDARO_TESTS_ALBUM_PICTUREFIXTURE_H
#define VANDARO_TESTS_ALBUM_PICTUREFIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/modules/standard/StandardModule.h"
#include "tests/support/TestSupport.h"
#include "vandaro/Vandaro.h"

namespace vandaro::test {

struct BodyPart {
    std::string name;      // the form field
    std::string filename;  // for "file" parts
    std::string content;
};

// The parts of a multipart album body (the boundary is its first line).
std::vector<BodyPart> BodyParts(const std::string& body);

// The camera photo of that name (VANDARO_PHOTOS), or "" when the photos are not laid out.
std::string PhotoPath(const std::string& name);

// The size of a JPEG, decoded by the standard module; {0, 0} when it does not decode.
Decoded DecodeJpeg(const std::string& bytes);

// The file name the standard module is the default module under.
inline constexpr const char* kDefaultModule = "IDE_Album.tpi";

class PictureFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a described picture (tests/support/modules/pictures) and answers its path.
    std::string Described(const std::string& name, const std::string& words);
    // The album's folder and body.
    std::string Folder() const;
    std::string BodyPath() const;
    std::string Body() const;
    std::vector<BodyPart> Files() const;  // the "file" parts
    // Lines of the test modules' call log.
    std::vector<std::string> Calls() const;
    // Makes a second client on the same plug-in manager with an open album like the first.
    std::unique_ptr<Vandaro> NewClient() const;

    ScopedHives hives_;
    TempDir dir_;
    std::string tmp_;       // $TMPDIR of the test: the albums' folders
    std::string plugins_;   // the plug-in folder: the described-picture decoder
    std::string standard_;  // the default module's folder: the standard module
    std::string pictures_;
    std::string oldTmp_;
    std::unique_ptr<Vandaro> client_;
};

}  // namespace vandaro::test

#endif
