// DOS text input.
//
// Removal is one in-place pass over each piece of the new bytes: memchr
// finds the next carriage return, the bytes before it move down, and the run
// of carriage returns is skipped (and recorded in the offset map when the
// map is kept). A piece after one that lost bytes moves down to follow it.
//
// The offset map. Entry 0 is a sentinel; for 1 <= i < map_used, entry i's
// position is where the i-th recorded run lies in the converted data (one
// more when a line feed follows the run, so that the removed bytes count as
// lying after the line end) and its added is the carriage returns removed
// before that run; entry map_used carries the total removed so far and a
// provisional position one past the last run, which the next run overwrites.
// A position p maps to p + entry[c].added, with c the first index >= 1 whose
// position exceeds p, or map_used when there is none. Positions never
// decrease along the map, so a cursor that follows the output moves by about
// one entry per lookup.
//
// Positions count converted bytes from the start of the file, as
// bytes_before_data does; only queries at or after data_begin are ever made,
// so at every fill the entries wholly before data_begin are dropped and the
// rest moved to the front.
#include "src/dos/dos_text.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "lib/text_traits.h"
#include "lib/xalloc.h"
#include "src/settings/settings.h"

thread_local dos_text_kind_type dos_text_kind = DOS_UNDECIDED;

namespace {

struct map_entry {
  int64_t position;  // in the converted data of the current file, >= 0
  int64_t added;     // carriage returns removed before position, >= 0
  // The run lies at the start of a line, with no line feed after it (such
  // a line's own start in the file is the run's first byte).
  bool line_start;
};

// Carriage returns removed from the current file while the map is kept.
thread_local int64_t stripped_cr_total;
// Kept across files; only the indexes are reset.
thread_local map_entry *cr_offset_map;
thread_local size_t map_capacity;  // entries allocated
thread_local size_t map_used;  // index of the last entry written; 0 when empty
thread_local size_t map_cursor;  // where the last lookup ended; >= 1
// Converted position of the byte after the last fill's data, that is of
// data_end as the fill left it.
thread_local int64_t converted_end;
// 0, or the index of the first entry of a run that reached the end of its
// piece: the byte after it is not read yet. If the next piece starts with a
// line feed, the run's entries move one past it, as for a run whose line
// feed was seen; a next piece starting with a carriage return continues
// the run. Entries from here on are never dropped while it is set.
thread_local size_t open_run;
// DOS_UNDECIDED, or the kind every piece of the input gets
// (dos_text_fix_kind).
thread_local dos_text_kind_type fixed_kind = DOS_UNDECIDED;

}  // namespace

thread_local bool dos_text_map_wanted;

namespace {

void map_clear() {
  map_used = 0;
  open_run = 0;
  map_cursor = 1;
  stripped_cr_total = 0;
}

// Drops the entries no query at or after base can reach: those at index
// >= 1 whose position is < base, or is base without line_start, except the
// last entry, which holds the total, and a run left open. The entry before the
// first survivor becomes the sentinel.
void map_drop_before(int64_t base) {
  if (map_used == 0) return;
  size_t first = 1;
  size_t const last = open_run ? open_run : map_used;
  while (first < last && (cr_offset_map[first].position < base ||
                          (cr_offset_map[first].position == base &&
                           !cr_offset_map[first].line_start)))
    first++;
  size_t dropped = first - 1;
  if (dropped == 0) return;
  if (open_run) open_run -= dropped;
  memmove(cr_offset_map, cr_offset_map + dropped,
          (map_used - dropped + 1) * sizeof(map_entry));
  map_used -= dropped;
  map_cursor = map_cursor > dropped ? map_cursor - dropped : 1;
}

// Records a run of removed carriage returns; next is the converted position
// of the byte after it (not read yet when at_end); line_start says that the
// run follows a line end.
void map_record_run(int64_t run_length, int64_t next, bool line_feed_follows,
                    bool at_end, bool line_start) {
  stripped_cr_total += run_length;
  if (map_capacity == 0 || map_capacity - 1 <= map_used) {
    size_t wanted = map_used == 0 ? 1000 : 2 * map_used;
    if (wanted < map_used + 3) wanted = map_used + 3;
    if (wanted > SIZE_MAX / sizeof(map_entry)) xalloc_die();
    cr_offset_map = static_cast<map_entry *>(
        xrealloc(cr_offset_map, wanted * sizeof(map_entry)));
    map_capacity = wanted;
  }
  size_t j = map_used;
  if (j == 0) {
    cr_offset_map[0] = map_entry{0, 0, false};
    cr_offset_map[1].added = 0;
    j = 1;
  }
  size_t k = j + 1;
  // Positions never decrease along the map.
  assert(j == 1 || cr_offset_map[j - 1].position <= next);
  cr_offset_map[k - 1].position = next + (line_feed_follows && !at_end);
  cr_offset_map[k - 1].line_start = line_start && !line_feed_follows;
  cr_offset_map[k].added = stripped_cr_total;
  cr_offset_map[k].position = next + 1;
  map_used = k;
  // A run that continues one left open is followed by the same line feed.
  if (line_feed_follows && !at_end && open_run) {
    for (size_t i = open_run; i < j; i++) {
      cr_offset_map[i].position = next + 1;
      cr_offset_map[i].line_start = false;
    }
    open_run = 0;
  } else if (at_end && !open_run) {
    open_run = j;
  } else if (!at_end) {
    open_run = 0;
  }
}

// A piece that starts with first_byte follows the one that left a run open
// at position next: a line feed closes it as seen, a carriage return that
// this piece removes and records continues it, anything else closes it.
void map_close_open_run(char first_byte, int64_t next, bool recorded) {
  if (!open_run) return;
  if (first_byte == '\r' && recorded) return;
  if (first_byte == '\n')
    for (size_t i = open_run; i < map_used; i++) {
      assert(cr_offset_map[i].position == next);
      cr_offset_map[i].position = next + 1;
      cr_offset_map[i].line_start = false;
    }
  open_run = 0;
}

// The index whose added applies to position; moves the cursor there.
size_t map_seek(int64_t position) {
  int64_t lo = cr_offset_map[map_cursor - 1].position;
  int64_t hi = cr_offset_map[map_cursor].position;
  if (position >= hi) {
    while (map_cursor < map_used &&
           position >= cr_offset_map[map_cursor].position)
      map_cursor++;
  } else if (position < lo) {
    map_cursor--;
    while (map_cursor > 1 && position < cr_offset_map[map_cursor - 1].position)
      map_cursor--;
  }
  return map_cursor;
}

}  // namespace

namespace {

// One classification piece: converts the count bytes at from (at most
// classification_span) to to <= from, directly after the data before to.
// Its first clean bytes are known to hold neither a NUL nor a carriage
// return: they change no classification and lose nothing, so only the
// bytes after them are looked at.
size_t strip_piece(char *to, char const *from, size_t count, size_t clean,
                   char const *data_begin, uint64_t bytes_before_data,
                   bool *nul_free) {
  assert(clean <= count);
  assert(data_begin <= to && to <= from);
  int64_t kept_before = to - data_begin;
  // bytes_before_data is kept only under -b, and there it is 0 on the first
  // fill of a file, but also later while the buffer still holds the file's
  // first byte (a long first line, or lines kept for -B); the new bytes
  // starting the data tells these apart. Without -b every piece looks new.
  bool const fixed = fixed_kind != DOS_UNDECIDED;
  bool new_file = bytes_before_data == 0 && (!byte_offset || kept_before == 0);
  if (new_file && !fixed)
    dos_text_kind = binary_io ? DOS_BINARY : DOS_UNDECIDED;
  // The positions count from the file's start under -b; otherwise from the
  // first byte of a fill that starts the data, which is all that
  // dos_file_offset can be asked about. A range of a file with a fixed
  // kind counts from its first byte.
  if (kept_before == 0 && (!byte_offset || bytes_before_data == 0) && !fixed) {
    // A run left open at the end of the last fill lies at the new origin.
    int64_t open_length =
        open_run ? stripped_cr_total - cr_offset_map[open_run].added : 0;
    map_clear();
    converted_end = byte_offset ? int64_t(bytes_before_data) : 0;
    if (open_length > 0)
      map_record_run(open_length, converted_end, false, true,
                     to[-1] == char(line_end_byte));
  }
  if (dos_text_kind == DOS_UNDECIDED) {
    dos_text_kind = dos_text_guess(from + clean, count - clean);
    if (dos_text_kind == DOS_BINARY) *nul_free = false;
  } else {
    *nul_free = false;  // not looked at
  }
  int64_t start = converted_end;
  bool keep_map = (byte_offset && !unix_byte_offsets) ||
                  max_count != INT64_MAX || fixed || dos_text_map_wanted;
  map_close_open_run(*from, start, keep_map && dos_text_kind == DOS_TEXT);
  if (dos_text_kind != DOS_TEXT) {
    if (to != from) memmove(to, from, count);
    converted_end = start + int64_t(count);
    return count;
  }

  if (keep_map) map_drop_before(start - kept_before);
  char *out = to;
  char const *in = from;
  char const *end = from + count;
  for (char const *look = from + clean;; look = in) {
    char const *cr = static_cast<char const *>(memchr(look, '\r', end - look));
    size_t plain = (cr ? cr : end) - in;
    memmove(out, in, plain);
    out += plain;
    if (!cr) break;
    char const *run_end = cr + 1;
    while (run_end < end && *run_end == '\r') run_end++;
    if (keep_map) {
      bool at_end = run_end == end;
      map_record_run(run_end - cr, start + (out - to),
                     !at_end && *run_end == '\n', at_end,
                     out[-1] == char(line_end_byte));
    }
    in = run_end;
  }
  size_t kept = out - to;
  converted_end = start + int64_t(kept);
  return kept;
}

}  // namespace

dos_text_kind_type dos_text_guess(char const *bytes, size_t count) {
  unsigned traits = text_traits(bytes, count);
  if (traits & TEXT_HAS_NUL) return DOS_BINARY;
  return traits & TEXT_HAS_CR_LF ? DOS_TEXT : DOS_UNIX_TEXT;
}

void dos_text_new_input() {
  map_clear();
  fixed_kind = DOS_UNDECIDED;
}

void dos_text_fix_kind(dos_text_kind_type kind) {
  assert(kind != DOS_UNDECIDED);
  fixed_kind = kind;
  dos_text_kind = kind;
  map_clear();
  converted_end = 0;
}

size_t strip_carriage_returns(char *bytes, size_t count, char const *data_begin,
                              uint64_t bytes_before_data, size_t *first_kept,
                              bool *nul_free) {
  return strip_carriage_returns_after(bytes, count, 0, data_begin,
                                      bytes_before_data, first_kept, nul_free);
}

size_t strip_carriage_returns_after(char *bytes, size_t count, size_t clean,
                                    char const *data_begin,
                                    uint64_t bytes_before_data,
                                    size_t *first_kept, bool *nul_free) {
  assert(clean <= count);
  char *out = bytes;
  bool no_nul = true;
  for (size_t done = 0; done < count;) {
    size_t piece = count - done;
    if (piece > classification_span) piece = classification_span;
    size_t const piece_clean = clean <= done          ? 0
                               : clean - done < piece ? clean - done
                                                      : piece;
    size_t kept = strip_piece(out, bytes + done, piece, piece_clean, data_begin,
                              bytes_before_data, &no_nul);
    if (done == 0 && first_kept) *first_kept = kept;
    out += kept;
    done += piece;
  }
  if (nul_free) *nul_free = no_nul;
  return size_t(out - bytes);
}

int64_t external_offset(int64_t position) {
  if (dos_text_kind != DOS_TEXT || map_used == 0) return position;
  return position + cr_offset_map[map_seek(position)].added;
}

int64_t external_line_start(int64_t position) {
  if (dos_text_kind != DOS_TEXT || map_used == 0) return position;
  size_t c = map_seek(position);
  int64_t added = cr_offset_map[c].added;
  for (size_t i = c - 1; i >= 1 && cr_offset_map[i].position == position &&
                         cr_offset_map[i].line_start;
       i--)
    added = cr_offset_map[i].added;
  return position + added;
}

off_t dos_file_offset(char const *position, char const *data_end,
                      off_t read_offset) {
  int64_t after = data_end - position;
  off_t offset = read_offset - after;
  // Without -b a fill may be classified apart from the kept bytes before
  // it, so the map, not the current kind, says what was removed.
  if (map_used == 0) return offset;
  int64_t converted = converted_end - after;
  return offset -
         (stripped_cr_total - cr_offset_map[map_seek(converted)].added);
}

void dos_text_release() {
  free(cr_offset_map);
  cr_offset_map = nullptr;
  map_capacity = map_used = 0;
}
