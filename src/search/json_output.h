// --json: JSON Lines on standard output, one record per line, in the order
// the line output would print (so the one-thread order at every thread
// count, through the output_* calls of src/search/unit_output.h).
//
//   begin    before a file's first other record
//   match    a selected line: its text, number, offset, and every match in
//            it with byte offsets inside the line (the bounds -o and colors
//            use); none under -v
//   context  a context line; no matches
//   end      after a file's last record: binary_offset, the file's stats
//   summary  once, after every file: elapsed time and the summed stats
//
// A file with neither a printed line nor a selection in its binary part
// gets no record at all. Texts and paths are lib/json_text.h's data
// objects. The start-up turns on line numbers and byte offsets for it (the
// offsets are file offsets, carriage returns of DOS text counted) and keeps
// large files whole, whose parts would number lines apart.
#pragma once

#include <cstdint>

// Takes the start of the run, for the summary's elapsed time.
void json_run_start();

// The search of a file begins (file_search_state holds its name).
void json_file_start();

// The record of a printed line: selected or context.
void json_print_line(char *line, char *line_end, bool selected);

// The file is binary from the marker byte at `at` in the current data.
void json_note_binary(char const *at);

// The search of a file ended with count lines selected; writes its end
// record (and its begin record, if the file had none yet but selected lines
// in its binary part).
void json_file_end(int64_t count);

// Writes the summary record; after the last file.
void json_print_summary();

// Frees this thread's record buffer, for a thread that searches no more.
void json_release();
