// File-name filters for --include, --exclude, --exclude-from, --exclude-dir.
//
// A filter is an ordered list of segments; each segment holds patterns of one
// kind (literal names in a hash set, or wildcard patterns tried in order) and
// one sense (keep or drop). A name is tested segment by segment; the first
// segment whose verdict differs from the starting one decides, so a filter of
// drop patterns rejects a name that some pattern matches, and a filter of keep
// patterns rejects a name that no pattern matches.
//
// The skipping rule (who is tested against which filter) lives with the
// callers: the command driver for operands, the traversal for directory
// entries. A name that is not a directory is skipped when include_filter
// rejects it or exclude_filter rejects it; a directory only when
// exclude_dir_filter rejects it; the operand "-" is never tested.
#pragma once

#include <cstddef>

// Options word bits. The low bits are the fnmatch flags FNM_NOESCAPE,
// FNM_LEADING_DIR and FNM_CASEFOLD, passed through to fnmatch; these three
// lie above every fnmatch flag.
inline constexpr int FILTER_WILDCARDS = 1 << 28;  // wildcard patterns allowed
inline constexpr int FILTER_INCLUDE = 1 << 29;    // patterns name what to keep
inline constexpr int FILTER_ANCHORED = 1 << 30;   // match the whole name only

enum filter_segment_kind { LITERAL_SET, WILDCARD_LIST };

// One wildcard pattern. The text is not copied: it lives for the whole run
// (an option argument, or a line of a file read by filter_add_file).
struct wildcard_entry {
  char const *pattern;
  int options;
};

struct filter_segment {
  filter_segment_kind kind;
  // For a literal set, the options of its first pattern; for a wildcard
  // list, those of its first entry (each entry keeps its own as well).
  int options;
  // LITERAL_SET: open-addressed hash table of owned, NUL-terminated names;
  // null slots are empty. The slot of a name is h mod slot_count with
  // h = h * 31 + byte over its bytes (bytes folded to lower case under
  // FNM_CASEFOLD), probed linearly. Fewer than half the slots are used.
  char **slots;
  size_t slot_count;  // 0 or a power of two
  size_t name_count;
  // WILDCARD_LIST: entries in the order added.
  wildcard_entry *entries;
  size_t entry_count;
  size_t entry_capacity;
};

struct name_filter {
  filter_segment *segments;  // in the order created
  size_t segment_count;
  size_t segment_capacity;
};

// An empty filter; it rejects nothing.
name_filter *filter_create();

// Adds one pattern: a wildcard pattern when FILTER_WILDCARDS is set and
// has_wildcards(pattern, options), else a literal (copied, and unquoted when
// FILTER_WILDCARDS is set). A wildcard pattern must outlive the filter.
void filter_add(name_filter *filter, char const *pattern, int options);

// Adds every line of the file ("-" is standard input, which is read to its
// end and left open). When line_end is white space, trailing white space is
// removed from each line (a carriage return too) and empty lines are
// skipped. Returns 0, or -1 with errno set when the file cannot be opened,
// read or closed; in the last two cases the lines read so far are added.
int filter_add_file(name_filter *filter, char const *file_name, int options,
                    char line_end);

// Releases the filter and its copies of literal names (not the texts of
// wildcard patterns, which it never owned). The run's filters live until
// exit; this is for short-lived ones.
void filter_free(name_filter *filter);

// True when the filter rejects the name.
bool filter_excludes(name_filter const *filter, char const *name);

// The skipping rule for an operand or a directory entry: a directory is
// tested against exclude_dir alone, any other name against include and
// exclude. Absent (null) filters are not consulted.
bool filters_skip(name_filter const *include, name_filter const *exclude,
                  name_filter const *exclude_dir, char const *name,
                  bool is_directory);

// The --exclude-dir test of a directory named by a path (an operand, or a
// directory about to be entered): its own name, the last component without
// trailing slashes, is tested as an entry of a tree is ("./src" and "src/"
// as "src"), then the path as filter_excludes tests a name, but with no
// wildcard matching a "/" (so "top/sub" rejects "top/sub" and ".*" does not
// reject "./src"). "." and ".." name no directory of their own and are never
// rejected. A null filter rejects nothing.
bool filter_excludes_directory(name_filter const *exclude_dir,
                               char const *path);

// True when the pattern holds "?", "*", "[" or "]" not quoted by a
// backslash; under FNM_NOESCAPE a backslash quotes nothing.
bool has_wildcards(char const *pattern, int options);
