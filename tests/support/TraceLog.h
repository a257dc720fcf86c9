// Collects every trace line the library emits, from any thread, while it lives.
#ifndef VANDARO_TESTS_TRACELOG_H
#define VANDARO_TESTS_TRACELOG_H

#include <mutex>
#include <string>
#include <vector>

#include "vandaro/Host.h"

namespace vandaro::test {

class TraceLog {
public:
    TraceLog() { VANDARO_SetTraceSink(&TraceLog::Sink, this); }
    ~TraceLog() { VANDARO_SetTraceSink(nullptr, nullptr); }
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> hold(lock_);
        return lines_;
    }
    // A line that is exactly text.
    bool Has(const std::string& text) const {
        for (const auto& l : lines())
            if (l == text) return true;
        return false;
    }
    // A line that begins with start.
    bool HasPrefix(const std::string& start) const {
        for (const auto& l : lines())
            if (l.rfind(start, 0) == 0) return true;
        return false;
    }

private:
    static void Sink(void* data, const char* line) {
        auto* self = static_cast<TraceLog*>(data);
        std::lock_guard<std::mutex> hold(self->lock_);
        self->lines_.emplace_back(line);
    }
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

}  // namespace vandaro::test

#endif
