// The per-file search loop: drives the input buffer through one open file,
// hands runs of complete lines to matcher_execute, decides binary files,
// honours -v, -m and early stops, and prints the per-file summary (-c, -l,
// -L). The traversal calls input_buffer_reset, search_open_file and
// report_file_result in that order for every file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "src/matchers/matcher.h"

// The record and its instance share the name; each thread has its own
// (thread_local): the file a worker searches is its alone. Everything but
// current_file_name and with_filename is reset by search_open_file for each
// file.
struct file_search_state {
  // The operand's name or the standard-input label; shown in output and
  // diagnostics. Set by the traversal.
  char const *current_file_name;
  // Nonzero shows file names: the start-up with_filename, raised by one for
  // each directory level the traversal is inside. Set by the traversal.
  int with_filename;
  // The start-up stop_at_first_selection and suppress_lines, each raised by
  // one while a binary file is searched.
  int stop_at_first_selection;
  int suppress_lines;
  // Lines that may still be selected in this file: max_count at the start,
  // down to 0 when -m stops the search.
  int64_t selections_left;
  // File offset just after the last selected line; where standard input is
  // repositioned after -m stops the search.
  off_t resume_offset;
  // Offset, in the data after carriage-return removal, of input_buffer.
  // data_begin. Maintained only under -b; 0 at the start of every file (the
  // DOS text layer takes 0 to mean "a new file").
  uint64_t bytes_before_data;
  // Line ends counted before newline_count_mark; maintained only under -n.
  uint64_t newlines_counted;
  char *newline_count_mark;  // inside the current data
  // End of the last line printed, or null when the next output is not
  // contiguous with it.
  char *last_output_end;
  int64_t trailing_lines_left;  // -A lines still owed; >= 0
  // The byte range being searched (src/search/range_search.h), or null
  // while a whole file is.
  struct search_range *range;
  // 0, or the file offset before which nothing is printed: the lines and
  // group separators before it were written already, from ranges of the
  // file.
  off_t output_gate;
  // This thread's scratch for search_compiled, made by the thread before
  // its first search (matcher_scratch_create); kept across files.
  matcher_scratch *scratch;
};
extern thread_local struct file_search_state file_search_state;

// The run's one compiled search, set by search_start before any search
// and only read afterwards, by every thread.
extern matcher_compiled const *search_compiled;

// Makes compiled the run's search, and gives the calling thread its
// scratch. Once, before any search.
void search_start(matcher_compiled const *compiled);

// The chosen row's execute over this thread's scratch (matcher.h).
inline size_t search_execute(char *buffer, size_t size, size_t *found_length,
                             char const *search_from) {
  return matcher_execute(search_compiled, file_search_state.scratch, buffer,
                         size, found_length, search_from);
}

// Null, or set once before any search by the search of large files in
// parts (search_large_file_after_read, src/search/large_file.h), which
// this layer does not otherwise know: asked after the first read of a
// regular file that came without its size whether to search it in parts
// instead. Returns the lines selected, or -1 to go on with the whole file.
extern int64_t (*search_after_first_read)(int fd, off_t bytes_read);

// Searches the open file of input_buffer (input_buffer_reset succeeded);
// status is the file's status. Returns the number of selected lines, >= 0.
// Under -q it ends the run (end_run) with status 0 at the first selected
// line.
int64_t search_open_file(struct stat const &status);

// Searches the byte range on this thread with a fresh search state: the
// file's status is `status`, the output goes to range->sink.record, and
// whatever this thread was searching and writing before is set aside until
// it returns.
void search_range_run(struct search_range *range, struct stat const &status);

// Selects lines in [begin, end): begin is a line start and end follows a
// line_end_byte. Returns the number selected. With watch (only where the
// file search watches, never under -v) the bytes from watch on are not
// classified yet: the scan stops before the first line that holds a NUL
// or carriage return among them, or after a few lines selected, with
// *stopped at the first byte not known to be neither; the lines before
// the one holding it are done.
int64_t scan_stretch(char *begin, char *end, char *watch = nullptr,
                     char **stopped = nullptr);

// Counts line ends from newline_count_mark up to position (when the mark is
// before it) into newlines_counted; the mark then becomes position. Overflow
// is fatal: "input is too large to count".
void count_newlines_up_to(char *position);

// Prints the per-file count (-c) or the file name (-l, -L).
void report_file_result(int64_t count);

// Ends the run with "input is too large to count" (status 2).
[[noreturn]] void counter_overflow();
