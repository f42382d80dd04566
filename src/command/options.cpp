// The option loop. Every option takes effect when it is read, so where
// several options set the same setting the last one wins; patterns and
// file-name filters accumulate, and matcher choices must agree.
#include "src/command/options.h"

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/argmatch.h"
#include "lib/diag.h"
#include "lib/quote.h"
#include "lib/xalloc.h"
#include "lib/xstrtol.h"
#include "src/command/help.h"
#include "src/command/run_settings.h"
#include "src/command/select_matcher.h"
#include "src/search/file_types.h"
#include "src/search/filter.h"
#include "src/settings/settings.h"

std::string pattern_text;

namespace {

// Values returned by the parser for options that have no short letter.
enum {
  BINARY_FILES_OPTION = CHAR_MAX + 1,
  COLOR_OPTION,
  COLUMN_OPTION,
  EXCLUDE_DIRECTORY_OPTION,
  EXCLUDE_FROM_OPTION,
  EXCLUDE_HIDDEN_OPTION,
  EXCLUDE_IGNORED_OPTION,
  EXCLUDE_OPTION,
  GROUP_SEPARATOR_OPTION,
  HELP_OPTION,
  INCLUDE_OPTION,
  JSON_OPTION,
  LABEL_OPTION,
  LINE_BUFFERED_OPTION,
  MAX_DEPTH_OPTION,
  MMAP_OPTION,
  NO_GROUP_SEPARATOR_OPTION,
  NO_IGNORE_CASE_OPTION,
  REPLACE_OPTION,
  LINE_PER_MATCH_OPTION,
  TYPE_ADD_OPTION,
  TYPE_LIST_OPTION,
  TYPE_NOT_OPTION,
};

char const short_options[] =
    "0123456789A:B:C:D:EFGHIPSTUVX:abcd:e:f:hij:KLlm:noqRrst:uvwxyZz";

// "recursive" is listed twice with different results, so that the parser
// takes the full name but rejects every abbreviation of it as ambiguous.
// Prefixes shared by entries of equal kind and result ("colo" for "color"
// and "colour", "fixed" for the two -F names) stay acceptable.
//
// Abbreviations that scripts already use keep their meaning when a later
// name shares them: such a prefix is an entry of its own, which the parser
// takes as an exact name: "col" stays --color, not --column; "q", "qu" and
// "qui" stay --quiet, not --quickfix; "s" stays --silent, not --smart-case;
// "ma", "max" and "max-" stay --max-count, not --max-depth.
option const long_options[] = {
    {"col", optional_argument, nullptr, COLOR_OPTION},
    {"q", no_argument, nullptr, 'q'},
    {"qu", no_argument, nullptr, 'q'},
    {"qui", no_argument, nullptr, 'q'},
    {"s", no_argument, nullptr, 'q'},
    {"ma", required_argument, nullptr, 'm'},
    {"max", required_argument, nullptr, 'm'},
    {"max-", required_argument, nullptr, 'm'},
    {"basic-regexp", no_argument, nullptr, 'G'},
    {"extended-regexp", no_argument, nullptr, 'E'},
    {"fixed-regexp", no_argument, nullptr, 'F'},
    {"fixed-strings", no_argument, nullptr, 'F'},
    {"perl-regexp", no_argument, nullptr, 'P'},
    {"after-context", required_argument, nullptr, 'A'},
    {"before-context", required_argument, nullptr, 'B'},
    {"binary-files", required_argument, nullptr, BINARY_FILES_OPTION},
    {"byte-offset", no_argument, nullptr, 'b'},
    {"context", required_argument, nullptr, 'C'},
    {"color", optional_argument, nullptr, COLOR_OPTION},
    {"colour", optional_argument, nullptr, COLOR_OPTION},
    {"column", no_argument, nullptr, COLUMN_OPTION},
    {"count", no_argument, nullptr, 'c'},
    {"devices", required_argument, nullptr, 'D'},
    {"directories", required_argument, nullptr, 'd'},
    {"exclude", required_argument, nullptr, EXCLUDE_OPTION},
    {"exclude-from", required_argument, nullptr, EXCLUDE_FROM_OPTION},
    {"exclude-dir", required_argument, nullptr, EXCLUDE_DIRECTORY_OPTION},
    {"exclude-hidden", no_argument, nullptr, EXCLUDE_HIDDEN_OPTION},
    {"exclude-ignored", no_argument, nullptr, EXCLUDE_IGNORED_OPTION},
    {"file", required_argument, nullptr, 'f'},
    {"files-with-matches", no_argument, nullptr, 'l'},
    {"files-without-match", no_argument, nullptr, 'L'},
    {"group-separator", required_argument, nullptr, GROUP_SEPARATOR_OPTION},
    {"help", no_argument, nullptr, HELP_OPTION},
    {"include", required_argument, nullptr, INCLUDE_OPTION},
    {"ignore-case", no_argument, nullptr, 'i'},
    {"initial-tab", no_argument, nullptr, 'T'},
    {"json", no_argument, nullptr, JSON_OPTION},
    {"label", required_argument, nullptr, LABEL_OPTION},
    {"line-buffered", no_argument, nullptr, LINE_BUFFERED_OPTION},
    {"line-number", no_argument, nullptr, 'n'},
    {"line-regexp", no_argument, nullptr, 'x'},
    {"max-count", required_argument, nullptr, 'm'},
    {"max-depth", required_argument, nullptr, MAX_DEPTH_OPTION},
    {"mmap", no_argument, nullptr, MMAP_OPTION},
    {"no-filename", no_argument, nullptr, 'h'},
    {"no-group-separator", no_argument, nullptr, NO_GROUP_SEPARATOR_OPTION},
    {"no-ignore-case", no_argument, nullptr, NO_IGNORE_CASE_OPTION},
    {"no-messages", no_argument, nullptr, 's'},
    {"null", no_argument, nullptr, 'Z'},
    {"null-data", no_argument, nullptr, 'z'},
    {"only-matching", no_argument, nullptr, 'o'},
    {"quickfix", no_argument, nullptr, LINE_PER_MATCH_OPTION},
    {"quiet", no_argument, nullptr, 'q'},
    {"recursive", no_argument, nullptr, 'r'},
    {"recursive", no_argument, nullptr, 'R'},
    {"regexp", required_argument, nullptr, 'e'},
    {"replace", required_argument, nullptr, REPLACE_OPTION},
    {"invert-match", no_argument, nullptr, 'v'},
    {"silent", no_argument, nullptr, 'q'},
    {"smart-case", no_argument, nullptr, 'S'},
    {"text", no_argument, nullptr, 'a'},
    {"threads", required_argument, nullptr, 'j'},
    {"type", required_argument, nullptr, 't'},
    {"type-add", required_argument, nullptr, TYPE_ADD_OPTION},
    {"type-list", no_argument, nullptr, TYPE_LIST_OPTION},
    {"type-not", required_argument, nullptr, TYPE_NOT_OPTION},
    {"binary", no_argument, nullptr, 'U'},
    {"unix-byte-offsets", no_argument, nullptr, 'u'},
    {"version", no_argument, nullptr, 'V'},
    {"with-filename", no_argument, nullptr, 'H'},
    {"word-regexp", no_argument, nullptr, 'w'},
    {nullptr, 0, nullptr, 0},
};

char const *const directories_words[] = {"read", "recurse", "skip", nullptr};
int const directories_values[] = {DIRECTORIES_READ, DIRECTORIES_RECURSE,
                                  DIRECTORIES_SKIP};

// -NUM keeps at most this many digits; one more is an error.
constexpr size_t max_context_digits = 21;

// The index of the argument word the parser's next call takes its option
// from. Inside a cluster of short options that is optind itself; at the
// start of a word the parser first steps over operands unless
// POSIXLY_CORRECT stops it at them, so the same is done here. Indices at
// and beyond optind have not been moved by the parser's permutation, so
// the result is the word's place in the vector as built at start-up.
int next_option_word(int argc, char **argv, bool posixly_correct) {
  int index = optind;
  if (!posixly_correct)
    while (index < argc && (argv[index][0] != '-' || argv[index][1] == '\0'))
      index++;
  return index;
}

bool ascii_equal_ignoring_case(char const *a, char const *b) {
  for (;; a++, b++) {
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
    if (!x) return true;
  }
}

// --color[=WHEN]: a word of the list in any case, or none for "auto". An
// unknown word is a usage error: taken for a request of help, a misspelt
// word made a script's run print the help and report success.
char const *const color_words[] = {"always", "yes",  "force", "never",
                                   "no",     "none", "auto",  "tty",
                                   "if-tty", nullptr};
int const color_values[] = {1, 1, 1, 0, 0, 0, 2, 2, 2};

void parse_color_option(char const *when) {
  if (!when) {
    run_settings.color_mode = 2;
    return;
  }
  for (int i = 0; color_words[i]; i++) {
    if (ascii_equal_ignoring_case(when, color_words[i])) {
      run_settings.color_mode = color_values[i];
      return;
    }
  }
  report_bad_argument("--color", when, color_words, color_values, false);
  show_usage(2);
}

// -j: a decimal count of threads, 0 for one per processor. Values past
// what the run can use are taken as the largest it can.
void parse_thread_count(char const *text) {
  int64_t value;
  if (xstrtoint64(text, &value) == XSTRTOL_INVALID || value < 0)
    fatal("%s: %s", text, "invalid number of threads");
  run_settings.thread_count =
      value > MAX_THREAD_COUNT ? MAX_THREAD_COUNT : int(value);
}

void parse_max_count(char const *text) {
  int64_t value;
  if (xstrtoint64(text, &value) == XSTRTOL_INVALID) fatal("invalid max count");
  // A negative count sets no limit: taken literally it would read every file
  // and select nothing, whatever the input holds.
  run_settings.max_count = value < 0 ? INT64_MAX : value;
}

// --max-depth: a decimal count of levels, 0 or more.
void parse_max_depth(char const *text) {
  int64_t value;
  if (xstrtoint64(text, &value) == XSTRTOL_INVALID || value < 0)
    fatal("%s: %s", text, "invalid max depth");
  run_settings.max_depth = value;
}

// Pattern files are read as text: a carriage return before a line feed is
// part of the line end, not of the pattern, just as the search removes it
// from DOS text input. Other carriage returns stay.
void drop_carriage_returns_before_newlines(size_t start) {
  size_t out = start;
  for (size_t i = start; i < pattern_text.size(); i++) {
    bool line_end_follows =
        i + 1 < pattern_text.size() && pattern_text[i + 1] == '\n';
    if (pattern_text[i] == '\r' && line_end_follows) continue;
    pattern_text[out++] = pattern_text[i];
  }
  pattern_text.resize(out);
}

// Appends the whole of a pattern file, ending it with a newline if it has
// bytes and does not end in one. A read error is fatal like an open error:
// searching with the patterns read so far would report a truncated pattern
// list as a successful run.
void append_pattern_file(char const *name) {
  bool is_stdin = strcmp(name, "-") == 0;
  FILE *file = is_stdin ? stdin : fopen(name, "r");
  // The stream itself is an allocation.
  if (!file && errno == ENOMEM) xalloc_die();
  if (!file) fatal_error(2, errno, "%s", name);
  size_t start = pattern_text.size();
  char block[BUFSIZ];
  size_t got;
  do {
    got = fread(block, 1, sizeof block, file);
    pattern_text.append(block, got);
  } while (got == sizeof block);
  if (ferror(file)) fatal_error(2, errno, "%s", name);
  if (!is_stdin) fclose(file);
  drop_carriage_returns_before_newlines(start);
  if (pattern_text.size() > start && pattern_text.back() != '\n')
    pattern_text.push_back('\n');
}

// A directory named with trailing slashes, as shell completion writes it,
// is the directory: "arch/" and "arch//" exclude what "arch" does. A
// pattern of slashes alone keeps one.
void drop_trailing_slashes(char *pattern) {
  size_t length = strlen(pattern);
  while (length > 1 && pattern[length - 1] == '/') pattern[--length] = '\0';
}

// Entries of the long-option table whose names start with the first length
// bytes of name, in table order.
std::vector<option const *> long_options_starting(char const *name,
                                                  size_t length) {
  std::vector<option const *> found;
  for (option const *o = long_options; o->name; o++)
    if (strncmp(o->name, name, length) == 0) found.push_back(o);
  return found;
}

// The message for an option word the parser refused (it prints none
// itself, so that the words of LORQ_OPTIONS can say where they come from).
// optopt names the short option at fault; a word starting with "--" is a
// long option, which is unknown, ambiguous, or has or lacks an argument.
void report_refused_option(char const *word) {
  if (word[0] != '-' || word[1] != '-') {
    bool known = optopt != ':' && strchr(short_options, optopt);
    diag_print(0,
               known ? "option requires an argument -- '%c'"
                     : "invalid option -- '%c'",
               optopt);
    return;
  }
  char const *name = word + 2;
  size_t length = strcspn(name, "=");
  std::vector<option const *> found = long_options_starting(name, length);
  if (found.empty()) {
    diag_print(0, "unrecognized option '%s'", word);
    return;
  }
  option const *first = found[0];
  for (option const *o : found)
    if (strlen(o->name) == length) first = o;
  bool ambiguous = false;
  if (strlen(first->name) != length)
    for (option const *o : found)
      ambiguous |= o->has_arg != first->has_arg || o->val != first->val;
  if (ambiguous) {
    // A name entered twice with two results is one possibility.
    std::string names;
    for (size_t i = 0; i < found.size(); i++) {
      bool listed = false;
      for (size_t j = 0; j < i; j++)
        listed |= strcmp(found[j]->name, found[i]->name) == 0;
      if (!listed) names += std::string(" '--") + found[i]->name + "'";
    }
    diag_print(0, "option '%s' is ambiguous; possibilities:%s", word,
               names.c_str());
  } else if (name[length] == '=') {
    diag_print(0, "option '--%s' doesn't allow an argument", first->name);
  } else {
    diag_print(0, "option '--%s' requires an argument", first->name);
  }
}

name_filter *existing(name_filter **filter) {
  if (!*filter) *filter = filter_create();
  return *filter;
}

}  // namespace

void parse_context_length(char const *text, int64_t *destination) {
  int64_t value;
  if (xstrtoint64(text, &value) == XSTRTOL_INVALID || value < 0)
    fatal("%s: %s", text, "invalid context length argument");
  *destination = value;
}

parsed_options parse_options(int argc, char **argv, int prepended_word_count) {
  parsed_options parsed;
  // The parser's messages come from report_refused_option.
  opterr = 0;
  auto set_origin = [prepended_word_count](int word_index) {
    bool from_environment =
        word_index >= 1 && word_index <= prepended_word_count;
    diag_origin = from_environment ? "in LORQ_OPTIONS" : nullptr;
  };
  bool posixly_correct = getenv("POSIXLY_CORRECT") != nullptr;
  // -NUM digits collected so far, and the word the last of them came from.
  std::string digits;
  int digit_word_index = -1;

  for (;;) {
    int word_index = next_option_word(argc, argv, posixly_correct);
    int opt = getopt_long(argc, argv, short_options, long_options, nullptr);
    bool is_digit = opt >= '0' && opt <= '9';
    if (!is_digit && !digits.empty()) {
      set_origin(digit_word_index);
      parse_context_length(digits.c_str(), &parsed.default_context);
      digits.clear();
    }
    if (opt == -1) break;
    set_origin(word_index);

    switch (opt) {
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        // Digits run together only within one word: -5 -3 is 3, -53 is 53.
        if (word_index != digit_word_index) digits.clear();
        if (digits == "0") digits.clear();
        digit_word_index = word_index;
        if (digits.size() == max_context_digits) {
          digits += "...";
          parse_context_length(digits.c_str(), &parsed.default_context);
        }
        digits.push_back(static_cast<char>(opt));
        break;
      case 'A':
        parse_context_length(optarg, &run_settings.after_context);
        break;
      case 'B':
        parse_context_length(optarg, &run_settings.before_context);
        break;
      case 'C':
        parse_context_length(optarg, &parsed.default_context);
        break;
      case 'D':
        if (strcmp(optarg, "read") == 0)
          run_settings.devices_action = DEVICES_READ;
        else if (strcmp(optarg, "skip") == 0)
          run_settings.devices_action = DEVICES_SKIP;
        else
          fatal("unknown devices method");
        break;
      case 'E':
        select_matcher("elorq");
        break;
      case 'F':
        select_matcher("florq");
        break;
      case 'G':
        select_matcher("lorq");
        break;
      case 'P':
        select_matcher("perl");
        break;
      case 'X':
        select_matcher(optarg);
        break;
      case 'H':
        run_settings.names_suppressed = 0;
        parsed.names_forced = true;
        break;
      case 'h':
        run_settings.names_suppressed = 1;
        parsed.names_forced = false;
        break;
      case 'I':
        run_settings.binary_files = BINARY_FILES_WITHOUT_MATCH;
        break;
      case 'a':
        run_settings.binary_files = BINARY_FILES_TEXT;
        break;
      case 'T':
        run_settings.initial_tab = 1;
        break;
      case 'U':
        run_settings.binary_io = 1;
        break;
      case 'u':
        run_settings.unix_byte_offsets = 1;
        break;
      case 'V':
        parsed.version_requested = true;
        break;
      case 'b':
        run_settings.byte_offset = 1;
        break;
      case 'c':
        run_settings.count_only = 1;
        break;
      case 'd': {
        int index = match_argument("--directories", optarg, directories_words,
                                   directories_values);
        if (index < 0) show_usage(2);
        run_settings.directories_action =
            static_cast<directories_type>(directories_values[index]);
        if (directories_action == DIRECTORIES_RECURSE)
          parsed.recursion_option_index = word_index;
        break;
      }
      case 'e':
        pattern_text += optarg;
        pattern_text.push_back('\n');
        parsed.patterns_given = true;
        break;
      case 'f':
        append_pattern_file(optarg);
        parsed.patterns_given = true;
        break;
      case 'i':
      case 'y':
        run_settings.ignore_case = 1;
        parsed.smart_case = false;
        break;
      case 'S':
        parsed.smart_case = true;
        break;
      case 'j':
        parse_thread_count(optarg);
        break;
      case 'L':
        run_settings.file_listing = -1;
        break;
      case 'l':
        run_settings.file_listing = 1;
        break;
      case 'm':
        parse_max_count(optarg);
        break;
      case 'n':
        run_settings.line_number = 1;
        break;
      case 'o':
        run_settings.only_matching = 1;
        break;
      case 'q':
        run_settings.quiet = 1;
        run_settings.fatal_exit_status = 0;
        break;
      case 'R':
      case 'r':
        run_settings.directories_action = DIRECTORIES_RECURSE;
        parsed.recursion_option_index = word_index;
        break;
      case 's':
        run_settings.no_messages = 1;
        break;
      case 't':
        file_types_select(optarg, false, diag_origin);
        break;
      case 'v':
        run_settings.invert_match = 1;
        break;
      case 'w':
        run_settings.word_regexp = 1;
        break;
      case 'x':
        run_settings.line_regexp = 1;
        break;
      case 'Z':
        run_settings.null_after_name = 0;
        break;
      case 'z':
        run_settings.line_end_byte = '\0';
        break;
      case BINARY_FILES_OPTION:
        if (strcmp(optarg, "binary") == 0)
          run_settings.binary_files = BINARY_FILES_BINARY;
        else if (strcmp(optarg, "text") == 0)
          run_settings.binary_files = BINARY_FILES_TEXT;
        else if (strcmp(optarg, "without-match") == 0)
          run_settings.binary_files = BINARY_FILES_WITHOUT_MATCH;
        else
          fatal("unknown binary-files type");
        break;
      case COLOR_OPTION:
        parse_color_option(optarg);
        break;
      case COLUMN_OPTION:
        run_settings.column_numbers = 1;
        break;
      case REPLACE_OPTION:
        run_settings.replacement_text = optarg;
        break;
      case JSON_OPTION:
        run_settings.json_output = 1;
        break;
      case LINE_PER_MATCH_OPTION:
        run_settings.line_per_match = 1;
        break;
      case EXCLUDE_OPTION:
        filter_add(existing(&run_settings.exclude_filter), optarg,
                   FILTER_WILDCARDS);
        break;
      case EXCLUDE_FROM_OPTION:
        if (filter_add_file(existing(&run_settings.exclude_filter), optarg,
                            FILTER_WILDCARDS, '\n') != 0)
          fatal_error(2, errno, "%s", optarg);
        break;
      case EXCLUDE_HIDDEN_OPTION:
        run_settings.exclude_hidden = 1;
        break;
      case EXCLUDE_IGNORED_OPTION:
        run_settings.exclude_ignored = 1;
        break;
      case EXCLUDE_DIRECTORY_OPTION:
        drop_trailing_slashes(optarg);
        filter_add(existing(&run_settings.exclude_dir_filter), optarg,
                   FILTER_WILDCARDS);
        break;
      case INCLUDE_OPTION:
        filter_add(existing(&run_settings.include_filter), optarg,
                   FILTER_WILDCARDS | FILTER_INCLUDE);
        break;
      case GROUP_SEPARATOR_OPTION:
        run_settings.group_separator = optarg;
        break;
      case NO_GROUP_SEPARATOR_OPTION:
        run_settings.group_separator = nullptr;
        break;
      case NO_IGNORE_CASE_OPTION:
        run_settings.ignore_case = 0;
        parsed.smart_case = false;
        break;
      case HELP_OPTION:
        parsed.help_requested = true;
        break;
      case LABEL_OPTION:
        run_settings.stdin_label = optarg;
        break;
      case LINE_BUFFERED_OPTION:
        run_settings.line_buffered = 1;
        break;
      case MAX_DEPTH_OPTION:
        parse_max_depth(optarg);
        break;
      case TYPE_ADD_OPTION:
        if (!file_types_add(optarg))
          fatal("%s: %s", quote(optarg).c_str(),
                "invalid file type definition");
        break;
      case TYPE_LIST_OPTION:
        parsed.type_list_requested = true;
        break;
      case TYPE_NOT_OPTION:
        file_types_select(optarg, true, diag_origin);
        break;
      case MMAP_OPTION:
        diag_print(0, "the --mmap option has been a no-op since 2010");
        break;
      case '?':
        report_refused_option(argv[word_index]);
        show_usage(2);
      default:
        // -K, which is accepted only to be refused.
        show_usage(2);
    }
  }
  diag_origin = nullptr;
  return parsed;
}
