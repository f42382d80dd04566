#include "src/search/match_spans.h"

#include <cassert>

#include "lib/utf8.h"
#include "src/matchers/matcher.h"
#include "src/search/file_search.h"
#include "src/settings/settings.h"

namespace {

// Reused from line to line: cleared, never shrunk, so that a line's walk
// allocates only when it holds more matches than any line before.
thread_local std::vector<match_span> spans;

}  // namespace

size_t character_length(char const *p, char const *end) {
  char32_t code_point;
  size_t n = utf8_locale ? utf8_decode(p, end, &code_point) : 1;
  return n ? n : 1;
}

std::vector<match_span> const &collect_match_spans(char *line, char *line_end,
                                                   size_t *first_at) {
  assert(line < line_end);
  spans.clear();
  *first_at = SIZE_MAX;
  size_t const size = size_t(line_end - line);
  char *cur = line;
  while (cur < line_end) {
    size_t length;
    size_t r = search_execute(line, size, &length, cur);
    if (r == MATCH_NONE || r >= size) break;
    if (*first_at == SIZE_MAX) *first_at = r;
    char *m = line + r;
    if (length == 0) {
      // No later match is sought from inside a character.
      cur = m + character_length(m, line_end);
      continue;
    }
    spans.push_back(match_span{r, length});
    cur = m + length;
  }
  return spans;
}

uint64_t column_of(char const *line, char const *p) {
  assert(line <= p);
  if (!utf8_locale) return uint64_t(p - line) + 1;
  uint64_t column = 1;
  char const *q = line;
  while (q < p) {
    // A byte below 0x80 is a character by itself; only the others need
    // decoding.
    if (static_cast<unsigned char>(*q) < 0x80)
      q++;
    else
      q += character_length(q, p);
    column++;
  }
  return column;
}
