// The choice of pattern language: one row of matcher_table, made while the
// options are read and fixed before the patterns are compiled.
#pragma once

// name null: installs the first row's compile and execute (the default)
// without recording a name, unless the table has a single row, whose name
// is then recorded at once.
// name given: once a name is recorded, the same name is accepted and any
// other one is fatal; otherwise the row of that name is recorded and
// installed, and an unknown name is fatal. Fatal errors exit with status 2.
void select_matcher(char const *name);

// The recorded name, or null while only the default row is installed.
char const *selected_matcher();

// Installs the row of that name whatever was recorded: for patterns that
// the start-up rewrote into that row's language.
void switch_matcher(char const *name);

// The default row for the name the program was invoked by: "elorq" and
// "florq" choose the rows of -E and -F, after a warning that the names are
// deprecated. Any other name, or a table of one row, changes nothing.
void select_invoked_matcher(char const *program_name);
