// The run's settings: one settings_type, written only by the command
// layer's start-up (option parsing and the after-parsing resolution)
// through run_settings (src/command/run_settings.h) before any search
// starts, and read by every layer through the read-only names that follow
// its definition, one per field. The few that change while files are
// searched are plain variables at the end, under "Changes during the
// search".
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

// -j: the most threads a run may have.
inline constexpr int MAX_THREAD_COUNT = 256;

struct settings_type {
  int ignore_case;  // -i, -y
  int word_regexp;  // -w; cleared when the pattern list is empty
  int line_regexp;  // -x; cleared when the pattern list is empty
  unsigned char line_end_byte = '\n';  // 0x0A, or 0x00 under -z
  int invert_match;               // -v; toggled when the pattern list is empty
  int64_t after_context = -1;     // -A; -1 until resolved, then >= 0
  int64_t before_context = -1;    // -B; -1 until resolved, then >= 0
  int byte_offset;                // -b
  int line_number;                // -n
  int names_suppressed;           // -h sets, -H clears
  int count_only;                 // -c; cleared by -q, -l, -L
  int file_listing;               // 0, +1 (-l) or -1 (-L); cleared by -q
  int64_t max_count = INT64_MAX;  // -m; INT64_MAX when not given
  int only_matching;              // -o
  int quiet;                      // -q
  int no_messages;                // -s
  int initial_tab;                // -T
  // 0xFF; -Z makes it 0 (ANDed into the byte after a name)
  unsigned char null_after_name = 0xFF;
  binary_files_type binary_files = BINARY_FILES_BINARY;
  directories_type directories_action = DIRECTORIES_READ;
  devices_type devices_action = DEVICES_READ_NAMED;
  int binary_io;          // -U: keep carriage returns
  int unix_byte_offsets;  // -u
  // 0 off, 1 on, 2 decide from the terminal (only until resolved),
  // -1 on with the rv capability (set by the color configuration).
  int color_mode;
  char const *group_separator =
      "--";                 // "--", or null under --no-group-separator
  char const *stdin_label;  // --label, or null
  int line_buffered;        // --line-buffered
  // Output for tools. --column sets line_number too; line_per_match sets
  // column_numbers, line_number and forces file names; json_output sets
  // line_number and byte_offset (their values, not their prefixes), and is
  // refused with -c, -l, -L and -q.
  int column_numbers;  // --column: the first match's column
  int line_per_match;  // one output line per match
  int json_output;     // --json: records instead of lines
  // --replace: what printed matches of selected lines become (see
  // src/search/replacement.h); null when not given.
  char const *replacement_text;
  // -j: files searched at once. 0 (one per processor) until resolved, then
  // 1 .. MAX_THREAD_COUNT; 1 is the one-thread search.
  int thread_count;

  // Color values: texts of SGR parameters (decimal numbers separated by ";")
  // placed between "\33[" and "m"; set by the color configuration. An empty
  // value means the element is not colored.
  char const *color_ms =
      "01;31";  // matches in lines shown as selected; "01;31"
  char const *color_mc = "01;31";  // matches in context lines; "01;31"
  char const *color_fn = "35";     // file names; "35"
  char const *color_ln = "32";     // line numbers; "32"
  char const *color_bn = "32";     // byte offsets; "32"
  char const *color_se = "36";     // separators and the group separator; "36"
  char const *color_sl = "";       // rest of selected lines; ""
  char const *color_cx = "";       // rest of context lines; ""
  // "\33[%sm\33[K" and "\33[m\33[K"; the ne capability drops the "\33[K" parts.
  char const *color_start_format = "\33[%sm\33[K";
  char const *color_end_text = "\33[m\33[K";

  // Other start-up state.
  int fatal_exit_status =
      2;  // 2; 0 under -q. Status of the exit-time write check.
  // Status of standard output when it is a regular file; all zero otherwise
  // (st_ino 0 disables the input-is-output test).
  struct stat output_file_status;

  // The three file-name filters; null until their first option.
  name_filter *include_filter;
  name_filter *exclude_filter;
  name_filter *exclude_dir_filter;

  // The repository view, applied to entries met while recursing (never to
  // operands): --exclude-ignored skips what ignore files exclude and ".git",
  // --exclude-hidden skips names starting with ".".
  int exclude_ignored;
  int exclude_hidden;
  // --max-depth: -1 no limit, else >= 0, the deepest level searched below an
  // operand (0: the operand alone).
  int64_t max_depth = -1;

  // Nonzero when the start-up locale's character set is UTF-8: patterns and
  // text are then read as characters (lib/utf8.h), one to four bytes each.
  // Zero in every other locale, where a character is one byte.
  int utf8_locale;

  // Computed after parsing. The traversal adds the directory depth to
  // with_filename and the file search raises the other two around a binary
  // file, each in its own copy in file_search_state.
  int with_filename;  // nonzero shows file names
  int stop_at_first_selection;
  int suppress_lines;
};

// The one settings_type of the run. Only the command layer's start-up names
// it (src/command/run_settings.h); everything else reads the fields through
// the read-only names below, which the compiler folds into the field itself.
namespace settings_storage {
extern settings_type run_settings;
}

// The fields of run_settings, read-only, under their own names.
inline constexpr int const &ignore_case =
    settings_storage::run_settings.ignore_case;
inline constexpr int const &word_regexp =
    settings_storage::run_settings.word_regexp;
inline constexpr int const &line_regexp =
    settings_storage::run_settings.line_regexp;
inline constexpr unsigned char const &line_end_byte =
    settings_storage::run_settings.line_end_byte;
inline constexpr int const &invert_match =
    settings_storage::run_settings.invert_match;
inline constexpr int64_t const &after_context =
    settings_storage::run_settings.after_context;
inline constexpr int64_t const &before_context =
    settings_storage::run_settings.before_context;
inline constexpr int const &byte_offset =
    settings_storage::run_settings.byte_offset;
inline constexpr int const &line_number =
    settings_storage::run_settings.line_number;
inline constexpr int const &names_suppressed =
    settings_storage::run_settings.names_suppressed;
inline constexpr int const &count_only =
    settings_storage::run_settings.count_only;
inline constexpr int const &file_listing =
    settings_storage::run_settings.file_listing;
inline constexpr int64_t const &max_count =
    settings_storage::run_settings.max_count;
inline constexpr int const &only_matching =
    settings_storage::run_settings.only_matching;
inline constexpr int const &quiet = settings_storage::run_settings.quiet;
inline constexpr int const &no_messages =
    settings_storage::run_settings.no_messages;
inline constexpr int const &initial_tab =
    settings_storage::run_settings.initial_tab;
inline constexpr unsigned char const &null_after_name =
    settings_storage::run_settings.null_after_name;
inline constexpr binary_files_type const &binary_files =
    settings_storage::run_settings.binary_files;
inline constexpr directories_type const &directories_action =
    settings_storage::run_settings.directories_action;
inline constexpr devices_type const &devices_action =
    settings_storage::run_settings.devices_action;
inline constexpr int const &binary_io =
    settings_storage::run_settings.binary_io;
inline constexpr int const &unix_byte_offsets =
    settings_storage::run_settings.unix_byte_offsets;
inline constexpr int const &color_mode =
    settings_storage::run_settings.color_mode;
inline constexpr char const *const &group_separator =
    settings_storage::run_settings.group_separator;
inline constexpr char const *const &stdin_label =
    settings_storage::run_settings.stdin_label;
inline constexpr int const &line_buffered =
    settings_storage::run_settings.line_buffered;
inline constexpr int const &column_numbers =
    settings_storage::run_settings.column_numbers;
inline constexpr int const &line_per_match =
    settings_storage::run_settings.line_per_match;
inline constexpr int const &json_output =
    settings_storage::run_settings.json_output;
inline constexpr char const *const &replacement_text =
    settings_storage::run_settings.replacement_text;
inline constexpr int const &thread_count =
    settings_storage::run_settings.thread_count;
inline constexpr char const *const &color_ms =
    settings_storage::run_settings.color_ms;
inline constexpr char const *const &color_mc =
    settings_storage::run_settings.color_mc;
inline constexpr char const *const &color_fn =
    settings_storage::run_settings.color_fn;
inline constexpr char const *const &color_ln =
    settings_storage::run_settings.color_ln;
inline constexpr char const *const &color_bn =
    settings_storage::run_settings.color_bn;
inline constexpr char const *const &color_se =
    settings_storage::run_settings.color_se;
inline constexpr char const *const &color_sl =
    settings_storage::run_settings.color_sl;
inline constexpr char const *const &color_cx =
    settings_storage::run_settings.color_cx;
inline constexpr char const *const &color_start_format =
    settings_storage::run_settings.color_start_format;
inline constexpr char const *const &color_end_text =
    settings_storage::run_settings.color_end_text;
inline constexpr int const &fatal_exit_status =
    settings_storage::run_settings.fatal_exit_status;
inline constexpr struct stat const &output_file_status =
    settings_storage::run_settings.output_file_status;
inline constexpr name_filter *const &include_filter =
    settings_storage::run_settings.include_filter;
inline constexpr name_filter *const &exclude_filter =
    settings_storage::run_settings.exclude_filter;
inline constexpr name_filter *const &exclude_dir_filter =
    settings_storage::run_settings.exclude_dir_filter;
inline constexpr int const &exclude_ignored =
    settings_storage::run_settings.exclude_ignored;
inline constexpr int const &exclude_hidden =
    settings_storage::run_settings.exclude_hidden;
inline constexpr int64_t const &max_depth =
    settings_storage::run_settings.max_depth;
inline constexpr int const &utf8_locale =
    settings_storage::run_settings.utf8_locale;
inline constexpr int const &with_filename =
    settings_storage::run_settings.with_filename;
inline constexpr int const &stop_at_first_selection =
    settings_storage::run_settings.stop_at_first_selection;
inline constexpr int const &suppress_lines =
    settings_storage::run_settings.suppress_lines;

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
