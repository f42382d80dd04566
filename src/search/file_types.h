// File types: named sets of wildcard patterns matched against a file's
// name alone (its last path component), for -t, --type-not, --type-add and
// --type-list. A built-in table covers common languages and formats;
// --type-add extends it. Everything here is written at start-up, in option
// order, and only read once the search starts.
//
// A file met while recursing is searched only when, with some -t given, its
// name matches a pattern of one of those types (their union), and, with
// some --type-not given, matches no pattern of those. Directories and
// operands are never tested.
#pragma once

#include <cstdio>
#include <string>

// Adds the patterns of a "NAME:PATTERN[,PATTERN...]" definition to the type
// NAME, creating it if needed. False, adding nothing, when the text has no
// ":", the name is empty or holds a byte other than a letter, digit, "_",
// "-" or "+", or a pattern is empty.
bool file_types_add(char const *definition);

// A -t (negated false) or --type-not choice of a type by name. origin is
// the diagnostic text naming where the option was given (null: the command
// line), kept for the message about a name that is no type.
struct file_type_choice {
  std::string name;
  bool negated;
  char const *origin;
};

// Records a choice; its name is looked up by file_types_resolve, after
// every option is read (a later --type-add may define it).
void file_types_select(char const *name, bool negated, char const *origin);

// Looks up every recorded choice and fixes the selection. Returns null, or
// the first choice whose name is no type (the selection is then unusable).
file_type_choice const *file_types_resolve();

// Writes the table: one line per type in name order, "NAME: P1, P2, ...",
// the patterns in the order added.
void file_types_list(FILE *out);

// True when some -t or --type-not was resolved.
bool file_types_active();

// True when the selection leaves out a file whose last component is name.
bool file_types_reject(char const *name);
