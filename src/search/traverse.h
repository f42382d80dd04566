// Operands and directory trees: deciding between standard input, files,
// devices and directories, and handing each file to the search loop.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

struct name_filter;

// One link of the chain of directories being searched, used to detect
// directory loops. The command driver owns the root (parent null).
struct ancestry_record {
  ancestry_record
      *parent;         // the containing directory's record; null for an operand
  struct stat status;  // filled by search_operand for this file
  // file_search_state.with_filename for this file: the start-up value at
  // an operand, one more per directory level below it unless -h.
  int with_filename;
};

// How a directory's entries are searched once listed. Null (the one-thread
// search): right there, one after the other. A parallel search sets a
// function that queues them as units of their own; it takes names over
// (frees it) and returns 1. record is the directory's own record. Set before
// the search starts and not changed during it.
using directory_entries_fn = int (*)(char const *name, char *names,
                                     ancestry_record *record);
extern directory_entries_fn directory_entries_hook;

// The path of an entry of directory name as it is shown: name, a "/" unless
// name already ends in one, and the entry; the entry alone when name is null
// (the working directory).
void entry_path(std::string *path, char const *name, char const *entry);

// with_filename for the entries of a directory whose record has `outer`.
int entry_with_filename(int outer);

// Searches one operand; name null is standard input. Returns 0 when at least
// one line was selected (in any entry, for a directory), 1 otherwise. File
// errors are reported through report_file_error.
int search_operand(char const *name, ancestry_record *record);

// Searches a directory's entries; name null is the working directory, whose
// entries are shown without a directory part. Result as for search_operand.
int search_directory(char const *name, ancestry_record *record);

// The names in a directory, each ended by NUL, the list ended by an empty
// name; "." and ".." are left out, and so are the entries the filters
// reject (file names against include and exclude, directory names against
// exclude_dir; each filter may be null). Stream order, no sorting. Null on
// failure, with errno set.
char *read_directory_names(char const *directory, off_t size_hint,
                           name_filter const *include,
                           name_filter const *exclude,
                           name_filter const *exclude_dir);

// True when directory "/" name names an existing directory (trailing "/" of
// the directory are dropped first).
bool entry_is_directory(char const *directory, char const *name);
