// The C library's engine in a UTF-8 locale: what lorq changes in its input
// so that its answers follow lorq's reading of characters.
//
// In a UTF-8 locale the engine runs in the real locale and reads characters
// itself. This machine's engine (Debian 12, C.UTF-8) differs from lorq's
// rules in these ways, each met here or by its caller:
//   - it rejects every bracket range with a non-ASCII end ("Invalid
//     collation character"), and collating symbols of one non-ASCII
//     character: library_rewrite_brackets writes such ranges as an ASCII
//     range and a list of members, in code-point order;
//   - its '.' takes a surrogate (ED A0..BF ..) or a sequence past U+10FFFF
//     (F4 90.., F5..FD) for one character, and its negated lists and \W the
//     latter: library_mend_text hands it a copy of the line in which the
//     first byte of each such sequence is 0xFF, which nothing but a literal
//     0xFF matches, so only pieces that are valid UTF-8 get the copy;
//   - it may start or end a match inside a valid character, for pieces
//     holding invalid bytes: verify_candidate takes only matches whose two
//     ends are character boundaries (utf8_is_boundary);
//   - its \b, \B, \< and \> take an invalid byte for a word character:
//     lines that need those next to an invalid byte are left with that
//     reading (the bounded translation of backref_matcher.h, where a piece
//     translates, reads them as lorq does);
//   - under -i (RE_ICASE) a bracket range takes a character only by itself
//     and its lower case, where lorq takes any case variant in the range,
//     and on a line holding an invalid byte it misses some matches after
//     that byte. Both are left as they are: the engine decides only the
//     lines and bounds the automaton cannot (word operators, literal
//     invalid bytes, pieces with back-references that do not translate).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes to *out the piece (one pattern of the syntax syntax_word, the C
// library's RE_* bits) with every bracket range that has a non-ASCII end
// written as members, and every "[.c.]" of one non-ASCII character c as c,
// and returns true; returns false, leaving *out alone, when nothing needs
// that. A range whose ends are reversed by code point becomes "z-a", which
// the engine rejects with its usual "Invalid range end".
bool library_rewrite_brackets(char const *piece, size_t length,
                              uint32_t syntax_word, std::string *out);

// Whether the piece is valid UTF-8 throughout.
bool library_valid_utf8(char const *piece, size_t length);

// The first invalid byte of [p, z) as lib/utf8.h reads text, or z. Runs of
// ASCII are passed eight bytes at a time, with no call per character.
char const *library_first_invalid(char const *p, char const *z);

// When [text, text + size) holds a sequence the engine would read as one
// character although it is none (see above), writes the same bytes with
// the first byte of each such sequence turned into 0xFF to *out and
// returns true; false otherwise, leaving *out alone.
bool library_mend_text(char const *text, size_t size, std::string *out);
