// File-name filters for --include, --exclude, --exclude-from, --exclude-dir.
#pragma once

// Options word bits; the low bits are fnmatch flags passed through.
inline constexpr int FILTER_WILDCARDS = 1 << 28;  // wildcard patterns allowed
inline constexpr int FILTER_INCLUDE = 1 << 29;    // patterns name what to keep
inline constexpr int FILTER_ANCHORED = 1 << 30;   // match the whole name only

struct name_filter;

name_filter *filter_create();
void filter_add(name_filter *filter, char const *pattern, int options);
// Adds every line of the file ("-" is standard input). Returns 0, or -1 with
// errno set.
int filter_add_file(name_filter *filter, char const *file_name, int options,
                    char line_end);
// True when the filter rejects the name.
bool filter_excludes(name_filter const *filter, char const *name);
