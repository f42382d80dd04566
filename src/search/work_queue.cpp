// The work queue and the ordered writer.
//
// State under the one lock: the pending queue (list order, front first),
// the head, whether some thread holds the writer's role, the bytes held by
// finished unwritten records, and the units taken and not yet written. The
// queue lives on the heap and is never freed: the run may end (exit) from any
// thread while others still wait on its condition variables.
//
// Who writes stdout: the thread holding the writer's role, while it writes
// the records of finished units at the head; otherwise the worker of the
// running head unit once it has seen at_head (acquire). The role is given up
// under the lock in the same step that sets at_head (release), so the two
// never overlap.
#include "src/search/work_queue.h"

#include <pthread.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <mutex>

#include "lib/diag.h"
#include "lib/xalloc.h"
#include "src/settings/settings.h"

thread_local work_unit *current_unit;
bool something_printed;

namespace {

struct queue_state {
  std::mutex lock;
  std::condition_variable work_ready;  // takers: pending, budget, run over
  std::condition_variable head_moved;  // units waiting for the head
  std::condition_variable run_over;    // the main thread: all written
  work_unit *pending_first = nullptr;  // the pending list, output order
  work_unit *pending_last = nullptr;
  work_unit *head = nullptr;   // first unit not written; null: all
  bool writer_busy = false;    // some thread holds the writer's role
  size_t held_bytes = 0;       // records of finished, unwritten units
  size_t taken_unwritten = 0;  // taken and not yet written
  size_t budget = 0;           // held_bytes allowed for new starts
  int idle_takers = 0;         // threads waiting in work_queue_take
  int head_waiters = 0;        // threads waiting on head_moved
  int result = 1;              // AND of the written units' results
  bool error = false;          // OR of their errors
};
queue_state *queue;

// This thread's unit writes stdout itself (it is at the head and its record
// so far has been written).
thread_local bool unit_direct;
// A conditional separator is being printed: its bytes stay in the record
// (the segment must close before the record can be written).
thread_local bool separator_open;

void grow_record(work_unit *u, size_t more) {
  size_t needed = u->size + more;
  if (needed <= u->capacity) return;
  size_t capacity = u->capacity ? u->capacity : 4096;
  while (capacity < needed) capacity *= 2;
  u->data = static_cast<char *>(xrealloc(u->data, capacity));
  u->capacity = capacity;
}

void add_segment(work_unit *u, size_t begin, output_segment_kind kind) {
  if (u->segment_count == u->segment_capacity) {
    size_t capacity = u->segment_capacity ? 2 * u->segment_capacity : 4;
    u->segments = static_cast<output_segment *>(
        xrealloc(u->segments, capacity * sizeof(output_segment)));
    u->segment_capacity = capacity;
  }
  u->segments[u->segment_count++] = {begin, u->size, kind};
}

// Standard output failed: the one report, in this thread's turn.
[[noreturn]] void write_failed(int reason) {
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

void write_stderr(char const *p, size_t n) {
  if (fflush_unlocked(stdout) != 0 || ferror_unlocked(stdout))
    write_failed(errno);
  fwrite(p, 1, n, stderr);
  fflush(stderr);
}

// Writes the record out and empties it; the caller writes stdout now.
void write_record(work_unit *u) {
  size_t at = 0;
  for (size_t i = 0; i < u->segment_count; i++) {
    output_segment const &s = u->segments[i];
    write_stdout(u->data + at, s.begin - at);
    if (s.kind == SEGMENT_DIAGNOSTIC)
      write_stderr(u->data + s.begin, s.end - s.begin);
    else if (something_printed)
      write_stdout(u->data + s.begin, s.end - s.begin);
    at = s.end;
  }
  write_stdout(u->data + at, u->size - at);
  if (u->selected_any) something_printed = true;
  if (line_buffered && fflush_unlocked(stdout) != 0) write_failed(errno);
  u->size = 0;
  u->segment_count = 0;
}

// Links u into the pending list before `before` (null: at the end).
void pending_insert(work_unit *u, work_unit *before) {
  auto &q = *queue;
  work_unit *after = before ? before->pending_prev : q.pending_last;
  u->pending_prev = after;
  u->pending_next = before;
  (after ? after->pending_next : q.pending_first) = u;
  (before ? before->pending_prev : q.pending_last) = u;
}

void pending_remove(work_unit *u) {
  auto &q = *queue;
  (u->pending_prev ? u->pending_prev->pending_next : q.pending_first) =
      u->pending_next;
  (u->pending_next ? u->pending_next->pending_prev : q.pending_last) =
      u->pending_prev;
  u->pending_prev = u->pending_next = nullptr;
}

bool is_pending(work_unit const *u) {
  return !u->taken && !u->abandoned.load(std::memory_order_relaxed);
}

// Marks every unit after u abandoned and drops them from the pending list.
void abandon_after(work_unit *u) {
  auto &q = *queue;
  for (work_unit *v = u->next; v; v = v->next) {
    if (is_pending(v)) pending_remove(v);
    v->abandoned.store(true, std::memory_order_relaxed);
  }
  q.work_ready.notify_all();
  q.head_moved.notify_all();
}

// Ends the run from the writer's role once u, the unit that asked, is
// written.
[[noreturn]] void finish_run(int status) {
  diag_sink = nullptr;
  run_end_hook = nullptr;
  exit(status);
}

// Wakes one taker when some wait (a woken taker wakes the next while
// there is more to take), and every thread waiting for the head when any.
void wake_taker() {
  if (queue->idle_takers > 0) queue->work_ready.notify_one();
}
void wake_head_waiters() {
  if (queue->head_waiters > 0) queue->head_moved.notify_all();
}

// With the lock held: takes the writer's role if it is free and writes
// finished units at the head until one that is still running (which learns
// it is at the head) or the end of the list. The lock is given up only
// around writes.
void advance(std::unique_lock<std::mutex> &guard) {
  auto &q = *queue;
  if (q.writer_busy) return;
  q.writer_busy = true;
  for (;;) {
    work_unit *h = q.head;
    if (!h) {
      q.work_ready.notify_all();
      q.run_over.notify_all();
      break;
    }
    if (!h->done) {
      h->at_head.store(true, std::memory_order_release);
      wake_head_waiters();
      if (!h->taken) wake_taker();
      break;
    }
    size_t held = h->size;
    if (held > 0 || h->segment_count > 0 || h->exit_status >= 0) {
      guard.unlock();
      write_record(h);
      if (h->exit_status >= 0) finish_run(h->exit_status);
      guard.lock();
    } else if (h->selected_any) {
      something_printed = true;
    }
    q.result &= h->result;
    q.error = q.error || h->error;
    q.held_bytes -= held;
    q.taken_unwritten--;
    q.head = h->next;
    h->release(h);
    wake_taker();
  }
  q.writer_busy = false;
}

void advance() {
  std::unique_lock<std::mutex> guard(queue->lock);
  advance(guard);
}

// Waits until u is at the head or abandoned; true when at the head.
bool wait_for_head(work_unit *u) {
  auto &q = *queue;
  std::unique_lock<std::mutex> guard(q.lock);
  q.head_waiters++;
  q.head_moved.wait(guard, [u] {
    return u->at_head.load(std::memory_order_relaxed) ||
           u->abandoned.load(std::memory_order_relaxed);
  });
  q.head_waiters--;
  return u->at_head.load(std::memory_order_acquire);
}

// The unit is at the head: its record so far goes out, and it writes stdout
// from now on.
void become_direct(work_unit *u) {
  write_record(u);
  unit_direct = true;
}

// True when the current unit writes stdout directly from now on.
bool direct_now(work_unit *u) {
  if (unit_direct) return true;
  if (separator_open) return false;
  if (!u->at_head.load(std::memory_order_acquire)) return false;
  become_direct(u);
  return true;
}

void unit_diagnostic(char const *text, size_t size) {
  work_unit *u = current_unit;
  if (u->abandoned.load(std::memory_order_relaxed)) return;
  if (direct_now(u)) {
    write_stderr(text, size);
    return;
  }
  size_t begin = u->size;
  grow_record(u, size);
  memcpy(u->data + u->size, text, size);
  u->size += size;
  add_segment(u, begin, SEGMENT_DIAGNOSTIC);
}

// The unit ends the run: the run ends once its record is written. A unit
// at the head ends it at once; one that was abandoned only parks.
[[noreturn]] void unit_end_run(int status) {
  work_unit *u = current_unit;
  auto &q = *queue;
  if (!u->abandoned.load(std::memory_order_relaxed) && direct_now(u))
    finish_run(status);
  {
    std::lock_guard<std::mutex> guard(q.lock);
    if (!u->abandoned.load(std::memory_order_relaxed)) {
      u->exit_status = status;
      abandon_after(u);
    }
    u->error = error_seen;
    u->done = true;
    q.held_bytes += u->size;
  }
  current_unit = nullptr;
  diag_sink = nullptr;
  run_end_hook = nullptr;
  advance();
  for (;;) pause();
}

}  // namespace

void work_unit_init(work_unit *unit, work_run_fn run, work_release_fn release) {
  unit->run = run;
  unit->release = release;
  unit->result = 1;
  unit->exit_status = -1;
}

void work_unit_free_record(work_unit *unit) {
  free(unit->data);
  free(unit->segments);
  unit->data = nullptr;
  unit->segments = nullptr;
  unit->size = unit->capacity = 0;
  unit->segment_count = unit->segment_capacity = 0;
}

void work_queue_start(work_unit *first, int workers) {
  queue = new queue_state;
  queue->head = first;
  queue->budget = size_t(workers) * WORKER_OUTPUT_BUDGET;
  for (work_unit *u = first; u; u = u->next) pending_insert(u, nullptr);
  first->at_head.store(true, std::memory_order_relaxed);
}

void work_queue_insert_after(work_unit *after, work_unit *first,
                             work_unit *last) {
  auto &q = *queue;
  std::lock_guard<std::mutex> guard(q.lock);
  assert(after->taken && !after->done);
  last->next = after->next;
  after->next = first;
  bool abandoned = after->abandoned.load(std::memory_order_relaxed);
  for (work_unit *u = first;; u = u->next) {
    if (abandoned) u->abandoned.store(true, std::memory_order_relaxed);
    if (u == last) break;
  }
  if (abandoned) return;
  // Before the first pending unit that follows: the units between are
  // taken, and there are at most as many as the window allows.
  work_unit *before = last->next;
  while (before && !is_pending(before)) before = before->next;
  for (work_unit *u = first;; u = u->next) {
    pending_insert(u, before);
    if (u == last) break;
  }
  wake_taker();
}

namespace {

// With the lock held: the next unit for this worker, waiting until one may
// start; null once every unit is written.
work_unit *take(std::unique_lock<std::mutex> &guard) {
  auto &q = *queue;
  for (;;) {
    if (!q.head) return nullptr;
    if (work_unit *u = q.pending_first) {
      if (u == q.head ||
          (q.held_bytes < q.budget && q.taken_unwritten < WORK_WINDOW)) {
        pending_remove(u);
        u->taken = true;
        q.taken_unwritten++;
        if (q.pending_first) wake_taker();
        return u;
      }
    }
    q.idle_takers++;
    q.work_ready.wait(guard);
    q.idle_takers--;
  }
}

}  // namespace

work_unit *work_queue_take() {
  std::unique_lock<std::mutex> guard(queue->lock);
  return take(guard);
}

work_unit *work_queue_run(work_unit *u) {
  auto &q = *queue;
  if (!u->abandoned.load(std::memory_order_relaxed)) {
    current_unit = u;
    unit_direct = false;
    separator_open = false;
    error_seen = 0;
    diag_sink = unit_diagnostic;
    run_end_hook = unit_end_run;
    if (u->head_only) unit_wait_for_turn();
    // Abandoned while it waited: it would only read what nobody asked for.
    if (!u->abandoned.load(std::memory_order_relaxed)) u->run(u);
    u->error = error_seen;
    current_unit = nullptr;
    diag_sink = nullptr;
    run_end_hook = nullptr;
  }
  // One step under the lock: the unit is done, the head moves on, and the
  // worker takes its next unit.
  std::unique_lock<std::mutex> guard(q.lock);
  u->done = true;
  q.held_bytes += u->size;
  advance(guard);
  return take(guard);
}

int work_queue_wait(bool *error) {
  auto &q = *queue;
  std::unique_lock<std::mutex> guard(q.lock);
  q.run_over.wait(guard, [&q] { return q.head == nullptr; });
  *error = q.error;
  return q.result;
}

void unit_write(char const *bytes, size_t size) {
  work_unit *u = current_unit;
  if (u->abandoned.load(std::memory_order_relaxed)) return;
  if (direct_now(u)) {
    if (!ferror_unlocked(stdout)) fwrite_unlocked(bytes, 1, size, stdout);
    return;
  }
  grow_record(u, size);
  memcpy(u->data + u->size, bytes, size);
  u->size += size;
  if (u->size >= UNIT_OUTPUT_CAP && !separator_open) {
    if (u->on_full)
      u->on_full(u);
    else if (wait_for_head(u))
      become_direct(u);
  }
}

void output_capture_begin(work_unit *record, output_capture_saved *saved) {
  assert(record->on_full);
  *saved = {current_unit, unit_direct, separator_open};
  current_unit = record;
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
  if (!unit_direct && !separator_open && wait_for_head(u)) become_direct(u);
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
  if (current_unit && !unit_direct) return false;
  return ferror_unlocked(stdout) != 0;
}

void output_line_done() {
  if (line_buffered && (!current_unit || unit_direct)) fflush_unlocked(stdout);
}

separator_choice output_separator_wanted() {
  work_unit *u = current_unit;
  if (!u || direct_now(u))
    return something_printed ? SEPARATOR_YES : SEPARATOR_NO;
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
  u->segments[u->segment_count - 1].end = u->size;
  separator_open = false;
}

void output_note_selection() {
  work_unit *u = current_unit;
  if (!u || unit_direct) {
    something_printed = true;
    if (u) u->selected_any = true;
    return;
  }
  u->selected_any = true;
}
