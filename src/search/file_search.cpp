// The file search loop. Each iteration takes one fill of the input buffer:
//
//   data_begin      new (first byte read)              lines_end   data_end
//   |kept context...|partial line from before|fresh ...\n|partial...|
//
// The stretch handed to the matcher runs from the start of the carried
// partial line to the last line end; what follows it is the new partial line.
// Before the next fill the partial line and up to before_context complete
// lines (never reaching back past the last printed line) are kept. Where
// one keyword set answers, fills after the first are searched before they
// are classified, up to the first NUL or carriage return (watched_line).
#include "src/search/file_search.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/count_bytes.h"
#include "lib/diag.h"
#include "lib/text_traits.h"
#include "src/dfa/dfa.h"
#include "src/dos/dos_text.h"
#include "src/keyword_set/keyword_set.h"
#include "src/matchers/matcher.h"
#include "src/matchers/strategy.h"
#include "src/search/input_buffer.h"
#include "src/search/json_output.h"
#include "src/search/line_output.h"
#include "src/search/range_search.h"
#include "src/search/unit_output.h"
#include "src/settings/settings.h"

thread_local struct file_search_state file_search_state;
matcher_compiled const *search_compiled;
int64_t (*search_after_first_read)(int fd, off_t bytes_read);

namespace {

// Null, or the keyword set that alone answers the run's line-mode search
// and can watch for NUL and CR as it goes (strategy_line_keyword_set,
// keyword_set_watchable). Set by search_start, then only read.
keyword_set const *watch_set;

#ifdef LORQ_TEST_HOOKS
// Test builds: LORQ_TEST_ONLY_COMPILES names a file that receives, as the
// run ends, "compiles N automata M": the chosen row's compiles and the
// automata compiled (dfa_compile calls), so that a test can check that a
// run compiles once whatever its threads.
void write_compile_counts() {
  if (FILE *f = fopen(getenv("LORQ_TEST_ONLY_COMPILES"), "w")) {
    fprintf(f, "compiles %d automata %d\n", TESTING_ONLY_matcher_compiles,
            TESTING_ONLY_dfa_compiles.load());
    fclose(f);
  }
}
void count_compiles() {
  if (getenv("LORQ_TEST_ONLY_COMPILES")) atexit(write_compile_counts);
}
// And LORQ_TEST_ONLY_TWO_PASSES: every fill is classified before it is
// searched, the oracle of the search that classifies at its first NUL or CR.
bool two_passes_wanted() { return getenv("LORQ_TEST_ONLY_TWO_PASSES"); }
#else
void count_compiles() {}
bool two_passes_wanted() { return false; }
#endif

// Lines selected in one stretch by the watching search before it stops.
constexpr int64_t watched_lines_max = 32;

// The line-mode answer of watch_set over the whole lines [p, end), as
// search_execute gives it, watching the bytes from watch on: MATCH_NONE
// with *stopped at the first NUL or carriage return when one comes before
// the end of the line selected (or there is none), since the bytes from it
// on mean nothing before they are classified.
size_t watched_line(char *p, char *end, char *watch, size_t *line_length,
                    char **stopped) {
  char const eol = char(line_end_byte);
  keyword_match hit;
  size_t watched;
  size_t const size = size_t(end - p);
  size_t const from = watch > p ? size_t(watch - p) : 0;
  size_t const k =
      keyword_set_search_watching(watch_set, p, size, from, &hit, &watched);
  if (k == SIZE_MAX) {
    if (watched < size) *stopped = p + watched;
    return MATCH_NONE;
  }
  char *after = p + k + hit.length;
  auto *line_end = static_cast<char *>(memchr(after, eol, size_t(end - after)));
  line_end = line_end ? line_end + 1 : end;
  char *rest = after > watch ? after : watch;
  if (rest < line_end) {
    auto *at =
        const_cast<char *>(text_first_nul_or_cr(rest, size_t(line_end - rest)));
    if (at < line_end) {
      *stopped = at;
      return MATCH_NONE;
    }
  }
  auto const *before = static_cast<char *>(memrchr(p, eol, k));
  char *line = before ? const_cast<char *>(before) + 1 : p;
  *line_length = size_t(line_end - line);
  return size_t(line - p);
}

}  // namespace

void search_start(matcher_compiled const *compiled) {
  search_compiled = compiled;
  keyword_set const *set = strategy_line_keyword_set(compiled);
  watch_set =
      set && keyword_set_watchable(set) && !two_passes_wanted() ? set : nullptr;
  file_search_state.scratch = matcher_scratch_create(compiled);
  count_compiles();
}

void counter_overflow() { fatal("input is too large to count"); }

void count_newlines_up_to(char *position) {
  auto &s = file_search_state;
  char *p = s.newline_count_mark;
  if (p < position) {
    uint64_t n = count_bytes(p, size_t(position - p), line_end_byte);
    if (s.newlines_counted + n < n) counter_overflow();
    s.newlines_counted += n;
  }
  s.newline_count_mark = position;
}

int64_t scan_stretch(char *begin, char *end, char *watch, char **stopped) {
  assert(begin <= end && (begin == end || end[-1] == char(line_end_byte)));
  assert(!watch || (watch_set && !invert_match));
  auto &s = file_search_state;
  int64_t count = 0;
  char *p = begin;
  while (p < end) {
    size_t length;
    size_t r = watch ? watched_line(p, end, watch, &length, stopped)
                     : search_execute(p, size_t(end - p), &length, nullptr);
    if (r == MATCH_NONE || r >= size_t(end - p)) break;
    char *line = p + r;
    char *line_end = line + length;
    // Line mode: a whole line, through its terminator.
    assert(length >= 1 && length <= size_t(end - line));
    assert(line_end[-1] == char(line_end_byte));
    if (!invert_match) {
      print_selected_text(line, line_end, false);
      count++;
      s.selections_left--;
      if (s.selections_left == 0 || s.stop_at_first_selection) {
        if (quiet && !s.range) end_run(0);
        s.resume_offset = dos_file_offset(line_end, input_buffer.data_end,
                                          input_buffer.read_offset);
        return count;
      }
      // Every hit costs the watching search a look at the rest of its
      // line and a fresh start: past a few the fill is better classified
      // and searched as such. The bytes up to line_end are known clean.
      // PERF: -j 1 -c the over mixed.txt (861551 lines, about 340 a fill)
      // took 1.12 times as long as two passes when every hit was watched.
      if (watch && count == watched_lines_max) {
        *stopped = line_end;
        return count;
      }
    } else if (p < line) {
      int64_t taken = print_selected_text(p, line, true);
      count += taken;
      s.selections_left -= taken;
      if (s.selections_left == 0) return count;
    }
    p = line_end;
  }
  if (invert_match && p < end) {
    int64_t taken = print_selected_text(p, end, true);
    count += taken;
    s.selections_left -= taken;
  }
  return count;
}

int64_t search_open_file(struct stat const &status) {
  auto &s = file_search_state;
  auto &b = input_buffer;
  char const eol = char(line_end_byte);
  s.selections_left = max_count;
  s.stop_at_first_selection = stop_at_first_selection;
  s.suppress_lines = suppress_lines;
  s.resume_offset = 0;
  s.bytes_before_data = 0;
  s.newlines_counted = 0;
  s.trailing_lines_left = 0;
  s.last_output_end = nullptr;
  s.newline_count_mark = b.data_begin;
  search_range *const range = s.range;
  if (json_output) json_file_start();
  // Fills after the first may be searched before they are classified
  // (watched_line): where the one keyword set answers, and nothing needs
  // the offset map or the classification of bytes the search passed.
  bool const watching = watch_set && !range && !byte_offset &&
                        max_count == INT64_MAX && !dos_text_map_wanted &&
                        !binary_io && line_end_byte == '\n' && !invert_match &&
                        !json_output;
  b.classify_later = false;

  // A range reads its leading context first and keeps it, as if carried
  // over from an earlier fill.
  size_t lead_bytes = 0;
  if (range) {
    b.read_limit = range->start;
    for (;;) {
      if (!input_buffer_fill(lead_bytes, status)) {
        range->unsure = true;
        return 0;
      }
      if (size_t(b.data_end - b.data_begin) == lead_bytes) break;
      lead_bytes = size_t(b.data_end - b.data_begin);
    }
    // The range that ends the file reads to its end, however long it is now.
    b.read_limit = range->end == range->file_size ? -1 : range->end;
  }
  if (!input_buffer_fill(lead_bytes, status)) {
    if (range) {
      range->unsure = true;
      return 0;
    }
    report_file_error(s.current_file_name, errno);
    return 0;
  }
  // A file from a directory listing comes without its size: it is asked
  // for only now, when the first read says the file may be cut.
  if (!range && status.st_size < 0 && S_ISREG(status.st_mode) &&
      search_after_first_read) {
    int64_t cut = search_after_first_read(b.input_fd, b.read_offset);
    if (cut >= 0) return cut;
  }

  // The binary test sees the first classification piece of the first fill
  // only. Under -z every line ends in a NUL, so there a byte 0x80 marks a
  // binary file instead.
  int const marker = line_end_byte ? '\0' : 0x80;
  bool binary = false;
  // A range's file passed the test before it was cut.
  if (!range && (binary_files == BINARY_FILES_WITHOUT_MATCH ||
                 (binary_files == BINARY_FILES_BINARY && !s.suppress_lines))) {
    if (void *at =
            memchr(b.data_begin, marker, size_t(b.prefix_end - b.data_begin))) {
      if (binary_files == BINARY_FILES_WITHOUT_MATCH) return 0;
      if (json_output) json_note_binary(static_cast<char *>(at));
      binary = true;
      s.stop_at_first_selection++;
      s.suppress_lines++;
    }
  }
  // A file that passed the test is watched beyond that piece while its
  // lines are printed: from the line holding a marker on it is binary, so
  // that no control bytes reach the output. Lines printed before stay;
  // counts, listings and -q never print lines and keep their results.
  bool watch =
      !binary && !s.suppress_lines && binary_files != BINARY_FILES_TEXT;
  bool first_fill = !range;
  // Lines selected before the file turned binary; the notice is for the
  // lines selected after.
  int64_t text_count = 0;

  int64_t count = 0;
  size_t keep_bytes = lead_bytes;
  size_t incomplete_line_bytes = 0;
  bool finished = false;
  bool range_end_reached = false;
  for (;;) {
    s.newline_count_mark = b.data_begin;
    if (s.last_output_end) s.last_output_end = b.data_begin;
    char *fresh = b.data_begin + keep_bytes;
    if (fresh == b.data_end) {
      if (!range || range_end_reached) break;
      // The end of the range: its results are complete. The trailing
      // context it owes is read from the lines after it, until a line that
      // would be selected.
      range_end_reached = true;
      // Counted without moving the mark: a last line without its line end
      // is still to be numbered.
      if (line_number)
        range->line_ends =
            s.newlines_counted - uint64_t(range->lead_lines) +
            count_bytes(s.newline_count_mark,
                        size_t(b.data_end - s.newline_count_mark),
                        line_end_byte);
      if (incomplete_line_bytes > 0 && range->end != range->file_size)
        range->unsure = true;
      // A range that ends the file must not find it shorter.
      if (range->end == range->file_size && b.read_offset < range->file_size)
        range->unsure = true;
      if (s.trailing_lines_left == 0 || range->end == range->file_size) break;
      s.selections_left = 0;
      b.read_limit = -1;
      if (!input_buffer_fill(keep_bytes, status)) {
        range->unsure = true;
        return count;
      }
      continue;
    }

    char *const carried = fresh - incomplete_line_bytes;
    char *stretch_begin = carried;
    // The end of the fill's last whole line: the carried partial line's
    // start when the fill holds no line end.
    auto last_line_end = [&]() {
      if (b.data_end[-1] == eol) return b.data_end;
      void *last = memrchr(fresh, eol, size_t(b.data_end - fresh));
      return last ? static_cast<char *>(last) + 1 : carried;
    };
    char *lines_end = last_line_end();
    incomplete_line_bytes = size_t(b.data_end - lines_end);

    // Selects in [begin, end) and prints the context owed up to end; true
    // when nothing more of the file is needed.
    // With watch, scan_stretch's: the lines from the one holding *stopped
    // on are left, and the context owed is printed up to that line.
    // The start of the line holding at, which is not before from.
    auto line_start = [&](char *from, char *at) {
      void *line_end = memrchr(from, eol, size_t(at - from));
      return line_end ? static_cast<char *>(line_end) + 1 : from;
    };
    auto search_lines = [&](char *begin, char *end, char *watch = nullptr,
                            char **stopped = nullptr) {
      if (s.selections_left > 0)
        count += scan_stretch(begin, end, watch, stopped);
      if (watch && *stopped) end = line_start(begin, *stopped);
      if (s.trailing_lines_left > 0) print_trailing_context(end);
      return (s.selections_left == 0 && s.trailing_lines_left == 0) ||
             (count > text_count && s.stop_at_first_selection && !invert_match);
    };
    // The fill's new bytes at or after unseen may hold a NUL.
    char *unseen = first_fill ? b.prefix_end : fresh;
    if (b.unclassified != b.data_end) {
      // A fill left unclassified: its whole lines are searched first, up to
      // the line of the first NUL or carriage return, and the rest of the
      // fill is classified from that byte on (from its end when there is
      // none: the last partial line is looked at alone). From there on the
      // fill goes on as one classified when read.
      char *stopped = nullptr;
      if (s.selections_left > 0 && stretch_begin < lines_end) {
        if (search_lines(stretch_begin, lines_end, fresh, &stopped)) {
          finished = true;
          break;
        }
        stretch_begin =
            stopped ? line_start(stretch_begin, stopped) : lines_end;
      }
      if (!stopped) {
        char *from = stretch_begin > fresh ? stretch_begin : fresh;
        stopped = const_cast<char *>(
            text_first_nul_or_cr(from, size_t(b.data_end - from)));
      }
      input_buffer_classify(size_t(stopped - b.unclassified));
      lines_end = last_line_end();
      incomplete_line_bytes = size_t(b.data_end - lines_end);
      unseen = stopped;
    }
    // The start of the line holding the first marker of the fill's unseen
    // bytes, if any; it may be the partial line, which is searched with the
    // next fill.
    char *binary_from = nullptr;
    // The classification of the new bytes may already have ruled a NUL out.
    if (watch && !(marker == '\0' && b.new_bytes_nul_free)) {
      // A range cannot know how the lines after a marker are shown.
      if (range && memchr(unseen, marker, size_t(b.data_end - unseen))) {
        range->unsure = true;
        return count;
      }
      if (void *hit = memchr(unseen, marker, size_t(b.data_end - unseen))) {
        char *at = static_cast<char *>(hit);
        if (json_output) json_note_binary(at);
        binary_from = line_start(stretch_begin, at);
      }
    }
    first_fill = false;
    char *text_end = binary_from ? binary_from : lines_end;
    if (text_end > lines_end) text_end = lines_end;
    if (stretch_begin < text_end && search_lines(stretch_begin, text_end)) {
      finished = true;
      break;
    }
    if (binary_from) {
      watch = false;
      // A binary file does not match under -I: what was printed stays, the
      // rest is not searched.
      if (binary_files == BINARY_FILES_WITHOUT_MATCH) {
        finished = true;
        break;
      }
      binary = true;
      s.stop_at_first_selection++;
      s.suppress_lines++;
      s.trailing_lines_left = 0;
      text_count = count;
      if (text_end < lines_end && search_lines(text_end, lines_end)) {
        finished = true;
        break;
      }
    }

    // Leading context for the next fill, not reaching back past the last
    // printed line (that one is already out).
    char *bound = b.data_begin;
    if (s.last_output_end > bound) bound = s.last_output_end;
    char *keep_from = lines_end;
    for (int64_t i = 0; i < before_context && keep_from > bound; i++) {
      char *data_before = b.data_begin - 1;
      keep_from = static_cast<char *>(memrchr(
                      data_before, eol, size_t(keep_from - 1 - data_before))) +
                  1;
    }
    if (keep_from != s.last_output_end) s.last_output_end = nullptr;
    keep_bytes = incomplete_line_bytes + size_t(lines_end - keep_from);

    if (byte_offset || range) {
      uint64_t consumed = uint64_t(b.data_end - b.data_begin) - keep_bytes;
      if (s.bytes_before_data + consumed < consumed) counter_overflow();
      s.bytes_before_data += consumed;
    }
    if (line_number) count_newlines_up_to(keep_from);

    // A range its caller no longer needs stops here, and so does a unit
    // after the one that ends the run.
    if (range && range->abandoned(range)) return count;
    if (unit_abandoned()) {
      finished = true;
      break;
    }
    b.classify_later = watching;
    bool const filled = input_buffer_fill(keep_bytes, status);
    b.classify_later = false;
    if (!filled) {
      if (range) {
        range->unsure = true;
        return count;
      }
      report_file_error(s.current_file_name, errno);
      finished = true;
      break;
    }
  }

  // End of input: an unterminated last line is searched and printed as if it
  // had its line end. The fill left spare room after data_end.
  if (!finished && incomplete_line_bytes > 0) {
    *b.data_end++ = eol;
    if (s.selections_left > 0)
      count += scan_stretch(b.data_end - incomplete_line_bytes - 1, b.data_end);
    if (s.trailing_lines_left > 0) print_trailing_context(b.data_end);
  }
  if (range) range->selected = count;

  if (binary) {
    s.stop_at_first_selection--;
    s.suppress_lines--;
    if (count > text_count && !s.suppress_lines && !json_output) {
      output_format("Binary file %s matches\n", s.current_file_name);
      check_output_error();
    }
  }
  return count;
}

namespace {

void observe_range_read(void *context, char const *bytes, size_t size,
                        off_t offset) {
  auto *range = static_cast<search_range *>(context);
  range->observer(range, bytes, size, offset);
}

}  // namespace

void search_range_run(search_range *range, struct stat const &status) {
  auto &s = file_search_state;
  auto &b = input_buffer;
  output_capture_saved saved;
  output_capture_begin(&range->sink.record, &saved);
  // This thread's own search state knows nothing of the range's file.
  char const *name_before = s.current_file_name;
  int with_filename_before = s.with_filename;
  s.current_file_name = range->file_name;
  s.with_filename = range->with_filename;
  s.range = range;
  input_buffer_reset_range(range->fd, range->lead_start, range->start);
  b.observer = observe_range_read;
  b.observer_context = range;
  dos_text_fix_kind(range->kind);
  search_open_file(status);
  if (b.ended_early) range->unsure = true;
  range->read_to = b.read_offset;
  b.observer = nullptr;
  s.range = nullptr;
  s.current_file_name = name_before;
  s.with_filename = with_filename_before;
  output_capture_end(&saved);
}

void report_file_result(int64_t count) {
  if (json_output) {
    json_file_end(count);
    return;
  }
  if (count_only) {
    if (file_search_state.with_filename) {
      print_file_name();
      if (null_after_name)
        print_separator(':');
      else
        output_byte('\0');
    }
    output_format("%lld\n", static_cast<long long>(count));
  }
  if ((file_listing > 0 && count > 0) || (file_listing < 0 && count == 0)) {
    print_file_name();
    output_byte(char('\n' & null_after_name));
  }
  output_line_done();
  check_output_error();
}
