// UTF-8 as the program reads it in a UTF-8 locale.
//
// A character is a valid sequence: the shortest form of a code point up to
// U+10FFFF that is not a surrogate (U+D800..U+DFFF), one to four bytes.
// Every other byte is a character of its own, an invalid byte. Sequences
// are read greedily from the start of a text; because a valid sequence
// starts with a byte below 0x80 or in 0xC2..0xF4 and goes on with bytes in
// 0x80..0xBF, the character around any byte can be found by looking back at
// most three bytes, and a byte that is not in 0x80..0xBF always starts a
// character.
#pragma once

#include <cstddef>

// Whether the character set of the current LC_CTYPE is UTF-8.
bool locale_is_utf8();

// The length (1 to 4) of the valid sequence at p, which must be below end,
// with its code point in *code_point; 0 when the byte at p is invalid
// (*code_point is then left alone).
size_t utf8_decode(char const *p, char const *end, char32_t *code_point);

// The start of the character that holds the byte at p, within [begin, end)
// (begin <= p < end, begin itself starting a character): p unless p lies
// inside a valid sequence that starts before it.
char const *utf8_character_start(char const *begin, char const *p,
                                 char const *end);

// Whether a character starts at p (begin <= p <= end; end counts as a
// start).
inline bool utf8_is_boundary(char const *begin, char const *p,
                             char const *end) {
  return p == end || utf8_character_start(begin, p, end) == p;
}

// The UTF-8 form of code_point (below 0x110000, not a surrogate) written to
// out, which has room for 4 bytes; returns its length.
size_t utf8_encode(char32_t code_point, char *out);
