// The pool and the traversal's units.
//
// A directory's entries share one directory_node: a heap copy of the
// directory's ancestry record (its status, the with_filename of its own
// level, its ignore scope, of which it holds a count, and the link to the
// node above), counted by the entries that still
// exist and by the nodes below. The chain therefore outlives the unit that
// listed the directory, for the loop test of every directory beneath it.
#include "src/search/parallel_search.h"

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "lib/descriptor_table.h"
#include "lib/diag.h"
#include "lib/xalloc.h"
#include "src/dos/dos_text.h"
#include "src/matchers/matcher.h"
#include "src/search/file_search.h"
#include "src/search/ignore_scope.h"
#include "src/search/input_buffer.h"
#include "src/search/json_output.h"
#include "src/search/large_file.h"
#include "src/search/line_output.h"
#include "src/search/match_spans.h"
#include "src/search/replacement.h"
#include "src/search/traverse.h"
#include "src/search/unit_output.h"
#include "src/settings/settings.h"

namespace {

struct directory_node {
  ancestry_record record;  // parent points into the node above, or null
  directory_node *above;   // holds a count on it; null below an operand
  std::atomic<int> users;  // entries' units and nodes below; > 0
};

struct search_unit {
  work_unit unit;  // first: the queue's pointer is this unit's
  char *path;      // owned; null for standard input and the working directory
  size_t path_capacity;     // bytes allocated at path; kept when reused
  bool working_directory;   // the entries of "." without a directory part
  directory_node *in;       // the containing directory; null for an operand
  int with_filename;        // for this file, as in ancestry_record
  unsigned char type;       // an entry's DT_* type; DT_UNKNOWN for operands
  search_unit *spare_next;  // in this thread's spare units
};

void node_release(directory_node *node) {
  while (node && node->users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    directory_node *above = node->above;
    ignore_scope_release(node->record.ignores);
    delete node;
    node = above;
  }
}

// Written units this thread ran, kept for the units it makes next (a
// directory's entries): at most spare_unit_limit.
constexpr size_t spare_unit_limit = 4096;
struct spare_units {
  search_unit *first;
  size_t count;
};
thread_local spare_units spares;

void search_unit_free(search_unit *u) {
  free(u->path);
  work_unit_free_record(&u->unit);
  delete u;
}

void search_unit_release(work_unit *unit) {
  auto *u = reinterpret_cast<search_unit *>(unit);
  node_release(u->in);
  u->in = nullptr;
  work_unit_free_record(unit);
  if (spares.count >= spare_unit_limit) {
    search_unit_free(u);
    return;
  }
  u->spare_next = spares.first;
  spares.first = u;
  spares.count++;
}

void search_unit_run(work_unit *unit);

// A unit for path[0, length) (path null: none), from this thread's spares
// when it has one.
search_unit *search_unit_create(char const *path, size_t length,
                                directory_node *in, int with_filename) {
  search_unit *u = spares.first;
  char *buffer = nullptr;
  size_t capacity = 0;
  if (u) {
    spares.first = u->spare_next;
    spares.count--;
    buffer = u->path;
    capacity = u->path_capacity;
    u->~search_unit();
    new (u) search_unit{};
  } else {
    u = new search_unit{};
  }
  work_unit_init(&u->unit, search_unit_run, search_unit_release);
  if (path) {
    if (capacity <= length) {
      capacity = length + 1 > 64 ? length + 1 : 64;
      free(buffer);
      buffer = static_cast<char *>(xmalloc(capacity));
    }
    memcpy(buffer, path, length);
    buffer[length] = '\0';
    u->path = buffer;
    u->path_capacity = capacity;
  } else {
    free(buffer);
  }
  u->in = in;
  u->with_filename = with_filename;
  u->unit.head_only = path == nullptr;
  return u;
}

// Workers beyond the main thread, started once the walk has queued
// START_UNITS units, or once the main thread has searched for START_DELAY
// of its own processor time with more than one unit queued (or for
// START_WAIT of wall time: it may be waiting for the files): a search that
// the main thread finishes alone before then (a small tree, a few
// operands) starts no thread and costs what one thread costs. Starting
// fifteen workers costs a few milliseconds of wall time on a loaded
// machine, which a search of the project's own src/ (about a hundred
// files, 2 to 7 ms with one thread) never wins back (bench/README.md,
// small_tree). On a loaded machine the main thread waits for a processor
// too: wall time alone started the workers there.
constexpr size_t START_UNITS = 256;
constexpr int64_t START_DELAY_NS = 5000000;
constexpr int64_t START_WAIT_NS = 8 * START_DELAY_NS;

// What a worker needs before its first unit, made by the thread that starts
// it: outside a unit a worker allocates nothing (a fatal error there would
// have no place in the output order). At its end the worker leaves here
// what it kept across units, for the process's end: freeing it cost each
// worker about a millisecond (its buffer's pages, thousands of spare
// units), in the main thread's join.
struct worker_start {
  work_worker *worker;
  matcher_scratch *scratch;
  char *buffer;         // its input buffer's storage
  search_unit *spares;  // its spare units, linked by spare_next
};

int workers_wanted;  // threads besides the main one, >= 1
// The workers started, joined by the main thread at the end of the run.
// Written only by the thread that claimed the start, before the main thread
// can reach the join: until then the main thread is the only one running
// units, so it is the claimer.
pthread_t *workers_started;
worker_start *worker_starts;  // one per wanted worker; never freed
int workers_started_count;
std::atomic<size_t> units_queued;   // since the start of the run
std::atomic<bool> workers_claimed;  // some thread starts them, or did
int64_t search_began_ns;            // CLOCK_MONOTONIC at the start
int64_t search_began_cpu_ns;        // the main thread's processor time then

void start_workers();

int64_t clock_ns(clockid_t clock) {
  struct timespec t;
  if (clock_gettime(clock, &t) != 0) return 0;
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t now_ns() { return clock_ns(CLOCK_MONOTONIC); }

void claim_workers() {
  if (!workers_claimed.exchange(true, std::memory_order_relaxed))
    start_workers();
}

// Counts units just queued, and starts the workers once there are enough.
void note_queued(size_t units) {
  size_t const before =
      units_queued.fetch_add(units, std::memory_order_relaxed);
  if (before + units >= START_UNITS) claim_workers();
}

// Called by the main thread between units: starts the workers once it has
// searched long enough with other units queued. (The thread's processor
// time is a system call: read only once the wall time could be enough.)
void note_time() {
  if (workers_claimed.load(std::memory_order_relaxed) ||
      units_queued.load(std::memory_order_relaxed) <= 1)
    return;
  int64_t const waited = now_ns() - search_began_ns;
  if (waited >= START_WAIT_NS ||
      (waited >= START_DELAY_NS &&
       clock_ns(CLOCK_THREAD_CPUTIME_ID) - search_began_cpu_ns >=
           START_DELAY_NS))
    claim_workers();
}

// The units' directory hook: one unit per entry, right after the
// directory's own.
int queue_entries(char const *name, char *entries, ancestry_record *record) {
  auto *self = reinterpret_cast<search_unit *>(current_unit);
  size_t count = 0;
  for (char const *e = entries; e[1]; e += strlen(e + 1) + 2) count++;
  if (count == 0) {
    free(entries);
    return 1;
  }
  auto *node = new directory_node;
  node->record = *record;
  if (node->record.ignores) ignore_scope_hold(node->record.ignores);
  node->above = self->in;
  node->users.store(int(count), std::memory_order_relaxed);
  if (self->in) self->in->users.fetch_add(1, std::memory_order_relaxed);
  int inner = entry_with_filename(record->with_filename);
  std::string path;
  search_unit *first = nullptr;
  search_unit *last = nullptr;
  for (char const *e = entries; e[1]; e += strlen(e + 1) + 2) {
    entry_path(&path, name, e + 1);
    search_unit *u = search_unit_create(path.data(), path.size(), node, inner);
    u->type = static_cast<unsigned char>(*e);
    u->unit.batch = u->type == DT_REG;
    if (last)
      last->unit.next = &u->unit;
    else
      first = u;
    last = u;
  }
  free(entries);
  work_queue_insert_after(current_unit, &first->unit, &last->unit);
  note_queued(count);
  return 1;
}

void search_unit_run(work_unit *unit) {
  auto *u = reinterpret_cast<search_unit *>(unit);
  ancestry_record record{};
  record.parent = u->in ? &u->in->record : nullptr;
  record.with_filename = u->with_filename;
  if (u->working_directory) {
    if (stat(".", &record.status) != 0) {
      report_file_error(".", errno);
      return;
    }
    unit->result = search_directory(nullptr, &record);
    return;
  }
  // A FIFO or a device is opened only in its turn, as the one-thread
  // search would: opening it may wait for a writer, or have effects of its
  // own. (Those met while recursing are skipped unless -D read.)
  bool opens_special = devices_action != DEVICES_SKIP &&
                       (!u->in || devices_action == DEVICES_READ);
  if (opens_special && u->path &&
      !unit->at_head.load(std::memory_order_relaxed) && u->type != DT_REG &&
      u->type != DT_DIR) {
    bool special = u->type == DT_FIFO || u->type == DT_CHR ||
                   u->type == DT_BLK || u->type == DT_SOCK;
    struct stat status;
    if (!special)
      special = stat(u->path, &status) == 0 && !S_ISREG(status.st_mode) &&
                !S_ISDIR(status.st_mode);
    if (special) unit_wait_for_turn();
    // Abandoned while it waited: opening it could block for good.
    if (unit_abandoned()) return;
  }
  unit->result = u->in ? search_entry(u->path, u->type, &record)
                       : search_operand(u->path, &record);
}

// Leaves its input buffer's storage and its spare units in its start
// record, which lasts as long as the process, and frees its other
// per-thread buffers (the module thread_locals are plain pointers, without
// destructors); its thread then returns. The main thread's stay reachable
// from its own thread_locals until the process ends.
void worker_end(worker_start *start) {
  start->buffer = input_buffer.storage;
  input_buffer = {};
  start->spares = spares.first;
  spares = {};
  matcher_scratch_free(file_search_state.scratch);
  file_search_state.scratch = nullptr;
  dos_text_release();
  match_spans_release();
  replacement_release();
  json_release();
}

// Each worker opens and closes a file per unit: in a descriptor table of its
// own it never waits for the others' opens. It returns once every unit is
// written, and the main thread joins it.
void *worker_main(void *argument) {
  auto *start = static_cast<worker_start *>(argument);
  use_private_descriptor_table();
  file_search_state.scratch = start->scratch;
  work_queue_enter(start->worker);
  for (work_unit *u = work_queue_take(); u;) u = work_queue_run(u);
  worker_end(start);
  return nullptr;
}

// Workers recurse as deeply as the main thread may (pattern compilation
// descends once per group): their stacks get its limit, at least 8 MiB.
size_t worker_stack_size() {
  size_t size = size_t(8) << 20;
  struct rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur > size)
    size = limit.rlim_cur;
  return size;
}

}  // namespace

int available_processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  return 1;
}

namespace {

void start_workers() {
  // While this thread is the only one searching (matcher.h).
  matcher_prepare_shared(search_compiled, line_output_wants_matches());
  auto const wanted = size_t(workers_wanted);
  workers_started =
      static_cast<pthread_t *>(xnmalloc(wanted, sizeof(pthread_t)));
  worker_starts =
      static_cast<worker_start *>(xnmalloc(wanted, sizeof(worker_start)));
  for (size_t i = 0; i < wanted; i++)
    worker_starts[i] = {work_queue_new_worker(),
                        matcher_scratch_create(search_compiled), nullptr,
                        nullptr};
  threads_may_run();
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, worker_stack_size());
  for (int i = 0; i < workers_wanted; i++) {
    // A thread that cannot start leaves its share to the others, and to
    // the main thread, which searches whatever happens.
    if (pthread_create(&workers_started[i], &attributes, worker_main,
                       &worker_starts[i]) != 0)
      break;
    workers_started_count++;
  }
  pthread_attr_destroy(&attributes);
  // The scratches of workers that did not start; their queue state stays
  // with the others'.
  for (int i = workers_started_count; i < workers_wanted; i++)
    matcher_scratch_free(worker_starts[i].scratch);
}

// The natural end of the run: every unit is written, so every worker is
// on its way out of its last take.
void join_workers() {
  for (int i = 0; i < workers_started_count; i++)
    pthread_join(workers_started[i], nullptr);
  free(workers_started);
  workers_started = nullptr;
  workers_started_count = 0;
}

}  // namespace

int parallel_search(parallel_operand const *operands, size_t count,
                    bool working_directory, int workers, bool *error) {
  search_unit *first = nullptr;
  search_unit *last = nullptr;
  size_t units = 0;
  auto append = [&](search_unit *u) {
    if (last)
      last->unit.next = &u->unit;
    else
      first = u;
    last = u;
    units++;
  };
  if (working_directory) {
    search_unit *u = search_unit_create(nullptr, 0, nullptr, with_filename);
    u->working_directory = true;
    u->unit.head_only = false;
    append(u);
  }
  for (size_t i = 0; i < count; i++) {
    char const *name = operands[i].name;
    append(search_unit_create(name, name ? strlen(name) : 0, nullptr,
                              with_filename));
  }
  if (!first) return 1;

  directory_entries_hook = queue_entries;
  // Parts of a large file are megabytes each: they want the workers now.
  large_file_parts_queued = [](size_t parts) {
    units_queued.fetch_add(parts, std::memory_order_relaxed);
    claim_workers();
  };
  workers_wanted = workers - 1;
  work_queue_start(&first->unit, workers);
  // The main thread takes the first units at once, as the one-thread
  // search would; the others start when the work has grown.
  search_began_ns = now_ns();
  search_began_cpu_ns = clock_ns(CLOCK_THREAD_CPUTIME_ID);
  note_queued(units);
  for (work_unit *u = work_queue_take(); u;) {
    u = work_queue_run(u);
    note_time();
  }
  int status = work_queue_wait(error);
  join_workers();
  return status;
}
