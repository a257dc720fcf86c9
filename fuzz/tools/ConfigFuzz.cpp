// The configuration file: any bytes parse or are refused with a reason, never a crash; a file
// that parses answers every key of the table without throwing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/vandaro/ConfigFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vandaro::cli::Config config;
    std::string error;
    if (config.LoadText(std::string(reinterpret_cast<const char*>(data), size), "fuzz.toml",
                        &error)) {
        (void)config.Text("service", "host");
        (void)config.Number("service", "port");
        (void)config.Text("publish", "quarantine");
        for (const std::string& warning : config.Warnings())
            if (warning.empty()) __builtin_trap();
    }
    return 0;
}
