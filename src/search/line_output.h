// Line output: selected and context lines with their prefixes (file name,
// line number, byte offset), group separators, the matches alone under -o,
// and the color sequences around each field. Everything goes through the
// output_* calls of src/search/unit_output.h (stdout's stdio stream in the
// one-thread search, the unit's record in a parallel one) in blocks; an
// output error seen after any line ends the run with "write error" and the
// system's reason (status 2). Nothing is written after a failed write, so
// standard output always holds a prefix of the full output.
//
// Lines are [line, line_end) inside input_buffer's data, line_end just after
// a line_end_byte. Leading and trailing context are kept through
// file_search_state.last_output_end and trailing_lines_left.
#pragma once

#include <cstddef>
#include <cstdint>

// Prepares standard output for block writes; called once before the first
// search.
void line_output_start();

// Whether printing lines asks the matcher for the matches in them (exact
// mode): under -o, colors, --json, --column or --replace, when lines are
// printed at all (not under -c, -l, -L or -q).
bool line_output_wants_matches();

// Writes file_search_state.current_file_name in the file-name color, with
// nothing after it: the caller adds the separator or the byte after a name.
void print_file_name();
// Writes the byte c (':' or '-') in the separator color.
void print_separator(char c);

// Writes the group separator line.
void print_group_separator();
// Writes a line-number field showing value.
void print_line_number_field(uint64_t value);
// The same field formatted into out[0, room) instead; returns its length,
// or 0 when it does not fit (a long color value).
size_t format_line_number_field(char *out, size_t room, uint64_t value);

// The number of the line [line, line_end), under -n: counts the line ends
// before it once, so that every output of one line shows the same number.
uint64_t number_line(char *line, char *line_end);

// Prints the selected lines [begin, end) with their leading context. With
// count_wanted (-v: the range holds several selected lines) at most
// selections_left lines are taken, resume_offset is set, and the number taken
// is returned; otherwise the range is one line and the result is 0.
int64_t print_selected_text(char *begin, char *end, bool count_wanted);

// Prints owed trailing context up to limit (a line start). Once -m has
// stopped the selection, the context ends before the first line that would
// have been selected.
void print_trailing_context(char *limit);

// Ends the run with "write error: REASON" (status 2) when standard output
// has failed; called right after writes, while errno is the failed write's.
void check_output_error();
