/*
 * Scans regular-expression text without compiling it, tracking groups, escapes and bracket
 * expressions as the given syntax bits define them. One walker reports group parentheses, and both
 * the depth limit and the escaping of unmatched closes are built on it. A separate, stricter scan
 * finds the alternation bars outside any group, so that alternatives can become newline-separated
 * patterns. Both scans skip bracket expressions through the same helper, and no state is kept
 * between calls.
 */
#include "src/matchers/group_nesting.h"

#include <regex.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "lib/diag.h"
#include "lib/xalloc.h"

// Takes i at the opening '[' and returns the index just past the closing ']', or size when the
// bracket is never closed.
size_t bracket_expression_end(char const *p, size_t size, size_t i,
                              bool escapes) {
  i++;
  if (i < size && p[i] == '^') i++;
  // A ']' in first place, even after '^', is a member and not the end: "[]a]" ends at 4, not at 2.
  if (i < size && p[i] == ']') i++;
  while (i < size && p[i] != ']') {
    char const c = p[i];
    // The ']' of a class such as [:alpha:] must not close the list. In "[[:alpha:]]" the inner
    // loop stops at 8, the step of 2 lands on the last ']' and the result is 11.
    if (c == '[' && i + 1 < size &&
        (p[i + 1] == ':' || p[i + 1] == '=' || p[i + 1] == '.')) {
      char const kind = p[i + 1];
      i += 2;
      while (i + 1 < size && !(p[i] == kind && p[i + 1] == ']')) i++;
      i += 2;
    } else if (c == '\\' && escapes) {
      i += 2;
    } else {
      i++;
    }
  }
  // The steps of 2 can carry i past size on a truncated pattern, so the result is clamped here.
  return i < size ? i + 1 : size;
}

namespace {

// Calls event(index, delta, depth) for every group parenthesis of every
// 0x0A-separated piece of pattern: delta +1 for an opening one, -1 for a
// closing one that closes a group, 0 for a closing one with no group open.
// index is that of the parenthesis itself; depth is the nesting after it.
// Pieces are compiled apart, so nothing, not even a bracket, spans a newline.
template <typename Event>
void walk_groups(char const *pattern, size_t size, uint32_t syntax_word,
                 Event event) {
  bool const plain_parens = syntax_word & RE_NO_BK_PARENS;
  bool const list_escapes = syntax_word & RE_BACKSLASH_ESCAPE_IN_LISTS;
  for_each_pattern_piece(pattern, size, [&](char const *piece, size_t length) {
    size_t const base = size_t(piece - pattern);
    size_t depth = 0;
    for (size_t i = 0; i < length;) {
      char const c = piece[i];
      if (c == '[') {
        i = bracket_expression_end(piece, length, i, list_escapes);
        continue;
      }
      bool open, close;
      size_t at = i;
      if (c == '\\') {
        char const next = i + 1 < length ? piece[i + 1] : '\0';
        open = !plain_parens && next == '(';
        close = !plain_parens && next == ')';
        i += 2;
      } else {
        open = plain_parens && c == '(';
        close = plain_parens && c == ')';
        i++;
      }
      if (open) event(base + at, 1, ++depth);
      if (close && depth > 0)
        event(base + at, -1, --depth);
      else if (close)
        event(base + at, 0, depth);
    }
  });
}

}  // namespace

size_t group_nesting_depth(char const *pattern, size_t size,
                           uint32_t syntax_word) {
  size_t deepest = 0;
  walk_groups(pattern, size, syntax_word, [&](size_t, int, size_t depth) {
    if (depth > deepest) deepest = depth;
  });
  return deepest;
}

// Returns null, with *size untouched, when there is nothing to escape. Otherwise the caller owns
// the new buffer and *size becomes its length without the final NUL.
char *escape_unmatched_closes(char const *pattern, size_t *size,
                              uint32_t syntax_word) {
  if (!(syntax_word & RE_UNMATCHED_RIGHT_PAREN_ORD)) return nullptr;
  size_t unmatched = 0;
  walk_groups(pattern, *size, syntax_word,
              [&](size_t, int delta, size_t) { unmatched += delta == 0; });
  if (unmatched == 0) return nullptr;
  char *copy = static_cast<char *>(xmalloc(*size + unmatched + 1));
  size_t copied = 0, written = 0;
  // Each step copies the text up to an unmatched parenthesis, then a backslash; the parenthesis
  // itself goes out with the next copy. With bare parentheses as groups, "a)b)" takes 4 + 2 + 1
  // bytes and becomes "a\)b\)", with *size 6.
  walk_groups(pattern, *size, syntax_word, [&](size_t at, int delta, size_t) {
    if (delta != 0) return;
    memcpy(copy + written, pattern + copied, at - copied);
    written += at - copied;
    copy[written++] = '\\';
    copied = at;
  });
  memcpy(copy + written, pattern + copied, *size - copied);
  written += *size - copied;
  copy[written] = '\0';
  *size = written;
  return copy;
}

// A depth of exactly MAX_GROUP_NESTING passes; *error is written only on failure.
bool check_group_nesting(char const *pattern, size_t size, uint32_t syntax_word,
                         std::string *error) {
  if (group_nesting_depth(pattern, size, syntax_word) <= MAX_GROUP_NESTING)
    return true;
  *error = "groups nested deeper than " + std::to_string(MAX_GROUP_NESTING) +
           " levels";
  return false;
}

namespace {

// The offsets of the piece's top-level vertical bars into *bars; false
// when the piece must stay whole (split_top_alternatives).
bool top_level_bars(char const *piece, size_t length, uint32_t syntax_word,
                    std::vector<size_t> *bars) {
  bool const plain_parens = syntax_word & RE_NO_BK_PARENS;
  bool const plain_bar = syntax_word & RE_NO_BK_VBAR;
  bool const references = !(syntax_word & RE_NO_BK_REFS);
  bool const list_escapes = syntax_word & RE_BACKSLASH_ESCAPE_IN_LISTS;
  size_t depth = 0;
  for (size_t i = 0; i < length;) {
    char const c = piece[i];
    if (c == '[') {
      i = bracket_expression_end(piece, length, i, list_escapes);
      if (i == length && piece[length - 1] != ']') return false;
      continue;
    }
    bool open, close, bar;
    size_t const at = i;
    if (c == '\\') {
      if (i + 1 == length) return false;
      char const next = piece[i + 1];
      // A back-reference counts groups across the whole piece. Split at its bar, "(a)|(b)\2" would
      // leave \2 in a piece with a single group.
      if (references && next >= '1' && next <= '9') return false;
      open = !plain_parens && next == '(';
      close = !plain_parens && next == ')';
      bar = !plain_bar && next == '|';
      i += 2;
    } else {
      open = plain_parens && c == '(';
      close = plain_parens && c == ')';
      bar = plain_bar && c == '|';
      i++;
    }
    if (open) depth++;
    if (close && depth == 0) return false;
    if (close) depth--;
    if (bar && depth == 0) bars->push_back(at);
  }
  return depth == 0;
}

}  // namespace

// Writes *out only when it returns true, which takes at least one split bar in some piece; pieces
// that cannot be split are copied unchanged.
bool split_top_alternatives(char const *pattern, size_t size,
                            uint32_t syntax_word, std::string *out) {
  if (syntax_word & RE_LIMITED_OPS) return false;
  size_t const bar_size = syntax_word & RE_NO_BK_VBAR ? 1 : 2;
  std::string split;
  std::vector<size_t> bars;
  bool any = false;
  for_each_pattern_piece(pattern, size, [&](char const *piece, size_t length) {
    if (piece != pattern) split += '\n';
    bars.clear();
    // A failed scan may already have stored bars from before the point where it gave up, so they
    // are dropped.
    if (!top_level_bars(piece, length, syntax_word, &bars)) bars.clear();
    size_t from = 0;
    // With a bare '|', "a|b(c|d)|e" has bars at 1 and 8 and becomes three lines: "a", "b(c|d)" and
    // "e".
    for (size_t bar : bars) {
      split.append(piece + from, bar - from);
      split += '\n';
      from = bar + bar_size;
    }
    split.append(piece + from, length - from);
    any = any || !bars.empty();
  });
  if (any) *out = std::move(split);
  return any;
}
