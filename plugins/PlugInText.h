// Small text rules of the plug-in manager: ASCII case folding, module file names and
// fixed-size text fields.
#ifndef VANDARO_PLUGINS_PLUGINTEXT_H
#define VANDARO_PLUGINS_PLUGINTEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace vandaro {

// ASCII letters folded to lower case; other bytes unchanged.
std::string AsciiLower(std::string_view text);

// Byte-wise comparison with ASCII letters folded: <0, 0 or >0.
int CompareNoCase(std::string_view a, std::string_view b);
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    return CompareNoCase(a, b) == 0;
}

// The file name part of a module path: the text after its last "/", or the whole text.
std::string_view ModuleFileName(std::string_view path);

// The folder part of a module path: without the file name and without the trailing "/",
// except that the root folder stays "/". Empty when the path has no "/".
std::string_view ModuleFolder(std::string_view path);

// Copies text into a field of size bytes, cut so that it always ends with a NUL.
void CopyText(char* field, size_t size, std::string_view text);

// The text of a fixed-size field: up to its first NUL or its end.
std::string_view FieldText(const char* field, size_t size);

}  // namespace vandaro

#endif
