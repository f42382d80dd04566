/*
 * Looks an argument up in one pass over the word list; failures of both kinds are reported on
 * standard error before the caller gets -1.
 */
#include "lib/argmatch.h"

#include <cstdio>
#include <cstring>

#include "lib/diag.h"
#include "lib/quote.h"

namespace {

// Index of the accepted word, -1 when none starts with argument, -2 when
// the argument is an ambiguous prefix.
int argmatch_find(char const *argument, char const *const *words,
                  int const *values) {
  // An empty argument has length 0 and so counts as a prefix of every word.
  size_t length = strlen(argument);
  int found = -1;
  bool ambiguous = false;
  for (int i = 0; words[i]; i++) {
    if (strncmp(words[i], argument, length) != 0) continue;
    // An equal word wins even after ambiguous was set, so the scan can't stop early at a second
    // prefix match.
    if (words[i][length] == '\0') return i;
    if (found < 0)
      found = i;
    else if (values[i] != values[found])
      ambiguous = true;
  }
  return ambiguous ? -2 : found;
}

}  // namespace

int match_argument(char const *option, char const *argument,
                   char const *const *words, int const *values) {
  int index = argmatch_find(argument, words, values);
  if (index >= 0) return index;
  report_bad_argument(option, argument, words, values, index == -2);
  return -1;
}

void report_bad_argument(char const *option, char const *argument,
                         char const *const *words, int const *values,
                         bool ambiguous) {
  diag_print(
      0,
      ambiguous ? "ambiguous argument %s for %s" : "invalid argument %s for %s",
      quote(argument).c_str(), quote(option).c_str());
  fputs("Valid arguments are:", stderr);
  for (int i = 0; words[i]; i++) {
    // Only neighbours are compared: values 0, 0, 1 give two lines, but 0, 1, 0 give three.
    bool same_as_previous = i > 0 && values[i] == values[i - 1];
    fprintf(stderr, same_as_previous ? ", %s" : "\n  - %s",
            quote(words[i]).c_str());
  }
  putc('\n', stderr);
}
