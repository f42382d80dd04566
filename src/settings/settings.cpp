#include "src/settings/settings.h"

#include <cctype>
#include <cwctype>

#include "lib/diag.h"
#include "lib/utf8.h"

int ignore_case;
int word_regexp;
int line_regexp;
unsigned char line_end_byte = '\n';
int invert_match;
int64_t after_context = -1;
int64_t before_context = -1;
int byte_offset;
int line_number;
int names_suppressed;
int with_filename;
int count_only;
int file_listing;
int64_t max_count = INT64_MAX;
int only_matching;
int quiet;
int no_messages;
int initial_tab;
unsigned char null_after_name = 0xFF;
binary_files_type binary_files = BINARY_FILES_BINARY;
directories_type directories_action = DIRECTORIES_READ;
devices_type devices_action = DEVICES_READ_NAMED;
int binary_io;
int unix_byte_offsets;
int color_mode;
char const *group_separator = "--";
char const *stdin_label;
int line_buffered;
int column_numbers;
int line_per_match;
int json_output;
char const *replacement_text;
int thread_count;
int utf8_locale;

char const *color_ms = "01;31";
char const *color_mc = "01;31";
char const *color_fn = "35";
char const *color_ln = "32";
char const *color_bn = "32";
char const *color_se = "36";
char const *color_sl = "";
char const *color_cx = "";
char const *color_start_format = "\33[%sm\33[K";
char const *color_end_text = "\33[m\33[K";
int stop_at_first_selection;
int suppress_lines;

int fatal_exit_status = 2;
thread_local int error_seen;
int write_error_reported;
struct stat output_file_status;

name_filter *include_filter;
name_filter *exclude_filter;
name_filter *exclude_dir_filter;
int exclude_ignored;
int exclude_hidden;
int64_t max_depth = -1;

void report_file_error(char const *text, int errnum) {
  if (!no_messages) diag_print(errnum, "%s", text);
  error_seen = 1;
}

bool is_word_byte(unsigned char c) { return c == '_' || isalnum(c); }

namespace {

// Whether a valid sequence starts at p, ends at `until` (when not null) and
// holds an alphanumeric character.
bool is_word_sequence(char const *p, char const *until, char const *end) {
  char32_t code_point;
  size_t length = utf8_decode(p, end, &code_point);
  return length && (!until || p + length == until) &&
         iswalnum(wint_t(code_point));
}

}  // namespace

bool is_word_character_before(char const *begin, char const *p,
                              char const *end) {
  if (p == begin) return false;
  unsigned char c = static_cast<unsigned char>(p[-1]);
  if (!utf8_locale || c < 0x80) return is_word_byte(c);
  return is_word_sequence(utf8_character_start(begin, p - 1, end), p, end);
}

bool is_word_character_at(char const *p, char const *end) {
  if (p == end) return false;
  unsigned char c = static_cast<unsigned char>(*p);
  if (!utf8_locale || c < 0x80) return is_word_byte(c);
  return is_word_sequence(p, nullptr, end);
}
