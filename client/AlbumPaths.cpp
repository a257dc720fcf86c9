/*
 * Finds the file name in a path and creates missing folders by growing the path one component at a
 * time.
 */
#include "client/AlbumPaths.h"

#include <cstring>

#include "platform/File.h"

namespace vandaro {

const char* FileNamePart(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

int CreateFolderPath(const char* path) {
    size_t length = std::strlen(path);
    if (length == 0 || length >= kMaxPath) return 0;
    char built[kMaxPath] = "";
    size_t used = 0;
    const char* p = path;
    bool absolute = *p == '/';
    while (*p) {
        while (*p == '/') ++p;
        if (!*p) break;
        const char* end = std::strchr(p, '/');
        size_t part = end ? static_cast<size_t>(end - p) : std::strlen(p);
        // "/a//b" is built as "/a", then "/a/b". The result is never longer than path, so the
        // length check above also protects this buffer.
        if (used > 0 || absolute) built[used++] = '/';
        std::memcpy(built + used, p, part);
        used += part;
        built[used] = '\0';
        if (!PathExists(built) && !CreateFolder(built)) return 0;
        p += part;
    }
    return 1;
}

}  // namespace vandaro
