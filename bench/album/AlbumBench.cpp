// album_bench: the album picture conversion measured through the public API, as a host uses it.
//
//   album_bench [--scaling specified|faithful] COMMAND ...
//       The road of the album pictures (AlbumSetScaling); the library's default when not given.
//   album_bench add OUTDIR RUNS FILE...
//       Opens an album of 1024 x 768 pictures at quality 85 and adds each FILE RUNS times with
//       AlbumAddImage, timing every call. Prints one line per file: "add NAME median_ms min_ms",
//       writes the album picture of each file's first call as OUTDIR/NAME.jpg (taken from the
//       album body, so it is exactly what would be uploaded), and ends with
//       "peak_rss_kib N", the peak resident memory of this whole process.
//   album_bench batch THREADS RUNS FILE...
//       Adds the FILEs with one AlbumAddImages call on THREADS threads into a fresh album, RUNS
//       times. Prints "batch THREADS median_ms min_ms digest HEX", the digest being of the
//       closed album body with its boundary and temporary folder masked (the only parts that
//       differ between runs), so equal digests mean equal bytes.
//
// TMPDIR must name a folder of the caller's own (run.sh makes one): the album's temporary
// folder ("Van....tmp": temporary names keep three letters of their prefix) is found there to
// read the body back (its "Blo....tmp" file). Exit status 0, or 1 when a call fails.
#include <sys/resource.h>
#include <vandaro/Vandaro.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBoxWidth = 1024, kBoxHeight = 768, kQuality = 85;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int gScaling = -1;  // --scaling, or -1 for the library's default

std::unique_ptr<Vandaro> OpenAlbum() {
    auto client =
        std::make_unique<Vandaro>("en", "album_bench 1.0", nullptr, nullptr, nullptr, nullptr);
    if (client->GetStatus() != VANDARO_OK || !client->AlbumOpen() ||
        !client->AlbumSetImageSize(kBoxWidth, kBoxHeight) ||
        !client->AlbumSetImageQuality(kQuality) ||
        (gScaling >= 0 && !client->AlbumSetScaling(gScaling))) {
        std::fprintf(stderr, "album_bench: no album (status %d)\n", int(client->GetStatus()));
        return nullptr;
    }
    return client;
}

// The closed album's body and its temporary folder, read while the client still holds them.
struct Body {
    std::string bytes;
    std::string folder;  // the album's temporary folder
};

bool ReadBody(Body* body) {
    const char* tmp = std::getenv("TMPDIR");
    if (!tmp) return false;
    for (const auto& dir : fs::directory_iterator(tmp)) {
        if (dir.path().filename().string().rfind("Van", 0) != 0) continue;
        for (const auto& f : fs::directory_iterator(dir.path())) {
            if (f.path().filename().string().rfind("Blo", 0) != 0) continue;
            std::ifstream in(f.path(), std::ios::binary);
            body->bytes.assign(std::istreambuf_iterator<char>(in), {});
            body->folder = dir.path().string();
            return true;
        }
    }
    return false;
}

void ReplaceAll(std::string* s, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (size_t at = s->find(from); at != std::string::npos; at = s->find(from, at + to.size()))
        s->replace(at, from.size(), to);
}

// The boundary is the first line after the leading CRLF.
std::string Boundary(const std::string& body) {
    const size_t end = body.find("\r\n", 2);
    return end == std::string::npos ? std::string() : body.substr(2, end - 2);
}

// The contents of the parts named "file", in body order.
std::vector<std::string> FileParts(const std::string& body) {
    const std::string delimiter = "\r\n" + Boundary(body);
    std::vector<std::string> files;
    size_t at = body.find(delimiter);
    while (at != std::string::npos) {
        const size_t head = at + delimiter.size() + 2;
        const size_t next = body.find(delimiter, head);
        if (next == std::string::npos) break;
        const size_t content = body.find("\r\n\r\n", head);
        if (content != std::string::npos && content < next &&
            body.compare(head, 44, "Content-Disposition: form-data; name=\"file\";") == 0)
            files.push_back(body.substr(content + 4, next - content - 4));
        at = next;
    }
    return files;
}

uint64_t Digest(std::string body, const std::string& folder) {
    ReplaceAll(&body, Boundary(body), "BOUNDARY");
    ReplaceAll(&body, folder, "FOLDER");
    uint64_t h = 14695981039346656037u;  // FNV-1a, 64 bits
    for (unsigned char c : body) h = (h ^ c) * 1099511628211u;
    return h;
}

long PeakRssKib() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int Add(const char* outDir, int runs, char** files, int count) {
    std::unique_ptr<Vandaro> client = OpenAlbum();
    if (!client) return 1;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
            const auto start = Clock::now();
            const int ok = client->AlbumAddImage(files[i], nullptr, 0, 0, 0, nullptr, nullptr);
            times.push_back(Ms(Clock::now() - start));
            if (!ok) {
                std::fprintf(stderr, "album_bench: %s: status %d\n", files[i],
                             int(client->GetStatus()));
                return 1;
            }
        }
        names.push_back(fs::path(files[i]).stem().string());
        std::printf("add %s %.2f %.2f\n", names.back().c_str(), Median(times),
                    *std::min_element(times.begin(), times.end()));
        std::fflush(stdout);
    }
    Body body;
    if (!client->AlbumClose() || !ReadBody(&body)) return 1;
    const std::vector<std::string> parts = FileParts(body.bytes);
    if (parts.size() != size_t(count) * size_t(runs)) {
        std::fprintf(stderr, "album_bench: %zu pictures in the body\n", parts.size());
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        std::ofstream out(fs::path(outDir) / (names[i] + ".jpg"), std::ios::binary);
        out << parts[size_t(i) * runs];
    }
    std::printf("peak_rss_kib %ld\n", PeakRssKib());
    return 0;
}

int Batch(int threads, int runs, char** files, int count) {
    std::vector<double> times;
    uint64_t digest = 0;
    for (int r = 0; r < runs; ++r) {
        std::unique_ptr<Vandaro> client = OpenAlbum();
        if (!client) return 1;
        std::vector<VANDARO_AlbumPicture> pictures(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            pictures[size_t(i)] = {files[i], nullptr, 0, 0, 0, VANDARO_OK};
        const auto start = Clock::now();
        const int ok = client->AlbumAddImages(pictures.data(), count, threads, nullptr, nullptr);
        times.push_back(Ms(Clock::now() - start));
        Body body;
        if (!ok || !client->AlbumClose() || !ReadBody(&body)) {
            std::fprintf(stderr, "album_bench: batch failed (status %d)\n",
                         int(client->GetStatus()));
            return 1;
        }
        const uint64_t d = Digest(body.bytes, body.folder);
        if (r > 0 && d != digest) {
            std::fprintf(stderr, "album_bench: the bodies of two runs differ\n");
            return 1;
        }
        digest = d;
    }
    std::printf("batch %d %.1f %.1f digest %016llx\n", threads, Median(times),
                *std::min_element(times.begin(), times.end()),
                static_cast<unsigned long long>(digest));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--scaling") == 0) {
        gScaling = std::strcmp(argv[2], "specified") == 0  ? VANDARO_SCALING_SPECIFIED
                   : std::strcmp(argv[2], "faithful") == 0 ? VANDARO_SCALING_FAITHFUL
                                                           : -2;
        if (gScaling == -2) {
            std::fprintf(stderr, "album_bench: --scaling takes specified or faithful\n");
            return 2;
        }
        argc -= 2;
        argv += 2;
    }
    if (argc >= 5 && std::strcmp(argv[1], "add") == 0)
        return Add(argv[2], std::max(1, std::atoi(argv[3])), argv + 4, argc - 4);
    if (argc >= 5 && std::strcmp(argv[1], "batch") == 0)
        return Batch(std::atoi(argv[2]), std::max(1, std::atoi(argv[3])), argv + 4, argc - 4);
    std::fprintf(stderr,
                 "usage: album_bench [--scaling specified|faithful] add OUTDIR RUNS FILE...\n"
                 "       album_bench [--scaling specified|faithful] batch THREADS RUNS FILE...\n");
    return 2;
}
