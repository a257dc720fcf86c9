/*
 * Serializes a JSON value and prints it with terminal characters escaped.
 */
#include "tools/vandaro/JsonOutput.h"

#include <cstdio>

#include "tools/vandaro/VisibleText.h"

namespace vandaro::cli {

void PrintJson(const nlohmann::json& value) {
    // The default error handler would throw on invalid UTF-8.
    const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::printf("%s\n", JsonVisible(text).c_str());
}

}  // namespace vandaro::cli
