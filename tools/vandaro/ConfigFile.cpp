/*
 * Reads a TOML text into a table and hands out single values from it. One list of known keys
 * drives both the type check, which makes a load fail, and the search for unknown keys, which only
 * adds warnings. Load reads the file and passes its text to LoadText, which parses, checks and
 * then collects the warnings, in that order. Text and Number look into the table of the last
 * successful parse.
 */
#include "tools/vandaro/ConfigFile.h"

#include <toml++/toml.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace vandaro::cli {

namespace {

// A new setting needs its entry in kKeys: without one it is reported as unknown and its type is
// not checked.
struct Key {
    const char* section;
    const char* key;
    bool number;
};

// Every key the file may set, and whether it is a number or a text.
constexpr Key kKeys[] = {
    {"service", "host", false},          {"service", "port", true},
    {"service", "login_path", false},    {"service", "timeout", true},
    {"service", "upload_timeout", true}, {"album", "style", false},
    {"album", "user_id_type", false},    {"album", "user_id", false},
    {"email", "from_email", false},      {"email", "from_name", false},
    {"email", "to_email", false},        {"email", "to_name", false},
    {"publish", "threads", true},        {"publish", "quarantine", false},
};

}  // namespace

struct Config::Parsed {
    toml::table table;
};

Config::Config() : parsed_(std::make_unique<Parsed>()) {}
// Defined here, where Parsed is a complete type, because the unique_ptr has to delete it.
Config::~Config() = default;

std::string Config::DefaultPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A variable that is set but empty counts as unset, so the path never starts at "/vandaro" by
    // accident.
    if (xdg && *xdg) return std::string(xdg) + "/vandaro/config.toml";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/vandaro/config.toml";
    return {};
}

bool Config::Load(const std::string& path, bool mustExist, std::string* error) {
    std::error_code code;
    if (path.empty() || !std::filesystem::exists(path, code)) {
        // The table and the warnings stay as they were; on a new Config, every lookup then gives
        // nothing.
        if (!mustExist) return true;
        *error = "the configuration file " + path + " does not exist";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Tests the file stream, not text: an empty file sets the fail bit of text only, and so loads
    // as an empty table.
    if (!in) {
        *error = "the configuration file " + path + " cannot be read";
        return false;
    }
    return LoadText(text.str(), path, error);
}

bool Config::LoadText(const std::string& text, const std::string& name, std::string* error) {
    try {
        // A syntax error throws before the assignment and leaves the earlier table in place. A
        // wrong type is found only afterwards, when the new table is already stored.
        parsed_->table = toml::parse(text, name);
    } catch (const toml::parse_error& e) {
        std::ostringstream message;
        message << "the configuration file " << name << " line " << e.source().begin.line << ": "
                << e.description();
        *error = message.str();
        return false;
    }
    if (!Check(error)) return false;
    FindUnknownKeys(name);
    return true;
}

void Config::FindUnknownKeys(const std::string& name) {
    warnings_.clear();
    // An empty key asks about the section alone, which is how the outer loop below uses it.
    auto known = [](std::string_view section, std::string_view key) {
        for (const Key& k : kKeys)
            if (section == k.section && (key.empty() || key == k.key)) return true;
        return false;
    };
    auto warn = [&](const toml::key& key, const std::string& what) {
        warnings_.push_back("the configuration file " + name + " line " +
                            std::to_string(key.source().begin.line) + ": " + what +
                            " is not one this program reads; it is left alone");
    };
    // A top-level entry that is no table, such as host = "x" above any section, is warned about as
    // a key. An unknown section gets one warning, and its keys are not looked at.
    for (const auto& [section, node] : parsed_->table) {
        const toml::table* keys = node.as_table();
        if (!keys || !known(section.str(), {})) {
            warn(section, keys ? "the section [" + std::string(section.str()) + "]"
                               : "the key " + std::string(section.str()));
            continue;
        }
        for (const auto& [key, value] : *keys)
            if (!known(section.str(), key.str()))
                warn(key, "the key " + std::string(section.str()) + "." + std::string(key.str()));
    }
}

std::optional<std::string> Config::Text(const char* section, const char* key) const {
    // Looking up a missing section or key in toml++ gives an empty view and inserts nothing, so
    // value() answers nothing.
    return parsed_->table[section][key].value<std::string>();
}

std::optional<int64_t> Config::Number(const char* section, const char* key) const {
    return parsed_->table[section][key].value<int64_t>();
}

bool Config::Check(std::string* error) const {
    for (const Key& k : kKeys) {
        const toml::node* node = parsed_->table[k.section][k.key].node();
        // An absent key is fine; only a key that is present can have the wrong type. The first
        // mismatch ends the check, so one error is named at a time.
        if (!node) continue;
        if (k.number ? !node->is_integer() : !node->is_string()) {
            *error = std::string("the configuration key ") + k.section + "." + k.key + " must be " +
                     (k.number ? "a whole number" : "a text");
            return false;
        }
    }
    return true;
}

}  // namespace vandaro::cli
