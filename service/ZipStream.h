// An album's files as one ZIP archive, written to the connection as it is made: each file read
// from its folder in pieces and stored uncompressed (the pictures are JPEGs already), so the
// service holds no copy of the album, in memory or on disk.
#ifndef VANDARO_SERVICE_ZIPSTREAM_H
#define VANDARO_SERVICE_ZIPSTREAM_H

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "service/AlbumStore.h"

namespace vandaro::service {

// The names the files get in the archive, in the album's order: each the file's own name
// (OwnFileName; never a path: DisplayName makes it one component), the stored name where that
// is empty,
// "." or "..", and made unique by " (2)", " (3)"... before the extension.
std::vector<std::string> ZipEntryNames(const Album& album);

// Writes the ZIP of the files in filesFolder that the album lists to sink, piece by piece;
// false when a file cannot be read or sink answers false (the peer went away).
bool WriteAlbumZip(const std::string& filesFolder, const Album& album,
                   const std::function<bool(std::string_view)>& sink);

}  // namespace vandaro::service

#endif
