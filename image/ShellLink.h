// Shell shortcut files (".lnk"): the target path read from the Shell Link binary format
// ([MS-SHLLINK]), so a host that hands over a shortcut gets the picture it points at.
#ifndef VANDARO_IMAGE_SHELLLINK_H
#define VANDARO_IMAGE_SHELLLINK_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vandaro {

// The largest shortcut file read; shortcuts are a few hundred bytes to a few KiB.
constexpr size_t kMaxShellLinkBytes = 1 << 20;
// The longest target path taken (the system's 260-character path buffer, its NUL included).
constexpr size_t kMaxShellLinkPath = 259;

// True when the text after the last '.' of path is "lnk" in any ASCII case (so "a.LNK" is a
// shortcut and "a.lnk.jpg" is not).
bool IsShellLinkPath(const char* path);

// The target path of the shortcut in bytes: the local base path of its link information
// followed by its common path suffix (the Unicode forms when the link carries them, as UTF-8).
// Answers true with *target set to a non-empty path; false, *target untouched, for bytes that
// are not a shortcut, a shortcut without a local path, or a path longer than kMaxShellLinkPath.
// Every offset and size is checked against the bytes given.
bool ParseShellLink(const uint8_t* data, size_t size, std::string* target);

// Reads the shortcut file at path (at most kMaxShellLinkBytes) and parses it; false when it
// cannot be read or parsed.
bool ResolveShellLink(const char* path, std::string* target);

}  // namespace vandaro

#endif
