/*
 * Answers viewing requests for stored albums, either with an HTML page or with one of the album's
 * files. HandleView splits the request target into key and file name, loads the album and refuses
 * unknown or expired ones. It then sends RenderAlbumPage's output or lets ServeFile stream the
 * file from disk. Text supplied by the sender passes through DisplayText, which builds on
 * HtmlEscape, before it enters the page. Each handler returns a short note on the outcome.
 */
#include "service/View.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "service/Connection.h"

namespace vandaro::service {

namespace {

// Sent with pages, files and 404 answers alike. Inline styles are allowed because the page carries
// its own style block, and images may come from this server only; scripts fall under 'none'. Each
// line ends in CRLF so that ServeFile can append further headers directly.
constexpr const char kPageSecurity[] =
    "Content-Security-Policy: default-src 'none'; img-src 'self'; style-src 'unsafe-inline'\r\n"
    "X-Content-Type-Options: nosniff\r\n";

// Gives the text after the last dot: "3.tar.gz" yields "gz", and a name without a dot yields an
// empty view. The result points into the argument and is valid only as long as that is. Case is
// kept, so comparisons expect lower case.
std::string_view Extension(std::string_view stored) {
    size_t dot = stored.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : stored.substr(dot + 1);
}

// Each extension accepted here needs an image type in ContentTypeFor, since nosniff keeps browsers
// from guessing one.
bool IsPicture(std::string_view stored) {
    std::string_view ext = Extension(stored);
    return ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "gif" || ext == "webp";
}

std::string NotFound() {
    return HttpResponse(404, "Not Found", "text/plain", "Not found\r\n", kPageSecurity);
}

// Key and stored name go into the path as they are, so the caller must have validated both.
std::string ServeFile(Connection& connection, const Config& config, const std::string& key,
                      const std::string& stored) {
    std::string path = config.dataDir + "/" + key + "/files/" + stored;
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    // A directory can be opened read-only too, so the regular-file test is what rejects it. The
    // order matters: fstat runs only on a valid descriptor, and st is read only after fstat
    // succeeded.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        connection.WriteAll(NotFound());
        return "404";
    }
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(ContentTypeFor(stored)) +
                       "\r\nContent-Length: " + std::to_string(st.st_size) + "\r\n" +
                       kPageSecurity + "Connection: close\r\n\r\n";
    bool ok = connection.WriteAll(head);
    char buf[65536];
    off_t left = st.st_size;
    while (ok && left > 0) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // A file that became shorter since fstat yields 0 here; without this exit the loop would
        // spin, as left would stay above zero.
        if (n <= 0) break;
        ok = connection.WriteAll(std::string_view(buf, static_cast<size_t>(n)));
        left -= n;
    }
    ::close(fd);
    return "200 file";
}

}  // namespace

// Both kinds of quote are replaced, so the result fits inside attribute values as well as element
// text. Output is not scanned again, so an ampersand produced here is not escaped twice: "a<b"
// becomes "a&lt;b".
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// Escapes text for HTML and turns the characters that change writing direction into visible
// labels, so that a name cannot be displayed in a misleading order.
std::string DisplayText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Start of the stretch not yet copied to the output; it is flushed when a control is found and
    // once more at the end.
    size_t plain = 0;
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        // The controls are E2 80 AA..AE and E2 81 A6..A9 in UTF-8.
        if (static_cast<unsigned char>(text[i]) != 0xE2) continue;
        unsigned char b1 = static_cast<unsigned char>(text[i + 1]);
        unsigned char b2 = static_cast<unsigned char>(text[i + 2]);
        // Joins the payload bits of the three-byte sequence. For E2 80 AE this is 0x2000 | 0 |
        // 0x2E, shown as [U+202E]; for E2 81 A6 it is 0x2000 | 0x40 | 0x26, giving [U+2066].
        unsigned code = 0x2000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
        bool control = (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) ||
                       (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9);
        if (!control) continue;
        out += HtmlEscape(text.substr(plain, i - plain));
        char visible[16];
        std::snprintf(visible, sizeof visible, "[U+%04X]", code);
        out += visible;
        // Skips the two continuation bytes, with the loop's own increment completing the step. A
        // control at index 2 leaves i at 4 and plain at 5, the first byte after it.
        i += 2;
        plain = i + 1;
    }
    // Copies the tail, including the last two bytes that the loop does not take as a start, and
    // the whole text when no control was found.
    out += HtmlEscape(text.substr(plain));
    return out;
}

// Unlisted extensions, such as html, get the generic binary type, so an uploaded document is not
// presented as a page of this site.
const char* ContentTypeFor(std::string_view stored) {
    std::string_view ext = Extension(stored);
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "png") return "image/png";
    if (ext == "gif") return "image/gif";
    if (ext == "webp") return "image/webp";
    if (ext == "txt") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

// Pictures are written to the page in album order, while other files are gathered separately and
// listed after them.
std::string RenderAlbumPage(const Album& album) {
    const std::string* title = album.Field("title");
    const std::string* comment = album.Field("comment");
    std::string name = title && !title->empty() ? DisplayText(*title) : "Album";
    std::string base = "/album/" + album.key + "/";
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>" + name + "</title>\n"
        "<style>body{font-family:sans-serif;margin:2em auto;max-width:64em;color:#222}"
        "figure{display:inline-block;vertical-align:top;margin:0 1em 1.5em 0;max-width:30em}"
        "img{max-width:100%;height:auto;border:1px solid #ccc}"
        "figcaption{margin-top:.4em;white-space:pre-wrap}"
        ".comment{white-space:pre-wrap}</style>\n</head>\n<body>\n<h1>" + name + "</h1>\n";
    if (comment && !comment->empty())
        page += "<p class=\"comment\" dir=\"auto\">" + DisplayText(*comment) + "</p>\n";
    std::string others;
    for (const StoredFile& f : album.files) {
        // A picture without a description is captioned with its file name.
        std::string caption = DisplayText(f.description.empty() ? f.name : f.description);
        std::string href = base + f.stored;  // stored names are checked: digits, '.', a-z
        if (IsPicture(f.stored)) {
            page += "<figure><a href=\"" + href + "\"><img src=\"" + href + "\" alt=\"" +
                    DisplayText(f.name) + "\"></a><figcaption dir=\"auto\">" + caption +
                    "</figcaption></figure>\n";
        } else {
            // The bdi elements isolate each name and description, so right-to-left text in one
            // does not reorder its neighbours.
            others += "<li><bdi><a href=\"" + href + "\">" + DisplayText(f.name) + "</a></bdi>" +
                      (f.description.empty() ? "" : " — <bdi>" + DisplayText(f.description) + "</bdi>") +
                      "</li>\n";
        }
    }
    if (!others.empty()) page += "<h2>Files</h2>\n<ul>\n" + others + "</ul>\n";
    page += "</body>\n</html>\n";
    return page;
}

std::string HandleView(Connection& connection, const HttpRequest& request, const Config& config) {
    std::string_view target = request.target;
    size_t query = target.find_first_of("?#");
    // Without a query or fragment the position is npos, and substr then keeps the whole target.
    target = target.substr(0, query);
    constexpr std::string_view kPrefix = "/album/";
    if (target.substr(0, kPrefix.size()) != kPrefix) {
        connection.WriteAll(NotFound());
        return "404";
    }
    target.remove_prefix(kPrefix.size());
    size_t slash = target.find('/');
    std::string key(target.substr(0, slash));
    Album album;
    // The key is checked before LoadAlbum uses it together with the data folder. Malformed,
    // unknown and expired keys all get the same 404, so the answer does not reveal which case
    // applied.
    if (!IsValidKey(key) || !LoadAlbum(config.dataDir, key, &album) ||
        album.ExpiredAt(std::time(nullptr))) {
        connection.WriteAll(NotFound());
        return "404";
    }
    // Both "/album/<key>" and "/album/<key>/" show the page.
    if (slash == std::string_view::npos || slash + 1 == target.size()) {
        connection.WriteAll(HttpResponse(200, "OK", "text/html; charset=utf-8",
                                         RenderAlbumPage(album), kPageSecurity));
        return "200 page";
    }
    std::string stored(target.substr(slash + 1));
    bool listed = false;
    // A file must be listed in the album to be served; being present in its folder is not enough.
    // The comparison is literal, with no percent-decoding of the target here.
    for (const StoredFile& f : album.files) listed = listed || f.stored == stored;
    if (!IsValidStoredName(stored) || !listed) {
        connection.WriteAll(NotFound());
        return "404";
    }
    return ServeFile(connection, config, key, stored);
}

}  // namespace vandaro::service
