/*
 * Bounded text copy that examines at most size - 1 characters, so size 4 stores "abcdef" as "abc".
 */
#include "client/Text.h"

#include <cstring>

namespace vandaro {

size_t CopyText(char* field, size_t size, const char* text) {
    if (size == 0) return 0;
    size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) std::memcpy(field, text, n);
    field[n] = '\0';
    return n;
}

}  // namespace vandaro
