// Viewing stored albums, for GET and HEAD:
//   /album/<key>                 the album's page: title, comment, facts, the pictures' grid of
//                                thumbnails, the other files with their sizes
//   /album/<key>/<n>             the viewer of the n-th picture (from 1): the picture, its
//                                caption, "n of m", previous / next / back as plain links
//   /album/<key>/<stored>        one of its files, as stored
//   /album/<key>/thumbs/<name>   a picture's thumbnail (Thumbnail.h)
//   /album/<key>/album.zip       every file of the album in one ZIP, made as it is sent
//   /album/viewer.js             the viewer's keys and swipes (the page works without it)
// Everything that came with the upload is HTML-escaped and kept from reordering the text
// around it. The pages allow scripts from the service alone (Content-Security-Policy). Stored
// files and thumbnails never change: they carry an ETag and may be cached for a year; a
// matching If-None-Match is answered 304. An album past its expiry is not found.
#ifndef VANDARO_SERVICE_VIEW_H
#define VANDARO_SERVICE_VIEW_H

#include <cstdint>
#include <string>
#include <string_view>

#include "service/AlbumStore.h"
#include "service/Config.h"
#include "service/HttpHead.h"

namespace vandaro::service {

class Connection;

// &, <, >, " and ' as character references; everything else as it is.
std::string HtmlEscape(std::string_view text);
// A text from an upload as the page shows it: HTML-escaped, and every bidirectional embedding,
// override or isolate control (U+202A-U+202E, U+2066-U+2069) shown as its code, "[U+202E]",
// so no text can reorder what a reader sees. The page also keeps each such text apart: alone
// in a block of its own (a heading, a paragraph, a caption: the end of a block ends every
// reordering), or in <bdi> where it stands beside other text, so right-to-left letters
// stay inside it.
std::string DisplayText(std::string_view text);
// What a file is called on the page (its caption and alt text), unescaped: its description
// without the "name: " that the client puts before a picture's own text; the file name without
// its extension where there is no text.
std::string CaptionOf(const StoredFile& file);
// The file's own name: for a picture the client numbered, the name its description starts
// with; the sender's file name otherwise.
std::string OwnFileName(const StoredFile& file);

// What a page needs beyond the album: the service's address ("http://host:port", for link
// previews) and the moment the page is made (seconds since the epoch, for the expiry's year).
struct PageContext {
    std::string origin;
    int64_t now = 0;
};
// The album's page.
std::string RenderAlbumPage(const Album& album, const PageContext& context = {});
// The viewer of the number-th picture (from 1); empty when there is none of that number.
std::string RenderPicturePage(const Album& album, int number, const PageContext& context = {});
// The Content-Type for a stored name's extension; application/octet-stream when unknown.
const char* ContentTypeFor(std::string_view stored);
// True for the stored names shown as pictures.
bool IsPicture(std::string_view stored);

// Answers a GET or HEAD request; returns a note for the request log.
std::string HandleView(Connection& connection, const HttpRequest& request, const Config& config,
                       int port = 0);

}  // namespace vandaro::service

#endif
