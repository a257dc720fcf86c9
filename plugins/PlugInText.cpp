/*
 * Folds, compares, cuts and copies text byte by byte without consulting the locale; the path and
 * field functions return views into the caller's characters, so a result must not outlive them.
 */
#include "plugins/PlugInText.h"

#include <cstring>

namespace vandaro {
namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Fold(c);
    return out;
}

int CompareNoCase(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so bytes from 128 up sort after ASCII whether or not char is
        // signed.
        auto x = static_cast<unsigned char>(Fold(a[i]));
        auto y = static_cast<unsigned char>(Fold(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string_view ModuleFileName(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view ModuleFolder(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    // "/x/a.tpi" gives "/x", while "/a.tpi" keeps its slash and gives "/".
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

void CopyText(char* field, size_t size, std::string_view text) {
    if (size == 0) return;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(field, text.data(), n);
    // Clears the whole rest: "abc" in 8 bytes copies 3 and zeroes 5.
    std::memset(field + n, 0, size - n);
}

std::string_view FieldText(const char* field, size_t size) {
    const void* nul = std::memchr(field, 0, size);
    return std::string_view(field, nul ? static_cast<const char*>(nul) - field : size);
}

}  // namespace vandaro
