// Line output. Output goes through stdout's stdio stream (a console write
// hook may sit on it), with the unlocked block calls; nothing is written
// byte by byte in a loop.
//
// Separators: ':' follows the prefix of a selected line, '-' that of a
// context line. With -v the context lines are the ones that hold matches.
#include "src/search/line_output.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "lib/diag.h"
#include "src/dos/dos_text.h"
#include "src/matchers/matcher.h"
#include "src/search/file_search.h"
#include "src/search/input_buffer.h"
#include "src/search/json_output.h"
#include "src/search/match_spans.h"
#include "src/search/range_search.h"
#include "src/search/replacement.h"
#include "src/search/unit_output.h"
#include "src/settings/settings.h"

namespace {

// stdout's buffer when it is not a terminal; it must outlive the stream,
// which is closed at exit.
char output_buffer[1 << 16];

// Some option that changes how a line is printed (records, columns,
// replacements) is on; set once by line_output_start, so that the plain
// line pays one test for all of them.
bool line_hooks;

// Once a write has failed nothing more may reach the output, which must stay
// a prefix of the full output: a long field written after the failure could
// fill the emptied buffer and be written before the failure is reported.
// Empty pieces (the text before a match at the line start) write nothing:
// a record may not have a buffer yet.
void write_bytes(char const *p, size_t n) {
  if (n > 0 && !output_failed()) output_bytes(p, n);
}

// The start and end sequences of a color value, written when colors are on
// and the value is not empty; otherwise nothing.
void begin_color(char const *value) {
  if (color_mode && *value) output_format(color_start_format, value);
}

void end_color(char const *value) {
  if (color_mode && *value) output_text(color_end_text);
}

// Writes a match in match_color, or under --replace what it becomes.
void print_match_text(std::string_view text, char const *match_color) {
  begin_color(match_color);
  write_bytes(text.data(), text.size());
  end_color(match_color);
}

// Under --replace, the replacements of the matches spans of the line
// [line, line_end), made before any of the line is written.
void prepare_replacements(char *line, char *line_end,
                          std::span<match_span const> spans) {
  char *content_end = line_end;
  if (content_end[-1] == char(line_end_byte)) content_end--;
  replacement_prepare(line, content_end, spans);
}

// The start of the line that ends just before p (p is a line start after
// data_begin). data_begin[-1] is a line end, so the search always stops.
char *previous_line_start(char *p) {
  assert(input_buffer.data_begin < p);
  char *data_before = input_buffer.data_begin - 1;
  void *q = memrchr(data_before, line_end_byte, size_t(p - 1 - data_before));
  return static_cast<char *>(q) + 1;
}

// Just after the line end of the line that starts at p; the caller knows one
// lies before limit.
char *next_line_start(char *p, char *limit) {
  assert(p && p < limit);
  return static_cast<char *>(memchr(p, line_end_byte, size_t(limit - p))) + 1;
}

// The decimal digits of value, written to end before `end`; their start.
inline char *decimal_digits(uint64_t value, char *end) {
  char *p = end;
  do {
    *--p = char('0' + value % 10);
    value /= 10;
  } while (value);
  return p;
}

// Under -T, the spaces that right-align digit_count digits in min_width
// columns; padding is only ever up to 6 columns, so it fits field_spaces.
constexpr char field_spaces[] = "      ";
inline size_t field_pad(int min_width, size_t digit_count) {
  int pad = initial_tab ? min_width - int(digit_count) : 0;
  if (pad > int(sizeof field_spaces - 1)) pad = int(sizeof field_spaces - 1);
  return pad > 0 ? size_t(pad) : 0;
}

// The value in decimal; under -T right-aligned in min_width columns (longer
// numbers are printed whole). Padding is colored with the digits.
void print_number_field(uint64_t value, int min_width, char const *color) {
  char digits[24];
  char *end = digits + sizeof digits;
  char *p = decimal_digits(value, end);
  size_t const pad = field_pad(min_width, size_t(end - p));
  begin_color(color);
  if (pad > 0) write_bytes(field_spaces, pad);
  write_bytes(p, size_t(end - p));
  end_color(color);
}

// Counts the line ends before the line [line, line_end) once, for every
// output of the line (one per match under -o) to show the same number.
inline void count_line(char *line, char *line_end) {
  auto &s = file_search_state;
  if (s.newline_count_mark < line_end) {
    count_newlines_up_to(line);
    if (++s.newlines_counted == 0) counter_overflow();
    s.newline_count_mark = line_end;
  }
}

// The field print_number_field writes, formatted into out[0, room); its
// length, or 0 when it does not fit.
size_t format_number_field(char *out, size_t room, uint64_t value,
                           int min_width, char const *color) {
  char digits[24];
  char *digits_end = digits + sizeof digits;
  char *p = decimal_digits(value, digits_end);
  size_t const pad = field_pad(min_width, size_t(digits_end - p));
  bool const colored = color_mode && *color;
  size_t used = 0;
  if (colored) {
    int n = snprintf(out, room, color_start_format, color);
    if (n < 0 || size_t(n) >= room) return 0;
    used = size_t(n);
  }
  size_t const end_size = colored ? strlen(color_end_text) : 0;
  size_t const digit_count = size_t(digits_end - p);
  if (room - used < pad + digit_count + end_size) return 0;
  memcpy(out + used, field_spaces, pad);
  used += pad;
  memcpy(out + used, p, digit_count);
  used += digit_count;
  memcpy(out + used, color_end_text, end_size);
  return used + end_size;
}

// The prefix of the line [line, line_end), or of its match at `line` under
// -o. column is 0, or the match's column, printed after the line number.
void print_line_prefix(char *line, char *line_end, char sep,
                       uint64_t column = 0) {
  auto &s = file_search_state;
  bool pending = false;
  if (s.with_filename) {
    print_file_name();
    if (null_after_name == 0)
      output_byte('\0');
    else
      pending = true;
  }
  if (line_number) {
    count_line(line, line_end);
    if (pending) print_separator(sep);
    // A range's numbers count from its first byte: the writer fills them in.
    if (search_range *range = s.range)
      output_mark(SEGMENT_LINE_NUMBER,
                  int64_t(s.newlines_counted) - range->lead_lines);
    else
      print_number_field(s.newlines_counted, 4, color_ln);
    pending = true;
  }
  if (column) {
    print_separator(sep);
    print_number_field(column, 4, color_ln);
  }
  if (byte_offset) {
    uint64_t in_data = uint64_t(line - input_buffer.data_begin);
    uint64_t offset = s.bytes_before_data + in_data;
    if (offset < in_data) counter_overflow();
    if (dos_text_kind == DOS_TEXT && !unix_byte_offsets)
      offset = uint64_t(external_offset(int64_t(offset)));
    // A range's offsets count from its first byte, its base.
    if (s.range) offset += uint64_t(s.range->lead_start);
    if (pending) print_separator(sep);
    print_number_field(offset, 6, color_bn);
    pending = true;
  }
  if (pending) {
    if (initial_tab) write_bytes("\t\b", 2);
    print_separator(sep);
  }
}

// The rest of a line from s: the line color covers it except its ending
// (the line end and a carriage return before it), so that the color-end
// sequence never follows the line end.
void print_rest(char *s, char *line_end, char const *line_color) {
  if (*line_color) {
    char *tail_end = line_end;
    if (tail_end[-1] == char(line_end_byte)) {
      tail_end--;
      if (tail_end > s && tail_end[-1] == '\r') tail_end--;
    } else if (tail_end[-1] == '\r') {
      tail_end--;
    }
    if (s < tail_end) {
      begin_color(line_color);
      write_bytes(s, size_t(tail_end - s));
      end_color(line_color);
      s = tail_end;
    }
  }
  if (!only_matching) write_bytes(s, size_t(line_end - s));
}

// The matches of one line, and under -o only them, each on a line of its own
// with its own prefix. Returns where the unprinted rest begins.
char *print_matches(char *line, char *line_end, char const *line_color,
                    char const *match_color) {
  char *cur = line;
  char *unprinted = nullptr;
  // Columns counted on from the previous match, not from the line start.
  char const *counted = line;
  uint64_t column = 1;
  while (cur < line_end && !ferror_unlocked(stdout)) {
    size_t length;
    size_t r = search_execute(line, size_t(line_end - line), &length, cur);
    if (r == MATCH_NONE || line + r >= line_end) break;
    char *m = line + r;
    if (length == 0) {
      // An empty match shows nothing; step over the character at m (one
      // byte outside a UTF-8 locale), so that no later match is sought
      // from inside a character.
      if (!unprinted) unprinted = cur;
      cur = m + character_length(m, line_end);
      continue;
    }
    std::string_view text(m, length);
    if (only_matching) {
      if (replacement_text) {
        match_span const one{size_t(m - line), length};
        prepare_replacements(line, line_end, {&one, 1});
        text = replacement_prepared(0);
      }
      // Context lines, the matching ones under -v, show no column.
      if (column_numbers && !invert_match) {
        column += column_of(counted, m) - 1;
        counted = m;
      }
      print_line_prefix(m, line_end, invert_match ? '-' : ':',
                        column_numbers && !invert_match ? column : 0);
    } else {
      char *from = unprinted ? unprinted : cur;
      begin_color(line_color);
      write_bytes(from, size_t(m - from));
      unprinted = nullptr;
    }
    // Without -o only context lines come here under --replace: they are
    // printed as they are.
    print_match_text(text, match_color);
    if (only_matching) output_byte('\n');
    cur = m + length;
  }
  return unprinted ? unprinted : cur;
}

// The line with the matches in spans marked in match_color, as
// print_matches writes it.
void print_marked(char *line, char *line_end, std::span<match_span const> spans,
                  char const *line_color, char const *match_color) {
  if (!*line_color && !*match_color && !replacement_text) {
    write_bytes(line, size_t(line_end - line));
    return;
  }
  char *rest = line;
  if (*match_color || replacement_text) {
    for (size_t i = 0; i < spans.size(); i++) {
      match_span const &m = spans[i];
      begin_color(line_color);
      write_bytes(rest, size_t(line + m.start - rest));
      print_match_text(replacement_text
                           ? replacement_prepared(i)
                           : std::string_view(line + m.start, m.length),
                       match_color);
      rest = line + m.start + m.length;
    }
  }
  print_rest(rest, line_end, line_color);
}

// A selected line from its matches (under --column or --replace): once, with
// the column of its first match under --column,
// or in the per-match format once per match with that match's column (a line
// whose matches are all empty is printed once).
void print_from_spans(char *line, char *line_end, char const *line_color,
                      char const *match_color) {
  size_t first_at;
  std::span<match_span const> const spans =
      collect_match_spans(line, line_end, &first_at);
  if (replacement_text) prepare_replacements(line, line_end, spans);
  if (!spans.empty()) first_at = spans[0].start;
  if (spans.empty() || !line_per_match) {
    uint64_t column = column_numbers && first_at != SIZE_MAX
                          ? column_of(line, line + first_at)
                          : 0;
    print_line_prefix(line, line_end, ':', column);
    print_marked(line, line_end, spans, line_color, match_color);
    return;
  }
  // Columns counted on from the previous match, not from the line start.
  char const *counted = line;
  uint64_t column = 1;
  for (match_span const &m : spans) {
    column += column_of(counted, line + m.start) - 1;
    counted = line + m.start;
    print_line_prefix(line, line_end, ':', column);
    print_marked(line, line_end, spans, line_color, match_color);
    if (output_failed()) return;
  }
}

// The file offset of a line start in the range's current data: a line
// that begins with carriage returns starts at the first of them, whether or
// not they were read yet, so that ranges compare the same offsets.
off_t range_line_offset(search_range const *range, char const *line_start) {
  auto &b = input_buffer;
  int64_t converted = int64_t(file_search_state.bytes_before_data) +
                      (line_start - b.data_begin);
  return range->lead_start + external_line_start(converted);
}

// True when the line starting at p was written already (see output_gate).
bool before_gate(char const *p) {
  auto &b = input_buffer;
  return file_search_state.output_gate > 0 &&
         dos_file_offset(p, b.data_end, b.read_offset) <
             file_search_state.output_gate;
}

void print_line(char *line, char *line_end, char sep) {
  if (before_gate(line)) {
    file_search_state.last_output_end = line_end;
    return;
  }
  if (line_hooks && json_output) {
    json_print_line(line, line_end, sep == ':');
    file_search_state.last_output_end = line_end;
    return;
  }
  bool matching = (sep == ':') != bool(invert_match);
  char const *line_color = "";
  char const *match_color = "";
  if (color_mode) {
    bool reverse = invert_match && color_mode < 0;
    line_color = ((sep == ':') != reverse) ? color_sl : color_cx;
    match_color = sep == ':' ? color_ms : color_mc;
  }
  // Only a selected line that holds matches has a column, and only its
  // matches are replaced.
  if (line_hooks && sep == ':' && !invert_match && !only_matching) {
    print_from_spans(line, line_end, line_color, match_color);
  } else if (only_matching) {
    if (matching) print_matches(line, line_end, line_color, match_color);
  } else {
    print_line_prefix(line, line_end, sep);
    if (*line_color || *match_color) {
      char *rest = line;
      if (matching && *match_color)
        rest = print_matches(line, line_end, line_color, match_color);
      print_rest(rest, line_end, line_color);
    } else {
      write_bytes(line, size_t(line_end - line));
    }
  }
  file_search_state.last_output_end = line_end;
  if (search_range *range = file_search_state.range) {
    range->sink.last_end = range_line_offset(range, line_end);
    range->sink.last_end_at = range_record_size(range);
  }
  output_line_done();
  check_output_error();
}

}  // namespace

void line_output_start() {
  static bool started;
  if (started) return;
  started = true;
  line_hooks = json_output || column_numbers || replacement_text;
  // Nothing has been written to stdout yet, so its buffer can still be
  // replaced. A terminal keeps its line buffering.
  if (!isatty(STDOUT_FILENO))
    setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
}

bool line_output_wants_matches() {
  return !suppress_lines && (only_matching || color_mode || json_output ||
                             column_numbers || replacement_text);
}

void check_output_error() {
  if (output_failed()) {
    // Checked right after the writes, so errno is still the failed one's.
    int reason = errno;
    // What is still buffered comes after the failed bytes.
    __fpurge(stdout);
    write_error_reported = 1;
    fatal_error(2, reason, "write error");
  }
}

void print_group_separator() {
  begin_color(color_se);
  output_text(group_separator);
  end_color(color_se);
  output_byte('\n');
}

void print_line_number_field(uint64_t value) {
  print_number_field(value, 4, color_ln);
}

size_t format_line_number_field(char *out, size_t room, uint64_t value) {
  return format_number_field(out, room, value, 4, color_ln);
}

uint64_t number_line(char *line, char *line_end) {
  count_line(line, line_end);
  return file_search_state.newlines_counted;
}

void print_file_name() {
  begin_color(color_fn);
  output_text(file_search_state.current_file_name);
  end_color(color_fn);
}

void print_separator(char c) {
  begin_color(color_se);
  output_byte(c);
  end_color(color_se);
}

int64_t print_selected_text(char *begin, char *end, bool count_wanted) {
  auto &s = file_search_state;
  search_range *const range = s.suppress_lines ? nullptr : s.range;
  range_sink *const sink = range ? &range->sink : nullptr;
  if (!s.suppress_lines) {
    if (s.trailing_lines_left > 0) print_trailing_context(begin);
    if (sink && max_count != INT64_MAX) output_mark(SEGMENT_SELECTION, 0);
    // The first group of a range: the writer decides which of its leading
    // lines and whether the separator are printed.
    bool first_group = sink && sink->first_start < 0;
    char *bound =
        s.last_output_end ? s.last_output_end : input_buffer.data_begin;
    char *p = begin;
    for (int64_t i = 0; i < before_context && bound < p; i++)
      p = previous_line_start(p);
    if ((before_context > 0 || after_context > 0) && p != s.last_output_end &&
        group_separator && !before_gate(p)) {
      separator_choice choice = output_separator_wanted();
      if (choice != SEPARATOR_NO) {
        print_group_separator();
        if (choice == SEPARATOR_MAYBE) output_separator_end();
      }
    }
    while (p < begin) {
      char *next = next_line_start(p, begin);
      if (first_group) output_mark(SEGMENT_LEAD, range_line_offset(range, p));
      print_line(p, next, '-');
      p = next;
    }
    if (first_group) {
      sink->first_at = range_record_size(range);
      sink->first_start = range_line_offset(range, begin);
    }
  }
  int64_t taken = 0;
  if (count_wanted) {
    char *p = begin;
    while (p < end && taken < s.selections_left) {
      char *next = next_line_start(p, end);
      if (sink && taken > 0 && max_count != INT64_MAX)
        output_mark(SEGMENT_SELECTION, 0);
      if (!s.suppress_lines) print_line(p, next, ':');
      taken++;
      p = next;
    }
    s.resume_offset =
        dos_file_offset(p, input_buffer.data_end, input_buffer.read_offset);
  } else if (!s.suppress_lines) {
    print_line(begin, end, ':');
  }
  s.trailing_lines_left = s.suppress_lines ? 0 : after_context;
  output_note_selection();
  return taken;
}

void print_trailing_context(char *limit) {
  auto &s = file_search_state;
  if (!s.last_output_end) s.last_output_end = input_buffer.data_begin;
  while (s.trailing_lines_left > 0 && s.last_output_end < limit) {
    char *line = s.last_output_end;
    char *next = next_line_start(line, limit);
    s.trailing_lines_left--;
    if (s.selections_left <= 0) {
      // After -m the context stops before a line that would be selected.
      size_t length;
      bool matched = search_execute(line, size_t(next - line), &length,
                                    nullptr) != MATCH_NONE;
      if (matched != bool(invert_match)) {
        s.trailing_lines_left = 0;
        return;
      }
    }
    print_line(line, next, '-');
  }
}
