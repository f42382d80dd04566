/*
 * Installs one row of matcher_table by copying its compile and execute entries into
 * matcher_compile and matcher_execute. select_matcher checks a request against the recorded name,
 * then leaves the lookup to switch_matcher, which replaces any record.
 */
#include "src/command/select_matcher.h"

#include <cstring>

#include "lib/diag.h"
#include "src/matchers/matcher.h"

namespace {

// The name of the row chosen by an option; null while only the default
// is installed.
char const *selected_matcher_name;

void install_row(matcher_row const &row) {
  matcher_compile = row.compile;
  matcher_execute = row.execute;
}

}  // namespace

void select_matcher(char const *name) {
  bool single_row = matcher_table[0].name && !matcher_table[1].name;
  if (!name) {
    install_row(matcher_table[0]);
    // Recorded now, so that a later request for another name fails with the message naming the
    // only syntax.
    if (single_row) selected_matcher_name = matcher_table[0].name;
    return;
  }
  if (selected_matcher_name) {
    if (strcmp(selected_matcher_name, name) == 0) return;
    if (single_row)
      fatal("%s can only use the %s pattern syntax", invocation_name,
            selected_matcher_name);
    fatal("conflicting matchers specified");
  }
  switch_matcher(name);
}

char const *selected_matcher() { return selected_matcher_name; }

void switch_matcher(char const *name) {
  // A null name ends the table.
  for (matcher_row const *row = matcher_table; row->name; row++) {
    if (strcmp(row->name, name) == 0) {
      // Keeps the table's own string, so the caller's need not outlive the call.
      selected_matcher_name = row->name;
      install_row(*row);
      return;
    }
  }
  fatal("invalid matcher %s", name);
}

void select_invoked_matcher(char const *program_name) {
  struct invoked_name {
    char const *name;
    char const *option;
  };
  static invoked_name const names[] = {{"elorq", "-E"}, {"florq", "-F"}};
  // With fewer than two rows, selecting by the invoked name could be fatal.
  if (!matcher_table[0].name || !matcher_table[1].name) return;
  for (invoked_name const &n : names) {
    if (strcmp(program_name, n.name) != 0) continue;
    diag_print(0, "warning: %s is deprecated; use lorq %s", n.name, n.option);
    select_matcher(n.name);
  }
}
