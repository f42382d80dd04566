// Pattern lists that are plain strings.
//
// A list such as "cat\ndog" or the extended "cat|dog" holds no operator at
// all: every match is an occurrence of one of its strings, and every
// occurrence is a match. The regular-expression rows then search the strings
// through one keyword set instead of their automaton, whose states for a
// long alternation of words far outnumber its table cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Splits the pattern text (the patterns joined by 0x0A) into its strings
// when every pattern, and under a syntax whose vertical bar is an operator
// every alternative, is a non-empty run of bytes that are ordinary under
// the syntax word. Returns false, leaving *strings unspecified, when any
// byte could be an operator (conservatively: also the characters that are
// operators only in other syntaxes), for a NUL byte, and for an empty string,
// which would match every line.
bool split_literal_patterns(char const *pattern, size_t size,
                            uint32_t syntax_word,
                            std::vector<std::string_view> *strings);
