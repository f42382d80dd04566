// DOS text input: carriage returns are removed from text files as the bytes
// arrive, and byte offsets are mapped back to the file.
//
// Every fill of the input buffer passes its new bytes through
// strip_carriage_returns, or, when a search looked at them first, through
// strip_carriage_returns_after from the first byte it could not pass. A
// new file is classified on the first piece of its first fill
// (classification_span bytes): a NUL makes it binary, a carriage return
// directly followed by a line feed makes it DOS text, anything else Unix
// text; only DOS text loses its carriage returns, and never under -U.
// Without -b the classification is made afresh for every piece.
//
// Positions in the converted data and offsets in the file are 64-bit signed.
// While the offset map is kept (under -b without -u, and under -m, where
// standard input must be repositioned in file terms) each run of removed
// carriage returns costs one entry; entries for data that has left the buffer
// are dropped at every fill, so the map never outgrows one buffer's worth of
// runs however large the file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

enum dos_text_kind_type { DOS_UNDECIDED, DOS_BINARY, DOS_TEXT, DOS_UNIX_TEXT };

// The current file's classification; DOS_UNDECIDED only before its first
// fill. This and the offset map are thread_local: the current file is the
// calling thread's.
extern thread_local dos_text_kind_type dos_text_kind;

// Bytes classified together: a fill is classified in pieces of this many
// of its new bytes, from the first (the last piece may be shorter), the
// way fills of this size were classified whole.
inline constexpr size_t classification_span = 32768;

// Converts the count bytes just read (in place, at the fill's read position
// bytes, directly after the kept bytes that start at data_begin); returns the
// bytes kept, at most count. bytes_before_data is the converted offset of
// data_begin in the file as the search loop keeps it (0 at the start of
// every file, and maintained only under -b). When first_kept is not null it
// receives what the first piece was converted to: the bytes kept from the
// first classification_span bytes. When nul_free is not null it receives
// true only if every piece was classified by its bytes and none held a NUL
// (so that the caller need not look for one again).
size_t strip_carriage_returns(char *bytes, size_t count, char const *data_begin,
                              uint64_t bytes_before_data,
                              size_t *first_kept = nullptr,
                              bool *nul_free = nullptr);

// The same for new bytes whose first clean bytes (clean <= count) are known
// to hold neither a NUL nor a carriage return, say because a search that
// watched for them stopped there: the result is the one above, and only
// the bytes after those are looked at.
size_t strip_carriage_returns_after(char *bytes, size_t count, size_t clean,
                                    char const *data_begin,
                                    uint64_t bytes_before_data,
                                    size_t *first_kept = nullptr,
                                    bool *nul_free = nullptr);

// The classification a first piece of new bytes gets: DOS_BINARY when it
// holds a NUL, DOS_TEXT when it holds a carriage return directly followed by
// a line feed, else DOS_UNIX_TEXT.
dos_text_kind_type dos_text_guess(char const *bytes, size_t count);

// A new input is about to be read: nothing of the last one's offset map
// carries over, and its kind is found from its own bytes.
void dos_text_new_input();

// The input is a byte range of a file whose kind was decided from the
// file's first bytes: until the next dos_text_new_input, every piece of new
// bytes is converted as `kind` says (no classification), the offset map is
// kept under DOS_TEXT and counts positions from the range's first byte (the
// search loop keeps bytes_before_data from 0 there), and dos_text_kind is
// kind.
void dos_text_fix_kind(dos_text_kind_type kind);

// While set, the offset map is kept whatever the options, so that
// dos_file_offset is exact (a whole file searched again after some of its
// lines were written).
extern thread_local bool dos_text_map_wanted;

// The file offset of a position in the converted data of the current file
// (bytes_before_data plus the distance from data_begin). Unchanged unless
// the file is DOS text. Meant for -b without -u.
int64_t external_offset(int64_t position);

// The same for the start of a line: carriage returns removed at the very
// start of the line count as its own first bytes (external_offset puts a
// line that begins with a lone carriage return one byte later).
int64_t external_line_start(int64_t position);

// The file offset of a byte of the current data (data_begin <= position <=
// data_end, with data_end where the last fill left it): read_offset, the file
// offset just past the last byte read, less the bytes from position to
// data_end as they were in the file, carriage returns included. Used to
// reposition standard input after -m; exact whenever max_count is limited
// or -b without -u is given.
off_t dos_file_offset(char const *position, char const *data_end,
                      off_t read_offset);

// Frees this thread's offset map, for a thread that searches no more.
void dos_text_release();
