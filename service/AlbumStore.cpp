/*
 * Keeps albums on disk, each as a folder named by a random key, with its files under "files" and a
 * text record beside them. An upload is built out of sight under ".incoming" by AlbumWriter:
 * Begin, then OpenFile, Write and CloseFile for one file after another, then Commit, which writes
 * the record and renames the folder to its key. PrepareDataDir has to come first, since Begin
 * makes its folder inside the one prepared there. LoadAlbum reads a record back through
 * DecodeAlbumRecord, the strict counterpart of EncodeAlbumRecord. RemoveExpiredAlbums goes the
 * other way, renaming an expired album back into ".incoming" before deleting it.
 */
#include "service/AlbumStore.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

namespace vandaro::service {

namespace fs = std::filesystem;

namespace {

// Lies inside the data folder so that a finished upload can be moved into place by a plain rename.
// Its leading dot keeps it from passing IsValidKey, so it is not mistaken for an album.
constexpr const char kIncoming[] = ".incoming";
constexpr const char kRecordName[] = "album.txt";
constexpr const char kRecordMagic[] = "vandaro-album 1";

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool IsLowerAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

// Record values: '%', tab, CR, LF and every control byte are written as %XX; all else as is.
void Encode(std::string_view value, std::string* out) {
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : value) {
        // The bytes are unsigned here, so UTF-8 text (0x80 and up) passes unchanged. "50%"
        // followed by a tab becomes "50%25%09", which leaves a raw tab or line end in a record to
        // mean a separator only.
        if (c < 0x20 || c == 0x7f || c == '%') {
            out->push_back('%');
            out->push_back(kHex[c >> 4]);
            out->push_back(kHex[c & 15]);
        } else {
            out->push_back(static_cast<char>(c));
        }
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Undoes Encode; hex digits of either case are taken. A "%" without two hex digits after it fails
// the whole text, and out then holds only the part decoded so far.
bool Decode(std::string_view text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out->push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return false;
        int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

// Empty parts are kept and there is at least one part even for an empty line, so callers may read
// parts[0] unchecked. The parts are views into the caller's text and last no longer than it does.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> parts;
    for (;;) {
        size_t tab = line.find('\t');
        parts.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return parts;
        line.remove_prefix(tab + 1);
    }
}

// A picture's width or height: 1 to 65535, as JPEG allows.
bool ParseDimension(std::string_view text, int* value) {
    // The number must fill the whole text: "640x" stops before the end and "70000" is out of
    // range, so both are refused. *value may have been changed even then.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size() && *value > 0 && *value <= 65535;
}

// Flushes a folder's own entries. Syncing a file makes its contents durable, but its name in the
// folder needs this separate step.
bool SyncPath(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// One write may take only part of the data, so the rest is offered again until none is left. An
// interrupted call is repeated; a write of 0 bytes counts as failure, which keeps the loop from
// spinning.
bool WriteWhole(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Eight random bytes written as 16 lower-case hex digits, the form IsValidKey demands. Empty when
// the system gives no random bytes, which Commit checks for.
std::string NewKey() {
    unsigned char bytes[8];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        got += static_cast<size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
        key.push_back(kHex[b >> 4]);
        key.push_back(kHex[b & 15]);
    }
    return key;
}

}  // namespace

// The first field of that name wins when a name occurs twice. The pointer refers into fields and
// is good only until that list changes.
const std::string* Album::Field(std::string_view name) const {
    for (const auto& f : fields)
        if (f.first == name) return &f.second;
    return nullptr;
}

bool PrepareDataDir(const std::string& dataDir, std::string* error) {
    std::string incoming = dataDir + "/" + kIncoming;
    // The data folder comes first because the other lies inside it. A folder that exists already
    // is accepted.
    for (const std::string& dir : {dataDir, incoming}) {
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = "cannot make " + dir + ": " + std::strerror(errno);
            return false;
        }
    }
    // Whatever is still here was never committed or was on its way out. This must not run while an
    // AlbumWriter is at work, as it would delete that writer's folder.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(incoming, ec)) fs::remove_all(entry.path(), ec);
    if (ec) {
        *error = "cannot clear " + incoming + ": " + ec.message();
        return false;
    }
    return true;
}

// Only 0-9 and a-f pass, so a key can hold neither "/" nor ".." and names one folder directly
// under the data folder.
bool IsValidKey(std::string_view key) {
    if (key.size() != 16) return false;
    for (char c : key)
        if (!IsLowerHex(c)) return false;
    return true;
}

// Four digits, alone or followed by "." and 1 to 8 lower-case letters or digits: hence a length of
// 4, or 6 to 13. "0007" and "0007.jpg" pass; "0007." and "0007.JPG" do not.
bool IsValidStoredName(std::string_view stored) {
    if (stored.size() < 4) return false;
    for (size_t i = 0; i < 4; ++i)
        if (stored[i] < '0' || stored[i] > '9') return false;
    if (stored.size() == 4) return true;
    if (stored[4] != '.' || stored.size() < 6 || stored.size() > 13) return false;
    for (char c : stored.substr(5))
        if (!IsLowerAlnum(c)) return false;
    return true;
}

// Only the extension of the sender's name survives: index 7 with "Trip/Photo.JPG" gives
// "0007.jpg". An extension that is missing, longer than 8 or holds other characters is dropped
// whole, leaving "0007".
std::string StoredNameFor(int index, std::string_view senderName) {
    char number[16];
    std::snprintf(number, sizeof number, "%04d", index % 10000);
    std::string stored = number;
    std::string name = DisplayName(senderName);
    size_t dot = name.rfind('.');
    // A name such as ".jpg", whose only dot comes first, counts as having no extension.
    if (dot == std::string::npos || dot == 0) return stored;
    std::string ext;
    for (char c : name.substr(dot + 1)) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!IsLowerAlnum(c)) return stored;
        ext.push_back(c);
    }
    if (ext.empty() || ext.size() > 8) return stored;
    return stored + "." + ext;
}

// Both separators are cut at, since a sender may use either: "C:\pics\a.jpg" gives "a.jpg". Text
// that ends in a separator gives an empty name.
std::string DisplayName(std::string_view senderPath) {
    size_t cut = senderPath.find_last_of("/\\");
    std::string name(cut == std::string_view::npos ? senderPath : senderPath.substr(cut + 1));
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    return name;
}

// An upload that was not committed takes its folder with it. The error-code form of remove_all is
// used so that a failed deletion does not throw out of the destructor.
AlbumWriter::~AlbumWriter() {
    if (fileFd_ >= 0) ::close(fileFd_);
    if (!aside_.empty() && !committed_) {
        std::error_code ec;
        fs::remove_all(aside_, ec);
    }
}

bool AlbumWriter::Begin(const std::string& dataDir) {
    dataDir_ = dataDir;
    std::string pattern = dataDir + "/" + kIncoming + "/upload-XXXXXX";
    // mkdtemp replaces the X's in the string itself, so pattern holds the real folder name
    // afterwards.
    if (!::mkdtemp(pattern.data())) return false;
    // Set before "files" is made, so that the destructor removes the folder even when that step
    // fails.
    aside_ = pattern;
    return ::mkdir((aside_ + "/files").c_str(), 0700) == 0;
}

bool AlbumWriter::OpenFile(const std::string& stored) {
    if (fileFd_ >= 0 || !IsValidStoredName(stored)) return false;
    std::string path = aside_ + "/files/" + stored;
    // O_EXCL makes a stored name used twice in one upload fail instead of overwriting the earlier
    // file.
    fileFd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return fileFd_ >= 0;
}

bool AlbumWriter::Write(const char* data, size_t size) {
    return fileFd_ >= 0 && WriteWhole(fileFd_, std::string_view(data, size));
}

bool AlbumWriter::CloseFile() {
    if (fileFd_ < 0) return false;
    bool ok = ::fsync(fileFd_) == 0;
    // close stands first in the condition so that it runs even when the sync failed.
    ok = ::close(fileFd_) == 0 && ok;
    fileFd_ = -1;
    return ok;
}

// Refuses while a file is open, before a successful Begin and after a successful Commit. The key
// is not part of the record; it exists only as the folder's name and is set in *album on success.
bool AlbumWriter::Commit(Album* album) {
    if (aside_.empty() || committed_ || fileFd_ >= 0) return false;
    std::string record = aside_ + "/" + kRecordName;
    int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = WriteWhole(fd, EncodeAlbumRecord(*album)) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // Contents and folder entries must reach the disk before the rename; otherwise a crash could
    // leave a visible album with files or its record missing.
    if (!ok || !SyncPath(aside_ + "/files") || !SyncPath(aside_)) return false;
    // A fresh random key can collide only with an album already there, and the rename never
    // replaces one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string key = NewKey();
        if (key.empty()) return false;
        std::string target = dataDir_ + "/" + key;
        if (::renameat2(AT_FDCWD, aside_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
            0) {
            // From here the destructor leaves the folder alone; aside_ now names a path that has
            // moved.
            committed_ = true;
            album->key = key;
            SyncPath(dataDir_);
            return true;
        }
        if (errno != EEXIST && errno != ENOTEMPTY) return false;
    }
    return false;
}

std::string EncodeAlbumRecord(const Album& album) {
    std::string out = std::string(kRecordMagic) + "\n";
    for (const auto& [name, value] : album.fields) {
        out += "field\t";
        Encode(name, &out);
        out += "\t";
        Encode(value, &out);
        out += "\n";
    }
    // Zero means no expiry and is left out, as the decoder accepts only positive values.
    if (album.expires != 0) out += "expires\t" + std::to_string(album.expires) + "\n";
    for (const StoredFile& f : album.files) {
        // The stored name goes in unencoded, since the names OpenFile accepts contain no tab, "%"
        // or control byte.
        out += "file\t" + f.stored + "\t" + std::to_string(f.size) + "\t";
        Encode(f.name, &out);
        out += "\t";
        Encode(f.description, &out);
        out += "\n";
        if (f.width > 0 && f.height > 0)
            out += "picture\t" + f.stored + "\t" + std::to_string(f.width) + "\t" +
                   std::to_string(f.height) + "\n";
    }
    return out;
}

// Strict: an unknown line kind, a wrong number of parts or a bad value refuses the whole record.
// *album is cleared first and may be partly filled when the answer is false.
bool DecodeAlbumRecord(std::string_view text, Album* album) {
    album->fields.clear();
    album->files.clear();
    album->expires = 0;
    size_t lf = text.find('\n');
    if (lf == std::string_view::npos || text.substr(0, lf) != kRecordMagic) return false;
    text.remove_prefix(lf + 1);
    while (!text.empty()) {
        lf = text.find('\n');
        if (lf == std::string_view::npos) return false;  // a record always ends with a line end
        std::vector<std::string_view> parts = SplitTabs(text.substr(0, lf));
        text.remove_prefix(lf + 1);
        if (parts[0] == "field" && parts.size() == 3) {
            std::string name, value;
            if (!Decode(parts[1], &name) || !Decode(parts[2], &value)) return false;
            album->fields.emplace_back(std::move(name), std::move(value));
        } else if (parts[0] == "expires" && parts.size() == 2) {
            auto [end, ec] =
                std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), album->expires);
            if (ec != std::errc() || end != parts[1].data() + parts[1].size() ||
                album->expires <= 0)
                return false;
        } else if (parts[0] == "file" && parts.size() == 5) {
            StoredFile f;
            f.stored.assign(parts[1]);
            auto [end, ec] =
                std::from_chars(parts[2].data(), parts[2].data() + parts[2].size(), f.size);
            if (!IsValidStoredName(f.stored) || ec != std::errc() ||
                end != parts[2].data() + parts[2].size() || !Decode(parts[3], &f.name) ||
                !Decode(parts[4], &f.description))
                return false;
            album->files.push_back(std::move(f));
        } else if (parts[0] == "picture" && parts.size() == 4) {
            // The size of the file just listed, whose thumbnails were made.
            if (album->files.empty() || album->files.back().stored != parts[1] ||
                !ParseDimension(parts[2], &album->files.back().width) ||
                !ParseDimension(parts[3], &album->files.back().height))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Checks the key before building a path from it. *album may have been changed on failure, but its
// key is set only on success.
bool LoadAlbum(const std::string& dataDir, const std::string& key, Album* album) {
    if (!IsValidKey(key)) return false;
    std::string path = dataDir + "/" + key + "/" + kRecordName;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    std::string text;
    char buf[8192];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // An error and the end of the file both leave the loop; only ok tells them apart, so a
        // half-read record is not decoded.
        if (n < 0) ok = false;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
        // Caps a record at 64 MiB (67,108,864 bytes), so that a huge file is not read whole into
        // memory.
        if (text.size() > (64u << 20)) ok = false;
        if (!ok) break;
    }
    ::close(fd);
    if (!ok || !DecodeAlbumRecord(text, album)) return false;
    album->key = key;
    return true;
}

}  // namespace vandaro::service

namespace vandaro::service {

// Albums whose record cannot be loaded are kept, as their expiry is unknown. The answer counts
// albums moved out of sight, whether or not the deletion after it succeeded.
int RemoveExpiredAlbums(const std::string& dataDir, int64_t now) {
    int removed = 0;
    std::error_code ec;
    // Stepped with error codes: a folder that cannot be read ends the sweep, never the service.
    for (fs::directory_iterator it(dataDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string key = it->path().filename().string();
        Album album;
        if (!IsValidKey(key) || !LoadAlbum(dataDir, key, &album) || !album.ExpiredAt(now)) continue;
        // Out of sight with one rename, then deleted; a crash in between leaves it in
        // .incoming, which the next start-up clears.
        std::string aside = dataDir + "/" + kIncoming + "/expired-" + key;
        if (::renameat2(AT_FDCWD, (dataDir + "/" + key).c_str(), AT_FDCWD, aside.c_str(),
                        RENAME_NOREPLACE) != 0)
            continue;
        // Makes the move durable before anything is deleted, so that a crash does not bring a
        // half-deleted album back under its key.
        SyncPath(dataDir);
        std::error_code removeError;
        fs::remove_all(aside, removeError);
        ++removed;
    }
    return removed;
}

}  // namespace vandaro::service
