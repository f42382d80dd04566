// A large file in parts: the cutter, the search of one part, the checks of
// what a part reads, and the join.
//
// A part's output is caught in its record (output_capture_begin) while it
// is searched; the join writes the records out through the current unit or
// standard output, as any search does. A part searched by a helper whose
// record fills up waits for the join to write it out (its record is
// published), so that the output held back stays bounded.
#include "src/search/large_file.h"

#include <pthread.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "lib/descriptor_table.h"
#include "lib/diag.h"
#include "src/dos/dos_text.h"
#include "src/matchers/matcher.h"
#include "src/search/file_search.h"
#include "src/search/input_buffer.h"
#include "src/search/line_output.h"
#include "src/search/unit_output.h"
#include "src/settings/settings.h"

namespace {

// Files larger than large_file_threshold are cut into parts of this size
// bytes (the last one shorter). Small parts keep every helper busy to the
// end and let a part's whole output fit its record; on mixed.txt (640 MB,
// 15 processors) parts of 1, 2, 8, 16 and 32 MiB took 83, 82, 93, 101 and
// 110 ms for the no-literal count and 1.0, 1.4, 2.2, 1.9 and 1.7 s for
// printing every line with -n, while reading alone did not care
// (bench/README.md).
constexpr off_t default_part_size = off_t(1) << 20;
// The helpers' start costs about 2.5 ms: a count that finds nothing in the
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
// is cut, before any helper opens it.
void test_replace_after_cut(char const *name) {
  if (char const *replacement = getenv("LORQ_TEST_ONLY_REPLACE_AFTER_CUT"))
    rename(replacement, name);
}
// And LORQ_TEST_ONLY_TRUNCATE_AT_PART, the number of a part: the file is
// truncated to nothing when the join reaches it.
void test_truncate_at_part(char const *name, size_t part) {
  char const *text = getenv("LORQ_TEST_ONLY_TRUNCATE_AT_PART");
  if (text && size_t(atoll(text)) == part && truncate(name, 0) != 0) abort();
}
#else
off_t test_part_size() { return 0; }
void test_replace_after_cut(char const *) {}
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
  for (off_t at = offset - 1; at < size;) {
    ssize_t got = read_at(fd, block, sizeof block, at);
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
// file) and the helpers; every field under `lock`.
struct part_job {
  std::unique_ptr<file_part[]> parts;
  size_t count;
  // The file as the join opened it; a helper reopens it by name and must
  // find the same file there.
  struct stat status;
  unsigned long serial = 0;  // tells jobs apart that reuse an address
  dos_text_kind_type kind;
  size_t next = 0;         // first part no thread has taken
  size_t joined = 0;       // the part the join is at; parts before are written
  bool cancelled = false;  // no more output of this file is wanted
  int busy = 0;            // parts being searched by helpers
  part_job *queue_next = nullptr;  // in the helpers' list
  // The file's name and whether it is shown, from the traversal.
  char const *file_name = nullptr;
  int with_filename = 0;
};

namespace {

// The helpers: threads that search parts of any file being searched in
// parts, earliest file first. Started once, with the run's pattern; they
// live until exit.
// Made by large_file_setup, on the heap and never destroyed: the run may
// end (exit) while helpers wait on them, and nothing may allocate before
// main, whose first step installs the out-of-memory report.
struct helper_sync {
  std::mutex lock;
  std::condition_variable work_ready;    // helpers: a part may be taken
  std::condition_variable part_changed;  // joins: a part finished or published
};
helper_sync *part_sync;  // null: files are not cut
part_job *queue_first;   // files with parts to take
int helper_count;        // helpers running; 0: none

// Parts taken at most this far ahead of the join: a bound on the output
// held back.
size_t part_window() { return 2 * size_t(helper_count) + 2; }

// The record of the part being searched is full: a part searched by a
// helper hands it to the join, where nothing it holds can change any more,
// and waits until it is written. Leading context before the first
// selection, and lines with carriage returns whose fate a NUL in the next
// classification_span bytes could still change, wait for more.
void part_record_full(work_unit *) {
  auto *part = static_cast<file_part *>(file_search_state.range);
  if (!part->by_helper || part->sink.first_start < 0 ||
      part->sink.last_end_at <= part->sink.record_base)
    return;
  if (!byte_offset && !binary_io &&
      (part->has_nul || part->sink.last_end + off_t(classification_span) >
                            input_buffer.read_offset))
    return;
  std::unique_lock<std::mutex> guard(part_sync->lock);
  part->published = true;
  part_sync->part_changed.notify_all();
  part_sync->part_changed.wait(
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
  part->sink.record.segment_count = 0;
  size_t kept = 0;
  for (range_hole const &h : part->sink.holes)
    if (h.at >= part->sink.record_base) part->sink.holes[kept++] = h;
  part->sink.holes.resize(kept);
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
  search_range_run(part, job->status);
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

// Writes record[from, to) (offsets counted from the part's first output
// byte; the record holds what starts at record_base) with its open fields
// filled: line numbers count `base` line ends before the part.
void write_record(file_part const &part, size_t from, size_t to,
                  uint64_t base) {
  char const *data = part.sink.record.data - part.sink.record_base;
  // The pieces between holes are short (a line each under -n): they and
  // the numbers go out together in blocks, not as three writes a line.
  static thread_local char staged[1 << 16];
  size_t used = 0;
  auto flush = [&] {
    if (used > 0) output_bytes(staged, used);
    used = 0;
  };
  auto put = [&](char const *p, size_t n) {
    if (n > sizeof staged / 2) {
      flush();
      output_bytes(p, n);
      return;
    }
    if (used + n > sizeof staged) flush();
    memcpy(staged + used, p, n);
    used += n;
  };
  size_t at = from;
  for (range_hole const &h : part.sink.holes) {
    if (h.at < from) continue;
    if (h.at >= to) break;
    put(data + at, h.at - at);
    uint64_t const number = base + uint64_t(h.value);
    char field[256];
    if (size_t n = format_line_number_field(field, sizeof field, number)) {
      put(field, n);
    } else {
      flush();
      print_line_number_field(number);
    }
    at = h.at;
  }
  put(data + at, to - at);
  flush();
  check_output_error();
}

// Takes the next part of the earliest file that has one within its window;
// under `lock`. Null when there is none.
file_part *take_part(part_job **job_taken) {
  for (part_job *job = queue_first; job; job = job->queue_next) {
    if (job->cancelled || job->next >= job->count ||
        job->next >= job->joined + part_window())
      continue;
    *job_taken = job;
    job->busy++;
    return &job->parts[job->next++];
  }
  return nullptr;
}

void unqueue(part_job *job) {
  for (part_job **p = &queue_first; *p; p = &(*p)->queue_next)
    if (*p == job) {
      *p = job->queue_next;
      return;
    }
}

// A helper has a descriptor table of its own: the join's descriptor means
// nothing there, so the helper opens the file by name, once per file, and a
// part of a file that is no longer the one cut is unsure.
void helper_main() {
  use_private_descriptor_table();
  file_search_state.scratch = matcher_scratch_create(search_compiled);
  int fd = -1;  // the file of job fd_serial, opened here
  unsigned long fd_serial = 0;
  std::unique_lock<std::mutex> guard(part_sync->lock);
  for (;;) {
    part_job *job;
    file_part *part = take_part(&job);
    if (!part) {
      if (fd >= 0) {
        // Nothing to do: the file is not held open for nobody. A later part
        // of the same file opens it again.
        guard.unlock();
        close(fd);
        fd = -1;
        fd_serial = 0;
        guard.lock();
        continue;
      }
      part_sync->work_ready.wait(guard);
      continue;
    }
    part->by_helper = true;
    guard.unlock();
    if (fd_serial != job->serial) {
      if (fd >= 0) close(fd);
      fd = open_same_file(job->file_name, job->status);
      fd_serial = job->serial;
    }
    if (fd >= 0) {
      part->fd = fd;
      search_part(part, job);
    } else {
      part->unsure = true;
    }
    guard.lock();
    part->done = true;
    job->busy--;
    part_sync->part_changed.notify_all();
  }
}

// Writes the parts' output in file order as they come. Returns the lines
// selected, and sets *gate where the join had to stop: the search of the
// whole file prints the lines that start at or after it (0: every line).
// When it stops, the lines it returns are those of the parts before, or 1
// when only the stopping part's output holds a selected line.
int64_t join_parts(part_job *job, off_t *gate) {
  int64_t left = max_count;
  int64_t total = 0;
  uint64_t base = 0;
  off_t last_end = -1;  // after the last line printed from this file
  *gate = -1;
  std::unique_lock<std::mutex> guard(part_sync->lock);
  for (size_t i = 0; i < job->count && left > 0; i++) {
    file_part &part = job->parts[i];
    test_truncate_at_part(job->file_name, i);
    job->joined = i;
    part_sync->work_ready.notify_all();
    if (job->next == i && helper_count == 0) {
      // No helper: the join searches the part itself.
      job->next++;
      guard.unlock();
      search_part(&part, job);
      guard.lock();
      part.done = true;
    }
    size_t written = 0;  // output of the part written so far
    bool first_group = true;
    bool cut = false;
    for (;;) {
      part_sync->part_changed.wait(guard,
                                   [&] { return part.done || part.published; });
      if (part.unsure) {
        *gate = last_end > 0 ? last_end : 0;
        bool wrote_selection = part.sink.first_start >= 0 && !suppress_lines &&
                               written > part.sink.first_at;
        return total > 0 || !wrote_selection ? total : 1;
      }
      size_t end = part.sink.record_base + part.sink.record.size;
      size_t to = end;
      cut = part.sink.marks.size() > size_t(left);
      // A mark always follows whole lines; a published record is written
      // up to its last whole line.
      if (cut)
        to = part.sink.marks[size_t(left)];
      else if (!part.done && part.sink.last_end_at < to)
        to = part.sink.last_end_at;
      if (first_group && part.sink.first_start >= 0 && !suppress_lines) {
        // The first group: lines already printed are left out, and the
        // separator goes where the lines do not follow on.
        first_group = false;
        size_t k = 0;
        while (k < part.sink.leads.size() &&
               part.sink.leads[k].start < last_end)
          k++;
        off_t first = k < part.sink.leads.size() ? part.sink.leads[k].start
                                                 : part.sink.first_start;
        written = k < part.sink.leads.size() ? part.sink.leads[k].at
                                             : part.sink.first_at;
        if ((before_context > 0 || after_context > 0) && first != last_end &&
            group_separator) {
          separator_choice choice = output_separator_wanted();
          if (choice != SEPARATOR_NO) {
            print_group_separator();
            if (choice == SEPARATOR_MAYBE) output_separator_end();
          }
        }
        output_note_selection();
      }
      if (written < to) {
        write_record(part, written, to, base);
        written = to;
      }
      part.sink.written_to = written;
      if (part.sink.first_start >= 0 && !suppress_lines)
        last_end = part.sink.last_end;
      if (cut || part.done) break;
      part.published = false;
      part_sync->part_changed.notify_all();
    }
    // A finished part's output is written: its memory goes now, not with
    // the file's, so a file printed whole never holds all its output.
    if (part.done) {
      work_unit_free_record(&part.sink.record);
      std::vector<range_hole>().swap(part.sink.holes);
      std::vector<size_t>().swap(part.sink.marks);
      std::vector<range_lead>().swap(part.sink.leads);
    }
    int64_t taken = cut || part.selected > left ? left : part.selected;
    if (taken > 0) output_note_selection();
    total += taken;
    left -= taken;
    base += part.line_ends;
    // -l, -L, -q and binary files need one selected line.
    if (total > 0 && stop_at_first_selection) break;
  }
  return total;
}

}  // namespace

void large_file_setup() {
  part_sync = new helper_sync;
  search_after_first_read = search_large_file_after_read;
}

namespace {

// Starts the helpers; under `lock`, once.
void start_helpers() {
  static bool started;
  if (started) return;
  started = true;
  threads_may_run();
  for (int i = 0; i < thread_count; i++) {
    // A thread that cannot start leaves the parts to the others, or to the
    // join itself.
    pthread_t thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, size_t(8) << 20);
    bool ok = pthread_create(
                  &thread, &attributes,
                  [](void *) -> void * {
                    helper_main();
                    return nullptr;
                  },
                  nullptr) == 0;
    pthread_attr_destroy(&attributes);
    if (!ok) break;
    helper_count++;
  }
}

}  // namespace

namespace {

// True once the join needs nothing more from the part: its search stops.
bool part_abandoned(search_range *range) {
  std::lock_guard<std::mutex> guard(part_sync->lock);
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
  return thread_count > 1 && part_sync && !line_buffered && !json_output;
}

}  // namespace

int64_t search_large_file(int fd, struct stat const &given) {
  if (!files_may_be_cut()) return -1;
  off_t part_size = test_part_size();
  off_t threshold = part_size;
  if (part_size == 0) {
    part_size = default_part_size;
    threshold = large_file_threshold;
  }
  struct stat status = given;
  // Not known: asked after the first read (search_large_file_after_read).
  if (status.st_size < 0) return -1;
  if (!S_ISREG(status.st_mode) || status.st_size <= threshold) return -1;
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
  // found before already passed adds none.
  std::vector<off_t> starts = {0};
  for (off_t nominal = part_size; nominal < size; nominal += part_size) {
    if (starts.back() >= nominal) continue;
    off_t start = line_start_from(fd, nominal, size);
    if (start < 0) return -1;
    if (start < size) starts.push_back(start);
  }
  size_t const count = starts.size();
  part_job job;
  job.parts.reset(new file_part[count]());
  job.count = count;
  job.status = status;
  job.kind = kind;
  job.file_name = file_search_state.current_file_name;
  job.with_filename = file_search_state.with_filename;
  file_part *parts = job.parts.get();
  bool sound = true;
  for (size_t i = 0; i < count; i++) {
    file_part &part = parts[i];
    part.file_name = job.file_name;
    part.with_filename = job.with_filename;
    part.fd = fd;
    part.file_size = size;
    part.start = starts[i];
    part.end = i + 1 < count ? starts[i + 1] : size;
    part.kind = kind;
    part.observer = part_check_raw;
    part.abandoned = part_abandoned;
  }
  for (size_t i = 0; i < count && sound; i++) {
    file_part &part = parts[i];
    part.lead_start = part.start;
    if (before_context > 0 && !suppress_lines && part.start > 0)
      part.lead_start =
          lines_before(fd, part.start, before_context, &part.lead_lines);
    if (part.lead_start < 0) sound = false;
  }
  if (!sound) return -1;
  test_replace_after_cut(job.file_name);

  {
    std::lock_guard<std::mutex> guard(part_sync->lock);
    static unsigned long serials;
    job.serial = ++serials;
    start_helpers();
    part_job **tail = &queue_first;
    while (*tail) tail = &(*tail)->queue_next;
    *tail = &job;
    part_sync->work_ready.notify_all();
  }
  off_t gate = 0;
  int64_t total = join_parts(&job, &gate);
  int64_t const joined = total;
  {
    // The helpers stop at their next read; they use the file until then.
    std::unique_lock<std::mutex> guard(part_sync->lock);
    job.cancelled = true;
    unqueue(&job);
    for (size_t i = 0; i < count; i++) parts[i].published = false;
    part_sync->part_changed.notify_all();
    part_sync->part_changed.wait(guard, [&] { return job.busy == 0; });
  }
  for (size_t i = 0; i < count; i++)
    work_unit_free_record(&parts[i].sink.record);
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
