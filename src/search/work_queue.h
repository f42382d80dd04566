// Units of work and the one order their output is written in.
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
// order (inserted units go in before the first pending unit after them). A unit
// that is not the head starts only while the output held back stays under the
// budget and fewer than WORK_WINDOW units are taken and unwritten; the head
// always starts. So no chain of waits can leave the head without a worker.
//
// Output. While a unit runs, its standard output and its diagnostics go
// through the output_* calls below into the unit's own record, in the order
// they were made. Once the unit is at the head, its worker writes the record
// out and from then on writes straight to stdout. A unit whose record
// reaches UNIT_OUTPUT_CAP bytes before it is at the head waits for its turn.
// A finished unit's record is written by whichever worker moves the head
// past it; only one thread writes stdout and stderr at any time (the head's
// worker, or the one moving the head), and the hand-over is made under the
// queue's lock.
//
// The group separator before a unit's first group depends on whether
// anything earlier was selected: while that is unknown the separator goes
// into a conditional segment of the record, kept or dropped when the record
// is written (something_printed holds the answer in output order).
//
// Ending the run. end_run in a unit (-q at its first selection, a fatal
// error) marks the unit as the last one: every later unit is abandoned (its
// search stops at the next fill, its output is dropped) and the run ends
// with that status once everything before the unit and the unit's own
// record are written. The thread parks until then.
//
// One-thread search: current_unit is null and every output_* call goes to
// stdout as before.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>

struct work_unit;
struct work_worker;  // a worker thread's own state in the queue
using work_run_fn = void (*)(work_unit *unit);
using work_release_fn = void (*)(work_unit *unit);

// Bytes a unit not at the head may hold before it waits for its turn, and
// the budget per worker for the records of finished units waiting to be
// written (see work_queue.cpp for the measurements).
inline constexpr size_t UNIT_OUTPUT_CAP = size_t(1) << 20;
inline constexpr size_t WORKER_OUTPUT_BUDGET = size_t(1) << 20;
// Units taken and not yet written, at most, unless the head is among them:
// enough that the workers go on while the head's worker waits for a
// processor on a loaded machine (4096 filled up tens of times per tree
// search there); a finished unit without output holds a few hundred bytes.
inline constexpr size_t WORK_WINDOW = 16384;

// Stretches of a record that are not plain standard output.
enum output_segment_kind : int {
  SEGMENT_DIAGNOSTIC,  // a diagnostic for standard error
  SEGMENT_SEPARATOR,   // a group separator, kept only after a selection
};
struct output_segment {
  size_t begin, end;  // offsets in the record's data; begin <= end
  output_segment_kind kind;
};

struct work_unit {
  work_unit *next;  // next in output order; null for the last one
  work_run_fn run;  // the work itself; runs on one worker
  // Takes the unit back once it is written, on the thread that ran it,
  // after the queue has taken its record buffer (data and segments null).
  work_release_fn release;
  bool head_only;  // runs only at the head (standard input)

  // Under the queue's lock.
  work_unit *pending_prev;  // the pending list, in output order, while
  work_unit *pending_next;  // neither taken nor abandoned; else null
  bool taken;               // a worker has it
  bool done;            // run returned or ended the run; the record is complete
  work_worker *runner;  // the worker that took it; set with taken
  size_t held;          // once done: the record's memory, in the budget
  // Once written: the list of units on their way back to the runner.
  work_unit *returned_next;
  // Set under the lock, read without it.
  std::atomic<bool> at_head;    // everything before this unit is written
  std::atomic<bool> abandoned;  // after the unit that ends the run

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

// Set once some group of lines was selected, in output order, never reset:
// the group separator then goes between groups of different files too.
// Read and written only by whoever writes standard output at the time.
extern bool something_printed;

// Appends to the current unit's record or writes it, waiting for the head
// when the record is full.
void unit_write(char const *bytes, size_t size);

inline void output_bytes(char const *bytes, size_t size) {
  if (!current_unit)
    fwrite_unlocked(bytes, 1, size, stdout);
  else
    unit_write(bytes, size);
}
inline void output_byte(char c) {
  if (!current_unit)
    putc_unlocked(c, stdout);
  else
    unit_write(&c, 1);
}
inline void output_text(char const *text) {
  if (!current_unit)
    fputs_unlocked(text, stdout);
  else
    unit_write(text, strlen(text));
}
void output_format(char const *format, ...)
    __attribute__((format(printf, 1, 2)));

// True when standard output has failed and this thread writes it.
bool output_failed();
// The end of an output line: flushes under --line-buffered when this thread
// writes standard output.
void output_line_done();

// Whether the group separator goes before the group about to be printed.
enum separator_choice { SEPARATOR_NO, SEPARATOR_YES, SEPARATOR_MAYBE };
// SEPARATOR_MAYBE: print it, then call output_separator_end; the writer
// keeps it only if something was selected before the unit.
separator_choice output_separator_wanted();
void output_separator_end();
// Records a selection (something_printed, in output order).
void output_note_selection();

// Waits until the current unit is at the head (everything before it is
// written), for work whose side effects must keep the one-thread order.
void unit_wait_for_turn();

// Output caught in a record instead (a part of a large file searched by
// any thread): from output_capture_begin to output_capture_end this
// thread's output goes into `record` (on_full set, never queued), and
// whatever unit the thread ran before is set aside.
struct output_capture_saved {
  work_unit *unit;
  bool direct;
  bool separator_open;
};
void output_capture_begin(work_unit *record, output_capture_saved *saved);
void output_capture_end(output_capture_saved const *saved);

// True when the current unit was abandoned: its search may stop.
inline bool unit_abandoned() {
  return current_unit &&
         current_unit->abandoned.load(std::memory_order_relaxed);
}
