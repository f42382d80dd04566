// The parallel search: operands and directory trees searched by a pool of
// worker threads, with the output of the one-thread search, byte for byte.
//
// Every operand is a unit of work (src/search/work_queue.h); a directory's
// unit lists it and inserts one unit per entry right after itself, so the
// walk runs on every worker too and the units stay in the one-thread order
// (depth first, directory-stream order). The order of the ancestry chain is
// kept in heap records shared by the entries of a directory.
//
// Per-worker state: the search layer's records are thread_local in their
// modules (the input buffer, file_search_state, the DOS text map); each
// worker makes its matcher scratch over the run's one compiled search
// (search_compiled) before it takes its first unit. The compiled search
// and the settings are only read.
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
// over search_compiled. with_filename is the start-up value. Returns 0 when
// some line was selected, 1 otherwise, and sets *error when a file error
// was reported; or returns -1, having searched nothing, when no thread
// could be started.
int parallel_search(parallel_operand const *operands, size_t count,
                    bool working_directory, int workers, bool *error);
