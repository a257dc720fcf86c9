// The configuration file, ${XDG_CONFIG_HOME:-~/.config}/vandaro/config.toml (TOML): defaults for
// options a photographer does not want to type each time. An option on the command line always
// wins over the file.
//
//     [service]
//     host = "albums.example.net"   # also: port, login_path, timeout, upload_timeout
//     [album]
//     style = "classic"             # also: user_id_type, user_id
//     [email]
//     from_email = "me@example.org" # also: from_name, to_email, to_name
//     [publish]
//     threads = 4                   # also: quarantine = "ask" | "yes" | "no"
#ifndef VANDARO_TOOLS_VANDARO_CONFIGFILE_H
#define VANDARO_TOOLS_VANDARO_CONFIGFILE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vandaro::cli {

class Config {
public:
    Config();
    ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // The default file's path: $XDG_CONFIG_HOME/vandaro/config.toml, else
    // $HOME/.config/vandaro/config.toml; empty when neither variable is set.
    static std::string DefaultPath();

    // Reads path. A default file that does not exist is no error (mustExist false); anything
    // else that cannot be read or parsed answers false with the reason in *error.
    bool Load(const std::string& path, bool mustExist, std::string* error);

    // Parses text as the file named name (for messages); false with the reason in *error.
    bool LoadText(const std::string& text, const std::string& name, std::string* error);

    // The value of "section.key", or nothing when the file does not set it. A value of another
    // type answers false from Check with the key named.
    std::optional<std::string> Text(const char* section, const char* key) const;
    std::optional<int64_t> Number(const char* section, const char* key) const;

    // False (with the reason in *error) when a known key holds a value of the wrong type.
    bool Check(std::string* error) const;

    // What the last load found but does not use: a key or section this program does not know
    // (a misspelt key would otherwise be ignored without a word), with the file and line.
    const std::vector<std::string>& Warnings() const { return warnings_; }

private:
    void FindUnknownKeys(const std::string& name);

    struct Parsed;
    std::unique_ptr<Parsed> parsed_;
    std::vector<std::string> warnings_;
};

}  // namespace vandaro::cli

#endif
