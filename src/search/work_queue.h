// Units of work and the one order their output is written in: the
// scheduler and the ordered writer of the parallel search.
//
// A unit is a piece of a search whose output must appear exactly where the
// one-thread search would write it: an operand, a directory's listing, a
// file met in a tree, standard input; a unit may as well be a piece of a
// file. Units form one list in output order. The list grows only through
// work_queue_insert_after, called by the unit that the new units follow
// while it runs (a directory adds its entries there), so a unit's place
// never changes once it exists and the head (the first unit not yet
// written) never passes a running unit.
//
// Workers take pending units earliest first: the pending list is in output
// order (inserted units go in before the first pending unit after them).
// While the list is long a worker takes a few batch units at once and runs
// them in order: a worker's running unit is the earliest of those it holds,
// and a batch unit leaves no pending unit behind it when it returns, so a
// unit that waits (for the head, for its parts) waits only on units before
// it that some worker runs or can take. A
// unit that is not the head starts only while the memory of the records
// held back stays under the budget and fewer than WORK_WINDOW units are
// taken and unwritten; the head always starts. So no chain of waits can
// leave the head without a worker. A worker waiting for a unit is woken
// only when one can start: the head is pending, new units came with room
// to start them, or the room came back to half after it ran out.
//
// Who owns what, step by step:
//  - pending: the list (the queue's lock); nobody touches the record.
//  - taken, running: the worker that took it (runner) owns the record and
//    appends its output there (src/search/unit_output.h); once the unit is
//    at the head (at_head, set by the writer) the runner writes stdout
//    itself instead.
//  - done: set by the runner (release), which lets go of the unit; the
//    record belongs to the writer from then on. The runner takes the lock
//    for it only when the unit is at the head: the writer that stops at a
//    running head sets at_head and then reads done, the runner sets done
//    and then reads at_head, so one of them moves the head on.
//  - written: the writer (the one thread holding the writer's role) takes
//    every finished unit at the head in one hold of the lock, writes their
//    records without it, and accounts for them in one more hold; only one
//    thread writes stdout and stderr at any time (the head's runner, or
//    the writer), and the hand-over is made under the lock.
//  - handed back: the written unit goes to its runner's list (no lock); the
//    runner keeps the record buffer for its next units and passes the unit
//    to its release function, so memory goes back to the thread whose
//    allocator made it. Nothing is allocated or freed under the lock.
//
// Ending the run. The natural end: once every unit is written, every take
// returns null; the workers return and the main thread joins them before
// the process exits (what the queue kept for them stays to the process's
// end). An early end: end_run in a unit (-q at its first
// selection, a fatal error) marks the unit as the last one: every later
// unit is abandoned (its search stops at the next fill, its output is
// dropped), and once everything before the unit is written, the unit's
// thread writes its record and ends the process with that status through
// end_process (lib/diag.h), which runs no exit-time destructor. The other
// threads are not waited for: one may be blocked in a system call on an
// entry the user named (a FIFO opened just as its unit was abandoned), and
// nothing they still do reaches the output. A write error ends the process
// the same way, from the thread writing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct work_unit;
struct work_worker;  // a worker thread's own state in the queue
using work_run_fn = void (*)(work_unit *unit);
using work_release_fn = void (*)(work_unit *unit);

// Bytes a unit not at the head may hold before it waits for its turn, and
// the budget per worker for the memory of the records of finished units
// waiting to be written.
inline constexpr size_t UNIT_OUTPUT_CAP = size_t(1) << 20;
inline constexpr size_t WORKER_OUTPUT_BUDGET = size_t(1) << 20;
// Units taken and not yet written, at most, unless the head is among them:
// enough that the workers go on while the head's worker waits for a
// processor on a loaded machine (4096 filled up tens of times per tree
// search there); a finished unit without output holds a few hundred bytes.
inline constexpr size_t WORK_WINDOW = 16384;

// What a record leaves to be decided when it is written, in output order
// (record_resolve, src/search/unit_output.h): stretches that are not plain
// standard output, and places where a field is filled in or the output may
// be cut. A unit's record holds the first two kinds; a byte range's record
// (src/search/range_search.h) the others as well.
enum output_segment_kind : int {
  SEGMENT_DIAGNOSTIC,   // [begin, end): a diagnostic for standard error
  SEGMENT_SEPARATOR,    // [begin, end): a group separator, kept only after
                        // a selection
  SEGMENT_LINE_NUMBER,  // at begin: a line-number field showing value plus
                        // the writer's line base
  SEGMENT_SELECTION,    // at begin: the output of a selection starts
                        // (where -m may cut)
  SEGMENT_LEAD,         // at begin: a leading-context line of the first group
                        // starts; value is its file offset
};
struct output_segment {
  uint64_t begin : 56;  // offset in the record's data
  uint64_t kind : 8;    // an output_segment_kind
  // A stretch's length in bytes, or a place's value (a place holds none).
  int64_t value;
};

// A unit's place in output order, as a number: never smaller than the rank
// of a unit before it, and larger where there was room to spread the ranks
// of inserted units between their neighbours' (a deep tree runs out of
// room; equal ranks then say nothing about the order).
using unit_rank = unsigned __int128;

struct work_unit {
  work_unit *next;  // next in output order; null for the last one
  work_run_fn run;  // the work itself; runs on one worker
  // Takes the unit back once it is written, on the thread that ran it,
  // after the queue has taken its record buffer (data and segments null).
  work_release_fn release;
  bool head_only;  // runs only at the head (standard input)
  // May be taken with its neighbours in one take: its run waits on nothing
  // after it (not a part of a large file, which its file's unit waits for),
  // and leaves no pending unit behind (a regular file, not a directory: a
  // file in parts claims the parts nobody started before it returns).
  bool batch;

  // Under the queue's lock.
  unit_rank rank;
  work_unit *pending_prev;  // the pending list, in output order, while
  work_unit *pending_next;  // neither taken nor abandoned; else null
  bool taken;               // a worker has it
  work_worker *runner;      // the worker that took it; set with taken
  // Set by the runner before done: the record's memory, in the budget.
  size_t held;
  // Once written: the list of units on their way back to the runner.
  work_unit *returned_next;
  // Set under the lock, read without it.
  std::atomic<bool> at_head;    // everything before this unit is written
  std::atomic<bool> abandoned;  // after the unit that ends the run
  // Run returned; the record is complete (see "done" above).
  std::atomic<bool> done;

  // The record: owned by the running worker until done, then by the
  // writer. data[0, size) in the order written, with the segments in
  // increasing order of begin.
  char *data;
  size_t size;
  size_t capacity;
  output_segment *segments;
  size_t segment_count;
  size_t segment_capacity;
  bool selected_any;  // some line was selected (output or not)
  int result;         // 0 when a line was selected, 1 otherwise
  bool error;         // a file error was reported in this unit
  int exit_status;    // -1, or the status the run ends with after it
  // Null for a unit of the queue. Set for a record that only catches output
  // (output_capture_begin): it never reaches standard output by itself,
  // and when it reaches UNIT_OUTPUT_CAP bytes this is called (after every
  // write) instead of waiting for the head.
  void (*on_full)(work_unit *unit);
};

// Makes a value-initialised unit (work_unit{}, or a record holding one)
// pending, with run and release.
void work_unit_init(work_unit *unit, work_run_fn run, work_release_fn release);
// Frees the unit's record; for release functions.
void work_unit_free_record(work_unit *unit);

// Starts a run over first..last (linked by next, all pending), for `workers`
// threads. Standard output must not be written by anyone else until
// work_queue_wait returns.
void work_queue_start(work_unit *first, int workers);

// Inserts first..last (linked by next, pending) right after `after`, the
// unit the calling thread is running.
void work_queue_insert_after(work_unit *after, work_unit *first,
                             work_unit *last);

// A worker's state in the queue, made by the thread that starts the worker
// (so that a worker allocates nothing outside a unit: memory exhausted there
// would have no place in the output order), and given to the worker's
// thread before its first take. The main thread gets its own at its first
// take.
work_worker *work_queue_new_worker();
void work_queue_enter(work_worker *worker);

// The next unit for this worker, waiting until one may start; null once
// every unit is written.
work_unit *work_queue_take();

// Runs a taken unit on this thread, writes what the head has reached, and
// returns the worker's next unit as work_queue_take does.
work_unit *work_queue_run(work_unit *unit);

// Waits until every unit is written. Returns 0 when some unit selected a
// line, 1 otherwise; *error is whether some unit reported a file error.
int work_queue_wait(bool *error);

// The unit this thread runs; null in the one-thread search.
extern thread_local work_unit *current_unit;

// For units that another running unit may run itself (the parts of a large
// file, whose file's unit waits for them, src/search/large_file.h). Such a
// unit writes nothing to its own record: what it makes is taken by the unit
// that waits for it, and the writer passes over it.
//
// Takes u for the calling thread, which runs it outside work_queue_run, if
// no worker has taken it (true); false when it is taken already.
bool work_queue_claim(work_unit *unit);
// A unit claimed by this thread is done (run or not); its record is empty.
void work_queue_finish(work_unit *unit);
// Record memory held outside the queue's records (such a unit's output
// waiting for the unit that takes it) counts in the budget: `bytes` more
// are held, or fewer when negative.
void work_queue_hold(ptrdiff_t bytes);

// For the unit output (src/search/unit_output.cpp), on the runner's thread:
// waits until the unit is at the head or abandoned (true: at the head); and
// gives an empty record one of this worker's spare buffers, if it has one.
bool work_queue_wait_for_head(work_unit *unit);
void work_queue_spare_record(work_unit *unit);
