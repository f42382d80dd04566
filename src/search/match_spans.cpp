#include "src/search/match_spans.h"

#include <cassert>
#include <cstdlib>

#include "lib/utf8.h"
#include "lib/xalloc.h"
#include "src/matchers/matcher.h"
#include "src/search/file_search.h"
#include "src/settings/settings.h"

namespace {

// Reused from line to line: emptied, never shrunk, so that a line's walk
// allocates only when it holds more matches than any line before. Plain
// fields: a thread_local with a destructor has the C library allocate its
// registration at the thread's first use, and abort the run when it cannot.
struct span_array {
  match_span *items;
  size_t count;
  size_t capacity;
};
thread_local span_array spans;

void add_span(match_span span) {
  if (spans.count == spans.capacity) {
    size_t const capacity = spans.capacity ? 2 * spans.capacity : 16;
    spans.items = static_cast<match_span *>(
        xrealloc(spans.items, capacity * sizeof(match_span)));
    spans.capacity = capacity;
  }
  spans.items[spans.count++] = span;
}

}  // namespace

size_t character_length(char const *p, char const *end) {
  char32_t code_point;
  size_t n = utf8_locale ? utf8_decode(p, end, &code_point) : 1;
  return n ? n : 1;
}

std::span<match_span const> collect_match_spans(char *line, char *line_end,
                                                size_t *first_at) {
  assert(line < line_end);
  spans.count = 0;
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
    add_span(match_span{r, length});
    cur = m + length;
  }
  return {spans.items, spans.count};
}

void match_spans_release() {
  free(spans.items);
  spans = {};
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
