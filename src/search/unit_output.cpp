// The output of a running unit: its record, and the turn to direct
// writing at the head. See unit_output.h.
#include "src/search/unit_output.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>

#include "lib/diag.h"
#include "lib/xalloc.h"
#include "src/settings/settings.h"

// Routes each thread's output by two thread-local flags and current_unit: unit_write and
// unit_diagnostic first ask unit_output_direct_now, then either append to the unit's record or
// write to the stream. The change to direct writing goes through become_direct, which replays the
// record with record_write and flushes it before setting unit_direct. Replaying gathers pointers
// into the record and hands them to stdio or writev. unit_output_begin must set up the thread
// before a unit prints, and output_capture_begin and output_capture_end swap the same state for a
// separate record.
bool something_printed;

// Doubles the array from a start of 4 (4, 8, 16), so adding marks stays cheap on average. Callers
// use it only when count equals capacity.
void output_mark_grow(work_unit *u) {
  size_t capacity = u->segment_capacity ? 2 * u->segment_capacity : 4;
  u->segments = static_cast<output_segment *>(
      xrealloc(u->segments, capacity * sizeof(output_segment)));
  u->segment_capacity = capacity;
}

namespace {

// This thread's unit writes stdout itself (it is at the head and its record
// so far has been written).
thread_local bool unit_direct;
// A conditional separator is being printed: its bytes stay in the record
// (the segment must close before the record can be written).
thread_local bool separator_open;

void grow_record(work_unit *u, size_t more) {
  size_t needed = u->size + more;
  if (needed <= u->capacity) return;
  // Only a record with no buffers at all may take a spare, since the spare replaces both pointers.
  // The spare can still be too small, in which case doubling goes on from its capacity: 4096 with
  // 10000 needed becomes 8192, then 16384.
  if (u->capacity == 0 && !u->segments) {
    work_queue_spare_record(u);
    if (needed <= u->capacity) return;
  }
  size_t capacity = u->capacity ? u->capacity : 4096;
  while (capacity < needed) capacity *= 2;
  u->data = static_cast<char *>(xrealloc(u->data, capacity));
  u->capacity = capacity;
}

void add_segment(work_unit *u, size_t begin, output_segment_kind kind) {
  if (u->segment_count == u->segment_capacity) output_mark_grow(u);
  u->segments[u->segment_count++] = {begin, uint64_t(kind),
                                     int64_t(u->size - begin)};
}

// Standard output failed: the one report, in this thread's turn.
[[noreturn]] void write_failed(int reason) {
  // Both hooks are cleared first, because unit_diagnostic would flush the failed stdout again or
  // put the report in a record.
  diag_sink = nullptr;
  run_end_hook = nullptr;
  write_error_reported = 1;
  fatal_error(2, reason, "write error");
}

void write_stdout(char const *p, size_t n) {
  if (n == 0) return;
  fwrite_unlocked(p, 1, n, stdout);
  if (ferror_unlocked(stdout)) write_failed(errno);
}

// Gathered pieces of at least this many bytes in all go out with one
// writev; fewer go through the stdio buffer, where small records join.
constexpr size_t WRITEV_MIN = size_t(32) << 10;

}  // namespace

void record_writer_flush(record_writer &g) {
  if (g.count == 0) return;
  if (g.bytes < WRITEV_MIN) {
    for (int i = 0; i < g.count; i++)
      write_stdout(static_cast<char const *>(g.piece[i].iov_base),
                   g.piece[i].iov_len);
  } else {
    // Bytes still in the stdio buffer are older than these pieces. writev bypasses that buffer, so
    // without this flush the newer output would overtake them.
    if (fflush_unlocked(stdout) != 0 || ferror_unlocked(stdout))
      write_failed(errno);
    struct iovec *v = g.piece;
    int left = g.count;
    while (left > 0) {
      ssize_t done = writev(STDOUT_FILENO, v, left);
      if (done < 0) {
        if (errno == EINTR) continue;
        write_failed(errno);
      }
      // A short write drops the finished pieces and trims the next one. With pieces of 20000 and
      // 30000 bytes and 25000 written, the first is dropped and the second resumes at offset 5000
      // with 25000 left.
      while (left > 0 && size_t(done) >= v->iov_len) {
        done -= ssize_t(v->iov_len);
        v++;
        left--;
      }
      if (left > 0) {
        v->iov_base = static_cast<char *>(v->iov_base) + done;
        v->iov_len -= size_t(done);
      }
    }
  }
  g.count = 0;
  g.bytes = 0;
}

namespace {

void gather_add(record_writer &g, char const *p, size_t n) {
  if (n == 0) return;
  // Flushing a full array before adding keeps the index in bounds; the pieces already gathered go
  // out first, so order holds.
  if (g.count == RECORD_WRITER_PIECES) record_writer_flush(g);
  g.piece[g.count++] = {const_cast<char *>(p), n};
  g.bytes += n;
}

void write_stderr(char const *p, size_t n) {
  if (fflush_unlocked(stdout) != 0 || ferror_unlocked(stdout))
    write_failed(errno);
  fwrite(p, 1, n, stderr);
  fflush(stderr);
}

}  // namespace

namespace {

// The queue's writer: standard output gathered, diagnostics at once.
struct gathering_resolver {
  record_writer &g;
  void out(char const *p, size_t n) { gather_add(g, p, n); }
  void err(char const *p, size_t n) {
    record_writer_flush(g);
    write_stderr(p, n);
  }
  void number(uint64_t) { assert(!"a unit's record holds no line numbers"); }
  bool separators_kept() const { return something_printed; }
  uint64_t line_base() const { return 0; }
};

}  // namespace

void record_write(work_unit *u, record_writer &g) {
  gathering_resolver r{g};
  record_resolve(u, 0, u->size, r);
  // Set only after resolving, so that a separator in this record is judged by earlier units'
  // selections and not by the unit's own.
  if (u->selected_any) something_printed = true;
  if (line_buffered) {
    record_writer_flush(g);
    if (fflush_unlocked(stdout) != 0) write_failed(errno);
  }
  // Empties the record but keeps its buffers, since g may still point into them. Nothing may be
  // appended or freed until g is flushed.
  u->size = 0;
  u->segment_count = 0;
}

namespace {

// The unit is at the head: its record so far goes out, and it writes stdout
// from now on.
void become_direct(work_unit *u) {
  record_writer g;
  record_write(u, g);
  record_writer_flush(g);
  unit_direct = true;
}

}  // namespace

bool unit_output_last_turn(work_unit *u) {
  // The separator's length must be stored before the record is resolved; until then its segment
  // counts as zero bytes.
  if (separator_open) output_separator_end();
  if (!unit_direct && work_queue_wait_for_head(u)) become_direct(u);
  return unit_direct;
}

bool unit_output_direct_now(work_unit *u) {
  if (unit_direct) return true;
  if (separator_open) return false;
  // The acquire load makes the previous writer's changes visible, including something_printed,
  // before this thread starts to use them.
  if (!u->at_head.load(std::memory_order_acquire)) return false;
  become_direct(u);
  return true;
}

namespace {

void unit_diagnostic(char const *text, size_t size) {
  work_unit *u = current_unit;
  if (u->abandoned.load(std::memory_order_relaxed)) return;
  if (unit_output_direct_now(u)) {
    write_stderr(text, size);
    return;
  }
  size_t begin = u->size;
  grow_record(u, size);
  memcpy(u->data + u->size, text, size);
  u->size += size;
  add_segment(u, begin, SEGMENT_DIAGNOSTIC);
}

}  // namespace

void unit_output_begin(work_unit *u) {
  current_unit = u;
  unit_direct = false;
  separator_open = false;
  error_seen = 0;
  diag_sink = unit_diagnostic;
}

void unit_output_end() {
  current_unit = nullptr;
  diag_sink = nullptr;
}

void unit_write(char const *bytes, size_t size) {
  work_unit *u = current_unit;
  if (u->abandoned.load(std::memory_order_relaxed)) return;
  if (unit_output_direct_now(u)) {
    // After a failure further bytes are dropped here; output_failed lets the search find out.
    if (!ferror_unlocked(stdout)) fwrite_unlocked(bytes, 1, size, stdout);
    return;
  }
  grow_record(u, size);
  memcpy(u->data + u->size, bytes, size);
  u->size += size;
  // Tested after the append, so a record can pass the cap by the size of one write. An open
  // separator puts the test off to a later write.
  if (u->size >= UNIT_OUTPUT_CAP && !separator_open) {
    if (u->on_full)
      u->on_full(u);
    else if (work_queue_wait_for_head(u))
      become_direct(u);
  }
}

void output_capture_begin(work_unit *record, output_capture_saved *saved) {
  assert(record->on_full);
  *saved = {current_unit, unit_direct, separator_open};
  current_unit = record;
  // A captured part must not inherit direct mode, or its bytes would go to stdout instead of the
  // record.
  unit_direct = false;
  separator_open = false;
}

void output_capture_end(output_capture_saved const *saved) {
  current_unit = saved->unit;
  unit_direct = saved->direct;
  separator_open = saved->separator_open;
}

void unit_wait_for_turn() {
  work_unit *u = current_unit;
  if (!unit_direct && !separator_open && work_queue_wait_for_head(u))
    become_direct(u);
}

void output_format(char const *format, ...) {
  va_list args;
  va_start(args, format);
  if (!current_unit) {
    vfprintf(stdout, format, args);
  } else {
    char text[256];
    int n = vsnprintf(text, sizeof text, format, args);
    // Only short texts (counts, notices with a file name) come here.
    if (n > 0 && size_t(n) < sizeof text) {
      unit_write(text, size_t(n));
    } else if (n > 0) {
      char *big = static_cast<char *>(xmalloc(size_t(n) + 1));
      va_end(args);
      va_start(args, format);
      vsnprintf(big, size_t(n) + 1, format, args);
      unit_write(big, size_t(n));
      free(big);
    }
  }
  va_end(args);
}

bool output_failed() {
  // While the unit is only recording, another thread owns stdout, so its error state is not this
  // unit's to act on.
  if (current_unit && !unit_direct) return false;
  return ferror_unlocked(stdout) != 0;
}

void output_line_done() {
  if (line_buffered && (!current_unit || unit_direct)) fflush_unlocked(stdout);
}

separator_choice output_separator_wanted() {
  work_unit *u = current_unit;
  if (!u || unit_output_direct_now(u))
    return something_printed ? SEPARATOR_YES : SEPARATOR_NO;
  // An earlier selection in this same unit settles the answer, whatever came before the unit.
  if (u->selected_any) return SEPARATOR_YES;
  // The text follows; output_separator_end closes the segment.
  add_segment(u, u->size, SEGMENT_SEPARATOR);
  separator_open = true;
  return SEPARATOR_MAYBE;
}

void output_separator_end() {
  work_unit *u = current_unit;
  assert(u && separator_open && u->segment_count > 0 &&
         u->segments[u->segment_count - 1].kind == SEGMENT_SEPARATOR);
  output_segment &s = u->segments[u->segment_count - 1];
  // Replaces the zero length stored at opening: a separator begun at 100 with the record now at
  // 103 gets 3.
  s.value = int64_t(u->size - s.begin);
  separator_open = false;
}

void output_note_selection() {
  work_unit *u = current_unit;
  if (!u || unit_direct) {
    something_printed = true;
    if (u) u->selected_any = true;
    return;
  }
  // Only the unit is marked here, as earlier units may still be unwritten; record_write passes the
  // mark on to something_printed in output order.
  u->selected_any = true;
}
