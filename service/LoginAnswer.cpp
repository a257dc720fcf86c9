/*
 * Answers the album client's one-line login. AnswerLogin parses the line with ParseLoginRequest,
 * which picks the values out of the query through QueryValue, and then lets the configuration
 * choose the reply. Nothing is stored between logins.
 */
#include "service/LoginAnswer.h"

#include <charconv>

namespace vandaro::service {

namespace {

// The client inserts its texts unescaped, so the query is split at '&' and '=' only.
std::string_view QueryValue(std::string_view query, std::string_view key, bool* found) {
    *found = false;
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        size_t eq = pair.find('=');
        // The first pair with the key wins, and a pair without '=' is passed over.
        if (eq != std::string_view::npos && pair.substr(0, eq) == key) {
            *found = true;
            return pair.substr(eq + 1);
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

}  // namespace

bool ParseLoginRequest(std::string_view line, LoginRequest* request) {
    if (line.substr(0, 4) != "GET ") return false;
    std::string_view target = line.substr(4);
    size_t q = target.find('?');
    if (q == std::string_view::npos || q == 0 || target[0] != '/') return false;
    request->path.assign(target.substr(0, q));
    if (request->path.find(' ') != std::string::npos) return false;
    std::string_view query = target.substr(q + 1);
    bool found = false;
    std::string_view ver = QueryValue(query, "ver", &found);
    // Nine characters at most keep the number inside an int: 999999999 is below 2147483647.
    if (!found || ver.empty() || ver.size() > 9) return false;
    int value = 0;
    auto [end, ec] = std::from_chars(ver.data(), ver.data() + ver.size(), value);
    // The number must use up the whole value, so "12x" is refused although 12 could be read from
    // it.
    if (ec != std::errc() || end != ver.data() + ver.size()) return false;
    request->version = value;
    // found is not looked at here: langid may be missing and is then empty.
    request->langId.assign(QueryValue(query, "langid", &found));
    return true;
}

std::string AnswerLogin(const Config& config, int port, std::string_view line) {
    LoginRequest request;
    if (!ParseLoginRequest(line, &request)) return "VDRERR Bad login request\r\n";
    // The order of the tests sets the priority: a client that is too old hears of the upgrade even
    // while the service refuses logins or is busy.
    if (request.version < config.minVersion) return "VDRUPG " + config.upgradeMessage + "\r\n";
    if (!config.refuseMessage.empty()) return "VDRERR " + config.refuseMessage + "\r\n";
    if (!config.busyMessage.empty()) return "VDRTMP " + config.busyMessage + "\r\n";
    return "VDROK! " + config.HostName() + " " + config.uploadPath + " " +
           std::to_string(config.maxFiles) + " " + std::to_string(config.maxWidth) + " " +
           std::to_string(config.maxHeight) + " " + std::to_string(config.imageQuality) + " " +
           std::to_string(config.expiry) + " " + std::to_string(port) + "\r\n";
}

}  // namespace vandaro::service
