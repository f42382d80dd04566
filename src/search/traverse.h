// Operands and directory trees: deciding between standard input, files,
// devices and directories, and handing each file to the search loop.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

struct ignore_scope;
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
  // Under --exclude-ignored, while this directory's entries are searched:
  // its rules (src/search/ignore_scope.h), one user count held for them by
  // whoever set it. Null otherwise.
  ignore_scope *ignores;
};

// How a directory's entries are searched once listed. Null (the one-thread
// search): right there, one after the other, opened through the
// directory's descriptor. A parallel search sets a function that queues
// them as units of their own, to be opened by path; it takes entries (as
// read_directory_entries returns them) over, frees them and returns 1.
// record is the directory's own record. Set before the search starts and
// not changed during it.
using directory_entries_fn = int (*)(char const *name, char *entries,
                                     ancestry_record *record);
extern directory_entries_fn directory_entries_hook;

// The path of an entry of directory name as it is shown: name, a "/" unless
// name already ends in one, and the entry; the entry alone when name is null
// (the working directory).
void entry_path(std::string *path, char const *name, char const *entry);

// with_filename for the entries of a directory whose record has `outer`.
int entry_with_filename(int outer);

// Searches one operand, or with record->parent set an entry of a directory
// being searched; name null is standard input. Devices, FIFOs and sockets
// met while recursing are skipped unless devices_action is DEVICES_READ;
// they are never opened to find out. Returns 0 when at least one line was
// selected (in any entry, for a directory), 1 otherwise. File errors are
// reported through report_file_error.
int search_operand(char const *name, ancestry_record *record);

// Searches the entry at path of a directory being searched (record->parent
// is the directory's record) as search_operand does, with type the entry's
// DT_* type from the listing.
int search_entry(char const *path, unsigned char type, ancestry_record *record);

// Searches a directory's entries; name null is the working directory, whose
// entries are shown without a directory part. Result as for search_operand.
int search_directory(char const *name, ancestry_record *record);

// The entries of the directory open on fd, each a byte with its directory
// entry type (DT_*) followed by its name and a NUL, the list ended by an
// entry with an empty name; "." and ".." are left out, and so are the
// entries the filters reject (file names against include and exclude,
// directory names against exclude_dir; each filter may be null). Stream
// order, no sorting. Null on failure, with errno set. When listed is not
// null it receives the LISTED_* bits (src/search/ignore_scope.h) of all
// the entries, filtered or not.
char *read_directory_entries(int fd, off_t size_hint,
                             name_filter const *include,
                             name_filter const *exclude,
                             name_filter const *exclude_dir,
                             unsigned *listed = nullptr);
