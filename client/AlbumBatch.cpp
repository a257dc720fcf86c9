// AlbumAddImages: many pictures converted on several threads and appended in list order.
//
// Workers take the pictures in list order and convert each into a file of its own in the
// album's temporary folder; the calling thread appends them one after the other, exactly as
// AlbumAddImage would: a picture that was decoded takes the next number (its file is renamed
// to that number's "%04d.jpg" first), a picture that could not be decoded takes none, and the
// parts written are the same. So the body is the same byte for byte whatever the number of
// threads.
//
// Memory stays bounded: a worker holds one picture at a time (the image object lets go of the
// full decode before encoding starts), and workers wait while the converted files waiting to
// be appended reach twice the number of workers.
//
// Progress and stop: the host's function is called on the calling thread only, never on a
// worker, with one run from 0 to count x kBatchUnits whose first report, 0, comes before any
// picture is started (a host that answers 0 to it stops the batch before any work); each picture counts kBatchUnits, of which
// its conversion has done the share its own progress reports. A zero answer stops the batch:
// the workers' conversions are told to stop at their next report, no new picture is started,
// every picture not appended yet gets VANDARO_ERR_STOPPED and its converted file is deleted.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/AlbumPaths.h"
#include "client/AlbumPicture.h"
#include "client/ClientParts.h"
#include "platform/File.h"
#include "platform/FileMapping.h"
#include "vandaro/Vandaro.h"

namespace vandaro {
namespace {

// Progress units of one picture.
constexpr int32_t kBatchUnits = 1000;
// The most threads a batch starts, whatever the host asks.
constexpr int kMaxBatchThreads = 64;
// How often the calling thread reports progress while it waits for a picture (ms).
constexpr int kProgressInterval = 20;

struct Slot {
    std::string file;  // the converted file, before it gets its number
    VANDARO_State result = VANDARO_OK;
    bool finished = false;
    std::atomic<int32_t> done{0};
    std::atomic<int32_t> total{0};
    std::atomic<bool>* stop = nullptr;
};

int SlotProgress(void* data, int done, int total) {
    auto* slot = static_cast<Slot*>(data);
    slot->total.store(total, std::memory_order_relaxed);
    slot->done.store(done, std::memory_order_relaxed);
    return slot->stop->load(std::memory_order_relaxed) ? 0 : 1;
}

}  // namespace
}  // namespace vandaro

int Vandaro::AlbumAddImages(VANDARO_AlbumPicture* pictures, int count, int threads,
                            ProgressCallback progress, void* progressData) {
    using namespace vandaro;
    if (!pictures || count < 0) {
        status = VANDARO_ERR_ARGUMENT;
        return 0;
    }
    if (!vandaro::ClientParts::AlbumIsOpen(*this)) {
        for (int i = 0; i < count; ++i) pictures[i].status = VANDARO_ALBUM_NOT_OPEN;
        status = VANDARO_ALBUM_NOT_OPEN;
        return 0;
    }
    if (count == 0) {
        status = VANDARO_OK;
        return 1;
    }
    if (threads <= 0) threads = static_cast<int>(std::thread::hardware_concurrency());
    threads = std::clamp(threads, 1, std::min(count, kMaxBatchThreads));
    const int window = 2 * threads;

    std::vector<Slot> slots(static_cast<size_t>(count));
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable changed;
    int next = 0;      // the next picture a worker takes
    int appended = 0;  // pictures the calling thread is done with
    for (int i = 0; i < count; ++i) {
        char file[kMaxPath];
        int n = std::snprintf(file, sizeof file, "%s/b%05d.tmp", tempFolder, i);
        slots[size_t(i)].file = n > 0 && size_t(n) < sizeof file ? file : "";
        slots[size_t(i)].stop = &stop;
    }
    const int32_t boxWidth = albumImageWidth, boxHeight = albumImageHeight;
    const int32_t quality = albumImageQuality;
    const auto scaling = static_cast<VANDARO_Scaling>(albumScaling);

    auto work = [&]() {
        for (;;) {
            int i;
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold,
                             [&] { return stop || next >= count || next < appended + window; });
                if (stop || next >= count) return;
                i = next++;
            }
            Slot& slot = slots[size_t(i)];
            const VANDARO_AlbumPicture& picture = pictures[i];
            VANDARO_State result = VANDARO_ERR_IMAGE;
            if (picture.path && !slot.file.empty())
                result = ConvertAlbumPicture(picture.path, slot.file.c_str(), boxWidth, boxHeight,
                                             quality, picture.rotation, picture.autoLevels,
                                             &SlotProgress, &slot, scaling);
            std::lock_guard<std::mutex> hold(lock);
            slot.result = result;
            slot.finished = true;
            changed.notify_all();
        }
    };
    const int64_t total = int64_t(count) * kBatchUnits;
    const int reportTotal = static_cast<int>(std::min<int64_t>(total, INT32_MAX));
    int64_t reported = -1;
    // Reports the position when it has grown; a zero answer stops the batch.
    auto report = [&](int upTo) {
        if (!progress || stop) return;
        int64_t position = int64_t(upTo) * kBatchUnits;
        for (int i = upTo; i < count; ++i) {
            const int32_t t = slots[size_t(i)].total.load(std::memory_order_relaxed);
            const int32_t d = slots[size_t(i)].done.load(std::memory_order_relaxed);
            if (t > 0) position += int64_t(std::clamp(d, 0, t)) * kBatchUnits / t;
        }
        position = std::min(position, total);
        if (position <= reported) return;
        reported = position;
        if (!progress(progressData, static_cast<int>(std::min<int64_t>(position, INT32_MAX)),
                      reportTotal)) {
            std::lock_guard<std::mutex> hold(lock);
            stop = true;
            changed.notify_all();
        }
    };
    // The first report comes before any picture is started: 0 of the whole run.
    if (progress) {
        reported = 0;
        if (!progress(progressData, 0, reportTotal)) stop = true;
    }
    std::vector<std::thread> workers;
    workers.reserve(size_t(threads));
    for (int t = 0; t < threads && !stop; ++t) {
        try {
            workers.emplace_back(work);
        } catch (...) {
            break;  // fewer threads than asked; at least the calling thread's own below
        }
    }

    VANDARO_State firstFailure = VANDARO_OK;
    int i = 0;
    for (; i < count && !stop; ++i) {
        Slot& slot = slots[size_t(i)];
        if (workers.empty()) {
            // No thread could be started: convert here, one after the other.
            slot.result =
                pictures[i].path && !slot.file.empty()
                    ? ConvertAlbumPicture(pictures[i].path, slot.file.c_str(), boxWidth, boxHeight,
                                          quality, pictures[i].rotation, pictures[i].autoLevels,
                                          &SlotProgress, &slot, scaling)
                    : VANDARO_ERR_IMAGE;
            slot.finished = true;
        }
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(lock);
                if (changed.wait_for(hold, std::chrono::milliseconds(kProgressInterval),
                                     [&] { return slot.finished || stop; }))
                    break;
            }
            report(i);
        }
        if (stop) break;
        VANDARO_State result = slot.result;
        if (result != VANDARO_ERR_IMAGE) {
            ++pictureCount;
            char output[kMaxPath];
            if (!vandaro::ClientParts::AlbumPicturePath(*this, pictureCount, output,
                                                        sizeof output) ||
                (PathExists(slot.file.c_str()) && std::rename(slot.file.c_str(), output) != 0)) {
                DeleteFile(slot.file.c_str());
                result = VANDARO_ERR_FILE;
            } else if (result == VANDARO_OK) {
                vandaro::ClientParts::AlbumAppendPicture(*this, output, pictures[i].path,
                                                         pictures[i].description,
                                                         pictures[i].addDescription);
                result = static_cast<VANDARO_State>(status.load());
            }
        } else {
            DeleteFile(slot.file.c_str());
        }
        status = result;
        pictures[i].status = result;
        if (result != VANDARO_OK && firstFailure == VANDARO_OK) firstFailure = result;
        {
            std::lock_guard<std::mutex> hold(lock);
            appended = i + 1;
            changed.notify_all();
        }
        report(i + 1);
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        if (i < count) stop = true;
        changed.notify_all();
    }
    for (auto& worker : workers) worker.join();
    // What a stop left out: not appended, and no converted file stays behind.
    for (; i < count; ++i) {
        DeleteFile(slots[size_t(i)].file.c_str());
        pictures[i].status = VANDARO_ERR_STOPPED;
        if (firstFailure == VANDARO_OK) firstFailure = VANDARO_ERR_STOPPED;
    }
    status = firstFailure;
    return firstFailure == VANDARO_OK ? 1 : 0;
}
