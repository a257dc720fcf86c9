// The cost a stored album's thumbnails add to its upload's reply: MakeAlbumThumbnails over an
// album of the JPEGs in $VANDARO_BENCH_DIR (thumbnails.sh lays out twenty of 1024 x 768 from
// the camera photos), written afresh each iteration into a scratch album folder, on the
// calling thread alone. Also one picture's MakeThumbnails without the files.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "service/AlbumStore.h"
#include "service/Thumbnail.h"

namespace {

namespace fs = std::filesystem;
using vandaro::service::Album;

// Collects the album's source pictures for both benchmarks. The extension test is exact, so
// "a.JPG" and "a.jpeg" are passed over. An empty result, also given when the variable is unset,
// makes the callers skip.
std::vector<std::string> Pictures() {
    std::vector<std::string> paths;
    const char* dir = std::getenv("VANDARO_BENCH_DIR");
    if (!dir) return paths;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".jpg") paths.push_back(e.path());
    // Directory order is unspecified; sorting fixes which picture becomes 0001.jpg below and which
    // one OnePicture measures.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A file that can't be opened gives an empty string, not an error.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void AlbumThumbnails(benchmark::State& state) {
    std::vector<std::string> pictures = Pictures();
    if (pictures.empty()) {
        state.SkipWithError("VANDARO_BENCH_DIR holds no JPEGs (run thumbnails.sh)");
        return;
    }
    fs::path folder = fs::temp_directory_path() / "vandaro-thumbnail-bench";
    // The folder's name is the same on every run, and copy_file refuses an existing target, so
    // leftovers of an interrupted run have to go first.
    fs::remove_all(folder);
    fs::create_directories(folder / "files");
    Album album;
    for (size_t i = 0; i < pictures.size(); ++i) {
        char stored[32];
        // Stored names count from 1: the first picture becomes 0001.jpg, the twentieth 0020.jpg.
        // The album entry must carry the same name as the copy under "files".
        std::snprintf(stored, sizeof stored, "%04zu.jpg", i + 1);
        fs::copy_file(pictures[i], folder / "files" / stored);
        album.files.push_back(
            {stored, fs::path(pictures[i]).filename(), "", fs::file_size(pictures[i])});
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Removed with the clock stopped, so that each iteration starts without the last one's
        // thumbnails and the deletion isn't counted.
        fs::remove_all(folder / "thumbs");
        state.ResumeTiming();
        int made = 0;
        if (!vandaro::service::MakeAlbumThumbnails(folder, &album, {}, 60000, &made) ||
            made != static_cast<int>(pictures.size()))
            state.SkipWithError("a picture got no thumbnail");
    }
    state.counters["pictures"] = static_cast<double>(pictures.size());
    fs::remove_all(folder);
}
BENCHMARK(AlbumThumbnails)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void OnePicture(benchmark::State& state) {
    std::vector<std::string> pictures = Pictures();
    if (pictures.empty()) {
        state.SkipWithError("VANDARO_BENCH_DIR holds no JPEGs (run thumbnails.sh)");
        return;
    }
    // Read before the loop, which keeps file reading out of the time.
    std::string jpeg = Slurp(pictures[0]);
    size_t bytes = 0;
    for (auto _ : state) {
        vandaro::service::Thumbnails t;
        if (!vandaro::service::MakeThumbnails(jpeg, {}, &t)) state.SkipWithError("no thumbnail");
        // Assigned, not summed: the counter reports one picture's two thumbnails together, however
        // many iterations ran.
        bytes = t.small.size() + t.large.size();
    }
    state.counters["thumbnail_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(OnePicture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
