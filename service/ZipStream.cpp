/*
 * Streams an album as a ZIP through libarchive, which hands finished bytes to the caller's sink by
 * way of WriteCallback. WriteAlbumZip takes the entry names from ZipEntryNames first, then for one
 * stored file after another writes a header and lets CopyFile pass on the contents. A failed open,
 * read or write ends the whole run with false. Bytes already given to the sink cannot be taken
 * back, so the caller has to treat that archive as broken.
 */
#include "service/ZipStream.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <set>

#include "service/View.h"

namespace vandaro::service {

namespace {

struct Sink {
    const std::function<bool(std::string_view)>* write;
};

la_ssize_t WriteCallback(struct archive*, void* data, const void* buffer, size_t length) {
    const Sink* sink = static_cast<const Sink*>(data);
    // Returning -1 makes libarchive fail the call in progress, which is how a refusing sink
    // reaches CopyFile or WriteAlbumZip as false.
    if (!(*sink->write)(std::string_view(static_cast<const char*>(buffer), length))) return -1;
    return static_cast<la_ssize_t>(length);
}

struct ArchiveFree {
    void operator()(struct archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// Copies one stored file into the archive's current entry; false when it cannot be read whole
// or the archive refuses the bytes.
bool CopyFile(struct archive* a, int fd, uint64_t size) {
    char buffer[65536];
    uint64_t copied = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // The header already promised size bytes, so a file that shrank since fstat must fail
        // here, and one that grew is caught below before the surplus is written. With size 100000
        // the reads may give 65536 and 34464, then 0 with copied equal to size.
        if (n == 0) return copied == size;
        copied += static_cast<uint64_t>(n);
        if (copied > size || archive_write_data(a, buffer, static_cast<size_t>(n)) != n)
            return false;
    }
}

}  // namespace

std::vector<std::string> ZipEntryNames(const Album& album) {
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (const StoredFile& f : album.files) {
        std::string name = DisplayName(OwnFileName(f));
        if (name.empty() || name == "." || name == "..") name = f.stored;
        std::string unique = name;
        size_t dot = name.rfind('.');
        // A dot at the front, or none, marks no extension: ".jpg" becomes ".jpg (2)". Otherwise
        // the last dot splits, so "a.tar.gz" becomes "a.tar (2).gz".
        if (dot == 0 || dot == std::string::npos) dot = name.size();
        // Names made here count as taken too: a.jpg, a (2).jpg and a.jpg again give the third file
        // a (3).jpg.
        for (int n = 2; taken.count(unique); ++n)
            unique = name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
        taken.insert(unique);
        names.push_back(unique);
    }
    return names;
}

bool WriteAlbumZip(const std::string& filesFolder, const Album& album,
                   const std::function<bool(std::string_view)>& sink) {
    std::unique_ptr<struct archive, ArchiveFree> a(archive_write_new());
    if (!a) return false;
    Sink context{&sink};
    // Stored entries, names in UTF-8 (the flag of APPNOTE 4.4.4 bit 11), no padding after the
    // end record.
    if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
        archive_write_set_options(a.get(), "zip:compression=store,zip:hdrcharset=UTF-8") !=
            ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(a.get(), 1) != ARCHIVE_OK ||
        archive_write_open2(a.get(), &context, nullptr, WriteCallback, nullptr, nullptr) !=
            ARCHIVE_OK)
        return false;
    std::vector<std::string> names = ZipEntryNames(album);
    for (size_t i = 0; i < album.files.size(); ++i) {
        const StoredFile& f = album.files[i];
        std::string path = filesFolder + "/" + f.stored;
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0) ::close(fd);
            return false;
        }
        std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry_set_pathname_utf8(entry.get(), names[i].c_str());
        archive_entry_set_size(entry.get(), st.st_size);
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_mtime(entry.get(), st.st_mtime, 0);
        bool ok = archive_write_header(a.get(), entry.get()) == ARCHIVE_OK &&
                  CopyFile(a.get(), fd, static_cast<uint64_t>(st.st_size)) &&
                  archive_write_finish_entry(a.get()) == ARCHIVE_OK;
        ::close(fd);
        if (!ok) return false;
    }
    // Closing writes the central directory, so the sink can still refuse here.
    return archive_write_close(a.get()) == ARCHIVE_OK;
}

}  // namespace vandaro::service
