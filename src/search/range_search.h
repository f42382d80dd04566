// A byte range of a regular file searched apart from the rest of the file
// (search_range_run, src/search/file_search.h), for a caller that joins the
// output of several ranges in file order (the parts of a large file,
// src/search/large_file.h). A whole file is searched without one
// (file_search_state.range is null) and writes its output as it goes.
//
// Source. [lead_start, start) is read first, as leading context; the lines
// that start in [start, end) are the range's own; after end, lines are read
// while trailing context is owed, up to the first that would be selected.
// Reads are positional (pread on fd) and stop at end, except for the range
// that ends at file_size, which reads on to the end of the file as it is
// then, as the search of a whole file does. The raw bytes of every read pass
// the observer, for the checks the caller makes of what a range cannot
// reproduce. The text kind is given: it was decided from the file's start.
//
// Sink and base. The output goes into sink.record. What the range cannot
// know is left open for the writer, as places in the record's segments
// (src/search/work_queue.h), resolved by record_resolve:
//  - line numbers: counted from lead_start, they are SEGMENT_LINE_NUMBER
//    fields; the writer adds the line ends before start (lead_lines are
//    subtracted);
//  - -m: a SEGMENT_SELECTION place where the output of each selection
//    begins, so that the writer can cut the record after the selections it
//    counts;
//  - the first group: a SEGMENT_LEAD place with the file offset of each of
//    its leading lines, so that the writer leaves out those it wrote
//    already and puts the group separator where the search of the whole
//    file would.
// Byte offsets are the file's: lead_start, the base, is added to them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "src/dos/dos_text.h"
#include "src/search/work_queue.h"

// The record of a range's output and what the writer needs beside its
// places. Offsets count from the range's first output byte; the record
// holds the output from record_base on (what the writer has not taken yet),
// with the places in it.
struct range_sink {
  work_unit record;  // on_full set by the caller
  size_t record_base;
  // SEGMENT_SELECTION places dropped with the output before record_base.
  size_t selections_dropped;
  size_t first_at;    // where the first selected line's own output begins
  off_t first_start;  // file offset of the first selected line; -1 none
  off_t last_end;     // file offset just after the last printed line; -1 none
  // Record offset just after that line's output; 0 none. What follows it
  // (a line being printed, a group separator) must not be written before
  // the line is whole, so that last_end always matches what was written.
  size_t last_end_at;
  size_t written_to;  // record offset the writer has written up to
};

struct search_range {
  // Source and base, set by the caller.
  char const *file_name;  // shown in output, as the traversal names it
  int with_filename;      // as the traversal set it for the file
  int fd;
  off_t file_size;          // as it was when the range was chosen
  off_t lead_start;         // file offset of the first byte read; <= start
  off_t start;              // first byte owned; a line start
  off_t end;                // first byte not owned; a line start or file_size
  int64_t lead_lines;       // complete lines in [lead_start, start)
  dos_text_kind_type kind;  // the file's; not DOS_UNDECIDED
  // Called with the raw bytes of every read: bytes[0, size) were read at
  // file offset `offset`. May set unsure.
  void (*observer)(search_range *range, char const *bytes, size_t size,
                   off_t offset);
  // True once the caller needs nothing more of the range: the search stops
  // at its next fill.
  bool (*abandoned)(search_range *range);

  // Results.
  bool unsure;  // the output cannot be trusted (a read error, a file that
                // shrank, a binary marker, or the observer's checks)
  uint64_t line_ends;  // in [start, end); counted under -n
  int64_t selected;    // lines selected in the range; <= max_count
  off_t read_to;       // file offset after the last byte read
  range_sink sink;
};

// The size of the range's record so far, counted from its first byte.
inline size_t range_record_size(search_range const *range) {
  return range->sink.record_base + range->sink.record.size;
}
