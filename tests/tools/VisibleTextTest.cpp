// Text from outside made visible: nothing that drives a terminal or turns the reading order
// survives, and ordinary text, accents and emoji pass unchanged.
#include "tools/vandaro/VisibleText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vandaro::cli::Visible;

// The texts are std::string rather than char pointers so that an input can contain a NUL.
struct Case {
    const char* what;
    std::string in;
    std::string out;
};

TEST(VisibleText, ControlCharactersAreShownAndOrdinaryTextKept) {
    // Some literals are split because a hex escape takes in every hex digit after it: "\x9b"
    // directly followed by "2J" would read as one oversized escape. The NUL case passes its
    // length, as the string would otherwise end at "a".
    const Case cases[] = {
        {"plain text", "Sunrise over the bay", "Sunrise over the bay"},
        {"accents and emoji", "Caf\xc3\xa9 \xf0\x9f\x93\xb7", "Caf\xc3\xa9 \xf0\x9f\x93\xb7"},
        {"window title sequence", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"clear screen", "a\x1b[2J\x1b[Hb", "a\\x1b[2J\\x1b[Hb"},
        {"line breaks and tab", "one\ntwo\r\tthree", "one\\ntwo\\r\\tthree"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"a backslash cannot fake an escape", "\\x1b", "\\\\x1b"},
        {"C1 CSI",
         "\xc2\x9b"
         "2J",
         "\\u009b2J"},
        {"C1 NEL and the first C1", "\xc2\x85\xc2\x80", "\\u0085\\u0080"},
        {"no-break space is text", "\xc2\xa0", "\xc2\xa0"},
        {"right-to-left override",
         "\xe2\x80\xae"
         "gpj.exe",
         "\\u202egpj.exe"},
        {"isolates and marks", "\xe2\x81\xa6x\xe2\x81\xa9\xe2\x80\x8f", "\\u2066x\\u2069\\u200f"},
        {"line separator",
         "a\xe2\x80\xa8"
         "b",
         "a\\u2028b"},
        {"lone continuation byte",
         "a\x80"
         "b",
         "a\\x80b"},
        {"cut sequence at the end", "ab\xe2\x80", "ab\\xe2\\x80"},
        {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"overlong escape in three bytes", "\xe0\x80\x9b", "\\xe0\\x80\\x9b"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"bad byte does not swallow the next character", "\xe2(x", "\\xe2(x"},
        {"Latin-1 file name", "caf\xe9.jpg", "caf\\xe9.jpg"},
    };
    for (const Case& c : cases) EXPECT_EQ(Visible(c.in), c.out) << c.what;
}

// In rising order no lead byte is followed by a continuation byte, so all bytes from 0x80 up
// arrive malformed.
TEST(VisibleText, NoOutputByteIsAControlCharacter) {
    std::string every;
    for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
    const std::string out = Visible(every);
    // Unsigned, as a plain char may be negative and bytes from 0x80 up would then fail the
    // comparison.
    for (unsigned char c : out) EXPECT_TRUE(c >= 0x20 && c != 0x7f) << static_cast<int>(c);
}

TEST(VisibleText, JsonTextEscapesWhatTextOutputShows) {
    // A JSON writer leaves these raw; the JSON output follows the text output's rule, and a
    // JSON reader reads the same string back.
    const Case cases[] = {
        {"right-to-left override", "\"evil\xe2\x80\xaegnp.png\"", "\"evil\\u202egnp.png\""},
        {"C1 and DEL",
         "\"a\xc2\x85"
         "b\x7f\"",
         "\"a\\u0085b\\u007f\""},
        {"isolates and separators", "[\"\xe2\x81\xa6\xe2\x80\xa9\"]", "[\"\\u2066\\u2029\"]"},
        {"text and escapes the writer made", "{\"k\": \"Caf\xc3\xa9 \\u001b\"}",
         "{\"k\": \"Caf\xc3\xa9 \\u001b\"}"},
    };
    for (const Case& c : cases) EXPECT_EQ(vandaro::cli::JsonVisible(c.in), c.out) << c.what;
}

}  // namespace
