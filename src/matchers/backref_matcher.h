// Bounded matching for the patterns with back-references of the basic and
// extended rows.
//
// The C library's matcher has no bound on its work: '\(a*\)*\1' on a line
// of a thousand a's runs for minutes. A piece with a back-reference is
// therefore translated into an equivalent PCRE2 expression and matched by
// backtracking, which tries every way the pattern can match, with a bound
// on the work per line; the same bound holds for the exact bounds of -o
// and --color. Whether a match exists does not depend on the order in which
// the ways are tried, and the bounds are found by enumerating every end a
// match may have from each start (a callout at the end that fails), so the
// answers are those of the leftmost-longest rule. When the bound is reached
// the run ends with "exceeded back-reference matching limit" (status 2).
//
// Only what translates exactly is translated, as checked against the C
// library's answers: a repetition of a group (the two engines disagree on
// what a repeated group leaves for its reference), a repetition with
// nothing to repeat, and in a piece with a reference a repetition right
// after another, are left to the C library's matcher, which then sees only
// lines up to a length (see below); without a reference "a+*" is written
// "(?:a+)*", as the engine reads it. Bracket
// expressions are not translated but asked of the C library member by
// member, so that they mean exactly what they mean to it.
//
// In a UTF-8 locale the translation is compiled in PCRE2's UTF mode (with
// its mode for invalid subjects) and reads characters: brackets become
// sets of code points (ranges by code point, classes by iswctype, under -i
// closed over lib/case_fold.h's variants), literal letters under -i the
// set of their variants, \w \W \s \S the wide-character classes, and the
// word operators lookarounds over the word characters, so that an invalid
// byte is no word character. A piece that is not valid UTF-8 is not
// translated. A folded back-reference compares by PCRE2's caseless rule
// (Unicode's), which differs from lib/case_fold.h for a few letters (the
// dotless ı against i, the Kelvin sign against k).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One translated piece; defined in backref_matcher.cpp.
struct backref_piece;

// The backtracking steps one call may spend on a line: BACKREF_LINE_BUDGET
// (2^28) shared out evenly over the starts it may try, but at least
// BACKREF_START_BUDGET (2^16) per start, so that a long line still gives
// each start the room an ordinary pattern needs ('\([a-z]*\) \1' tries
// every length of the group at every start). The work per line is thus at
// most the larger of 2^28 and 2^16 per byte.
inline constexpr uint64_t BACKREF_LINE_BUDGET = uint64_t{1} << 28;
inline constexpr uint64_t BACKREF_START_BUDGET = uint64_t{1} << 16;

// Writes the PCRE2 form of the piece (syntax_word: the basic or extended
// row's word, RE_ICASE ignored) to *out and sets *has_backref when it holds
// a back-reference; false when the piece does not translate exactly (see
// above; *out is then unspecified). fold: -i is in force.
bool translate_posix_piece(char const *piece, size_t length,
                           uint32_t syntax_word, bool fold, std::string *out,
                           bool *has_backref);

// Whether the piece holds a back-reference (\\1 to \\9 outside brackets).
bool piece_has_backref(char const *piece, size_t length, uint32_t syntax_word);

// The longest line (without its terminator) that a piece with a
// back-reference that does not translate is matched on by the C library's
// matcher; a longer line ends the run with "exceeded back-reference
// matching limit". There its work grows about as the cube of the line:
// '\\(a*\\)*\\1' and '\\(a\\|b\\)*\\1' take 0.02 s on 250 a's, 1.5 s on 1000.
inline constexpr size_t UNBOUNDED_BACKREF_LINE_MAX = 256;

// The bounded matcher of a piece that has a back-reference and translates,
// or null. Compiled with the C library's view of the character types (the
// caller's current locale), case folding under fold, and ^ and $ matching
// beside internal 0x0A bytes under newline_anchor.
// For a piece with a back-reference that does not translate,
// *unbounded_line_max is set to the longest line the C library's matcher
// may be given, UNBOUNDED_BACKREF_LINE_MAX; otherwise to 0.
backref_piece *backref_piece_compile(char const *piece, size_t length,
                                     uint32_t syntax_word, bool fold,
                                     bool newline_anchor,
                                     size_t *unbounded_line_max);

// The piece's answer for verify_candidate (see regex_matcher.h): the
// subject is [subject, subject + length), the line without its terminator,
// and starts at `from` or later count. exact false: true when the line is
// selected under -w and -x as given. exact true: true with the leftmost
// match start (then the longest end, or under -w the rules of the word
// retries) in *start and its length in *match_length. Offsets are from
// subject.
bool backref_piece_match(backref_piece *piece, char const *subject,
                         size_t length, size_t from, bool exact, bool word,
                         bool line, size_t *start, size_t *match_length);

// Whether the piece holds a word operator (\< \> \b \B outside brackets)
// and no "\1" to "\9" at all.
bool piece_has_word_operator_only(char const *piece, size_t length,
                                  uint32_t syntax_word);

// In a UTF-8 locale, where the C library's engine takes an invalid byte for
// a word character, the bounded matcher of a piece of the basic or extended
// row that holds a word operator and no back-reference (its answers are
// then lorq's: an invalid byte is no word character); null elsewhere and
// for a piece that does not translate.
backref_piece *word_piece_compile(char const *piece, size_t length,
                                  uint32_t syntax_word, bool fold,
                                  bool newline_anchor);

void backref_piece_free(backref_piece *piece);
