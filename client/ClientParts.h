// The helpers of the client's implementation that are not operations of the class: they see
// its fields as a friend, and stay out of the public header.
#ifndef VANDARO_CLIENT_CLIENTPARTS_H
#define VANDARO_CLIENT_CLIENTPARTS_H

#include <cstdint>

#include "vandaro/Vandaro.h"

namespace vandaro {

struct ClientParts {
    // Asks both workers to stop (by force when they do not), then joins whatever is left, so no
    // worker touches the fields or files after this returns.
    static void StopWorkers(Vandaro& client);
    static bool AlbumIsOpen(const Vandaro& client);
    // The output path of album picture number (the temporary folder's "%04d.jpg"); 0 when it
    // does not fit.
    static int AlbumPicturePath(const Vandaro& client, int32_t number, char* path,
                                unsigned long size);
    // Appends a converted album picture: its "file" part, then deletes it, then its "desc"
    // part when asked; sets status and answers as AlbumAddImage's last steps.
    static int AlbumAppendPicture(Vandaro& client, const char* outputPath, const char* path,
                                  const char* description, int addDescription);
};

}  // namespace vandaro

#endif
