#include "src/matchers/group_nesting.h"

#include <regex.h>

#include <cstring>

#include "lib/diag.h"

namespace {

// The index just past the bracket expression whose "[" is at p[i], or size
// when it is not closed. A "]" right after "[" or "[^" is a member;
// "[:", "[=" and "[." open a class, equivalence or collating element that
// runs to the matching ":]", "=]" or ".]".
size_t skip_bracket(char const *p, size_t size, size_t i, bool escapes) {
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

}  // namespace

size_t group_nesting_depth(char const *pattern, size_t size,
                           uint32_t syntax_word) {
  bool const plain_parens = syntax_word & RE_NO_BK_PARENS;
  bool const list_escapes = syntax_word & RE_BACKSLASH_ESCAPE_IN_LISTS;
  size_t deepest = 0;
  if (size == 0) return 0;
  // Pieces are compiled apart, so nothing, not even a bracket, spans a
  // newline.
  for (char const *piece = pattern, *end = pattern + size; piece <= end;) {
    char const *newline =
        static_cast<char const *>(memchr(piece, '\n', size_t(end - piece)));
    size_t const length = size_t((newline ? newline : end) - piece);
    size_t depth = 0;
    for (size_t i = 0; i < length;) {
      char const c = piece[i];
      bool open = false, close = false;
      if (c == '[') {
        i = skip_bracket(piece, length, i, list_escapes);
        continue;
      }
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
      if (open && ++depth > deepest) deepest = depth;
      if (close && depth > 0) depth--;
    }
    if (!newline) break;
    piece = newline + 1;
  }
  return deepest;
}

void check_group_nesting(char const *pattern, size_t size,
                         uint32_t syntax_word) {
  if (group_nesting_depth(pattern, size, syntax_word) > MAX_GROUP_NESTING)
    fatal("groups nested deeper than %zu levels", MAX_GROUP_NESTING);
}
