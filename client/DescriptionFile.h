// Picture descriptions from a "descript.ion" file in the picture's folder.
//
// The file is text, read in text mode: a CR LF pair counts as one line end (such files are
// often written on another system); no other byte is special. Each entry is one line: a file
// name (between double quotes when it holds spaces), spaces, and the description, which may be
// followed on the same line by the byte 4 and further data that are not part of it. Names
// match without regard to ASCII letter case; the first matching entry wins.
//
// Bounds: a name is read up to 257 characters (a quoted one up to 256), a description up to
// 4998; the rest of an overlong description line is skipped, never read as the next entry. A
// line end also ends an unquoted name, so a name alone on its line is an entry with an empty
// description, and the search goes on after it. A missing line end at the end of the file
// ends the last entry.
#ifndef VANDARO_CLIENT_DESCRIPTIONFILE_H
#define VANDARO_CLIENT_DESCRIPTIONFILE_H

#include <cstddef>
#include <string>

#include "platform/File.h"

namespace vandaro {

constexpr const char kDescriptionFileName[] = "descript.ion";
constexpr size_t kMaxDescriptionName = 256;
constexpr size_t kMaxDescription = 4998;

// The bytes of a description file, from an open file (read in 4096-byte blocks) or from
// memory, with CR LF read as LF.
class DescriptionReader {
public:
    explicit DescriptionReader(FileHandle file);
    DescriptionReader(const char* data, size_t size);

    // The next byte (0..255), or -1 at the end or after a failed read.
    int Get();
    // The next byte without taking it, or -1.
    int Peek();

private:
    int Raw();
    int RawPeek();
    int Next();  // the next byte with CR LF read as LF

    FileHandle file_ = kInvalidFile;
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool end_ = false;
    int peeked_ = -1;
    bool hasPeeked_ = false;
    unsigned char block_[4096];
};

// Searches the entries for fileName; on a match writes its description (cut at the first
// byte 4) to *description and answers true.
bool FindDescription(DescriptionReader& reader, const char* fileName, std::string* description);

// Looks in the "descript.ion" file beside the picture at path for the picture's entry. true
// with *description set when an entry matches; false when the file is missing, unreadable or
// has no entry for the picture.
bool LookUpDescription(const char* path, std::string* description);

}  // namespace vandaro

#endif
