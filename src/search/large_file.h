// One large regular file searched in parts: the file is cut at line starts,
// each part is searched apart from the others with its own state, and the
// parts' output is joined in file order, so that the whole is byte for byte
// what the search of the whole file would print.
//
// Cutting. The nominal offsets are the multiples of part_size; a part
// starts at the first line start at or after one (found with pread; under
// -z lines end in NUL) and owns the lines that start inside it, up to the
// next part's start. A part never starts between a carriage return and the
// line feed after it. The cutter goes through the nominal offsets in order,
// and one that lies before the line start found for the one before it gets
// no part: a line longer than many parts costs its length once, not once
// per part it covers.
//
// The last part reads on to the end of the file as it is when read, as the
// search of the whole file does: lines appended while the file is searched
// are searched too. A part that finds the file shorter than when it was cut
// cannot be trusted.
//
// Each part searches [start, end) with a fresh search state, reading the up
// to before_context lines before its start first (its leading context) and,
// when it owes trailing context at its end, the lines after it until the
// context is printed or a line that would be selected comes. What cannot be
// known inside a part is left to the join, which goes through the parts in
// file order:
//  - line numbers: a part prints numbers relative to its start (fields left
//    open in its record); the join adds the line ends of the parts before
//    it;
//  - byte offsets: a part's offsets are shifted by the file offset of its
//    first byte, and a DOS offset map starts empty there;
//  - -m: a part selects up to max_count lines and marks where the output of
//    each selection begins; the join counts selections in file order, cuts
//    the part that reaches the limit after the trailing context of its last
//    counted line and drops the parts after it;
//  - the first group of a part: its leading-context lines are marked with
//    their file offsets; the join leaves out those that the parts before
//    already printed and puts the group separator where the search of the
//    whole file would (something was printed, and the group does not follow
//    the last printed line);
//  - -c sums, -l, -L and -q ask whether any part selected a line.
//
// The whole-file search decides some things from bytes a part cannot see.
// Whether the file is binary, and its DOS text kind under -b, come from the
// file's first bytes, read before cutting. Without -b (and without -U) the
// whole-file search classifies every read apart; a part strips every
// carriage return, which is the same result when every 4 KiB page of the
// file that holds a carriage return also holds a carriage return directly
// followed by a line feed, and the file holds no NUL (the reads of the
// whole-file search are whole pages of at most classification_span bytes).
// A part checks this over the bytes it owns. When a part finds that it
// cannot be trusted (a page that breaks the rule, a binary marker in a file
// whose lines are printed, a read error, a file that changed size), the join
// stops before that part's output: the file is searched whole again from
// its start, printing nothing for the lines that start before the end of
// the last line the join wrote. A part checks every byte it reads from its
// start on, the trailing context after its end included; the leading
// context before its start belongs to parts joined before it. A fatal error
// in a part's search (memory exhausted) ends the run in the file's turn:
// the join writes the parts before it, then the part's message.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/diag.h"
#include "src/search/range_search.h"

// One part: a byte range of the file (the cutter fills its source and
// base, the part's search its results and sink) and the checks of what the
// part read.
//
// Each part is a unit of the work queue (src/search/work_queue.h), inserted
// right after the file's unit, whose search cut the file and joins the
// parts. Who owns a part, step by step:
//  - pending: the queue; nobody touches the part.
//  - taken by a worker (work_queue_run): that worker searches it (reopening
//    the file by name when it is not the thread that opened it) and owns
//    its fields until done; a full record is handed to the join (published)
//    and the worker waits until the join has written it.
//  - claimed by the join (work_queue_claim, for a part nobody has started
//    when the join reaches it, or that the join no longer needs): the join
//    searches it itself, or not at all, so no join waits for work nobody
//    does, whatever the number of workers.
//  - done: the join owns the results and the record, writes the record in
//    file order and frees it; the record's memory counts in the queue's
//    budget from done until then (work_queue_hold).
//  - the file's unit returns only once every part is done; the queue's
//    writer then passes over the parts (they write nothing of their own)
//    and gives each back to its release function.
struct file_part : search_range {
  bool has_cr;        // a carriage return read at or after start
  bool has_nul;       // a NUL read at or after start
  off_t paired_page;  // last page seen to hold "\r\n"; -1 none
  off_t last_cr;      // file offset of the last carriage return read; -1 none
  off_t last_nul;     // of the last NUL read or seen just before; -1 none

  struct part_job *job;  // the file's; lives until every part is done
  bool by_worker;        // searched as a unit of its own, not by the join
  // Under the parts' lock.
  bool done;  // the search is over; the results are complete
  // 0, or the status of a fatal error that ended the part's search (its
  // message is the record's last diagnostic): the join ends the run there.
  int fatal_status;
  // Its message, when the part's record could not hold it (diag_deferred).
  char fatal_text[DIAG_DEFERRED_MAX];
  bool published;  // the search waits for the join to write data out
  size_t held;     // record memory counted in the budget since done
};

// Searches the regular file open on fd in parts when that pays off (its
// size, the options), with status its status. Returns the number of
// selected lines, or -1 when the file was not cut and nothing was read or
// written: the caller then searches it whole.
int64_t search_large_file(int fd, struct stat const &status);

// A regular file from a directory listing comes without its status
// (st_size < 0), which search_large_file then does not cut. After the
// whole-file search's first read brought bytes_read bytes, this asks for the
// status only when the file may be large enough to cut, and then searches
// it as search_large_file does, from its start. -1 when the file was not
// cut: the whole-file search goes on, its data and the descriptor's
// position as they were.
int64_t search_large_file_after_read(int fd, off_t bytes_read);

// Files are cut only after this, called once search_compiled is set, and
// only in a run of the work queue: the parts are searched by its workers.
void large_file_setup();

// Whether a file with this status would be cut under the run's options,
// for the command layer's choice of the pool and of its size.
bool large_file_wanted(struct stat const &status);

// Null, or set by the pool before its run: called with the number of part
// units just queued, so that the workers start at once.
extern void (*large_file_parts_queued)(size_t count);
