// The command line: the option loop that turns the arguments into the
// run's settings and the pattern text.
#pragma once

#include <cstdint>
#include <string>

// What the option loop leaves for the after-parsing sequence besides the
// settings themselves.
struct parsed_options {
  bool version_requested = false;    // -V
  bool help_requested = false;       // --help
  bool type_list_requested = false;  // --type-list
  bool patterns_given = false;       // some -e or -f, even if -f read nothing
  bool names_forced = false;         // -H given after any -h
  // -S given after any -i, -y and --no-ignore-case: ignore_case is then
  // decided from the patterns.
  bool smart_case = false;
  int64_t default_context = 0;  // -C and -NUM; >= 0
  // The index of the argument word that held the last -r, -R or
  // -d recurse, 0 when there was none. Compared with the number of words
  // taken from LORQ_OPTIONS to tell where that option came from.
  int recursion_option_index = 0;
};

// All -e patterns and -f file contents in option order, each followed by a
// newline. May hold any byte, NUL included.
extern std::string pattern_text;

// Parses text as a context length: a decimal number >= 0, at most 64 bits
// (larger values become INT64_MAX), leading white space and a sign
// allowed. Anything else is fatal, status 2.
void parse_context_length(char const *text, int64_t *destination);

// Runs the option parser over argv until the end of the options; on return
// optind is the index of the first operand. Fatal errors and usage errors
// end the run here; their messages say "in LORQ_OPTIONS" when the option
// came from one of the first prepended_word_count words after argv[0].
parsed_options parse_options(int argc, char **argv, int prepended_word_count);
