// The work queue and the ordered writer.
//
// State under the one lock: the pending queue (list order, front first),
// the head, whether some thread holds the writer's role, the units taken
// and not yet written, and the threads that took units. The bytes held by
// finished unwritten records are counted without it by the runners (and
// taken off under it by the writer), and a unit becomes done without it
// unless it is at the head (work_queue.h). The queue lives on the heap and
// is never freed: an early end leaves the process from one thread while
// others still wait on its condition variables, and a thread may notify
// them after it let go of the lock.
//
// Who writes stdout: the thread holding the writer's role, while it writes
// the records of finished units at the head; otherwise the worker of the
// running head unit once it has seen at_head (acquire). The role is given up
// under the lock in the same step that sets at_head, so the two never
// overlap.
//
// What happens under the lock is list and counter work only: records are
// written, units handed back, and threads woken after it is let go, and
// nothing is allocated or freed while it is held. A written unit goes back
// to the worker that ran it (its `returned` list): that worker keeps the
// record buffer for its next units and gives the unit to its release
// function, so memory stays with the thread whose allocator made it.
#include "src/search/work_queue.h"

#include <pthread.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "lib/diag.h"
#include "src/search/unit_output.h"
#include "src/settings/settings.h"

thread_local work_unit *current_unit;

namespace {

// A record buffer a worker keeps between units.
struct spare_record {
  char *data;
  size_t capacity;
  output_segment *segments;
  size_t segment_capacity;
};

// Record buffers larger than this are freed once written, and a worker
// keeps at most this many: a bound on what the spares hold, per worker.
constexpr size_t SPARE_RECORD_MAX = size_t(64) << 10;
constexpr size_t SPARE_RECORDS = 8;

// Units one take may hand a worker, at most, and the pending units per
// thread beyond which a take hands more than one: a take per unit kept
// the lock busy at the default thread count over a tree of small files
// (bench/README.md, utf8_words), while near the end of the list single
// takes keep the workers evenly loaded.
constexpr int WORK_BATCH_MAX = 16;
constexpr size_t BATCH_PENDING_PER_THREAD = 2;

}  // namespace

// One per thread that takes units: made for a worker before its thread
// starts (work_queue_new_worker), for the main thread at its first take.
// The writer may still hand units back to it after its thread has
// returned, so it lasts as long as the process (the queue's list of
// workers holds it, with what was handed back).
struct work_worker {
  // Written units handed back by the writer, linked by returned_next;
  // pushed by any thread, emptied only by this worker.
  std::atomic<work_unit *> returned{nullptr};
  // Units taken with the one this worker runs, in output order, not yet
  // started: batch[next_batch, batch_count). Only this worker's thread.
  work_unit *batch[WORK_BATCH_MAX - 1];
  int batch_count = 0;
  int next_batch = 0;
  spare_record spares[SPARE_RECORDS];
  size_t spare_count = 0;
  work_worker *next_worker;  // every worker of the run; under the lock
};

namespace {

struct queue_state {
  std::mutex lock;
  std::condition_variable work_ready;  // takers: pending, room, run over
  std::condition_variable head_moved;  // units waiting for the head
  std::condition_variable run_over;    // the main thread: all written
  work_unit *pending_first = nullptr;  // the pending list, output order
  work_unit *pending_last = nullptr;
  size_t pending_count = 0;
  size_t threads = 0;         // the threads the run was started for
  work_unit *head = nullptr;  // first unit not written; null: all
  bool writer_busy = false;   // some thread holds the writer's role
  // Memory of finished, unwritten records: added by runners without the
  // lock, taken off by the writer under it.
  std::atomic<size_t> held_bytes{0};
  size_t taken_unwritten = 0;  // taken and not yet written
  size_t budget = 0;           // held_bytes allowed for new starts
  // A pending unit could not start for want of room (budget or window):
  // takers are woken once the room is back to half, not at every unit
  // written, so that a woken taker can start something.
  bool room_low = false;
  int idle_takers = 0;             // threads waiting in work_queue_take
  int head_waiters = 0;            // threads waiting on head_moved
  int result = 1;                  // AND of the written units' results
  bool error = false;              // OR of their errors
  work_worker *workers = nullptr;  // linked by next_worker
};
queue_state *queue;

// Wake-ups decided under the lock and sent after it is let go.
struct wakes {
  bool taker = false;       // one taker: a unit can start
  bool all_takers = false;  // the run is over or cut short
  bool head_waiters = false;
  bool run_over = false;
};

void send(wakes &w) {
  auto &q = *queue;
  if (w.all_takers)
    q.work_ready.notify_all();
  else if (w.taker)
    q.work_ready.notify_one();
  if (w.head_waiters) q.head_moved.notify_all();
  if (w.run_over) q.run_over.notify_all();
  w = {};
}

bool any(wakes const &w) {
  return w.taker || w.all_takers || w.head_waiters || w.run_over;
}

// Tries before sleeping on the lock: it is held for list work only, far
// shorter than a sleep and a wake-up, but at the default thread count
// taken about once per unit by every worker. Measured on the tree literal
// with 15 threads and no other load (bench/README.md): 64 tries left 18k
// acquisitions a run to sleep (0.126 s, 12.6k context switches), 1024
// (about 40 us of pauses) 0.105 s and 1.0k; 4096 gained little more. Under
// load the CPU time did not change.
constexpr int LOCK_SPINS = 1024;

std::unique_lock<std::mutex> lock_queue() {
  std::mutex &m = queue->lock;
  for (int i = 0; i < LOCK_SPINS; i++) {
    if (m.try_lock()) return std::unique_lock<std::mutex>(m, std::adopt_lock);
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  return std::unique_lock<std::mutex>(m);
}

thread_local work_worker *this_worker;

// Links u into the pending list before `before` (null: at the end).
void pending_insert(work_unit *u, work_unit *before) {
  auto &q = *queue;
  work_unit *after = before ? before->pending_prev : q.pending_last;
  u->pending_prev = after;
  u->pending_next = before;
  (after ? after->pending_next : q.pending_first) = u;
  (before ? before->pending_prev : q.pending_last) = u;
  q.pending_count++;
}

void pending_remove(work_unit *u) {
  auto &q = *queue;
  (u->pending_prev ? u->pending_prev->pending_next : q.pending_first) =
      u->pending_next;
  (u->pending_next ? u->pending_next->pending_prev : q.pending_last) =
      u->pending_prev;
  u->pending_prev = u->pending_next = nullptr;
  q.pending_count--;
}

bool is_pending(work_unit const *u) {
  return !u->taken && !u->abandoned.load(std::memory_order_relaxed);
}

// What a finished record holds of memory, for the budget: a few bytes of
// output still hold a whole buffer.
size_t record_memory(work_unit const *u) {
  return u->capacity + u->segment_capacity * sizeof(output_segment);
}

// A unit other than the head may start.
bool room_to_start() {
  auto &q = *queue;
  return q.held_bytes.load(std::memory_order_relaxed) < q.budget &&
         q.taken_unwritten < WORK_WINDOW;
}

// With the lock held: room came back to half after it ran out.
void note_room(wakes &w) {
  auto &q = *queue;
  if (q.room_low &&
      q.held_bytes.load(std::memory_order_relaxed) < q.budget / 2 &&
      q.taken_unwritten < WORK_WINDOW / 2) {
    q.room_low = false;
    if (q.idle_takers > 0) w.taker = true;
  }
}

// Ranks first..last evenly between low and high (the ranks of the units
// around them), or all as low when there is no room.
void assign_ranks(work_unit *first, work_unit *last, unit_rank low,
                  unit_rank high) {
  unit_rank count = 1;
  for (work_unit *u = first; u != last; u = u->next) count++;
  unit_rank const step = (high - low) / (count + 1);
  unit_rank rank = low;
  for (work_unit *u = first;; u = u->next) {
    rank += step;
    u->rank = rank;
    if (u == last) break;
  }
}

// With the lock held: the first pending unit after `after` (a taken unit),
// the place for units inserted after it; null when none follows it. Two
// searches go in step, and the first to end gives it: the pending list from
// its front, in output order, for the first unit ranked above `after`; and
// the units following `after`, taken ones (at most as many as the window
// allows) until a pending one. Units taken in batches leave long stretches
// for either, seldom for both. Equal ranks stop the first search.
work_unit *pending_after(work_unit *after) {
  auto &q = *queue;
  work_unit *x = q.pending_first;
  work_unit *y = after->next;
  bool ranked = true;
  for (;;) {
    if (ranked) {
      if (!x || x->rank > after->rank) return x;
      ranked = x->rank < after->rank;
      x = x->pending_next;
    }
    if (!y || is_pending(y)) return y;
    y = y->next;
  }
}

// Marks every unit after u abandoned and drops them from the pending list.
void abandon_after(work_unit *u, wakes &w) {
  for (work_unit *v = u->next; v; v = v->next) {
    if (is_pending(v)) pending_remove(v);
    v->abandoned.store(true, std::memory_order_relaxed);
  }
  w.all_takers = true;
  w.head_waiters = true;
}

// Writes the records of the finished units first..last, in order, without
// the lock. (A unit that ends the run is never among them: it writes its
// own record at the head and ends the process there.)
void write_chain(work_unit *first, work_unit *last) {
  record_writer g;
  for (work_unit *u = first;; u = u->next) {
    assert(u->exit_status < 0);
    if (u->size > 0 || u->segment_count > 0)
      record_write(u, g);
    else if (u->selected_any)
      something_printed = true;
    if (u == last) break;
  }
  record_writer_flush(g);
}

// Gives written units (linked by returned_next) back to the workers that
// ran them; without the lock.
void hand_back(work_unit *list) {
  while (work_unit *u = list) {
    assert(u->done.load(std::memory_order_relaxed) && u->taken);
    list = u->returned_next;
    work_worker *r = u->runner;
    if (!r) {
      u->release(u);
      continue;
    }
    work_unit *top = r->returned.load(std::memory_order_relaxed);
    do {
      u->returned_next = top;
    } while (!r->returned.compare_exchange_weak(
        top, u, std::memory_order_release, std::memory_order_relaxed));
  }
}

// The units written since the worker last looked: their record buffers
// become spares (or are freed, by the thread that made them), and the units
// go to their release functions.
void take_back_returned(work_worker *me) {
  work_unit *u = me->returned.exchange(nullptr, std::memory_order_acquire);
  while (u) {
    work_unit *next = u->returned_next;
    if (u->data && u->capacity <= SPARE_RECORD_MAX &&
        me->spare_count < SPARE_RECORDS) {
      me->spares[me->spare_count++] = {u->data, u->capacity, u->segments,
                                       u->segment_capacity};
      u->data = nullptr;
      u->segments = nullptr;
      u->capacity = u->segment_capacity = 0;
    }
    work_unit_free_record(u);
    u->release(u);
    u = next;
  }
}

// With the lock held: takes the writer's role if it is free and writes
// finished units at the head until one that is still running (which learns
// it is at the head) or the end of the list. Each pass detaches every
// finished unit at the head, writes them without the lock and accounts for
// them in one more hold. Returns the units written (linked by
// returned_next), to be handed back once the lock is let go.
work_unit *advance(std::unique_lock<std::mutex> &guard, wakes &w) {
  auto &q = *queue;
  if (q.writer_busy) return nullptr;
  q.writer_busy = true;
  work_unit *written = nullptr;
  for (;;) {
    work_unit *h = q.head;
    if (!h) {
      w.all_takers = true;
      w.run_over = true;
      break;
    }
    // The runner sets done and then reads at_head: either it sees at_head
    // and moves the head on itself, or this sees done.
    if (!h->done.load(std::memory_order_acquire)) {
      h->at_head.store(true, std::memory_order_seq_cst);
      if (!h->done.load(std::memory_order_seq_cst)) {
        if (q.head_waiters > 0) w.head_waiters = true;
        if (!h->taken && q.idle_takers > 0) w.taker = true;
        break;
      }
    }
    work_unit *last = h;
    size_t count = 1;
    size_t bytes = h->held;
    while (last->next && last->next->done.load(std::memory_order_acquire)) {
      last = last->next;
      count++;
      bytes += last->held;
    }
    guard.unlock();
    send(w);
    hand_back(written);
    written = nullptr;
    write_chain(h, last);
    guard = lock_queue();
    for (work_unit *u = h;; u = u->next) {
      q.result &= u->result;
      q.error = q.error || u->error;
      u->returned_next = u == last ? nullptr : u->next;
      if (u == last) break;
    }
    assert(q.taken_unwritten >= count);
    [[maybe_unused]] size_t const before =
        q.held_bytes.fetch_sub(bytes, std::memory_order_relaxed);
    assert(before >= bytes);
    q.taken_unwritten -= count;
    q.head = last->next;
    written = h;
    note_room(w);
  }
  q.writer_busy = false;
  return written;
}

}  // namespace

bool work_queue_wait_for_head(work_unit *u) {
  assert(u == current_unit && !u->done.load(std::memory_order_relaxed));
  auto &q = *queue;
  auto guard = lock_queue();
  q.head_waiters++;
  q.head_moved.wait(guard, [u] {
    return u->at_head.load(std::memory_order_relaxed) ||
           u->abandoned.load(std::memory_order_relaxed);
  });
  q.head_waiters--;
  return u->at_head.load(std::memory_order_acquire);
}

void work_queue_spare_record(work_unit *u) {
  work_worker *me = this_worker;
  assert(u->capacity == 0 && !u->segments);
  if (!me || me->spare_count == 0) return;
  spare_record const &r = me->spares[--me->spare_count];
  u->data = r.data;
  u->capacity = r.capacity;
  u->segments = r.segments;
  u->segment_capacity = r.segment_capacity;
}

namespace {

// The unit ends the run early: every later unit is abandoned, and once
// everything before it is written the thread writes the unit's record and
// ends the process (end_process: the threads still searching abandoned
// units are not waited for). The unit is never published as done, so the
// writer stops before it. If an earlier unit ends the run meanwhile, this
// one is abandoned and the thread waits for that end.
[[noreturn]] void unit_end_run(int status) {
  work_unit *u = current_unit;
  wakes w;
  {
    auto guard = lock_queue();
    if (!u->abandoned.load(std::memory_order_relaxed)) {
      u->exit_status = status;
      abandon_after(u, w);
    }
  }
  send(w);
  if (!u->abandoned.load(std::memory_order_relaxed) &&
      unit_output_last_turn(u)) {
    diag_sink = nullptr;
    run_end_hook = nullptr;
    diag_print_deferred();
    end_process(status);
  }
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
  queue->threads = size_t(workers);
  work_unit *last = first;
  while (last->next) last = last->next;
  assign_ranks(first, last, 0, ~unit_rank(0));
  for (work_unit *u = first; u; u = u->next) pending_insert(u, nullptr);
  first->at_head.store(true, std::memory_order_relaxed);
}

void work_queue_insert_after(work_unit *after, work_unit *first,
                             work_unit *last) {
  auto &q = *queue;
  wakes w;
  {
    auto guard = lock_queue();
    assert(after->taken && !after->done.load(std::memory_order_relaxed));
    assign_ranks(first, last, after->rank,
                 after->next ? after->next->rank : ~unit_rank(0));
    work_unit *before = pending_after(after);
    last->next = after->next;
    after->next = first;
    bool abandoned = after->abandoned.load(std::memory_order_relaxed);
    for (work_unit *u = first;; u = u->next) {
      if (abandoned) u->abandoned.store(true, std::memory_order_relaxed);
      if (u == last) break;
    }
    if (abandoned) return;
    for (work_unit *u = first;; u = u->next) {
      pending_insert(u, before);
      if (u == last) break;
    }
    if (!room_to_start())
      q.room_low = true;
    else if (q.idle_takers > 0)
      w.taker = true;
  }
  send(w);
}

namespace {

void take_one(work_unit *u) {
  auto &q = *queue;
  pending_remove(u);
  u->taken = true;
  u->runner = this_worker;
  q.taken_unwritten++;
}

// With the lock held: the next unit for this worker, waiting until one may
// start; null once every unit is written. While the pending list is long,
// batch units that follow it go to the worker's batch as well. Wake-ups and
// written units the caller still owes are sent and handed back before any
// wait.
work_unit *take(std::unique_lock<std::mutex> &guard, wakes &w,
                work_unit **written) {
  auto &q = *queue;
  work_worker *me = this_worker;
  assert(me->next_batch == me->batch_count);
  for (;;) {
    if (!q.head) return nullptr;
    if (work_unit *u = q.pending_first) {
      if (u == q.head || room_to_start()) {
        take_one(u);
        me->batch_count = me->next_batch = 0;
        if (u->batch) {
          size_t more =
              q.pending_count / (q.threads * BATCH_PENDING_PER_THREAD);
          if (more > WORK_BATCH_MAX - 1) more = WORK_BATCH_MAX - 1;
          while (size_t(me->batch_count) < more && q.pending_first &&
                 q.pending_first->batch && room_to_start()) {
            me->batch[me->batch_count++] = q.pending_first;
            take_one(q.pending_first);
          }
        }
        // The chain wake: one more taker while one more may start.
        if (q.idle_takers > 0 && q.pending_first &&
            (q.pending_first == q.head || room_to_start()))
          w.taker = true;
        return u;
      }
      q.room_low = true;
    }
    if (any(w) || *written) {
      guard.unlock();
      send(w);
      hand_back(*written);
      *written = nullptr;
      guard = lock_queue();
      continue;
    }
    q.idle_takers++;
    q.work_ready.wait(guard);
    q.idle_takers--;
  }
}

}  // namespace

work_worker *work_queue_new_worker() {
  auto &q = *queue;
  auto *w = new work_worker;
  auto guard = lock_queue();
  w->next_worker = q.workers;
  q.workers = w;
  return w;
}

void work_queue_enter(work_worker *worker) {
  assert(!this_worker);
  this_worker = worker;
}

work_unit *work_queue_take() {
  if (!this_worker) this_worker = work_queue_new_worker();
  take_back_returned(this_worker);
  wakes w;
  work_unit *written = nullptr;
  auto guard = lock_queue();
  work_unit *u = take(guard, w, &written);
  guard.unlock();
  send(w);
  return u;
}

work_unit *work_queue_run(work_unit *u) {
  auto &q = *queue;
  if (!u->abandoned.load(std::memory_order_relaxed)) {
    unit_output_begin(u);
    run_end_hook = unit_end_run;
    if (u->head_only) unit_wait_for_turn();
    // Abandoned while it waited: it would only read what nobody asked for.
    if (!u->abandoned.load(std::memory_order_relaxed)) u->run(u);
    u->error = error_seen;
    unit_output_end();
    run_end_hook = nullptr;
  }
  work_worker *me = this_worker;
  take_back_returned(me);
  assert(u->taken && !u->done.load(std::memory_order_relaxed) &&
         u->runner == me);
  // The held bytes count before the writer can see done and take them off.
  u->held = record_memory(u);
  q.held_bytes.fetch_add(u->held, std::memory_order_relaxed);
  u->done.store(true, std::memory_order_seq_cst);
  bool const at_head = u->at_head.load(std::memory_order_seq_cst);
  if (!at_head && me->next_batch < me->batch_count)
    return me->batch[me->next_batch++];
  // One step under the lock: the head moves on, and the worker takes its
  // next unit.
  wakes w;
  auto guard = lock_queue();
  work_unit *written = advance(guard, w);
  work_unit *next = me->next_batch < me->batch_count
                        ? me->batch[me->next_batch++]
                        : take(guard, w, &written);
  guard.unlock();
  send(w);
  hand_back(written);
  return next;
}

bool work_queue_claim(work_unit *u) {
  auto &q = *queue;
  auto guard = lock_queue();
  if (u->taken) return false;
  // An abandoned unit is out of the pending list already.
  if (is_pending(u)) pending_remove(u);
  u->taken = true;
  u->runner = this_worker;
  q.taken_unwritten++;
  return true;
}

void work_queue_finish(work_unit *u) {
  auto &q = *queue;
  auto guard = lock_queue();
  assert(u->taken && !u->done.load(std::memory_order_relaxed) &&
         u->runner == this_worker && u->size == 0);
  // The unit that claimed it runs before it: it cannot be at the head.
  u->held = record_memory(u);
  q.held_bytes.fetch_add(u->held, std::memory_order_relaxed);
  u->done.store(true, std::memory_order_release);
}

void work_queue_hold(ptrdiff_t bytes) {
  auto &q = *queue;
  wakes w;
  {
    auto guard = lock_queue();
    [[maybe_unused]] size_t const before =
        q.held_bytes.fetch_add(size_t(bytes), std::memory_order_relaxed);
    assert(bytes >= 0 || before >= size_t(-bytes));
    if (bytes < 0) note_room(w);
  }
  send(w);
}

int work_queue_wait(bool *error) {
  auto &q = *queue;
  std::unique_lock<std::mutex> guard(q.lock);
  q.run_over.wait(guard, [&q] { return q.head == nullptr; });
  *error = q.error;
  return q.result;
}
