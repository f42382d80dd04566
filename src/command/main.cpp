// The entry: start-up, option parsing, the settings that depend on each
// other, one compile of all patterns, the operands, and the exit status.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/binary_mode.h"
#include "lib/diag.h"
#include "lib/quote.h"
#include "lib/utf8.h"
#include "lib/xalloc.h"
#include "src/command/color.h"
#include "src/command/env_options.h"
#include "src/command/help.h"
#include "src/command/options.h"
#include "src/command/run_settings.h"
#include "src/command/select_matcher.h"
#include "src/command/smart_case.h"
#include "src/command/startup.h"
#include "src/dos/console_color.h"
#include "src/matchers/matcher.h"
#include "src/search/file_search.h"
#include "src/search/file_types.h"
#include "src/search/filter.h"
#include "src/search/ignore_scope.h"
#include "src/search/json_output.h"
#include "src/search/large_file.h"
#include "src/search/line_output.h"
#include "src/search/parallel_search.h"
#include "src/search/replacement.h"
#include "src/search/traverse.h"
#include "src/settings/settings.h"

namespace {

// Whether --color=auto may color a terminal: not when NO_COLOR is set and
// not empty, nor when TERM is unset, empty or "dumb", which names a
// terminal that shows escape sequences as text.
bool terminal_wants_color() {
  char const *no_color = getenv("NO_COLOR");
  if (no_color && *no_color) return false;
  char const *term = getenv("TERM");
  return term && *term && strcmp(term, "dumb") != 0;
}

// Resolves the settings that depend on each other, in an order that later
// steps rely on: the derived flags and context lengths before the colors,
// and version before help.
void resolve_settings(parsed_options const &parsed) {
  if (json_output) {
    // Records have no room for counts or name lists.
    char const *other = quiet              ? "-q"
                        : count_only       ? "-c"
                        : file_listing > 0 ? "-l"
                        : file_listing < 0 ? "-L"
                                           : nullptr;
    if (other) fatal("--json cannot be combined with %s", other);
    // Every record has its number and offset; no colors or separators
    // enter the records.
    run_settings.line_number = 1;
    run_settings.byte_offset = 1;
    run_settings.color_mode = 0;
    run_settings.group_separator = nullptr;
  }
  if (color_mode == 2)
    run_settings.color_mode =
        isatty(STDOUT_FILENO) && terminal_wants_color() ? 1 : 0;
  if (quiet) {
    run_settings.file_listing = 0;
    run_settings.count_only = 0;
    run_settings.stop_at_first_selection = 1;
  } else if (file_listing != 0) {
    run_settings.count_only = 0;
    run_settings.stop_at_first_selection = 1;
  }
  run_settings.suppress_lines = stop_at_first_selection || count_only;
  if (line_per_match) run_settings.column_numbers = 1;
  if (column_numbers) run_settings.line_number = 1;
  if (run_settings.after_context < 0)
    run_settings.after_context = parsed.default_context;
  if (run_settings.before_context < 0)
    run_settings.before_context = parsed.default_context;
  if (color_mode != 0) {
    parse_color_list();
    // Before anything reaches stdout: the console layer replaces its stream.
    console_install_output_hook();
  }
  if (parsed.version_requested) show_version();
  if (parsed.help_requested) show_usage(0);
  if (file_type_choice const *unknown = file_types_resolve()) {
    diag_origin = unknown->origin;
    fatal("%s: %s", quote(unknown->name).c_str(), "unknown file type");
  }
  if (parsed.type_list_requested) {
    file_types_list(stdout);
    remember_output_error();
    exit(0);
  }
  struct stat status;
  if (fstat(STDOUT_FILENO, &status) == 0) {
    if (S_ISREG(status.st_mode)) run_settings.output_file_status = status;
    // A larger pipe lets the writer hand over more output per wake-up of
    // its reader; a refusal (the system's limit) changes nothing.
    if (S_ISFIFO(status.st_mode)) fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
  }
}

// -S: ignore_case from the patterns, which may be rewritten (see
// src/command/smart_case.h). length is the patterns' length in pattern_text.
void apply_smart_case(size_t *length) {
  char const *name = selected_matcher();
  smart_case_language language = SMART_REGEX;
  if (name && strcmp(name, "florq") == 0) language = SMART_FIXED;
  if (name && strcmp(name, "perl") == 0) language = SMART_PERL;
  run_settings.ignore_case = 0;
  std::string rewritten;
  bool to_basic;
  char const *problem;
  if (!resolve_smart_case(pattern_text, *length, language, &rewritten,
                          &to_basic, &problem))
    fatal("--smart-case: %s", problem);
  if (rewritten.empty()) return;
  pattern_text = rewritten;
  *length = rewritten.size();
  if (to_basic) switch_matcher("lorq");
}

// --replace: group engines for the compiled patterns, in their row's syntax.
void set_up_replacement(size_t length) {
  char const *name = selected_matcher();
  replacement_language language = REPLACE_BASIC;
  if (name && strcmp(name, "elorq") == 0) language = REPLACE_EXTENDED;
  if (name && strcmp(name, "awk") == 0) language = REPLACE_AWK;
  if (name && strcmp(name, "florq") == 0) language = REPLACE_FIXED;
  if (name && strcmp(name, "perl") == 0) language = REPLACE_PERL;
  replacement_setup(replacement_text, pattern_text.data(), length, language);
}

// Takes the pattern operand when no -e or -f was given, then compiles the
// patterns joined by newlines, once for every thread of the run, and
// releases their text. A rejected pattern ends the run with its message.
void compile_patterns(parsed_options const &parsed, int argc, char **argv) {
  size_t length;
  if (!parsed.patterns_given) {
    if (optind >= argc) show_usage(2);
    pattern_text = argv[optind++];
    length = pattern_text.size();
  } else if (!pattern_text.empty()) {
    length = pattern_text.size() - 1;
  } else {
    // Only empty pattern files: no pattern at all. The empty pattern
    // matches every line, so with the sense inverted no line is selected.
    run_settings.invert_match = !invert_match;
    run_settings.word_regexp = 0;
    run_settings.line_regexp = 0;
    length = 0;
  }
  if (parsed.smart_case &&
      (parsed.patterns_given ? !pattern_text.empty() : true))
    apply_smart_case(&length);
  std::string error;
  matcher_compiled *compiled =
      matcher_compile(pattern_text.data(), length, &error);
  if (!compiled) fatal("%s", error.c_str());
  search_start(compiled);
  if (replacement_text) set_up_replacement(length);
  if (thread_count != 1) large_file_setup();
  std::string().swap(pattern_text);
}

// True when the filters leave the operand out. "-" is never tested.
bool operand_filtered(char const *operand) {
  struct stat status;
  if (stat(operand, &status) == 0 && S_ISDIR(status.st_mode))
    return filter_excludes_directory(exclude_dir_filter, operand);
  return filters_skip(include_filter, exclude_filter, exclude_dir_filter,
                      operand, false);
}

// Worker threads when thread_count is 0: one per processor, up to the count
// past which the tree benchmarks gain nothing (bench/README.md).
constexpr int DEFAULT_THREAD_LIMIT = 16;

// Whether the pool is worth starting: several threads, and several operands,
// one directory to recurse into (operands null: the working directory) or
// one file large enough to be searched in parts by the pool's workers.
bool parallel_wanted(std::vector<char const *> const *operands) {
  if (thread_count == 1) return false;
  if (!operands) return true;
  if (operands->size() >= 2) return true;
  struct stat status;
  if (operands->size() != 1 || !(*operands)[0] ||
      stat((*operands)[0], &status) != 0)
    return false;
  return (directories_action == DIRECTORIES_RECURSE &&
          S_ISDIR(status.st_mode)) ||
         large_file_wanted(status);
}

// Whether some operand is a file that would be searched in parts; asked
// only of a few operands, fewer than the threads.
bool large_operand(std::vector<parallel_operand> const &units) {
  struct stat status;
  for (parallel_operand const &u : units)
    if (u.name && stat(u.name, &status) == 0 && large_file_wanted(status))
      return true;
  return false;
}

// Searches the operands (null: the working directory's entries) with the
// pool. False when no thread could be started and nothing was searched.
bool search_in_parallel(std::vector<char const *> const *operands,
                        int *status) {
  std::vector<parallel_operand> units;
  if (operands)
    for (char const *name : *operands) units.push_back({name});
  int workers = thread_count;
  if (directories_action != DIRECTORIES_RECURSE &&
      size_t(workers) > units.size() && !large_operand(units))
    workers = int(units.size());
  line_output_start();
  bool error = false;
  int result =
      parallel_search(units.data(), units.size(), !operands, workers, &error);
  if (result < 0) return false;
  if (error) error_seen = 1;
  *status = result;
  return true;
}

// Searches every operand, or standard input or the working directory when
// there is none. Returns 0 when some line was selected, 1 otherwise.
int search_operands(parsed_options const &parsed, int prepended_word_count,
                    int argc, char **argv) {
  ancestry_record root{};
  root.with_filename = with_filename;
  int status = 1;
  if (optind >= argc) {
    // A recursion option from LORQ_OPTIONS searches "." only when standard
    // input is a terminal: a script that feeds lorq a pipe or a file keeps
    // getting it searched, whatever a user's defaults hold.
    bool recursion_from_command_line =
        parsed.recursion_option_index > prepended_word_count;
    if (directories_action != DIRECTORIES_RECURSE ||
        (!recursion_from_command_line && !isatty(STDIN_FILENO)))
      return search_operand(nullptr, &root);
    if (parallel_wanted(nullptr) && search_in_parallel(nullptr, &status))
      return status;
    if (stat(".", &root.status) != 0) {
      report_file_error(".", errno);
      return 1;
    }
    return search_directory(nullptr, &root);
  }
  // The operands in order, null for standard input, without those the
  // filters leave out.
  bool any_filter = include_filter || exclude_filter || exclude_dir_filter;
  std::vector<char const *> operands;
  for (int i = optind; i < argc; i++) {
    char *operand = argv[i];
    if (strcmp(operand, "-") == 0)
      operands.push_back(nullptr);
    else if (!any_filter || !operand_filtered(operand))
      operands.push_back(operand);
  }
  if (parallel_wanted(&operands) && search_in_parallel(&operands, &status))
    return status;
  for (char const *operand : operands) status &= search_operand(operand, &root);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  run_settings.fatal_exit_status = 2;
  xalloc_install_new_handler();
  static char default_name[] = "lorq";
  static char *default_vector[] = {default_name, nullptr};
  if (argc < 1) {
    argc = 1;
    argv = default_vector;
  }
  // Messages need a name; an empty argv[0] has none to give.
  if (!argv[0][0]) argv[0] = default_name;
  set_program_name(argv[0]);
  // A locale the system lacks leaves the C locale, but not one that could
  // not be loaded for want of memory, where the C library says so.
  errno = 0;
  if (!setlocale(LC_ALL, "") && errno == ENOMEM) xalloc_die();
  quote_init_locale();
  run_settings.utf8_locale = locale_is_utf8();
  atexit(close_output_at_exit);
  // An early end of a run with threads leaves through quick_exit.
  at_quick_exit(close_output_at_exit);
  int prepended_word_count = prepend_env_options(&argc, &argv);
  select_matcher(nullptr);
  select_invoked_matcher(invocation_name);

  parsed_options parsed = parse_options(argc, argv, prepended_word_count);
  resolve_settings(parsed);
  if (thread_count == 0) {
    run_settings.thread_count = available_processors();
    if (thread_count > DEFAULT_THREAD_LIMIT)
      run_settings.thread_count = DEFAULT_THREAD_LIMIT;
  }
  compile_patterns(parsed, argc, argv);
  run_settings.with_filename = (argc - optind > 1 && !names_suppressed) ||
                               parsed.names_forced || line_per_match;
  if (!isatty(STDOUT_FILENO)) set_binary_mode(STDOUT_FILENO);
  if (max_count == 0) exit(1);
  if (exclude_ignored) ignore_setup();

  if (json_output) json_run_start();
  int status = search_operands(parsed, prepended_word_count, argc, argv);
  if (json_output) json_print_summary();
  exit(error_seen ? 2 : status);
}
