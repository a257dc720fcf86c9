// Text from outside made visible: whatever the bytes, the result holds no control character
// (C0, DEL, C1), no bidirectional control and no byte outside a well-formed UTF-8 sequence;
// the same holds for the bytes as a JSON string written out (JsonVisible), which a JSON
// reader reads back as the writer's string.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/vandaro/VisibleText.h"

namespace {

void AbortOnControls(const std::string& out) {
    for (size_t i = 0; i < out.size();) {
        const uint8_t b = static_cast<uint8_t>(out[i]);
        if (b < 0x20 || b == 0x7f) std::abort();
        if (b < 0x80) {
            ++i;
            continue;
        }
        // Only well-formed sequences remain: decode and refuse the controls.
        const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (n == 0 || i + n > out.size()) std::abort();
        uint32_t c = b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const uint8_t t = static_cast<uint8_t>(out[i + k]);
            if ((t & 0xC0) != 0x80) std::abort();
            c = (c << 6) | (t & 0x3F);
        }
        if ((c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
            (c >= 0x2066 && c <= 0x2069) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            std::abort();
        i += n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    AbortOnControls(vandaro::cli::Visible(text));
    const std::string written =
        nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string shown = vandaro::cli::JsonVisible(written);
    AbortOnControls(shown);
    if (nlohmann::json::parse(shown) != nlohmann::json::parse(written)) std::abort();
    return 0;
}
