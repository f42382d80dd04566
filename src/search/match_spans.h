// The matches of one line as the output shows them, gathered once so that
// several outputs of the same line (one per match in the per-match format, the
// records of --json) do not walk the matcher again, and the column of a
// position for --column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// A match inside a line: [start, start + length) in bytes from the line's
// first byte; length > 0.
struct match_span {
  size_t start;
  size_t length;
};

// The non-empty matches of [line, line_end) (line_end just after the line
// end), left to right, the same ones -o prints and colors mark: after an
// empty match the walk steps over one character. *first_at is the offset of
// the line's first match, empty or not, or SIZE_MAX when the line holds
// none (a line selected under -v). The result lives in a per-thread array
// that the next call on this thread overwrites.
std::span<match_span const> collect_match_spans(char *line, char *line_end,
                                                size_t *first_at);

// Frees this thread's array, for a thread that searches no more.
void match_spans_release();

// The column of p in the line starting at line (line <= p), from 1: the
// characters before p plus one in a UTF-8 locale (an invalid byte is one
// character), the bytes before p plus one otherwise.
uint64_t column_of(char const *line, char const *p);

// The length of the character at p (p < end): one byte outside a UTF-8
// locale and for an invalid byte, else its valid sequence's.
size_t character_length(char const *p, char const *end);
