// Writes the table of src/dfa/built_forms.h to the file named by its
// argument: the forms of the commonest character sets under C.UTF-8, made
// by the automaton's own code with this machine's C library. Without that
// locale the table is empty and every form is made at start-up.
#include <regex.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/command/run_settings.h"
#include "src/dfa/built_forms.h"
#include "src/dfa/dfa.h"
#include "src/matchers/regex_matcher.h"
#include "src/settings/settings.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  FILE *out = fopen(argv[1], "w");
  if (!out) {
    perror(argv[1]);
    return 2;
  }
  if (setlocale(LC_ALL, "C.UTF-8")) {
    run_settings.utf8_locale = 1;
    // The sets of these atoms, as the basic and extended rows read them
    // with a line feed for the line end.
    static char const *const atoms[] = {
        "\\w",         "\\W",         "\\s",         "\\S",
        ".",           "[[:alpha:]]", "[[:alnum:]]", "[[:upper:]]",
        "[[:lower:]]", "[[:punct:]]", "[[:space:]]", "[[:digit:]]"};
    for (uint32_t word : {BASIC_SYNTAX_WORD, EXTENDED_SYNTAX_WORD}) {
      dfa_syntax const syntax = {uint32_t(word | RE_NEWLINE_ALT), 0, '\n', 0};
      for (char const *atom : atoms) {
        dfa_automaton *d = dfa_allocate();
        if (dfa_compile(atom, strlen(atom), syntax, d, 1) == nullptr)
          dfa_free(d);
        free(d);
      }
    }
  }
  dfa_write_built_forms(out);
  return fclose(out) == 0 ? 0 : 2;
}
