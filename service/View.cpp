/*
 * Answers requests for stored albums: it writes HTML pages as strings and sends pictures,
 * thumbnails and a ZIP over the connection. HandleView strips the query, settles the script's
 * path, loads the album named by the key, then tries page, ZIP, thumbnail, stored file and picture
 * number in that order; what fits none is a 404. The Render functions only turn an Album into
 * text, while Answer does the writing and deals with HEAD and If-None-Match. Uploaded text must
 * pass DisplayText exactly once on its way into markup; CaptionOf and OwnFileName return it raw.
 * Keys and stored names go into links as they are, so they must hold no markup characters.
 */
#include "service/View.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "service/Connection.h"
#include "service/PageAssets.h"
#include "service/Thumbnail.h"
#include "service/ZipStream.h"

namespace vandaro::service {

namespace {

// Pages may run the service's own script and nothing else; styles are written into the page
// (the grid's sizes among them); no page may be framed, post a form or change its base.
constexpr const char kPageSecurity[] =
    "Content-Security-Policy: default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; "
    "script-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: same-origin\r\n";
// Stored files and thumbnails are never rewritten (RFC 8246: immutable).
constexpr const char kForever[] = "Cache-Control: public, max-age=31536000, immutable\r\n";
// Pages change with the service's version and the expiry's wording: looked at again soon.
constexpr const char kShortly[] = "Cache-Control: public, max-age=300\r\n";

constexpr std::string_view kPrefix = "/album/";
// This path also begins with kPrefix, so HandleView has to compare it before it reads the next
// segment as an album key.
constexpr std::string_view kScriptPath = "/album/viewer.js";
constexpr std::string_view kZipName = "album.zip";

// The result is a view into the argument, without the dot and with its case kept, so "JPG" does
// not equal "jpg" for the callers. A name without a dot, or ending in one, gives an empty view,
// which they treat as an unknown type.
std::string_view Extension(std::string_view stored) {
    size_t dot = stored.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : stored.substr(dot + 1);
}

// Extensions of the picture names the client puts before a picture's description.
bool IsPictureFileName(std::string_view name) {
    size_t dot = name.rfind('.');
    // The difference counts the dot, so an extension may have five characters at most: "a.jpeg"
    // gives 6 - 1 = 5 and goes on to the list. A dot in first place means there is no name before
    // it, so ".jpg" is refused.
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > 6) return false;
    std::string ext;
    // Only ASCII letters are lowered, by hand, so the result does not depend on the locale;
    // "IMG_7.JPG" is looked up as "jpg".
    for (char c : name.substr(dot + 1))
        ext.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    static const char* const kKnown[] = {
        "jpg",  "jpeg", "jpe", "png", "gif", "webp", "tif", "tiff", "bmp", "heic", "heif",
        "avif", "svg",  "dng", "cr2", "cr3", "crw",  "nef", "nrw",  "arw", "orf",  "rw2",
        "raf",  "pef",  "srw", "x3f", "erf", "kdc",  "dcr", "mrw",  "3fr", "iiq"};
    for (const char* known : kKnown)
        if (ext == known) return true;
    return false;
}

std::string WithoutExtension(std::string_view name) {
    // Only the last extension goes: "a.tar.gz" becomes "a.tar". A name whose only dot comes first,
    // like ".profile", is kept whole, since cutting it would leave nothing.
    size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

// A number of bytes as people read it: "850 bytes", "12.4 KB", "3.1 MB" (powers of 1000).
std::string ByteCount(uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    char text[32];
    // The unit is picked from the unrounded number, then one decimal is shown below 100 and none
    // from there on: 12400 gives "12.4 KB", 250000 gives "250 KB", and 999999 gives "1000 KB".
    const char* unit = bytes < 1000000 ? "KB" : bytes < 1000000000 ? "MB" : "GB";
    double value = bytes < 1000000 ? bytes / 1e3 : bytes < 1000000000 ? bytes / 1e6 : bytes / 1e9;
    std::snprintf(text, sizeof text, value < 100 ? "%.1f %s" : "%.0f %s", value, unit);
    return text;
}

// "31 January", with the year when it is not the year of `now` (both in UTC).
std::string DayText(int64_t when, int64_t now) {
    static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
    time_t a = static_cast<time_t>(when), b = static_cast<time_t>(now);
    std::tm day{}, today{};
    // gmtime_r fills the caller's own structure, so no static buffer is shared. It fails when the
    // year does not fit its field, and the text is then empty.
    if (!gmtime_r(&a, &day) || !gmtime_r(&b, &today)) return {};
    std::string text = std::to_string(day.tm_mday) + " " + kMonths[day.tm_mon];
    // tm_year counts from 1900 and is compared as it is; the 1900 is added only for display.
    if (day.tm_year != today.tm_year) text += " " + std::to_string(day.tm_year + 1900);
    return text;
}

// The album's theme from its "style" field: "light", "dark", or "auto" (the reader's
// preference) for anything else.
const char* ThemeOf(const Album& album) {
    // Only three fixed words can come out, which is why PageHead may write the result into an
    // attribute unescaped. The pointer can lead into the string that Field returned, so it must
    // not be used after the album is changed or gone.
    const std::string* style = album.Field("style");
    if (style && (*style == "light" || *style == "dark")) return style->c_str();
    return "auto";
}

// The album's pictures, in order: the indexes of its files that are shown as pictures.
std::vector<size_t> Pictures(const Album& album) {
    // A position in this list plus one is the number in a viewer address, and both pages number by
    // it. For files jpg, txt, png the list is {0, 2}, so viewer number 2 shows the file at index
    // 2. Changing the order or the filter renumbers the links.
    std::vector<size_t> pictures;
    for (size_t i = 0; i < album.files.size(); ++i)
        if (IsPicture(album.files[i].stored)) pictures.push_back(i);
    return pictures;
}

std::string TitleOf(const Album& album) {
    // The title comes back already escaped, ready for markup; passing it through DisplayText again
    // would show "&amp;" to the reader. A missing and an empty field both fall back to the fixed
    // word.
    const std::string* title = album.Field("title");
    return title && !title->empty() ? DisplayText(*title) : "Album";
}

std::string Thumb(const std::string& base, const StoredFile& f, int side) {
    return base + "thumbs/" + ThumbnailName(f.stored, side);
}

// The head of a page up to its <body>: title, link preview, theme, style.
std::string PageHead(const Album& album, const std::string& title, const std::string& description,
                     const std::string& image, const PageContext& context) {
    // Title and description must arrive escaped, as they go into both elements and attributes
    // here. The head element is left open on purpose: the callers close it, and the viewer page
    // adds its script first.
    const char* theme = ThemeOf(album);
    std::string head = "<!DOCTYPE html>\n<html lang=\"en\" data-theme=\"" + std::string(theme) +
                       "\">\n<head>\n"
                       "<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<meta name=\"color-scheme\" content=\"" +
                       std::string(std::string_view(theme) == "auto" ? "light dark" : theme) +
                       "\">\n"
                       "<title>" +
                       title +
                       "</title>\n"
                       "<meta property=\"og:type\" content=\"website\">\n"
                       "<meta property=\"og:title\" content=\"" +
                       title + "\">\n";
    if (!description.empty())
        head += "<meta property=\"og:description\" content=\"" + description +
                "\">\n"
                "<meta name=\"description\" content=\"" +
                description + "\">\n";
    // Link previews are fetched from outside the page and need a full address, so the origin goes
    // before the path; the image therefore has to start with a slash.
    if (!image.empty())
        head += "<meta property=\"og:image\" content=\"" + context.origin + image + "\">\n";
    head += "<style>" + std::string(kPageStyle) + "</style>\n";
    return head;
}

// How many pictures, how long the album is kept, the whole album's download.
std::string Facts(const Album& album, size_t pictures, const PageContext& context) {
    std::string facts = std::to_string(pictures) + (pictures == 1 ? " picture" : " pictures");
    // The count must come from Pictures for this same album: a number larger than the file count
    // would wrap around in this unsigned subtraction.
    size_t others = album.files.size() - pictures;
    if (others > 0) facts += ", " + std::to_string(others) + (others == 1 ? " file" : " files");
    if (album.expires != 0) facts += " · kept until " + DayText(album.expires, context.now);
    uint64_t bytes = 0;
    // The size on the button is the sum of the files' sizes; the ZIP itself is made while it is
    // sent, so its exact length is not known here.
    for (const StoredFile& f : album.files) bytes += f.size;
    std::string out = "<p class=\"facts\">" + facts + "</p>\n";
    if (!album.files.empty())
        out += "<p><a class=\"button\" href=\"/album/" + album.key + "/" + std::string(kZipName) +
               "\" download>Download all (ZIP, " + ByteCount(bytes) + ")</a></p>\n";
    return out;
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Going byte by byte is enough for UTF-8, because the bytes of a multi-byte character are all
    // 0x80 or above and match none of the cases. Both kinds of quote are replaced, so the result
    // fits attribute values as well as text.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string DisplayText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Start of the text not yet written out. Ordinary text is escaped in whole runs, each time a
    // control is met and once more after the loop.
    size_t plain = 0;
    // Three bytes are looked at from i on. The bound is written as an addition because size() - 2
    // would wrap around for texts shorter than two bytes.
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        // The controls are E2 80 AA..AE and E2 81 A6..A9 in UTF-8.
        if (static_cast<unsigned char>(text[i]) != 0xE2) continue;
        unsigned char b1 = static_cast<unsigned char>(text[i + 1]);
        unsigned char b2 = static_cast<unsigned char>(text[i + 2]);
        // Decodes the three-byte sequence: the lead E2 stands for 0x2000 and each following byte
        // adds six bits. E2 80 AE gives 0x2000 + 0 + 0x2E = U+202E; E2 81 A6 gives 0x2000 + 0x40 +
        // 0x26 = U+2066.
        unsigned code = 0x2000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
        bool control =
            (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9);
        if (!control) continue;
        out += HtmlEscape(text.substr(plain, i - plain));
        char visible[16];
        std::snprintf(visible, sizeof visible, "[U+%04X]", code);
        out += visible;
        // Steps over the two following bytes; the loop's own increment passes the first. With
        // "ab", a control and "c", i goes from 2 to 4 and plain becomes 5, the position of "c".
        i += 2;
        plain = i + 1;
    }
    // After a control at the very end, plain equals the size, which substr accepts and answers
    // with an empty view.
    out += HtmlEscape(text.substr(plain));
    return out;
}

const char* ContentTypeFor(std::string_view stored) {
    // The five picture extensions here must stay in step with IsPicture. Anything unlisted, "html"
    // and "svg" included, goes out as plain bytes, and the nosniff header that File sends with it
    // keeps browsers from guessing another type.
    std::string_view ext = Extension(stored);
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "png") return "image/png";
    if (ext == "gif") return "image/gif";
    if (ext == "webp") return "image/webp";
    if (ext == "txt") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

bool IsPicture(std::string_view stored) {
    std::string_view ext = Extension(stored);
    return ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "gif" || ext == "webp";
}

namespace {

// A file's description parted as the client writes it: "name" or "name: text" for a picture
// (whose own name then is a number of the client's), the text alone when it was given one.
void SplitDescription(const StoredFile& file, std::string_view* name, std::string_view* text) {
    *text = file.description;
    *name = file.name;
    // The file's own name is tried before a leading picture name. Both results are views into the
    // file's strings, so the file must outlive them. For a file "0001.jpg", the description
    // "0001.jpg" leaves no text, "0001.jpg: At sea" leaves "At sea", and "IMG_7.JPG: Sunset" gives
    // the name "IMG_7.JPG" and the text "Sunset". "Note: windy" stays whole, as "Note" is no
    // picture name.
    if (*text == file.name) {
        *text = {};
    } else if (text->substr(0, file.name.size()) == file.name &&
               text->substr(file.name.size(), 2) == ": ") {
        text->remove_prefix(file.name.size() + 2);
    } else if (size_t colon = text->find(": ");
               colon != std::string_view::npos && IsPictureFileName(text->substr(0, colon))) {
        *name = text->substr(0, colon);
        // Only the first ": " parts the two, so "a.jpg: b: c" keeps "b: c" as its text.
        text->remove_prefix(colon + 2);
    } else if (IsPictureFileName(*text) && text->find('\n') == std::string_view::npos) {
        *name = *text;
        *text = {};
    }
}

}  // namespace

std::string CaptionOf(const StoredFile& file) {
    std::string_view name, text;
    SplitDescription(file, &name, &text);
    // The result is a copy in raw form, so it must be escaped before it enters a page. A
    // description of just "IMG_7.JPG" leaves no text and gives "IMG_7".
    return text.empty() ? WithoutExtension(name) : std::string(text);
}

std::string OwnFileName(const StoredFile& file) {
    std::string_view name, text;
    SplitDescription(file, &name, &text);
    return std::string(name);
}

std::string RenderAlbumPage(const Album& album, const PageContext& context) {
    std::string name = TitleOf(album);
    // Field can return null; a null and an empty comment are treated alike, with no paragraph and
    // the picture count as the description.
    const std::string* comment = album.Field("comment");
    std::string base = "/album/" + album.key + "/";
    std::vector<size_t> pictures = Pictures(album);
    std::string description = comment && !comment->empty()
                                  ? DisplayText(*comment)
                                  : std::to_string(pictures.size()) + " pictures";
    std::string preview;
    // Only pictures with a known width have thumbnails, so the preview is the first of those and
    // not simply the first picture. If there is none, preview stays empty and PageHead leaves the
    // image out.
    for (size_t i : pictures)
        if (album.files[i].width > 0) {
            preview = Thumb(base, album.files[i], kThumbLarge);
            break;
        }
    std::string page = PageHead(album, name, description, preview, context) +
                       "</head>\n<body>\n<div class=\"wrap\">\n<header>\n<h1>" + name + "</h1>\n";
    if (comment && !comment->empty())
        page += "<p class=\"comment\" dir=\"auto\">" + DisplayText(*comment) + "</p>\n";
    page += Facts(album, pictures.size(), context) + "</header>\n<main>\n";
    if (!pictures.empty()) page += "<ul class=\"grid\">\n";
    for (size_t n = 0; n < pictures.size(); ++n) {
        const StoredFile& f = album.files[pictures[n]];
        // Escaped once here, then used both in the alt attribute and in the figcaption.
        std::string caption = DisplayText(CaptionOf(f));
        std::string viewer = base + std::to_string(n + 1);
        // The box keeps the picture's shape (its aspect ratio, written here), so rows of
        // boxes grown in proportion to it share one height: justified rows without a script.
        char aspect[32];
        if (f.width > 0) {
            // The cast makes this a floating-point division; 4000 by 3000 gives "1.3333". A file
            // with a width must have a height above zero too.
            std::snprintf(aspect, sizeof aspect, "%.4f", double(f.width) / f.height);
            int w, h, w2, h2;
            // srcset wants the thumbnails' real widths in pixels, so each is worked out with the
            // same side that goes into the thumbnail's name. The width and height attributes let
            // the browser keep the space free until the lazily loaded picture arrives.
            FitInto(f.width, f.height, kThumbSmall, &w, &h);
            FitInto(f.width, f.height, kThumbLarge, &w2, &h2);
            page += "<li style=\"--a:" + std::string(aspect) + "\"><figure><a href=\"" + viewer +
                    "\"><img src=\"" + Thumb(base, f, kThumbSmall) + "\" srcset=\"" +
                    Thumb(base, f, kThumbSmall) + " " + std::to_string(w) + "w, " +
                    Thumb(base, f, kThumbLarge) + " " + std::to_string(w2) +
                    "w\" sizes=\"(max-width: 600px) 50vw, 300px\" width=\"" + std::to_string(w) +
                    "\" height=\"" + std::to_string(h) +
                    "\" loading=\"lazy\" decoding=\"async\" alt=\"" + caption + "\"></a>";
        } else {
            // No thumbnail (not a JPEG, or one that could not be read): a box of the common
            // shape that says so and still leads to the picture.
            page += "<li style=\"--a:1.5\"><figure><a class=\"none\" href=\"" + viewer +
                    "\">No preview<span class=\"vh\"> of " + caption + "</span></a>";
        }
        page += "<figcaption dir=\"auto\">" + caption + "</figcaption></figure></li>\n";
    }
    if (!pictures.empty()) page += "</ul>\n";
    std::string others;
    for (const StoredFile& f : album.files) {
        if (IsPicture(f.stored)) continue;
        std::string text = f.description == f.name ? std::string() : CaptionOf(f);
        // CaptionOf falls back to the name without its extension when there is no text. That would
        // only repeat the link, so it is dropped: "notes.txt" with an empty description gives
        // "notes", which is cleared.
        if (text == WithoutExtension(f.name)) text.clear();
        // The link leads to the stored name, while the download attribute proposes the sender's
        // name for saving.
        others += "<li><bdi><a href=\"" + base + f.stored + "\" download=\"" + DisplayText(f.name) +
                  "\">" + DisplayText(f.name) + "</a></bdi> <span class=\"size\">(" +
                  ByteCount(f.size) + ")</span>" +
                  (text.empty() ? "" : " — <bdi>" + DisplayText(text) + "</bdi>") + "</li>\n";
    }
    if (!others.empty()) page += "<h2>Files</h2>\n<ul class=\"files\">\n" + others + "</ul>\n";
    page += "</main>\n</div>\n</body>\n</html>\n";
    return page;
}

std::string RenderPicturePage(const Album& album, int number, const PageContext& context) {
    std::vector<size_t> pictures = Pictures(album);
    // An empty string means there is no such page, and HandleView turns it into a 404. The test
    // for less than 1 comes before the cast, which would turn a negative number into a huge one.
    if (number < 1 || static_cast<size_t>(number) > pictures.size()) return {};
    const StoredFile& f = album.files[pictures[number - 1]];
    std::string base = "/album/" + album.key + "/";
    std::string caption = DisplayText(CaptionOf(f));
    std::string title = TitleOf(album);
    std::string count = std::to_string(number) + " of " + std::to_string(pictures.size());
    std::string page =
        PageHead(album, caption + " (" + count + ") · " + title, DisplayText(CaptionOf(f)),
                 f.width > 0 ? Thumb(base, f, kThumbLarge) : std::string(), context);
    // This goes into the head that PageHead left open. With defer the script runs only once the
    // page is parsed, so the links below exist by then.
    page += "<script src=\"" + std::string(kScriptPath) +
            "\" defer></script>\n</head>\n<body class=\"viewer\">\n"
            "<div class=\"wrap\">\n<nav class=\"bar\" aria-label=\"Pictures\">\n"
            "<a class=\"button\" rel=\"up\" href=\"" +
            base +
            "\">Back to the album</a>\n"
            "<span class=\"count\">" +
            count + "</span>\n";
    // A number just outside the list gives an empty string, so the first picture has no Previous
    // link and the last no Next, and the caller needs no checks of its own.
    auto neighbour = [&](int n, const char* rel, const char* label) {
        if (n < 1 || static_cast<size_t>(n) > pictures.size()) return std::string();
        const StoredFile& g = album.files[pictures[n - 1]];
        return "<a class=\"button\" rel=\"" + std::string(rel) + "\" href=\"" + base +
               std::to_string(n) + "\" data-picture=\"" + base + g.stored + "\">" + label +
               "</a>\n";
    };
    page += neighbour(number - 1, "prev", "← Previous") + neighbour(number + 1, "next", "Next →") +
            "</nav>\n<main>\n<h1 dir=\"auto\">" + caption + "</h1>\n<figure class=\"view\">";
    std::string original = base + f.stored;
    // With known dimensions the browser can choose between the large thumbnail and the original by
    // the width it needs. The width and height written are the original's, which also give the
    // shape before anything has loaded.
    if (f.width > 0) {
        int w, h;
        FitInto(f.width, f.height, kThumbLarge, &w, &h);
        page += "<a href=\"" + original + "\"><img src=\"" + original + "\" srcset=\"" +
                Thumb(base, f, kThumbLarge) + " " + std::to_string(w) + "w, " + original + " " +
                std::to_string(f.width) + "w\" sizes=\"100vw\" width=\"" + std::to_string(f.width) +
                "\" height=\"" + std::to_string(f.height) + "\" alt=\"" + caption + "\"></a>";
    } else {
        page += "<a href=\"" + original + "\"><img src=\"" + original + "\" alt=\"" + caption +
                "\"></a>";
    }
    page +=
        "</figure>\n"
        "<p><a class=\"button\" href=\"" +
        original + "\" download>Download this picture (" + ByteCount(f.size) +
        ")</a></p>\n"
        "<p class=\"facts\">From the album <bdi>" +
        title +
        "</bdi></p>\n"
        "</main>\n</div>\n</body>\n</html>\n";
    return page;
}

namespace {

// A request's answer as GET has it; HEAD gets the same head without the body.
struct Answer {
    // Both members are references, so an Answer must not outlive the request it serves. The
    // methods that finish a request return the note for the log.
    Connection& connection;
    const HttpRequest& request;

    bool head() const { return request.method == "HEAD"; }

    void Send(const std::string& response) const {
        if (!head()) {
            connection.WriteAll(response);
            return;
        }
        // The cut falls after the blank line that ends the head; the 4 keeps those bytes, without
        // which the client would go on waiting for headers. The head is otherwise the one GET
        // gets, its headers still describing the full body.
        size_t end = response.find("\r\n\r\n");
        connection.WriteAll(std::string_view(response).substr(
            0, end == std::string::npos ? response.size() : end + 4));
    }
    std::string NotFound() const {
        // Unknown paths, bad keys, expired albums and unlisted files all end here, so a client
        // cannot tell them apart by the answer.
        Send(HttpResponse(404, "Not Found", "text/plain", "Not found\r\n", kPageSecurity));
        return "404";
    }
    // True (and 304 sent) when the request's If-None-Match names the tag (RFC 9110 13.1.2:
    // a list, weak tags compare alike, "*" matches any).
    bool NotModified(const std::string& tag, std::string_view cache) const {
        const std::string* match = request.Header("if-none-match");
        if (!match) return false;
        std::string_view list = *match;
        bool found = false;
        while (!list.empty() && !found) {
            // Without a comma, substr takes the whole rest and the list becomes empty below, which
            // ends the loop. For the list W/"a", "b" and the tag "b", the first item fails as "a",
            // then the second matches once its leading space is gone.
            size_t comma = list.find(',');
            std::string_view item = list.substr(0, comma);
            while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
                item.remove_prefix(1);
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
                item.remove_suffix(1);
            if (item.substr(0, 2) == "W/") item.remove_prefix(2);
            // The comparison includes the quotes, so callers must pass the tag quoted, just as it
            // stands in the ETag header.
            found = item == "*" || item == tag;
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        }
        // The whole answer is written here, so a caller that gets true must send nothing more.
        if (found)
            connection.WriteAll("HTTP/1.1 304 Not Modified\r\nETag: " + tag + "\r\n" +
                                std::string(cache) + "Connection: close\r\n\r\n");
        return found;
    }
    // A page or the script: tagged by a digest of its bytes (FNV-1a), so an unchanged one is
    // not sent again.
    std::string Text(const std::string& type, const std::string& body, std::string_view cache,
                     const char* note) const {
        // The unsigned 64-bit product is meant to wrap around. Any change to the body, or to these
        // two numbers, gives a new tag and so makes clients fetch the text again.
        uint64_t digest = 1469598103934665603ull;
        for (unsigned char c : body) digest = (digest ^ c) * 1099511628211ull;
        char tag[24];
        std::snprintf(tag, sizeof tag, "\"%016llx\"", static_cast<unsigned long long>(digest));
        // The body had to be built to get its tag, so a 304 here saves the transfer but not the
        // rendering.
        if (NotModified(tag, cache)) return "304";
        Send(HttpResponse(
            200, "OK", type, body,
            std::string(kPageSecurity) + "ETag: " + tag + "\r\n" + std::string(cache)));
        return note;
    }
    // A stored file or a thumbnail: never rewritten, so its name and size tag it for good.
    std::string File(const std::string& path, const std::string& tagName, const char* type) const {
        // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link. The
        // checks below use the open descriptor rather than the path, so they hold for the very
        // file that is read.
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        // A directory can be opened for reading too, hence the test for a regular file. The order
        // matters: fstat is called only with a valid descriptor.
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0) ::close(fd);
            return NotFound();
        }
        std::string tag = "\"" + tagName + "-" + std::to_string(st.st_size) + "\"";
        if (NotModified(tag, kForever)) {
            ::close(fd);
            return "304";
        }
        bool ok = connection.WriteAll("HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) +
                                      "\r\nContent-Length: " + std::to_string(st.st_size) + "\r\n" +
                                      kPageSecurity + "ETag: " + tag + "\r\n" + kForever +
                                      "Connection: close\r\n\r\n");
        char buf[65536];
        // HEAD gets the same headers, Content-Length included, but zero bytes to copy, so the loop
        // never starts.
        off_t left = head() ? 0 : st.st_size;
        // Copies in blocks, so memory use does not grow with the file: 150000 bytes go as 65536,
        // 65536 and 18928. A read interrupted by a signal is tried again; a failed write, a read
        // error or an early end of the file stops the copy.
        while (ok && left > 0) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            ok = connection.WriteAll(std::string_view(buf, static_cast<size_t>(n)));
            left -= n;
        }
        ::close(fd);
        return "200 file";
    }
    // The album as one ZIP, made as it is sent: its length is not known before, so the end of
    // the connection ends the body (keep-alive is off).
    std::string Zip(const Config& config, const Album& album) const {
        // The key alone makes the tag, which is right only as long as a stored album's contents
        // never change.
        std::string tag = "\"" + album.key + "-zip\"";
        if (NotModified(tag, kForever)) return "304";
        bool ok = connection.WriteAll(
            "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\n"
            "Content-Disposition: attachment; filename=\"album-" +
            album.key + ".zip\"\r\n" + kPageSecurity + "ETag: " + tag + "\r\n" + kForever +
            "Connection: close\r\n\r\n");
        if (!ok || head()) return "200 zip";
        // The status line has already gone out, so a failure from here on cannot become an error
        // status; it shows only in the returned note and in a body that ends early. The callback
        // passes on whether each write worked.
        bool whole =
            WriteAlbumZip(config.dataDir + "/" + album.key + "/files", album,
                          [this](std::string_view bytes) { return connection.WriteAll(bytes); });
        return whole ? "200 zip" : "zip cut off";
    }
};

// A picture's number in the viewer: 1 to 9999, without leading zeros; 0 otherwise.
int ViewerNumber(std::string_view text) {
    // Four digits at most keep the sum far from overflow. Refusing a leading zero gives each
    // picture a single address: "7" is 7 but "07" is 0, for which RenderPicturePage has no page.
    if (text.empty() || text.size() > 4 || text[0] == '0') return 0;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

std::string HandleView(Connection& connection, const HttpRequest& request, const Config& config,
                       int port) {
    Answer answer{connection, request};
    std::string_view target = request.target;
    // Without a query, find_first_of gives npos and substr keeps the whole target. The view points
    // into the request, so the request must stay unchanged while it is used.
    size_t query = target.find_first_of("?#");
    target = target.substr(0, query);
    if (target == kScriptPath)
        return answer.Text("text/javascript; charset=utf-8", kViewerScript,
                           "Cache-Control: public, max-age=3600\r\n", "200 script");
    if (target.substr(0, kPrefix.size()) != kPrefix) return answer.NotFound();
    target.remove_prefix(kPrefix.size());
    size_t slash = target.find('/');
    std::string key(target.substr(0, slash));
    Album album;
    // The order counts: the key is checked before it becomes part of a path on disk, and the
    // expiry can be asked only of an album that has been loaded.
    if (!IsValidKey(key) || !LoadAlbum(config.dataDir, key, &album) ||
        album.ExpiredAt(std::time(nullptr)))
        return answer.NotFound();
    PageContext context{"http://" + config.HostName() + ":" + std::to_string(port),
                        static_cast<int64_t>(std::time(nullptr))};
    const char* html = "text/html; charset=utf-8";
    // The address works with or without the slash after the key, because the links in the pages
    // start at "/album/" and are not relative to the current address.
    if (slash == std::string_view::npos || slash + 1 == target.size())
        return answer.Text(html, RenderAlbumPage(album, context), kShortly, "200 page");
    std::string_view rest = target.substr(slash + 1);
    std::string folder = config.dataDir + "/" + key;
    if (rest == kZipName) return answer.Zip(config, album);
    constexpr std::string_view kThumbs = "thumbs/";
    if (rest.substr(0, kThumbs.size()) == kThumbs) {
        std::string name(rest.substr(kThumbs.size()));
        bool made = false;
        // A thumbnail counts as the album's when its first four characters equal those of a stored
        // file with a known width: a name starting "0003" needs such a file starting "0003". This
        // ties the name to the album; its full form is left to IsValidThumbnailName.
        for (const StoredFile& f : album.files)
            made = made || (f.width > 0 && name.compare(0, 4, f.stored, 0, 4) == 0);
        if (!IsValidThumbnailName(name) || !made) return answer.NotFound();
        return answer.File(folder + "/thumbs/" + name, key + "-" + name, "image/jpeg");
    }
    std::string stored(rest);
    bool listed = false;
    for (const StoredFile& f : album.files) listed = listed || f.stored == stored;
    // The name must be well formed and also listed in the album before it is joined to the path,
    // so a file that merely lies in the folder is not served.
    if (IsValidStoredName(stored) && listed)
        return answer.File(folder + "/files/" + stored, key + "-" + stored, ContentTypeFor(stored));
    // What is left can only be a picture number. Other text becomes 0 in ViewerNumber, gives an
    // empty page and ends as a 404.
    std::string viewer = RenderPicturePage(album, ViewerNumber(rest), context);
    if (viewer.empty()) return answer.NotFound();
    return answer.Text(html, viewer, kShortly, "200 viewer");
}

}  // namespace vandaro::service
