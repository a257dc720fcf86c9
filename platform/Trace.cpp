#include "platform/Trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace vandaro {
namespace {

struct Sink {
    VANDARO_TraceSink function;
    void* data;
    const Sink* older;  // the sink made before this one
};

// The sink is swapped as one object so a line never goes to one sink with another's data.
std::atomic<const Sink*> currentSink{nullptr};
// Every sink ever made, newest first, so retired ones stay reachable (and a leak checker sees
// them as kept, not lost).
std::mutex sinksLock;
const Sink* everySink = nullptr;

}  // namespace

void SetTraceSink(VANDARO_TraceSink sink, void* data) {
    // Old sinks are kept alive on purpose: another thread may be using one right now, and
    // hosts install a sink once or twice per process.
    const Sink* fresh = nullptr;
    if (sink) {
        std::lock_guard<std::mutex> hold(sinksLock);
        fresh = everySink = new Sink{sink, data, everySink};
    }
    currentSink.store(fresh, std::memory_order_release);
}

void Trace(const char* format, ...) {
    const Sink* sink = currentSink.load(std::memory_order_acquire);
    char line[kTraceBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (sink) sink->function(sink->data, line);
}

}  // namespace vandaro
