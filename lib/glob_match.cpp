// Wildcard matching by backtracking over the stars.
//
// A star tries the rest of the pattern at every later position of the text.
// Two early exits keep that from going exponential: when the rest failed
// because the text ran out, no later start can do better (ABORT_ALL); and
// when a single star of a path pattern reaches a "/" it cannot cross, no
// later start of an enclosing single star can either, but an enclosing
// "**" still may (ABORT_TO_DOUBLE_STAR).
#include "lib/glob_match.h"

#include <cstring>

namespace {

enum glob_result { MATCH, NO_MATCH, ABORT_ALL, ABORT_TO_DOUBLE_STAR };

using byte = unsigned char;

bool in_class(byte const *name, size_t length, byte c, bool *known) {
  auto is = [&](char const *word) {
    return strlen(word) == length && memcmp(name, word, length) == 0;
  };
  bool upper = c >= 'A' && c <= 'Z';
  bool lower = c >= 'a' && c <= 'z';
  bool digit = c >= '0' && c <= '9';
  bool graph = c > ' ' && c < 0x7f;
  *known = true;
  if (is("alnum")) return upper || lower || digit;
  if (is("alpha")) return upper || lower;
  if (is("blank")) return c == ' ' || c == '\t';
  if (is("cntrl")) return c < ' ' || c == 0x7f;
  if (is("digit")) return digit;
  if (is("graph")) return graph;
  if (is("lower")) return lower;
  if (is("print")) return graph || c == ' ';
  if (is("punct")) return graph && !upper && !lower && !digit;
  if (is("space")) return c == ' ' || (c >= '\t' && c <= '\r');
  if (is("upper")) return upper;
  if (is("xdigit"))
    return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  *known = false;
  return false;
}

// Matches the bracket expression at *p (just after its "[") against c and
// leaves *p on its closing "]". The first byte of the set (after a
// negation) is a member even when it is "]".
glob_result bracket(byte const **p, byte const *end, byte c, bool pathname) {
  byte const *q = *p;
  if (q == end) return ABORT_ALL;
  bool negated = *q == '!' || *q == '^';
  if (negated) q++;
  bool matched = false;
  byte previous = 0;  // the last single member, for a range; 0 after a range
  for (bool first = true; first || q == end || *q != ']'; first = false) {
    if (q == end) return ABORT_ALL;
    byte member = *q;
    if (member == '\\') {
      if (++q == end) return ABORT_ALL;
      member = *q;
      matched |= c == member;
    } else if (member == '-' && previous && q + 1 < end && q[1] != ']') {
      member = *++q;
      if (member == '\\' && ++q == end) return ABORT_ALL;
      member = *q;
      matched |= c >= previous && c <= member;
      member = 0;
    } else if (member == '[' && q + 1 < end && q[1] == ':') {
      byte const *name = q + 2;
      byte const *close = name;
      while (close < end && *close != ']') close++;
      if (close == end) return ABORT_ALL;
      if (close - name >= 1 && close[-1] == ':') {
        bool known;
        matched |= in_class(name, size_t(close - name - 1), c, &known);
        if (!known) return ABORT_ALL;
        q = close;
        member = 0;
      } else {
        // No ":]" before the next "]": the "[" is an ordinary member.
        matched |= c == '[';
      }
    } else {
      matched |= c == member;
    }
    previous = member;
    q++;
  }
  *p = q;
  if (matched == negated || (pathname && c == '/')) return NO_MATCH;
  return MATCH;
}

glob_result run(byte const *start, byte const *p, byte const *end,
                byte const *t, byte const *text_end, bool pathname) {
  for (; p < end; p++, t++) {
    byte pc = *p;
    if (t == text_end && pc != '*') return ABORT_ALL;
    switch (pc) {
      case '\\':
        if (++p == end || *t != *p) return NO_MATCH;
        break;
      case '?':
        if (pathname && *t == '/') return NO_MATCH;
        break;
      case '[': {
        p++;
        glob_result r = bracket(&p, end, *t, pathname);
        if (r != MATCH) return r;
        break;
      }
      case '*': {
        byte const *stars = p;
        while (p + 1 < end && p[1] == '*') p++;
        byte const *rest = p + 1;
        bool crosses = !pathname;
        if (pathname && p > stars) {
          bool whole = (stars == start || stars[-1] == '/') &&
                       (rest == end || *rest == '/' ||
                        (rest + 1 < end && rest[0] == '\\' && rest[1] == '/'));
          if (whole) {
            // "**/" also stands for no directory at all.
            if (rest < end && *rest == '/' &&
                run(start, rest + 1, end, t, text_end, pathname) == MATCH)
              return MATCH;
            crosses = true;
          }
        }
        if (rest == end) {
          if (!crosses && memchr(t, '/', size_t(text_end - t))) return NO_MATCH;
          return MATCH;
        }
        if (!crosses && *rest == '/') {
          // One star before a slash: the rest of this component.
          auto const *slash =
              static_cast<byte const *>(memchr(t, '/', size_t(text_end - t)));
          if (!slash) return NO_MATCH;
          t = slash;
          p = rest;
          break;
        }
        for (; t < text_end; t++) {
          // A literal next byte of the pattern must be the next text byte.
          if (*rest != '*' && *rest != '?' && *rest != '[' && *rest != '\\' &&
              *t != *rest) {
            if (!crosses && *t == '/') return ABORT_TO_DOUBLE_STAR;
            continue;
          }
          glob_result r = run(start, rest, end, t, text_end, pathname);
          if (r != NO_MATCH) {
            if (!crosses || r != ABORT_TO_DOUBLE_STAR) return r;
          } else if (!crosses && *t == '/') {
            return ABORT_TO_DOUBLE_STAR;
          }
        }
        return ABORT_ALL;
      }
      default:
        if (*t != pc) return NO_MATCH;
    }
  }
  return t == text_end ? MATCH : NO_MATCH;
}

}  // namespace

bool glob_match(char const *pattern, size_t pattern_length, char const *text,
                size_t text_length, int flags) {
  auto const *p = reinterpret_cast<byte const *>(pattern);
  auto const *t = reinterpret_cast<byte const *>(text);
  return run(p, p, p + pattern_length, t, t + text_length,
             flags & GLOB_PATHNAME) == MATCH;
}

size_t glob_literal_prefix(char const *pattern, size_t pattern_length) {
  size_t n = 0;
  while (n < pattern_length && !strchr("*?[\\", pattern[n])) n++;
  return n;
}
