// Path helpers of the album operations. Paths are at most kMaxPath - 1 characters; the
// separator is '/'.
#ifndef VANDARO_CLIENT_ALBUMPATHS_H
#define VANDARO_CLIENT_ALBUMPATHS_H

#include <cstddef>

namespace vandaro {

constexpr size_t kMaxPath = 260;

// The part of path after its last '/', or the whole path when it has none (a pointer into
// path). Drive colons have no meaning on this platform, and '/' never occurs inside a UTF-8
// sequence, so no multi-byte awareness is needed.
const char* FileNamePart(const char* path);

// Makes every missing folder along path (mode 0700), from the first component on; a leading
// '/' keeps the path absolute, empty components ("//") are skipped. 1 when every component
// exists or was made; 0 when the path is too long or a folder could not be made.
int CreateFolderPath(const char* path);

}  // namespace vandaro

#endif
