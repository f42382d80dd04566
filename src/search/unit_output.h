// The output of a running unit: what the search prints goes through these
// calls, which keep the one-thread order whatever thread runs the unit.
//
// While a unit runs, its standard output and its diagnostics go into the
// unit's own record (src/search/work_queue.h), in the order they were made:
// plain output, with the diagnostics and the conditional separators as
// segments. Once the unit is at the head, its worker writes the record out
// and from then on writes straight to stdout ("direct"). A unit whose record
// reaches UNIT_OUTPUT_CAP bytes before it is at the head waits for its turn.
//
// The group separator before a unit's first group depends on whether
// anything earlier was selected: while that is unknown the separator goes
// into a conditional segment of the record, kept or dropped when the record
// is written (something_printed holds the answer in output order).
//
// Writing a record out (by the queue's writer, or by the unit's worker when
// it turns direct) gathers its pieces of standard output: many small ones
// go through the stdio buffer, and large ones go out with one writev
// without that copy; a diagnostic first flushes what came before it, so
// the two streams keep their order. A failed write is reported once, as
// "write error", and ends the run with status 2.
//
// One-thread search: current_unit is null and every output_* call goes to
// stdout as before.
#pragma once

#include <sys/uio.h>

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "src/search/work_queue.h"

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

// Marks a place in the captured record at its current end (a line-number
// field, a selection's start, a leading-context line: the kinds after
// SEGMENT_SEPARATOR), for the one who writes the record out. Once a line
// under -n: the common case stays inline.
void output_mark_grow(work_unit *unit);
inline void output_mark(output_segment_kind kind, int64_t value) {
  work_unit *u = current_unit;
  assert(u && u->on_full && kind > SEGMENT_SEPARATOR);
  if (u->segment_count == u->segment_capacity) output_mark_grow(u);
  u->segments[u->segment_count++] = {u->size, uint64_t(kind), value};
}

// Resolves data[from, to) of a record in output order: its bytes and
// diagnostics go to r.out and r.err in the order made, a separator is kept
// when r.separators_kept(), a line-number field goes to r.number with
// r.line_base() added to its value, and the other places write nothing.
// The one function that writes a record's fields, for the queue's writer
// and for the join of a file's parts; a segment belongs to [from, to) when
// it begins there. Inline with its resolver: under -n it meets every line.
template <class Resolver>
void record_resolve(work_unit const *u, size_t from, size_t to, Resolver &r) {
  assert(from <= to && to <= u->size);
  char const *const data = u->data;
  size_t at = from;
  for (size_t i = 0; i < u->segment_count; i++) {
    output_segment const &s = u->segments[i];
    size_t const begin = s.begin;
    if (begin < from) continue;
    if (begin >= to) break;
    if (begin > at) r.out(data + at, begin - at);
    at = begin;
    switch (output_segment_kind(s.kind)) {
      case SEGMENT_DIAGNOSTIC:
        r.err(data + begin, size_t(s.value));
        at += size_t(s.value);
        break;
      case SEGMENT_SEPARATOR:
        if (r.separators_kept()) r.out(data + begin, size_t(s.value));
        at += size_t(s.value);
        break;
      case SEGMENT_LINE_NUMBER:
        r.number(r.line_base() + uint64_t(s.value));
        break;
      case SEGMENT_SELECTION:
      case SEGMENT_LEAD:
        break;
    }
  }
  if (to > at) r.out(data + at, to - at);
}

// True when the current unit was abandoned: its search may stop.
inline bool unit_abandoned() {
  return current_unit &&
         current_unit->abandoned.load(std::memory_order_relaxed);
}

// For the queue (src/search/work_queue.cpp).

// The thread starts running unit (its output goes to the unit's record
// from now on), and ends it.
void unit_output_begin(work_unit *unit);
void unit_output_end();
// True when the unit writes stdout directly from now on: it is at the head
// and its record so far has been written.
bool unit_output_direct_now(work_unit *unit);
// For a unit that ends the run: closes a separator left open, waits for
// the head and writes the record out; false when the unit was abandoned
// instead (an earlier unit ends the run).
bool unit_output_last_turn(work_unit *unit);

// Pieces of standard output gathered from records, for one write; they
// point into the records, which must stay until record_writer_flush.
constexpr int RECORD_WRITER_PIECES = 64;
struct record_writer {
  struct iovec piece[RECORD_WRITER_PIECES];
  int count = 0;
  size_t bytes = 0;
};
// Writes the record out (its diagnostics at once, its standard output
// gathered) and empties it; something_printed follows it.
void record_write(work_unit *unit, record_writer &writer);
void record_writer_flush(record_writer &writer);
