// A stand-in for the SVG helper that misbehaves as the document tells it (the word in its
// <desc>): it crashes, aborts, hangs, lingers after closing its reply, or answers malformed
// replies, so the module's side of the protocol can be shown to fail each of them cleanly.
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "modules/standard/SvgHelperProtocol.h"

using namespace vandaro::standard;

namespace {

void Write(const void* data, size_t size) {
    if (write(kSvgReplyFd, data, size) != ssize_t(size)) _exit(9);
}

}  // namespace

int main() {
    SvgRequest request{};
    uint8_t raw[sizeof request];
    if (read(kSvgRequestFd, raw, sizeof raw) != ssize_t(sizeof raw) ||
        ParseSvgRequest(raw, sizeof raw, &request) != kOk)
        return 2;
    struct stat st {};
    if (fstat(kSvgDocumentFd, &st) != 0) return 2;
    std::string document(size_t(st.st_size), '\0');
    if (pread(kSvgDocumentFd, document.data(), document.size(), 0) != ssize_t(document.size()))
        return 2;
    const size_t at = document.find("<desc>");
    const std::string word =
        at == std::string::npos ? "" : document.substr(at + 6, document.find('<', at + 6) - at - 6);

    SvgReply reply{kSvgReplyMagic, kSvgProtocolVersion, request.operation, kOk, 0, 40, 30};
    const bool draw = SvgOperation(request.operation) == SvgOperation::Draw;
    if (word == "crash") raise(SIGSEGV);
    if (word == "abort") abort();
    if (word == "hang") pause();
    if (word == "linger") {
        close(kSvgReplyFd);
        pause();
    }
    if (word == "garbage") {
        uint8_t noise[sizeof reply];
        for (size_t i = 0; i < sizeof noise; ++i) noise[i] = uint8_t(i * 37 + 11);
        Write(noise, sizeof noise);
        _exit(0);
    }
    if (word == "short") {
        Write(&reply, sizeof reply / 2);
        _exit(0);
    }
    if (word == "long") {
        Write(&reply, sizeof reply);
        Write(&reply, 1);
        _exit(0);
    }
    if (word == "other-operation")
        reply.operation = uint16_t(draw ? SvgOperation::Measure : SvgOperation::Draw);
    if (word == "module-code") reply.result = kNoPage;
    if (word == "nan-size") reply.width = std::nan("");
    if (word == "huge-size") reply.width = 1e300;
    if (word == "exit-1") {
        Write(&reply, sizeof reply);
        _exit(1);
    }
    // A draw in the fake's measure only when asked: the pixels turn red.
    if (draw && word == "red") {
        const size_t bytes = 4 * size_t(request.width) * size_t(request.height);
        auto* p = static_cast<uint8_t*>(
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, kSvgPixelsFd, 0));
        if (p == MAP_FAILED) return 2;
        for (size_t i = 0; i < bytes; i += 4) p[i] = 0, p[i + 1] = 0, p[i + 2] = 255;
    }
    if (draw && word == "draw-crash") raise(SIGSEGV);
    if (draw && word == "shrink") {
        // The pixels' size is sealed: this fails, and the module's mapping stays whole.
        if (ftruncate(kSvgPixelsFd, 0) == 0) return 3;
    }
    Write(&reply, sizeof reply);
    _exit(0);
}
