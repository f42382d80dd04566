// The parallel search: operands and directory trees searched by a pool of
// worker threads, with the output of the one-thread search, byte for byte.
//
// Every operand is a unit of work (src/search/work_queue.h); a directory's
// unit lists it and inserts one unit per entry right after itself, so the
// walk runs on every worker too and the units stay in the one-thread order
// (depth first, directory-stream order). The order of the ancestry chain is
// kept in heap records shared by the entries of a directory.
//
// Per-worker state: everything a search mutates is thread_local in its
// module (the input buffer, file_search_state, the DOS text map, the
// matchers' compiled patterns with their automata, keyword sets, the C
// library's pattern buffers and PCRE2's match data and JIT stack), and each
// worker compiles the patterns once before it takes its first unit. The
// settings are only read.
#pragma once

#include <cstddef>

// The number of processors this process may run on, at least 1.
int available_processors();

// One operand: a path, or null for standard input.
struct parallel_operand {
  char const *name;
};

// Searches the operands in order, or the working directory's entries when
// working_directory is set (count is then 0), with `workers` threads (>= 2)
// that each compile pattern[0, size) first. with_filename is the start-up
// value. Returns 0 when some line was selected, 1 otherwise, and sets
// *error when a file error was reported; or returns -1, having searched
// nothing, when no thread could be started.
int parallel_search(parallel_operand const *operands, size_t count,
                    bool working_directory, int workers, char const *pattern,
                    size_t size, bool *error);
