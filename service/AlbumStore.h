// Albums on disk. Each album is a folder <data>/<key>/ holding "album.txt" (its fields and
// the list of its files, one record a line), files/<NNNN>[.ext] (the files' bytes) and
// thumbs/<NNNN>-<side>.jpg (the pictures' thumbnails, made when it is stored).
//
// An upload is written aside, in a fresh folder under <data>/.incoming/, and only a complete
// album is moved to its key with one rename; so a crash, a cut connection or a refused upload
// never leaves a half album under a key. Start-up removes whatever .incoming still holds.
// Names from the upload never become paths: stored files are numbered, and the sender's name
// is kept only as a text in album.txt.
//
// An album stored with an expiry carries the moment it expires in its record. From then on it
// is not served, and the sweep removes it the way it came: one rename moves the whole folder
// into .incoming (so no half album is ever visible under its key), then it is deleted.
#ifndef VANDARO_SERVICE_ALBUMSTORE_H
#define VANDARO_SERVICE_ALBUMSTORE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandaro::service {

struct StoredFile {
    std::string stored;       // "0001.jpg": the file's name in files/
    std::string name;         // the sender's file name (its last path component)
    std::string description;  // the "desc" part that followed it, if any
    uint64_t size = 0;
    // A picture with thumbnails (thumbs/<NNNN>-<side>.jpg): its own size; 0 x 0 without.
    int width = 0, height = 0;
};

struct Album {
    std::string key;
    int64_t expires = 0;  // seconds since the epoch at which it expires; 0: never
    std::vector<std::pair<std::string, std::string>> fields;  // in the order received
    std::vector<StoredFile> files;

    // The first field of that name, or null.
    const std::string* Field(std::string_view name) const;
    // True when the album has an expiry and now (seconds since the epoch) has reached it.
    bool ExpiredAt(int64_t now) const { return expires != 0 && now >= expires; }
};

// Removes every album of the data folder that has expired by now (seconds since the epoch);
// answers how many. An album whose record cannot be read is left alone.
int RemoveExpiredAlbums(const std::string& dataDir, int64_t now);

// Makes the data folder (0700) and its .incoming folder, and removes what .incoming holds.
bool PrepareDataDir(const std::string& dataDir, std::string* error);

// Keys are 16 lower-case hexadecimal digits; stored names four digits and an optional
// extension of 1 to 8 lower-case letters and digits. Everything served is checked by these.
bool IsValidKey(std::string_view key);
bool IsValidStoredName(std::string_view stored);
// The stored name of the index-th file (from 1): the number and the sender's extension when
// that is 1 to 8 ASCII letters and digits (folded to lower case), else no extension.
std::string StoredNameFor(int index, std::string_view senderName);
// The last component of a sender's path (after the last '/' or '\'), control bytes replaced.
std::string DisplayName(std::string_view senderPath);

// Writes one album aside and commits it. Not thread-safe; one per upload.
class AlbumWriter {
public:
    AlbumWriter() = default;
    ~AlbumWriter();  // removes the aside folder unless committed
    AlbumWriter(const AlbumWriter&) = delete;
    AlbumWriter& operator=(const AlbumWriter&) = delete;

    // Makes the aside folder under <dataDir>/.incoming/.
    bool Begin(const std::string& dataDir);
    // Creates files/<stored> (exclusive, 0600, never through a link) for writing.
    bool OpenFile(const std::string& stored);
    bool Write(const char* data, size_t size);
    // Flushes the file to disk and closes it.
    bool CloseFile();
    // Writes album.txt, flushes, picks a fresh key and renames the folder to it. On success
    // album->key is set and the album is in place.
    bool Commit(Album* album);
    // The aside folder (files/ and album.txt go there), empty before Begin.
    const std::string& folder() const { return aside_; }

private:
    std::string dataDir_;
    std::string aside_;
    int fileFd_ = -1;
    bool committed_ = false;
};

// Reads <dataDir>/<key>/album.txt; false when the key is not valid, the album does not exist
// or its record is damaged.
bool LoadAlbum(const std::string& dataDir, const std::string& key, Album* album);

// The record format of album.txt, exposed for the tests and the fuzz target.
std::string EncodeAlbumRecord(const Album& album);
bool DecodeAlbumRecord(std::string_view text, Album* album);

}  // namespace vandaro::service

#endif
