// Trace lines and the host's trace sink.
//
// Trace formats printf-style into a 4096-byte buffer (so a line holds at most 4095
// characters; longer output is cut there) and hands the line to the sink the host installed
// with VANDARO_SetTraceSink. With no sink the line is formatted and dropped. Callers test their
// own debug switch before calling; Trace keeps no state of its own beyond the sink and may be
// called from any thread.
#ifndef VANDARO_PLATFORM_TRACE_H
#define VANDARO_PLATFORM_TRACE_H

#include "vandaro/Host.h"

namespace vandaro {

constexpr int kTraceBufferSize = 4096;

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Installs the sink (null removes it).
void SetTraceSink(VANDARO_TraceSink sink, void* data);

}  // namespace vandaro

#endif
