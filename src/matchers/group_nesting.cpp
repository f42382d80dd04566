#include "src/matchers/group_nesting.h"

#include <regex.h>

#include <cstring>
#include <string>

#include "lib/diag.h"
#include "lib/xalloc.h"

size_t bracket_expression_end(char const *p, size_t size, size_t i,
                              bool escapes) {
  i++;
  if (i < size && p[i] == '^') i++;
  if (i < size && p[i] == ']') i++;
  while (i < size && p[i] != ']') {
    char const c = p[i];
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

char *escape_unmatched_closes(char const *pattern, size_t *size,
                              uint32_t syntax_word) {
  if (!(syntax_word & RE_UNMATCHED_RIGHT_PAREN_ORD)) return nullptr;
  size_t unmatched = 0;
  walk_groups(pattern, *size, syntax_word,
              [&](size_t, int delta, size_t) { unmatched += delta == 0; });
  if (unmatched == 0) return nullptr;
  char *copy = static_cast<char *>(xmalloc(*size + unmatched + 1));
  size_t copied = 0, written = 0;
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

bool check_group_nesting(char const *pattern, size_t size, uint32_t syntax_word,
                         std::string *error) {
  if (group_nesting_depth(pattern, size, syntax_word) <= MAX_GROUP_NESTING)
    return true;
  *error = "groups nested deeper than " + std::to_string(MAX_GROUP_NESTING) +
           " levels";
  return false;
}
