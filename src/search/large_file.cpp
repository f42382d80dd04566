// A large file in parts: the cutter, the search of one part, the checks of
// what a part reads, and the join.
//
// A part's output is caught in its record (output_capture_begin) while it
// is searched; the join writes the records out through the file's unit, as
// any search does. A part searched by a worker whose record fills up waits
// for the join to write it out (its record is published), so that the
// output held back stays bounded; the parts that wait for their turn are
// held back by the queue's budget and window.
#include "src/search/large_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "lib/descriptor_table.h"
#include "lib/diag.h"
#include "src/dos/dos_text.h"
#include "src/matchers/matcher.h"
#include "src/search/file_search.h"
#include "src/search/input_buffer.h"
#include "src/search/line_output.h"
#include "src/search/unit_output.h"
#include "src/search/work_queue.h"
#include "src/settings/settings.h"

namespace {

// Files larger than large_file_threshold are cut into parts of this size
// bytes (the last one shorter). Small parts keep every worker busy to the
// end and let a part's whole output fit its record; on mixed.txt (640 MB,
// 15 processors) parts of 1, 2, 8, 16 and 32 MiB took 83, 82, 93, 101 and
// 110 ms for the no-literal count and 1.0, 1.4, 2.2, 1.9 and 1.7 s for
// printing every line with -n, while reading alone did not care
// (bench/README.md).
constexpr off_t default_part_size = off_t(1) << 20;
// Starting the threads costs about 2.5 ms: a count that finds nothing in the
// first 4, 8, 16 and 32 MiB of mixed.txt took 2.3, 2.9, 4.1 and 8.4 ms
// whole and 4.9, 5.8, 6.8 and 7.2 ms in parts; the no-literal count took
// 12, 21, 42 and 80 ms whole and 8.3, 9.1, 11.7 and 14.1 ms in parts.
constexpr off_t large_file_threshold = off_t(16) << 20;

// The page size the reads of a whole-file search are made of, for the
// carriage-return rule; a multiple of every page granule this system has.
constexpr off_t read_page = 4096;

#ifdef LORQ_TEST_HOOKS
// Test builds only: a part size set through LORQ_TEST_ONLY_PART_SIZE (a
// number of bytes), so that small files are cut into many parts.
off_t test_part_size() {
  static off_t size = [] {
    char const *text = getenv("LORQ_TEST_ONLY_PART_SIZE");
    long long n = text ? atoll(text) : 0;
    return n > 0 ? off_t(n) : off_t(0);
  }();
  return size;
}
// And LORQ_TEST_ONLY_REPLACE_AFTER_CUT, a path renamed onto the file once it
// is cut, before any other thread opens it.
void test_replace_after_cut(char const *name) {
  if (char const *replacement = getenv("LORQ_TEST_ONLY_REPLACE_AFTER_CUT"))
    rename(replacement, name);
}
// And LORQ_TEST_ONLY_TRUNCATE_AT_PART, the number of a part: the join
// searches every part itself, in file order, and the file is truncated to
// nothing when the join reaches that part.
bool test_truncating() { return getenv("LORQ_TEST_ONLY_TRUNCATE_AT_PART"); }
void test_truncate_at_part(char const *name, size_t part) {
  char const *text = getenv("LORQ_TEST_ONLY_TRUNCATE_AT_PART");
  if (text && size_t(atoll(text)) == part && truncate(name, 0) != 0) abort();
}
#else
off_t test_part_size() { return 0; }
void test_replace_after_cut(char const *) {}
bool test_truncating() { return false; }
void test_truncate_at_part(char const *, size_t) {}
#endif

// pread until count bytes or the end of the file; -1 on error.
ssize_t read_at(int fd, char *bytes, size_t count, off_t offset) {
  size_t done = 0;
  while (done < count) {
    ssize_t got = pread(fd, bytes + done, count - done, offset + off_t(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += size_t(got);
  }
  return ssize_t(done);
}

// The first line start at or after offset (0 < offset <= size): just after
// the first line end at or after offset - 1; size when there is none. -1 on
// a read error.
off_t line_start_from(int fd, off_t offset, off_t size) {
  char block[16384];
  // A first read of a few lines' bytes: the cut makes one for every part,
  // on the main thread before any part starts.
  size_t want = 512;
  for (off_t at = offset - 1; at < size; want = sizeof block) {
    ssize_t got = read_at(fd, block, want, at);
    if (got <= 0) return got < 0 ? -1 : size;
    if (void *e = memchr(block, line_end_byte, size_t(got)))
      return at + (static_cast<char *>(e) - block) + 1;
    at += got;
  }
  return size;
}

// Where the up to `lines` complete lines before start (a line start)
// begin; *found receives how many there are. -1 on a read error.
off_t lines_before(int fd, off_t start, int64_t lines, int64_t *found) {
  // Counting back from the line end at start - 1, the line end found after
  // `lines` of them ends the line before the first wanted one.
  int64_t ends = 0;
  char block[16384];
  for (off_t cursor = start; cursor > 0;) {
    off_t from =
        cursor > off_t(sizeof block) ? cursor - off_t(sizeof block) : 0;
    if (read_at(fd, block, size_t(cursor - from), from) != cursor - from)
      return -1;
    for (char *p = block + (cursor - from);;) {
      void *e = memrchr(block, line_end_byte, size_t(p - block));
      if (!e) break;
      p = static_cast<char *>(e);
      if (ends == lines) {
        *found = lines;
        return from + (p - block) + 1;
      }
      ends++;
    }
    cursor = from;
  }
  *found = ends;
  return 0;
}

// True when the page holds a carriage return directly followed by a line
// feed, both inside it.
bool page_has_cr_lf(int fd, off_t page) {
  char block[read_page];
  ssize_t got = read_at(fd, block, sizeof block, page * read_page);
  if (got < 2) return false;
  for (char const *p = block;;) {
    p = static_cast<char const *>(memchr(p, '\r', size_t(block + got - 1 - p)));
    if (!p) return false;
    if (p[1] == '\n') return true;
    p++;
  }
}

}  // namespace

// One file in parts, shared by the join (the thread that searches the
// file) and the workers that search its parts; the fields below `parts` are
// under the parts' lock. It lives on the join's stack until every part is
// done.
struct part_job {
  std::vector<struct part_unit *> parts;  // in file order
  // The file as the join opened it: the descriptor means something only on
  // the join's thread (opened_by); elsewhere the file is opened again by
  // name and must be the same file.
  int fd;
  struct stat status;
  void const *opened_by;
  // The file's name and whether it is shown, from the traversal.
  char const *file_name = nullptr;
  int with_filename = 0;
  // The file's unit and how its thread ends the run, for a part searched
  // by the join itself that meets a fatal error.
  work_unit *file_unit;
  run_end_fn file_end_hook;
  bool cancelled = false;  // no more output of this file is wanted
  // The join's, while it joins (join_parts).
  struct join_progress *progress = nullptr;
};

// What the join has written of the file, and of the part it waits for.
struct join_progress {
  int64_t left = max_count;  // selections still to print
  uint64_t base = 0;         // line ends before the part
  off_t last_end = -1;       // after the last line printed from this file
  size_t written = 0;        // output of the part written so far
  bool first_group = true;   // the part's first group is still to come
};

// A part as a unit of the queue; made by the cutter, freed by the queue's
// release once written.
struct part_unit {
  work_unit unit;  // first: the queue's pointer is this record's
  file_part part;
  bool claimed;  // by the join (the join's own)
};

namespace {

// The lock and the wake-up of every file's parts. On the heap and never
// destroyed: the run may end (exit) while threads wait on them.
struct parts_sync_state {
  std::mutex lock;
  std::condition_variable part_changed;  // joins: a part finished or published;
                                         // parts: their record was written
};
parts_sync_state *parts_sync;  // null: files are not cut

// Tells the threads apart, for the descriptor of a part's file.
thread_local char thread_mark;

// The record of the part being searched is full: a part searched by a
// worker hands it to the join, where nothing it holds can change any more,
// and waits until it is written. Leading context before the first
// selection, and lines with carriage returns whose fate a NUL in the next
// classification_span bytes could still change, wait for more.
void part_record_full(work_unit *) {
  auto *part = static_cast<file_part *>(file_search_state.range);
  if (!part->by_worker || part->sink.first_start < 0 ||
      part->sink.last_end_at <= part->sink.record_base)
    return;
  if (!byte_offset && !binary_io &&
      (part->has_nul || part->sink.last_end + off_t(classification_span) >
                            input_buffer.read_offset))
    return;
  std::unique_lock<std::mutex> guard(parts_sync->lock);
  part->published = true;
  parts_sync->part_changed.notify_all();
  parts_sync->part_changed.wait(
      guard, [part] { return !part->published || part->job->cancelled; });
  bool const cancelled = part->job->cancelled;
  guard.unlock();
  // The join is done with the record until it is published again. It wrote
  // up to written_to, and the rest waits for the next round; a cancelled
  // file's record is never written again.
  size_t const from = cancelled
                          ? part->sink.record.size
                          : part->sink.written_to - part->sink.record_base;
  size_t const rest = part->sink.record.size - from;
  memmove(part->sink.record.data, part->sink.record.data + from, rest);
  part->sink.record.size = rest;
  part->sink.record_base += from;
  // The fields written went with their output.
  work_unit &record = part->sink.record;
  size_t kept = 0;
  for (size_t i = 0; i < record.segment_count; i++) {
    output_segment s = record.segments[i];
    if (s.begin < from) {
      if (s.kind == SEGMENT_SELECTION) part->sink.selections_dropped++;
      continue;
    }
    s.begin -= from;
    record.segments[kept++] = s;
  }
  record.segment_count = kept;
}

// Writes the diagnostics of a part's record from `from` on (an offset
// counted as write_record's) alone, through the file's unit.
void write_diagnostics(file_part const &part, size_t from);

// Ends the run, in the file's turn, for a part whose worker met a fatal
// error and waits for the end (part_end_run): its diagnostics from `from`
// on (the record before it is written), then the fatal message.
[[noreturn]] void end_run_for_part(file_part const &part, size_t from) {
  write_diagnostics(part, from);
  if (part.fatal_text[0]) diag_defer(part.fatal_text);
  end_run(part.fatal_status);
}

// Writes what part's record holds that may be printed now: up to the -m
// cut, else all of it, or with whole_lines only up to its last whole line
// (a record still growing, or cut short by a fatal error). True at the cut.
bool write_part_output(file_part &part, join_progress *p, bool whole_lines);

// A fatal error in a part's search (memory exhausted, a count too large):
// its message is the record's last diagnostic. The join writes the parts
// before it and the part's whole lines, then that message, and ends the
// run in the file's turn, so that the output is the one-thread search's
// up to the line that failed. A worker leaves the part to the join and
// waits for the end; the join meets it in a part it searches itself and
// ends the run from there.
[[noreturn]] void part_end_run(int status) {
  auto *part = static_cast<file_part *>(file_search_state.range);
  part_job *job = part->job;
  if (part->by_worker) {
    {
      std::lock_guard<std::mutex> guard(parts_sync->lock);
      part->fatal_status = status;
      if (char const *text = diag_deferred())
        snprintf(part->fatal_text, sizeof part->fatal_text, "%s", text);
      part->done = true;
      parts_sync->part_changed.notify_all();
    }
    for (;;) pause();
  }
  // The file's own output again, as search_range_run would leave it.
  output_capture_saved const file_output = {job->file_unit, false, false};
  output_capture_end(&file_output);
  file_search_state.range = nullptr;
  run_end_hook = job->file_end_hook;
  size_t from = part->sink.record_base;
  // The join searches only the part it waits for (run_unless_started).
  assert(job->progress);
  if (!part->unsure) {
    write_part_output(*part, job->progress, true);
    from = job->progress->written;
  }
  write_diagnostics(*part, from);
  end_run(status);
}

// Searches one part with a fresh state; its output goes to its record.
void search_part(file_part *part, part_job *job) {
  part->paired_page = -1;
  part->sink.last_end = -1;
  part->sink.first_at = 0;
  part->sink.first_start = -1;
  part->last_nul = -1;
  part->last_cr = -1;
  // A NUL shortly before the start, for the carriage-return rule.
  off_t const near = off_t(classification_span);
  char block[classification_span];
  if (!byte_offset && !binary_io && part->start > 0) {
    off_t before = part->start > near ? part->start - near : 0;
    ssize_t got =
        read_at(part->fd, block, size_t(part->start - before), before);
    if (got != part->start - before) {
      part->unsure = true;
      return;
    }
    if (void *e = memrchr(block, '\0', size_t(got)))
      part->last_nul = before + (static_cast<char *>(e) - block);
  }
  part->sink.record.on_full = part_record_full;
  part->job = job;
  run_end_fn const hook_before = run_end_hook;
  run_end_hook = part_end_run;
  search_range_run(part, job->status);
  run_end_hook = hook_before;
  // And shortly after the last byte read.
  if (!byte_offset && !binary_io && part->last_cr >= 0 && !part->unsure) {
    ssize_t got = read_at(part->fd, block, sizeof block, part->read_to);
    if (got < 0) {
      part->unsure = true;
    } else if (void *e = memchr(block, '\0', size_t(got))) {
      off_t nul = part->read_to + (static_cast<char *>(e) - block);
      if (nul - part->last_cr < near) part->unsure = true;
    }
  }
}

// Writes the part's output through the file's unit: the pieces between
// fields are short (a line each under -n), so they and the numbers go out
// together in blocks, not as three writes a line. After a selection of the
// part's, the separators it holds are kept.
struct join_resolver {
  uint64_t base;
  bool drop_output;  // diagnostics alone
  size_t used = 0;
  char *staged;
  static constexpr size_t room = size_t(1) << 16;

  void flush() {
    if (used > 0) output_bytes(staged, used);
    used = 0;
  }
  void out(char const *p, size_t n) {
    if (drop_output) return;
    if (n > room / 2) {
      flush();
      output_bytes(p, n);
      return;
    }
    if (used + n > room) flush();
    memcpy(staged + used, p, n);
    used += n;
  }
  void err(char const *p, size_t n) {
    flush();
    if (diag_sink) {
      diag_sink(p, n);
    } else {
      fflush(stdout);
      fwrite(p, 1, n, stderr);
    }
  }
  void number(uint64_t value) {
    if (drop_output) return;
    char field[256];
    if (size_t n = format_line_number_field(field, sizeof field, value)) {
      out(field, n);
    } else {
      flush();
      print_line_number_field(value);
    }
  }
  bool separators_kept() const { return true; }
  uint64_t line_base() const { return base; }
};

thread_local char join_staged[join_resolver::room];

// Writes record[from, to) (offsets counted from the part's first output
// byte; the record holds what starts at record_base) with its fields
// filled: line numbers count `base` line ends before the part.
void write_record(file_part const &part, size_t from, size_t to,
                  uint64_t base) {
  join_resolver j{base, false, 0, join_staged};
  size_t const at = part.sink.record_base;
  record_resolve(&part.sink.record, from - at, to - at, j);
  j.flush();
  check_output_error();
}

void write_diagnostics(file_part const &part, size_t from) {
  join_resolver j{0, true, 0, join_staged};
  size_t const at = part.sink.record_base;
  record_resolve(&part.sink.record, from - at, part.sink.record.size, j);
}

// The record offset where the output of selection `index` (0: the first)
// begins; SIZE_MAX when the part has not made that many.
size_t selection_start(file_part const &part, size_t index) {
  range_sink const &k = part.sink;
  assert(index >= k.selections_dropped);
  size_t left = index - k.selections_dropped;
  for (size_t i = 0; i < k.record.segment_count; i++) {
    output_segment const &s = k.record.segments[i];
    if (s.kind == SEGMENT_SELECTION && left-- == 0)
      return k.record_base + s.begin;
  }
  return SIZE_MAX;
}

// What a part's record holds of memory once its search is over.
size_t part_memory(file_part const &part) {
  work_unit const &record = part.sink.record;
  return record.capacity + record.segment_capacity * sizeof(output_segment);
}

// A part's unit, taken by a worker.
void part_unit_run(work_unit *unit) {
  file_part *part = &reinterpret_cast<part_unit *>(unit)->part;
  part_job *job = part->job;
  bool cancelled;
  {
    std::lock_guard<std::mutex> guard(parts_sync->lock);
    cancelled = job->cancelled;
  }
  if (!cancelled) {
    part->by_worker = true;
    bool const here = job->opened_by == &thread_mark;
    int fd = here ? job->fd : open_same_file(job->file_name, job->status);
    if (fd >= 0) {
      part->fd = fd;
      search_part(part, job);
      if (!here) close(fd);
    } else {
      part->unsure = true;
    }
    part->held = part_memory(*part);
    work_queue_hold(ptrdiff_t(part->held));
  }
  // The join may free the job once every part is done: nothing of it is
  // touched after this.
  std::lock_guard<std::mutex> guard(parts_sync->lock);
  part->done = true;
  parts_sync->part_changed.notify_all();
}

void part_unit_release(work_unit *unit) {
  delete reinterpret_cast<part_unit *>(unit);
}

// The join makes sure of part i before it waits for it: a part nobody has
// started is searched here. Under the parts' lock, which it lets go
// meanwhile.
void run_unless_started(part_job *job, size_t i,
                        std::unique_lock<std::mutex> &guard) {
  part_unit *u = job->parts[i];
  if (u->part.done) return;
  guard.unlock();
  if (u->claimed || work_queue_claim(&u->unit)) {
    u->claimed = true;
    u->part.fd = job->fd;
    search_part(&u->part, job);
    work_queue_finish(&u->unit);
    guard.lock();
    u->part.done = true;
    return;
  }
  guard.lock();
}

// Frees a done part's record and gives its memory back to the budget;
// without the parts' lock.
void release_part_record(file_part *part) {
  work_unit_free_record(&part->sink.record);
  if (part->held > 0) work_queue_hold(-ptrdiff_t(part->held));
  part->held = 0;
}

bool write_part_output(file_part &part, join_progress *p, bool whole_lines) {
  size_t to = part.sink.record_base + part.sink.record.size;
  // A selection's place always follows whole lines.
  size_t const cut_at = max_count != INT64_MAX
                            ? selection_start(part, size_t(p->left))
                            : SIZE_MAX;
  bool const cut = cut_at != SIZE_MAX;
  if (cut)
    to = cut_at;
  else if (whole_lines && part.sink.last_end_at < to)
    to = part.sink.last_end_at;
  if (p->first_group && part.sink.first_start >= 0 && !suppress_lines) {
    // The first group: lines already printed are left out, and the
    // separator goes where the lines do not follow on.
    p->first_group = false;
    off_t first = part.sink.first_start;
    p->written = part.sink.first_at;
    work_unit const &record = part.sink.record;
    for (size_t i = 0; i < record.segment_count; i++) {
      output_segment const &s = record.segments[i];
      if (s.kind == SEGMENT_LEAD && s.value >= p->last_end) {
        first = off_t(s.value);
        p->written = part.sink.record_base + s.begin;
        break;
      }
    }
    if ((before_context > 0 || after_context > 0) && first != p->last_end &&
        group_separator) {
      separator_choice choice = output_separator_wanted();
      if (choice != SEPARATOR_NO) {
        print_group_separator();
        if (choice == SEPARATOR_MAYBE) output_separator_end();
      }
    }
    output_note_selection();
  }
  if (p->written < to) {
    write_record(part, p->written, to, p->base);
    p->written = to;
  }
  part.sink.written_to = p->written;
  if (part.sink.first_start >= 0 && !suppress_lines)
    p->last_end = part.sink.last_end;
  return cut;
}

// Writes the parts' output in file order as they come. Returns the lines
// selected, and sets *gate where the join had to stop: the search of the
// whole file prints the lines that start at or after it (0: every line).
// When it stops, the lines it returns are those of the parts before, or 1
// when only the stopping part's output holds a selected line.
int64_t join_parts(part_job *job, off_t *gate) {
  join_progress p;
  job->progress = &p;
  int64_t total = 0;
  *gate = -1;
  // Held only to wait: writing may wait for the head, which may be another
  // file's join.
  std::unique_lock<std::mutex> guard(parts_sync->lock, std::defer_lock);
  for (size_t i = 0; i < job->parts.size() && p.left > 0; i++) {
    file_part &part = job->parts[i]->part;
    p.written = 0;
    p.first_group = true;
    test_truncate_at_part(job->file_name, i);
    guard.lock();
    run_unless_started(job, i, guard);
    guard.unlock();
    bool cut = false;
    bool done = false;
    for (;;) {
      // The part's fields are the join's while it is done or published.
      guard.lock();
      parts_sync->part_changed.wait(
          guard, [&] { return part.done || part.published; });
      done = part.done;
      guard.unlock();
      // After a fatal error the part's whole lines before it are written,
      // as the one-thread search prints them; an unsure part's lines are
      // not known to be right.
      bool const fatal = part.fatal_status != 0;
      if (fatal && part.unsure) end_run_for_part(part, part.sink.record_base);
      if (part.unsure) {
        *gate = p.last_end > 0 ? p.last_end : 0;
        bool wrote_selection = part.sink.first_start >= 0 && !suppress_lines &&
                               p.written > part.sink.first_at;
        return total > 0 || !wrote_selection ? total : 1;
      }
      cut = write_part_output(part, &p, !done || fatal);
      if (fatal) end_run_for_part(part, p.written);
      if (cut || done) break;
      guard.lock();
      part.published = false;
      parts_sync->part_changed.notify_all();
      guard.unlock();
    }
    // A finished part's output is written: its memory goes now, not with
    // the file's, so a file printed whole never holds all its output.
    if (done) release_part_record(&part);
    int64_t taken = cut || part.selected > p.left ? p.left : part.selected;
    if (taken > 0) output_note_selection();
    total += taken;
    p.left -= taken;
    p.base += part.line_ends;
    // -l, -L, -q and binary files need one selected line.
    if (total > 0 && stop_at_first_selection) break;
  }
  return total;
}

}  // namespace

void (*large_file_parts_queued)(size_t count);

void large_file_setup() {
  parts_sync = new parts_sync_state;
  search_after_first_read = search_large_file_after_read;
}

namespace {

// True once the join needs nothing more from the part: its search stops.
bool part_abandoned(search_range *range) {
  std::lock_guard<std::mutex> guard(parts_sync->lock);
  return static_cast<file_part *>(range)->job->cancelled;
}

// Every read of a part: bytes[0, size) were read at file offset `offset`.
// Checks the bytes from the part's start on for what the parts cannot
// reproduce (src/search/large_file.h).
void part_check_raw(search_range *range, char const *bytes, size_t size,
                    off_t offset) {
  auto *part = static_cast<file_part *>(range);
  // -b fixes the file's text kind and -U keeps every carriage return: a
  // part converts its bytes as the whole file is converted.
  if (byte_offset || binary_io) return;
  off_t from = offset > part->start ? offset : part->start;
  off_t to = offset + off_t(size);
  if (from >= to) return;
  char const *p = bytes + (from - offset);
  char const *end = p + (to - from);
  off_t const near = off_t(classification_span);
  char const *first_nul =
      static_cast<char const *>(memchr(p, '\0', size_t(end - p)));
  char const *first_cr =
      static_cast<char const *>(memchr(p, '\r', size_t(end - p)));
  if (first_nul) {
    part->has_nul = true;
    // A NUL near a carriage return: whether the whole-file search removes
    // it depends on where its reads fall.
    if (first_cr || (part->last_cr >= 0 &&
                     offset + (first_nul - bytes) - part->last_cr < near))
      part->unsure = true;
    part->last_nul =
        offset +
        (static_cast<char const *>(memrchr(p, '\0', size_t(end - p))) - bytes);
  }
  for (p = first_cr; p; p = static_cast<char const *>(
                            memchr(p + 1, '\r', size_t(end - p - 1)))) {
    part->has_cr = true;
    off_t at = offset + (p - bytes);
    if (part->last_nul >= 0 && at - part->last_nul < near) part->unsure = true;
    part->last_cr = at;
    off_t page = at / read_page;
    if (page != part->paired_page) {
      bool pair = p + 1 < end && p[1] == '\n' && (at + 1) / read_page == page;
      if (pair || page_has_cr_lf(part->fd, page))
        part->paired_page = page;
      else
        part->unsure = true;
    }
    if (p + 1 >= end) break;
  }
}

// Whether any file may be cut under the run's options. JSON records number
// lines as they go, which parts cannot.
bool files_may_be_cut() {
  return thread_count > 1 && parts_sync && !line_buffered && !json_output;
}

off_t cut_threshold() {
  off_t const test_size = test_part_size();
  return test_size > 0 ? test_size : large_file_threshold;
}

}  // namespace

bool large_file_wanted(struct stat const &status) {
  return files_may_be_cut() && S_ISREG(status.st_mode) &&
         status.st_size > cut_threshold();
}

int64_t search_large_file(int fd, struct stat const &given) {
  // Parts are units of the queue: the one-thread search has none.
  if (!current_unit || !files_may_be_cut()) return -1;
  off_t const part_size =
      test_part_size() > 0 ? test_part_size() : default_part_size;
  struct stat status = given;
  // Not known: asked after the first read (search_large_file_after_read).
  if (status.st_size < 0) return -1;
  if (!large_file_wanted(status)) return -1;
  off_t const size = status.st_size;

  // What the whole-file search decides from its first classification
  // piece: a binary file, and under -b the file's text kind.
  char first[classification_span];
  ssize_t got = read_at(fd, first, sizeof first, 0);
  if (got <= 0) return -1;
  int const marker = line_end_byte ? '\0' : 0x80;
  if ((binary_files == BINARY_FILES_WITHOUT_MATCH ||
       (binary_files == BINARY_FILES_BINARY && !suppress_lines)) &&
      memchr(first, marker, size_t(got)))
    return -1;
  dos_text_kind_type kind = DOS_TEXT;  // strips every carriage return
  if (binary_io)
    kind = DOS_BINARY;
  else if (byte_offset)
    kind = dos_text_guess(first, size_t(got));
  // Offsets without the carriage returns depend on the parts before.
  if (kind == DOS_TEXT && byte_offset && unix_byte_offsets) return -1;

  // Part starts in increasing order; a nominal offset that the line start
  // found before already passed adds none, and once a scan has reached the
  // end of the file no later offset can add one (each scan would read the
  // rest of the file again).
  std::vector<off_t> starts = {0};
  for (off_t nominal = part_size; nominal < size; nominal += part_size) {
    if (starts.back() >= nominal) continue;
    off_t start = line_start_from(fd, nominal, size);
    if (start < 0) return -1;
    if (start >= size) break;
    starts.push_back(start);
  }
  size_t const count = starts.size();
  part_job job;
  job.fd = fd;
  job.status = status;
  job.opened_by = &thread_mark;
  job.file_name = file_search_state.current_file_name;
  job.with_filename = file_search_state.with_filename;
  job.file_unit = current_unit;
  job.file_end_hook = run_end_hook;
  job.parts.reserve(count);
  bool sound = true;
  for (size_t i = 0; i < count && sound; i++) {
    auto *u = new part_unit{};
    job.parts.push_back(u);
    work_unit_init(&u->unit, part_unit_run, part_unit_release);
    if (i > 0) job.parts[i - 1]->unit.next = &u->unit;
    file_part &part = u->part;
    part.job = &job;
    part.file_name = job.file_name;
    part.with_filename = job.with_filename;
    part.fd = fd;
    part.file_size = size;
    part.start = starts[i];
    part.end = i + 1 < count ? starts[i + 1] : size;
    part.kind = kind;
    part.observer = part_check_raw;
    part.abandoned = part_abandoned;
    part.lead_start = part.start;
    if (before_context > 0 && !suppress_lines && part.start > 0)
      part.lead_start =
          lines_before(fd, part.start, before_context, &part.lead_lines);
    if (part.lead_start < 0) sound = false;
  }
  if (!sound) {
    for (part_unit *u : job.parts) delete u;
    return -1;
  }
  test_replace_after_cut(job.file_name);

  work_queue_insert_after(current_unit, &job.parts.front()->unit,
                          &job.parts.back()->unit);
  if (test_truncating())
    for (part_unit *u : job.parts) u->claimed = work_queue_claim(&u->unit);
  else if (large_file_parts_queued)
    large_file_parts_queued(count);
  off_t gate = 0;
  int64_t total = join_parts(&job, &gate);
  int64_t const joined = total;
  {
    // The parts being searched stop at their next read; they use the job
    // until they are done. Those nobody has started are not searched.
    std::unique_lock<std::mutex> guard(parts_sync->lock);
    job.cancelled = true;
    for (part_unit *u : job.parts) u->part.published = false;
    parts_sync->part_changed.notify_all();
    guard.unlock();
    for (part_unit *u : job.parts) {
      // Only the join sets done on a part it claimed.
      if (u->claimed ? u->part.done : !work_queue_claim(&u->unit)) continue;
      u->claimed = true;
      work_queue_finish(&u->unit);
      guard.lock();
      u->part.done = true;
      guard.unlock();
    }
    guard.lock();
    parts_sync->part_changed.wait(guard, [&] {
      for (part_unit *u : job.parts)
        if (!u->part.done) return false;
      return true;
    });
  }
  // A worker that met a fatal error in a part the join no longer needed
  // (past the last line -m counts, after the first selection of -l, or
  // after an unsure part) waits for the end, which only the file's turn can
  // give; -q has its answer already.
  if (!(quiet && joined > 0))
    for (part_unit *u : job.parts)
      if (u->part.fatal_status != 0)
        end_run_for_part(u->part, u->part.sink.record_base);
  for (part_unit *u : job.parts) release_part_record(&u->part);
  if (gate >= 0) {
    // The whole file from its start, printing from the gate on.
    auto &s = file_search_state;
    total = 0;
    // From the file's start, wherever a first read left the position.
    if (lseek(fd, 0, SEEK_SET) == 0 && input_buffer_reset(fd, status, true)) {
      s.output_gate = gate > 0 ? gate : 0;
      dos_text_map_wanted = s.output_gate > 0;
      total = search_open_file(status);
      dos_text_map_wanted = false;
      s.output_gate = 0;
    }
    // What was written stays selected, even from a file that has shrunk.
    if (total < joined) total = joined;
  }
  if (total > 0 && quiet) end_run(0);
  return total;
}

int64_t search_large_file_after_read(int fd, off_t bytes_read) {
  if (!files_may_be_cut()) return -1;
  off_t threshold = test_part_size();
  if (threshold == 0) threshold = large_file_threshold;
  // A read shorter than a full buffer met the end of the file.
  if (bytes_read < off_t(initial_data_size) && bytes_read <= threshold)
    return -1;
  struct stat status;
  if (fstat(fd, &status) != 0) return -1;
  return search_large_file(fd, status);
}
