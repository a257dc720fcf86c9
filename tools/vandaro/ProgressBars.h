// The two progress bars of a publish: the pictures (count, current file, rate) and the upload
// (bytes, percent, rate, time left), drawn through the error stream's progress line.
#ifndef VANDARO_TOOLS_VANDARO_PROGRESSBARS_H
#define VANDARO_TOOLS_VANDARO_PROGRESSBARS_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vandaro::cli {

// A bar of width cells for done out of total ("[#####.....]"); empty for a zero total.
std::string Bar(int64_t done, int64_t total, int width);

// "1.2 MB"-style size of a byte count (kB, MB, GB at 1000).
std::string Bytes(uint64_t bytes);

// Progress over a list of pictures converted as one run.
class PictureProgress {
public:
    // names: the pictures of the run, in order (their file names are shown).
    explicit PictureProgress(std::vector<std::string> names);

    // The library's progress callback (data is the PictureProgress): shows the position of the
    // whole run; answers 0 once the user asked to stop, else 1.
    static int Callback(void* data, int done, int total);

    // The pictures first .. first + count - 1 are converted as one batch from here on: the
    // callback's (done, total) are then a share of that batch (the whole list until called).
    void Batch(size_t first, size_t count);

    // Shows the run as finished and ends the progress line: how many of the pictures were
    // converted, and how many failed ("pictures 12/14 done, 2 failed, in 3.1 s").
    void Finish(size_t converted, size_t failed);

private:
    void Show(double fraction);

    std::vector<std::string> names_;
    size_t batchFirst_ = 0;
    size_t batchCount_ = static_cast<size_t>(-1);  // the whole list
    std::chrono::steady_clock::time_point start_;
    size_t shownIndex_ = static_cast<size_t>(-1);
    int shownPercent_ = -1;
};

// Progress of the upload of an album of size bytes, limited to limit bytes a second (0: none).
class UploadProgress {
public:
    explicit UploadProgress(uint64_t size, int64_t limit = 0);
    // Shows percent (0..100) and the bytes sent, with the rate, when the percentage changed.
    void Show(int percent, uint64_t sent);
    void Finish();

private:
    uint64_t size_;
    int64_t limit_;
    std::chrono::steady_clock::time_point start_;
    int shown_ = -1;
};

}  // namespace vandaro::cli

#endif
