// The batch operation of the library converts on several threads and appends in list order;
// the album body is byte for byte the one the same pictures added one by one would give.
// A library built without the picture conversion (no client/AlbumPicture.h in the tree) has no
// batch to link against: there the pictures go through AlbumAddImage one after another.
#include "tools/vandaro/AddPictures.h"

#if __has_include("client/AlbumPicture.h")
#define VANDARO_CLI_HAS_BATCH 1
#else
#define VANDARO_CLI_HAS_BATCH 0
#endif

namespace vandaro::cli {

#if VANDARO_CLI_HAS_BATCH
int AddPictures(Vandaro& client, std::vector<PictureJob>& jobs, int threads,
                PictureProgress& progress) {
    std::vector<VANDARO_AlbumPicture> pictures(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        const PictureJob& job = jobs[i];
        pictures[i] = {job.path.c_str(), job.description.empty() ? nullptr : job.description.c_str(),
                       1, job.rotation, job.autoLevels, VANDARO_ERR_STOPPED};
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
#else
namespace {

struct OnePicture {
    PictureProgress* progress;
    size_t index;
};

int OnePictureProgress(void* data, int done, int total) {
    auto* one = static_cast<OnePicture*>(data);
    one->progress->Picture(one->index, done, total);
    return PictureProgress::Callback(nullptr, done, total);
}

}  // namespace

int AddPictures(Vandaro& client, std::vector<PictureJob>& jobs, int threads,
                PictureProgress& progress) {
    int appended = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        PictureJob& job = jobs[i];
        if (PictureProgress::Callback(nullptr, 0, 1) == 0) break;  // stopped: the rest stay out
        OnePicture one = {&progress, i};
        const int ok = client.AlbumAddImage(job.path.c_str(),
                                            job.description.empty() ? nullptr : job.description.c_str(),
                                            1, job.rotation, job.autoLevels, &OnePictureProgress, &one);
        job.status = ok ? VANDARO_OK : client.GetStatus();
        if (ok) ++appended;
    }
    return appended;
}
#endif

}  // namespace vandaro::cli
