// Viewing stored albums: GET /album/<key> is an HTML page of the album (title, comment, the
// pictures with their descriptions, links to the other files); GET /album/<key>/<stored>
// is one of its files. Everything that came with the upload is HTML-escaped and kept from
// reordering the text around it, and the page forbids scripts through its
// Content-Security-Policy. An album past its expiry is not found.
#ifndef VANDARO_SERVICE_VIEW_H
#define VANDARO_SERVICE_VIEW_H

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
// The album's page.
std::string RenderAlbumPage(const Album& album);
// The Content-Type for a stored name's extension; application/octet-stream when unknown.
const char* ContentTypeFor(std::string_view stored);

// Answers a GET request; returns a note for the request log.
std::string HandleView(Connection& connection, const HttpRequest& request, const Config& config);

}  // namespace vandaro::service

#endif
