// The shared upright path of the standard module's pictures, driven through the codec library
// the module runs: under any amount of memory, a decode of a picture that must be turned either
// delivers the upright picture or leaves the output empty, never the stored picture unturned.
//
// The memory a child process may map is capped at a series of steps above what it uses after
// opening the picture, so the allocations of the decode and of the turn fail in turn.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "modules/standard/Picture.h"
#include "tests/modules/standard/Pictures.h"
#include "tests/support/TestSupport.h"

namespace vandaro::test {
namespace {

using standard::Dib;
using standard::Picture;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

size_t MappedBytes() {
    size_t pages = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%zu", &pages) != 1) pages = 0;
    std::fclose(f);
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

enum Outcome { kUpright = 0, kViolation = 1, kSetup = 2, kEmptyFailure = 3 };

// In a child: opens the picture, caps the address space at `extra` bytes above what is
// mapped now, decodes, and says how it ended.
Outcome DecodeUnderCap(const std::vector<uint8_t>& bytes, size_t extra, int32_t uprightWidth,
                       int32_t uprightHeight) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::unique_ptr<Picture> picture;
        if (standard::OpenPicture({bytes.data(), bytes.size()}, &picture) != standard::kOk)
            _exit(kSetup);
        // Large blocks mapped of their own and the free heap handed back, so the cap counts
        // what the decode allocates from here on.
        mallopt(M_MMAP_THRESHOLD, 64 * 1024);
        malloc_trim(0);
        const size_t now = MappedBytes();
        const rlimit cap{now + extra, now + extra};
        if (now == 0 || setrlimit(RLIMIT_AS, &cap) != 0) _exit(kSetup);
        Dib out;
        int rc;
        try {
            rc = picture->Decode(0, 0, 0, &out);
        } catch (...) {
            _exit(kSetup);
        }
        if (rc != standard::kOk) _exit(out.Empty() ? kEmptyFailure : kViolation);
        const bool upright =
            out.Width() == uprightWidth && out.Height() == uprightHeight && picture->Turned();
        _exit(upright ? kUpright : kViolation);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return kSetup;
    return static_cast<Outcome>(WEXITSTATUS(status));
}

TEST(StandardUpright, AFailedTurnLeavesTheOutputEmptyInEveryFormat) {
    if (kSanitized) GTEST_SKIP() << "address-space caps do not mix with sanitizer shadow memory";
    TempDir dir;
    // Stored on its side (orientation 6), so the turn swaps the sides and needs a second DIB.
    const Raster upright = Quadrants(1200, 1600);
    const Raster stored = StoredFor(upright, 6);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"tiff", MakeTiff(stored, {.orientation = 6}, dir / "o.tif")},
        {"jpeg", MakeJpeg(stored, {.quality = 60, .orientation = 6})},
        {"webp", MakeWebp(stored, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        int failures = 0, successes = 0;
        for (size_t extra = 0; extra <= (48u << 20); extra += 2u << 20) {
            const Outcome o = DecodeUnderCap(c.bytes, extra, upright.width, upright.height);
            ASSERT_NE(o, kSetup) << "cap " << (extra >> 20) << " MB";
            EXPECT_NE(o, kViolation) << "cap " << (extra >> 20) << " MB";
            failures += o == kEmptyFailure;
            successes += o == kUpright;
        }
        // The steps reached both ends: decodes that could not finish, and whole ones.
        EXPECT_GT(failures, 0);
        EXPECT_GT(successes, 0);
    }
}

}  // namespace
}  // namespace vandaro::test
