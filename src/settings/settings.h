// The run's settings: process-wide, written during start-up (option parsing
// and the after-parsing resolution) and read by every subsystem afterwards.
// The few that change while files are searched are gathered at the end,
// under "Changes during the search"; everything above that is fixed once the
// first file is opened.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

enum binary_files_type {
  BINARY_FILES_BINARY,
  BINARY_FILES_TEXT,
  BINARY_FILES_WITHOUT_MATCH
};
enum directories_type {
  DIRECTORIES_READ,
  DIRECTORIES_RECURSE,
  DIRECTORIES_SKIP
};
// -D. By default devices, FIFOs and sockets named as operands are read and
// those met while recursing are skipped; -D read reads both, -D skip
// skips both.
enum devices_type { DEVICES_READ_NAMED, DEVICES_READ, DEVICES_SKIP };

struct name_filter;

extern int ignore_case;  // -i, -y
extern int word_regexp;  // -w; cleared when the pattern list is empty
extern int line_regexp;  // -x; cleared when the pattern list is empty
extern unsigned char line_end_byte;  // 0x0A, or 0x00 under -z
extern int invert_match;        // -v; toggled when the pattern list is empty
extern int64_t after_context;   // -A; -1 until resolved, then >= 0
extern int64_t before_context;  // -B; -1 until resolved, then >= 0
extern int byte_offset;         // -b
extern int line_number;         // -n
extern int names_suppressed;    // -h sets, -H clears
extern int count_only;          // -c; cleared by -q, -l, -L
extern int file_listing;        // 0, +1 (-l) or -1 (-L); cleared by -q
extern int64_t max_count;       // -m; INT64_MAX when not given
extern int only_matching;       // -o
extern int quiet;               // -q
extern int no_messages;         // -s
extern int initial_tab;         // -T
extern unsigned char
    null_after_name;  // 0xFF; -Z makes it 0 (ANDed into the byte after a name)
extern binary_files_type binary_files;
extern directories_type directories_action;
extern devices_type devices_action;
extern int binary_io;          // -U: keep carriage returns
extern int unix_byte_offsets;  // -u
// 0 off, 1 on, 2 decide from the terminal (only until resolved),
// -1 on with the rv capability (set by the color configuration).
extern int color_mode;
extern char const *group_separator;  // "--", or null under --no-group-separator
extern char const *stdin_label;      // --label, or null
extern int line_buffered;            // --line-buffered
// Output for tools. --column sets line_number too; line_per_match sets
// column_numbers, line_number and forces file names; json_output sets
// line_number and byte_offset (their values, not their prefixes), and is
// refused with -c, -l, -L and -q.
extern int column_numbers;  // --column: the first match's column
extern int line_per_match;  // one output line per match
extern int json_output;     // --json: records instead of lines
// --replace: what printed matches of selected lines become (see
// src/search/replacement.h); null when not given.
extern char const *replacement_text;
// -j: files searched at once. 0 (one per processor) until resolved, then
// 1 .. MAX_THREAD_COUNT; 1 is the one-thread search.
extern int thread_count;
inline constexpr int MAX_THREAD_COUNT = 256;

// Color values: texts of SGR parameters (decimal numbers separated by ";")
// placed between "\33[" and "m"; set by the color configuration. An empty
// value means the element is not colored.
extern char const *color_ms;  // matches in lines shown as selected; "01;31"
extern char const *color_mc;  // matches in context lines; "01;31"
extern char const *color_fn;  // file names; "35"
extern char const *color_ln;  // line numbers; "32"
extern char const *color_bn;  // byte offsets; "32"
extern char const *color_se;  // separators and the group separator; "36"
extern char const *color_sl;  // rest of selected lines; ""
extern char const *color_cx;  // rest of context lines; ""
// "\33[%sm\33[K" and "\33[m\33[K"; the ne capability drops the "\33[K" parts.
extern char const *color_start_format;
extern char const *color_end_text;

// Other start-up state.
extern int
    fatal_exit_status;  // 2; 0 under -q. Status of the exit-time write check.
// Status of standard output when it is a regular file; all zero otherwise
// (st_ino 0 disables the input-is-output test).
extern struct stat output_file_status;

// The three file-name filters; null until their first option.
extern name_filter *include_filter;
extern name_filter *exclude_filter;
extern name_filter *exclude_dir_filter;

// The repository view, applied to entries met while recursing (never to
// operands): --exclude-ignored skips what ignore files exclude and ".git",
// --exclude-hidden skips names starting with ".".
extern int exclude_ignored;
extern int exclude_hidden;
// --max-depth: -1 no limit, else >= 0, the deepest level searched below an
// operand (0: the operand alone).
extern int64_t max_depth;

// Nonzero when the start-up locale's character set is UTF-8: patterns and
// text are then read as characters (lib/utf8.h), one to four bytes each.
// Zero in every other locale, where a character is one byte.
extern int utf8_locale;

// True for the underscore and every byte the C library classifies as
// alphanumeric in the start-up locale.
bool is_word_byte(unsigned char c);

// Whether the character that ends just before p, or starts at p, is a word
// character: the underscore or an alphanumeric character. [begin, end) is
// the text around, begin starting a character; outside it there is no
// character. Without utf8_locale a character is one byte and the answer is
// is_word_byte's; with it, a character is a valid sequence classified by the
// wide-character functions, and an invalid byte is never a word character.
bool is_word_character_before(char const *begin, char const *p,
                              char const *end);
bool is_word_character_at(char const *p, char const *end);

// Computed after parsing. The traversal adds the directory depth to
// with_filename and the file search raises the other two around a binary
// file, each in its own copy in file_search_state.
extern int with_filename;  // nonzero shows file names
extern int stop_at_first_selection;
extern int suppress_lines;

// ---------------------------------------------------------------------------
// Changes during the search.

// Some file error occurred: the final status is 2. Each thread has its own
// (thread_local); a parallel search gathers the workers' flags per unit.
extern thread_local int error_seen;
// The line output already reported a write error; set only by the thread
// that then ends the run.
extern int write_error_reported;

// Prints the diagnostic "NAME: system error text" unless -s, and always
// marks the run as failed (sets error_seen).
void report_file_error(char const *text, int errnum);
