// Copies into the client's fixed-size text fields.
#ifndef VANDARO_CLIENT_TEXT_H
#define VANDARO_CLIENT_TEXT_H

#include <cstddef>

namespace vandaro {

// Copies at most size - 1 characters of text into field and ends it with a NUL, whatever the
// length of text; a null text gives the empty text. Answers the number of characters copied.
size_t CopyText(char* field, size_t size, const char* text);

template <size_t N>
size_t CopyText(char (&field)[N], const char* text) {
    return CopyText(field, N, text);
}

}  // namespace vandaro

#endif
