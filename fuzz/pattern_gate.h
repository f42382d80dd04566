// What the regular-expression fuzz targets let through to the engines.
//
// The program compiles every pattern piece with the C library's engine
// before the DFA sees the joined text, and ends the run on the first piece
// the C library refuses. A fuzz target cannot end the process, so it asks the
// C library first and drops refused inputs: every pattern that reaches the
// DFA is then one the program would hand it too, and a DFA error on it is a
// finding (its hook aborts). This needs no jump out of the engines and no
// change to their report hooks.
#pragma once

#include <regex.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// Intervals are expanded by copying, so a{32767}{32767} asks both engines
// for a billion nodes: legal, but a test of the allocator. Each number
// right after "{" or "," may be an interval bound and multiplies the
// estimate by the square of its value + 1: the C library's compiler works
// out epsilon closures across the copies, so (`|$|){94} alone, 16 bytes,
// took it past 2 GB. The C library also copies the operand of "+" (a+ is
// a a*), so stacked ones, as in a++++, double its tree each time: every "+"
// doubles the estimate. Stacked operators (a*****+**, a{,}{,}) cost its
// compiler time far beyond their size (seconds for a hundred bytes), so
// each operator right after another doubles it too. Inputs above this
// bound are dropped.
inline constexpr double FUZZ_EXPANSION_MAX = 1 << 13;

inline double fuzz_expansion_estimate(char const *pattern, size_t length) {
  double factor = double(length + 1);
  for (size_t i = 0; i < length; i++) {
    bool const repeat = pattern[i] == '*' || pattern[i] == '+' ||
                        pattern[i] == '?' || pattern[i] == '{';
    if (pattern[i] == '+') factor *= 2;
    if (repeat && i > 0 && pattern[i - 1] && strchr("*+?}", pattern[i - 1]))
      factor *= 2;
    if (pattern[i] != '{' && pattern[i] != ',') continue;
    double value = 0;
    size_t j = i + 1;
    for (; j < length && pattern[j] >= '0' && pattern[j] <= '9' && value < 1e6;
         j++)
      value = value * 10 + (pattern[j] - '0');
    if (j > i + 1) factor *= (value + 1) * (value + 1);
  }
  return factor;
}

// True when the C library's engine compiles every 0x0A-separated piece of
// pattern under syntax (a final 0x0A adds an empty piece), as the matcher
// splits them.
inline bool fuzz_c_library_accepts(char const *pattern, size_t length,
                                   uint32_t syntax) {
  re_set_syntax(syntax);
  char const *rest = pattern;
  size_t remaining = length;
  for (;;) {
    char const *newline = static_cast<char const *>(
        remaining ? memchr(rest, '\n', remaining) : nullptr);
    size_t piece = newline ? size_t(newline - rest) : remaining;
    re_pattern_buffer buffer;
    memset(&buffer, 0, sizeof buffer);
    char const *message = re_compile_pattern(rest, piece, &buffer);
    regfree(&buffer);
    if (message) return false;
    if (!newline) return true;
    remaining -= piece + 1;
    rest = newline + 1;
  }
}
