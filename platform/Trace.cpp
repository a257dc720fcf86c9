#include "platform/Trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace vandaro {
namespace {

struct Sink {
    VANDARO_TraceSink function;
    void* data;
};

// The sink is swapped as one object so a line never goes to one sink with another's data.
std::atomic<const Sink*> currentSink{nullptr};

}  // namespace

void SetTraceSink(VANDARO_TraceSink sink, void* data) {
    // Old sinks are kept alive on purpose: another thread may be using one right now, and
    // hosts install a sink once or twice per process.
    const Sink* fresh = sink ? new Sink{sink, data} : nullptr;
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
