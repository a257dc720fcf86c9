// The batch operation of the library converts on several threads and appends in list order;
// the album body is byte for byte the one the same pictures added one by one would give.
#include "tools/vandaro/AddPictures.h"

namespace vandaro::cli {

int AddPictures(Vandaro& client, std::vector<PictureJob>& jobs, int threads,
                PictureProgress& progress) {
    std::vector<VANDARO_AlbumPicture> pictures(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        const PictureJob& job = jobs[i];
        pictures[i] = {job.path.c_str(),
                       job.description.empty() ? nullptr : job.description.c_str(),
                       1,
                       job.rotation,
                       job.autoLevels,
                       VANDARO_ERR_STOPPED};
    }
    if (!pictures.empty())
        client.AlbumAddImages(pictures.data(), static_cast<int>(pictures.size()), threads,
                              &PictureProgress::Callback, &progress);
    int appended = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].status = pictures[i].status;
        if (pictures[i].status == VANDARO_OK) ++appended;
    }
    return appended;
}

}  // namespace vandaro::cli
