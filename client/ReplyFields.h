// The fields of a service's reply line, read as scanf's "%s" and "%d" would, but bounded: a
// text field must fit its buffer, a number must fit in 32 bits. Shared by the login and upload
// reply parsers.
#ifndef VANDARO_CLIENT_REPLYFIELDS_H
#define VANDARO_CLIENT_REPLYFIELDS_H

#include <cstddef>
#include <cstdint>

namespace vandaro {

// A "%s" field: skips white space, then takes the run of non-white characters into field
// (size bytes with its NUL) and moves p past it. false, with p and field untouched, on an
// empty run or one that does not fit.
bool ParseReplyText(const char*& p, char* field, size_t size);
// A "%d" field: skips white space, then an optional sign and at least one decimal digit whose
// value fits in 32 bits; moves p past it. false, with p and value untouched, otherwise.
bool ParseReplyNumber(const char*& p, int32_t& value);

}  // namespace vandaro

#endif
