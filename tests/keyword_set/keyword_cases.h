// Keyword-set cases shared by the keyword-set tests and the matchers' tests.
//
// A row gives the keys in order of addition, a text, and the leftmost-longest
// occurrence expected in it: the index of the first-added key equal to it,
// its offset and length, or index NO_OCCURRENCE for none.
//
// BASICS holds rows whose answer does not depend on case folding or on the
// search mode (keys and texts without upper-case letters, CR or LF), so every
// configuration can run them. LEFTMOST_LONGEST holds the tie-breaks between
// keys that start at the same byte or overlap; FOLDED needs case_fold_table
// in the "C" locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int32_t NO_OCCURRENCE = -1;

struct keyword_case {
  char const *name;
  std::vector<std::string> keys;
  std::string text;
  int32_t index;  // NO_OCCURRENCE when the text holds none
  size_t offset;
  size_t length;
};

using namespace std::string_literals;

// clang-format off
inline std::vector<keyword_case> const BASICS = {
    {"one key inside", {"abc"}, "xxabcxx", 0, 2, 3},
    {"one key at the start", {"abc"}, "abcxx", 0, 0, 3},
    {"one key at the end", {"abc"}, "xxabc", 0, 2, 3},
    {"one key is the text", {"abc"}, "abc", 0, 0, 3},
    {"one key absent", {"abc"}, "ababab", NO_OCCURRENCE, 0, 0},
    {"text one byte short", {"abcd"}, "abc", NO_OCCURRENCE, 0, 0},
    {"last byte matches, rest does not", {"xbc"}, "abcabcabc", NO_OCCURRENCE,
     0, 0},
    {"empty text", {"a"}, "", NO_OCCURRENCE, 0, 0},
    {"one-byte key", {"x"}, "aaxax", 0, 2, 1},
    {"one-byte key absent", {"x"}, "aaaa", NO_OCCURRENCE, 0, 0},
    {"repeated byte", {"aaaa"}, "aaabaaaa", 0, 4, 4},
    {"self-overlapping key", {"abcab"}, "ababcabcab", 0, 2, 5},
    {"first of two occurrences", {"ab"}, "xabab", 0, 1, 2},
    {"empty key alone", {""}, "abc", 0, 0, 0},
    {"empty key, empty text", {""}, "", 0, 0, 0},
    {"second key first in the text", {"foo", "bar"}, "xbarfoo", 1, 1, 3},
    {"two keys absent", {"foo", "bar"}, "fobaoo", NO_OCCURRENCE, 0, 0},
    {"shared tail, shorter first in text", {"abc", "bc"}, "xbcabc", 1, 1, 2},
    {"textbook set", {"he", "she", "his", "hers"}, "ushers", 1, 1, 3},
    {"textbook set, only a long one", {"he", "she", "his", "hers"}, "xhisx", 2,
     1, 3},
    {"bytes from 0x80 up", {"\xe9t\xe9"}, "caf\xe9t\xe9", 0, 3, 3},
    {"NUL inside key and text", {"a\0b"s}, "xa\0a\0bx"s, 0, 3, 3},
    {"byte 0xff", {"\xff\xfe", "q"}, "\xfe\xff\xff\xfe", 0, 2, 2},
    {"keys longer than the text", {"abcdef", "bcdefg"}, "bcdef", NO_OCCURRENCE,
     0, 0},
};

inline std::vector<keyword_case> const LEFTMOST_LONGEST = {
    {"longer key at the same start", {"ab", "abc"}, "xabc", 1, 1, 3},
    {"longer key added first", {"abcd", "ab"}, "abcd", 0, 0, 4},
    {"earlier start beats earlier end", {"bc", "abcd"}, "abcd", 1, 0, 4},
    {"duplicates keep the first index", {"b", "b"}, "ab", 0, 1, 1},
    {"empty key starts first", {"", "a"}, "ba", 0, 0, 0},
    {"empty key loses to a key at 0", {"", "ab"}, "abc", 1, 0, 2},
    {"refinement improves twice", {"cd", "bcde", "abcdef"}, "abcdefg", 2, 0, 6},
    {"short key inside a long one", {"c", "abcdefgh"}, "abcdefgh", 1, 0, 8},
    {"key inside an earlier one", {"abcd", "bc"}, "xabcd", 0, 1, 4},
    {"later key starts after the first", {"abcd", "cdef"}, "abcdef", 0, 0, 4},
    {"partial long key, later short one", {"abcd", "bcdx"}, "abcbcdabcd", 0, 6,
     4},
    {"longest of three at one start", {"a", "aaa", "aa"}, "baaaa", 1, 1, 3},
};

inline std::vector<keyword_case> const FOLDED = {
    {"upper-case text", {"abc"}, "xABC", 0, 1, 3},
    {"upper-case key", {"ABC"}, "xabc", 0, 1, 3},
    {"keys equal when folded share an index", {"ABC", "abc"}, "aBc", 0, 0, 3},
    {"mixed case word", {"Hello"}, "say HELLO", 0, 4, 5},
    {"bytes from 0x80 up compare exactly", {"\xc9"}, "\xe9\xc9", 0, 1, 1},
    {"several keys folded", {"he", "SHE"}, "uShE", 1, 1, 3},
    {"folded one-byte key", {"Q"}, "xxq", 0, 2, 1},
};
// clang-format on
