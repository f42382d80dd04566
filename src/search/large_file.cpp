// A large file in parts: the cutter, the search of one part, the checks of
// what a part reads, and the join.
//
// A part's output is caught in a memory stream that stands in for standard
// output while the part is searched; the join writes the records to the
// real standard output.
#include "src/search/large_file.h"

#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/diag.h"
#include "src/dos/dos_text.h"
#include "src/search/file_search.h"
#include "src/search/input_buffer.h"
#include "src/search/line_output.h"
#include "src/settings/settings.h"

namespace {

// Files at least this large are cut, into parts of this size (the last one
// shorter).
constexpr off_t default_part_size = off_t(16) << 20;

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
#else
off_t test_part_size() { return 0; }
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

// Searches one part with a fresh state; its output goes to its record.
void search_part(file_part *part, struct stat const &status,
                 dos_text_kind_type kind) {
  auto &s = file_search_state;
  part->paired_page = -1;
  part->last_end = -1;
  part->first_at = 0;
  part->first_start = -1;
  FILE *real = stdout;
  FILE *record = open_memstream(&part->data, &part->size);
  if (!record) {
    part->unsure = true;
    return;
  }
  bool printed_before = something_printed;
  something_printed = false;
  stdout = record;
  s.part = part;
  dos_text_begin_part(kind);
  input_buffer_reset_part(part->fd, part->lead_start, part->start);
  search_open_file(status);
  part->read_to = input_buffer.read_offset;
  dos_text_end_part();
  s.part = nullptr;
  stdout = real;
  something_printed = printed_before;
  if (fclose(record) != 0) part->unsure = true;
  // A carriage return is removed as the whole-file search would only when
  // no NUL is near (its reads reach at most classification_span bytes).
  if (part->has_cr && !part->unsure) {
    off_t const near = off_t(classification_span);
    char block[2 * classification_span];
    off_t before = part->start > near ? part->start - near : 0;
    ssize_t got =
        read_at(part->fd, block, size_t(part->start - before), before);
    ssize_t after = read_at(part->fd, block + got, size_t(near), part->read_to);
    if (got < 0 || after < 0 || part->has_nul ||
        memchr(block, '\0', size_t(got + after)))
      part->unsure = true;
  }
}

// Writes record[from, to) with its open fields filled: line numbers count
// `base` line ends before the part.
void write_record(file_part const &part, size_t from, size_t to,
                  uint64_t base) {
  size_t at = from;
  for (part_hole const &h : part.holes) {
    if (h.at < from) continue;
    if (h.at >= to) break;
    fwrite_unlocked(part.data + at, 1, h.at - at, stdout);
    print_line_number_field(base + uint64_t(h.value));
    at = h.at;
  }
  fwrite_unlocked(part.data + at, 1, to - at, stdout);
  check_output_error();
}

// Writes the parts' output in file order. Returns the lines selected, or
// sets *gate where the join had to stop: the search of the whole file
// prints the lines that start at or after it (0: every line).
int64_t join_parts(file_part const *parts, size_t count, off_t *gate) {
  int64_t left = max_count;
  int64_t total = 0;
  uint64_t base = 0;
  off_t last_end = -1;  // after the last line printed from this file
  *gate = -1;
  for (size_t i = 0; i < count && left > 0; i++) {
    file_part const &part = parts[i];
    if (part.unsure) {
      *gate = last_end > 0 ? last_end : 0;
      return 0;
    }
    int64_t taken = part.selected < left ? part.selected : left;
    if (taken > 0 && !suppress_lines) {
      // The first group: lines already printed are left out, and the
      // separator goes where the lines do not follow on.
      size_t k = 0;
      while (k < part.leads.size() && part.leads[k].start < last_end) k++;
      off_t first =
          k < part.leads.size() ? part.leads[k].start : part.first_start;
      size_t from = k < part.leads.size() ? part.leads[k].at : part.first_at;
      if ((before_context > 0 || after_context > 0) && something_printed &&
          first != last_end && group_separator)
        print_group_separator();
      size_t to = taken < part.selected ? part.marks[size_t(taken)] : part.size;
      write_record(part, from, to, base);
      last_end = part.last_end;
    }
    if (taken > 0) something_printed = true;
    total += taken;
    left -= taken;
    base += part.line_ends;
    // -l, -L, -q and binary files need one selected line.
    if (total > 0 && stop_at_first_selection) break;
  }
  return total;
}

}  // namespace

size_t part_record_size() { return size_t(ftello(stdout)); }

off_t part_file_offset(char const *position) {
  auto &b = input_buffer;
  int64_t converted =
      int64_t(file_search_state.bytes_before_data) + (position - b.data_begin);
  return file_search_state.part->lead_start + external_offset(converted);
}

void part_check_raw(file_part *part, char const *bytes, size_t size,
                    off_t offset) {
  // -b fixes the file's text kind and -U keeps every carriage return: a
  // part converts its bytes as the whole file is converted.
  if (byte_offset || binary_io) return;
  off_t from = offset > part->start ? offset : part->start;
  off_t to = offset + off_t(size);
  if (from >= to) return;
  char const *p = bytes + (from - offset);
  char const *end = p + (to - from);
  if (!part->has_nul && memchr(p, '\0', size_t(end - p))) part->has_nul = true;
  for (;;) {
    p = static_cast<char const *>(memchr(p, '\r', size_t(end - p)));
    if (!p) return;
    part->has_cr = true;
    off_t at = offset + (p - bytes);
    off_t page = at / read_page;
    if (page != part->paired_page) {
      bool pair = p + 1 < end && p[1] == '\n' && (at + 1) / read_page == page;
      if (pair || page_has_cr_lf(part->fd, page))
        part->paired_page = page;
      else
        part->unsure = true;
    }
    p++;
  }
}

int64_t search_large_file(int fd, struct stat const &given) {
  off_t part_size = test_part_size();
  if (part_size == 0) return -1;  // the threaded search is not wired yet
  if (line_buffered) return -1;
  struct stat status = given;
  if (status.st_size < 0 && fstat(fd, &status) != 0) return -1;
  if (!S_ISREG(status.st_mode) || status.st_size <= part_size) return -1;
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

  size_t count = size_t((size + part_size - 1) / part_size);
  std::vector<file_part> parts(count);
  bool sound = true;
  for (size_t i = 0; i < count && sound; i++) {
    file_part &part = parts[i];
    part.fd = fd;
    part.file_size = size;
    part.start = i == 0 ? 0 : line_start_from(fd, off_t(i) * part_size, size);
    if (part.start < 0) sound = false;
    if (i > 0) parts[i - 1].end = part.start;
  }
  parts[count - 1].end = size;
  for (size_t i = 0; i < count && sound; i++) {
    file_part &part = parts[i];
    part.lead_start = part.start;
    if (before_context > 0 && !suppress_lines && part.start > 0)
      part.lead_start =
          lines_before(fd, part.start, before_context, &part.lead_lines);
    if (part.lead_start < 0) sound = false;
  }

  for (size_t i = 0; i < count && sound; i++)
    search_part(&parts[i], status, kind);

  bool printed_before = something_printed;
  off_t gate = 0;
  int64_t total = sound ? join_parts(parts.data(), count, &gate) : -1;
  for (file_part &part : parts) free(part.data);
  if (total < 0 || gate >= 0) {
    // The whole file from its start, printing from the gate on.
    something_printed = printed_before;
    auto &s = file_search_state;
    total = 0;
    if (input_buffer_reset(fd, status, true)) {
      s.output_gate = gate > 0 ? gate : 0;
      dos_text_map_wanted = s.output_gate > 0;
      total = search_open_file(status);
      dos_text_map_wanted = false;
      s.output_gate = 0;
    }
  }
  if (total > 0 && quiet) exit(0);
  return total;
}
