// Putting the pictures of a publish into the open album.
#ifndef VANDARO_TOOLS_VANDARO_ADDPICTURES_H
#define VANDARO_TOOLS_VANDARO_ADDPICTURES_H

#include <vandaro/Vandaro.h>

#include <string>
#include <vector>

#include "tools/vandaro/ProgressBars.h"

namespace vandaro::cli {

// One picture of the album: what to do with it, and how it went.
struct PictureJob {
    std::string path;
    std::string description;  // empty: the library's own (descript.ion, else the file name)
    int rotation = 0;         // 0, 90, 180, 270 clockwise, after the picture is upright
    int autoLevels = 0;
    VANDARO_State status = VANDARO_ERR_STOPPED;  // OUT
};

// Converts and appends every job in list order on up to threads threads (0: the machine's),
// showing progress; the user's stop (Ctrl-C) ends the run, leaving the pictures not converted
// at VANDARO_ERR_STOPPED. Writes every job's status; answers the number appended.
int AddPictures(Vandaro& client, std::vector<PictureJob>& jobs, int threads,
                PictureProgress& progress);

}  // namespace vandaro::cli

#endif
