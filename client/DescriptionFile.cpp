/*
 * Looks up a picture's description in a text file in the picture's own folder, where a line holds
 * a name, in double quotes if it contains spaces, then blanks and the text. LookUpDescription
 * builds that file's path and opens it, DescriptionReader hands out its bytes one at a time, and
 * FindDescription walks the lines until a name matches. Reading only goes forward, so a search
 * uses up the reader's input, and the first matching line wins.
 */
#include "client/DescriptionFile.h"

#include <cstring>

#include "client/AlbumPaths.h"

namespace vandaro {
namespace {

bool EqualsIgnoringAsciiCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // Only A to Z are folded; the bytes of other UTF-8 letters must be identical to match.
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

DescriptionReader::DescriptionReader(FileHandle file) : file_(file) {}

DescriptionReader::DescriptionReader(const char* data, size_t size)
    : data_(reinterpret_cast<const unsigned char*>(data)), size_(size) {}

int DescriptionReader::RawPeek() {
    if (pos_ < size_) return data_[pos_];
    // Once a read has ended or failed, end_ keeps the answer at -1 without touching the file
    // again.
    if (end_ || file_ == kInvalidFile) return -1;
    long n = ReadFromFile(file_, block_, sizeof block_);
    if (n <= 0) {
        end_ = true;
        return -1;
    }
    data_ = block_;
    size_ = static_cast<size_t>(n);
    pos_ = 0;
    return data_[0];
}

int DescriptionReader::Raw() {
    int c = RawPeek();
    if (c >= 0) ++pos_;
    return c;
}

int DescriptionReader::Next() {
    int c = Raw();
    // CR LF becomes a single LF, even when the pair is split between two blocks, because RawPeek
    // loads the next block. A CR on its own is passed on unchanged.
    if (c == '\r' && RawPeek() == '\n') return Raw();
    return c;
}

int DescriptionReader::Get() {
    if (hasPeeked_) {
        hasPeeked_ = false;
        return peeked_;
    }
    return Next();
}

int DescriptionReader::Peek() {
    if (!hasPeeked_) {
        // The held character has already been through Next, so callers see a folded line end here
        // too, and -1 at the end of the input.
        peeked_ = Next();
        hasPeeked_ = true;
    }
    return peeked_;
}

bool FindDescription(DescriptionReader& reader, const char* fileName, std::string* description) {
    std::string name;
    std::string text;
    for (;;) {
        // The name: between double quotes, or up to the next space or line end (both left for
        // what follows).
        name.clear();
        int c = reader.Get();
        if (c < 0) return false;
        if (c == '"') {
            while (name.size() < kMaxDescriptionName) {
                c = reader.Get();
                if (c < 0 || c == '"') break;
                name.push_back(static_cast<char>(c));
            }
            if (c != '"' && c >= 0) reader.Get();  // 256 characters: the closing quote is dropped
            if (c < 0) return false;
        } else {
            name.push_back(static_cast<char>(c));
            while (name.size() <= kMaxDescriptionName) {
                int next = reader.Peek();
                if (next < 0 || next == ' ' || next == '\n') break;
                name.push_back(static_cast<char>(reader.Get()));
            }
        }
        bool matches = EqualsIgnoringAsciiCase(name, fileName);

        while (reader.Peek() == ' ' || reader.Peek() == '\t') reader.Get();
        text.clear();
        for (;;) {
            c = reader.Get();
            if (c < 0 || c == '\n') break;
            // Text beyond the limit is dropped but still read up to the line end, so that the next
            // round starts at a name.
            if (text.size() < kMaxDescription) text.push_back(static_cast<char>(c));
        }
        if (matches) {
            // The text stops at the first byte 4: "Beach", byte 4, "xyz" gives "Beach".
            size_t eot = text.find('\4');
            if (eot != std::string::npos) text.resize(eot);
            *description = text;
            return true;
        }
        // Tested after the match, so a last line without a line end can still be found.
        if (c < 0) return false;
    }
}

bool LookUpDescription(const char* path, std::string* description) {
    // The folder of the picture: the path without its file name and without the trailing
    // separator (the root keeps its "/"); a bare file name lies in the current folder.
    const char* name = FileNamePart(path);
    // For "/pics/a.jpg" this is 6, the length of "/pics/"; for "a.jpg" it is 0.
    size_t folderLength = static_cast<size_t>(name - path);
    std::string file;
    if (folderLength == 0) {
        file = kDescriptionFileName;
    } else {
        file.assign(path, folderLength);  // ends with '/'
        file += kDescriptionFileName;
    }
    if (file.size() >= kMaxPath) return false;
    FileHandle handle = OpenFileForReading(file.c_str(), 1);
    if (handle == kInvalidFile) return false;
    DescriptionReader reader(handle);
    bool found = FindDescription(reader, name, description);
    CloseFile(handle);
    return found;
}

}  // namespace vandaro
