// Single-keyword mode: one keyword, no translation.
//
// The search skips on the window's last byte alone, in one loop that tests
// the bounds on every move, and compares the rest of the window right to
// left where that byte is the keyword's last (keyword_single_candidate).
// On x86-64 a vector prescan (single_prescan_x86.cpp) runs in front of it:
// it compares two of the keyword's bytes, the rarest by the fixed byte
// ranks, at 16 or 32 window starts at once and hands each start where both
// agree to the same candidate check, so it reports the same first
// occurrence; the byte loop then
// decides the few windows left at the end of the text. The keyword and
// both shifts live in the prepared set (single_keyword, shift_table,
// secondary_shift); the search keeps nothing between calls.
#include "src/keyword_set/single_keyword.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "lib/text_traits.h"
#include "src/keyword_set/keyword_set.h"
#include "src/keyword_set/keyword_set_internal.h"

size_t keyword_search_single(keyword_set const *set, char const *text,
                             size_t size, keyword_match *result) {
  size_t m = static_cast<size_t>(set->min_length);
  if (m == 0) {
    result->index = 0;
    result->offset = 0;
    result->length = 0;
    return 0;
  }
  if (size < m) return SIZE_MAX;

  unsigned char const *keyword = set->single_keyword;
  auto const *start = reinterpret_cast<unsigned char const *>(text);
  if (m == 1) {
    auto const *p =
        static_cast<unsigned char const *>(memchr(start, keyword[0], size));
    if (!p) return SIZE_MAX;
    result->index = 0;
    result->offset = static_cast<size_t>(p - start);
    result->length = 1;
    return result->offset;
  }

  unsigned char const *shift = set->shift_table;
  size_t const secondary = static_cast<size_t>(set->secondary_shift);
  unsigned char const *tp = start + m;  // one past the window's last byte
  size_t d;

#if defined(__x86_64__)
  // PERF: bench/keyword_set_bench.cpp BM_single_keyword, few hits, no
  // translation, 64 MiB, for lengths 4 / 16 / 64 and as ratios to the memchr
  // yardstick of each run: the byte loops alone 1.11 / 3.48 / 8.10 GB/s
  // (0.07 / 0.22 / 0.51 of 15.9 GB/s); a prescan testing 64 starts per round
  // by compare and AND 12.2 / 13.9 / 11.9 GB/s (0.72 / 0.82 / 0.70 of 17.0);
  // the 128-start rounds by XOR, OR and minimum with the prefetch 13.5 /
  // 14.2 / 14.0 GB/s (0.74 / 0.78 / 0.77 of 18.1), and at length 16
  // interleaved with the yardstick 15.4 against 20.7 GB/s, where the 64-start
  // rounds gave 12.3 against 18.0. SSE2 alone 11.2 GB/s at length 16. From
  // memory the prescan still trails the yardstick: two compares per window
  // start are about twice its instructions per byte, so fewer cache misses
  // are in flight. From cache (a 64 KiB text) it scans 60 GB/s (the 64-start
  // rounds 46, SSE2 alone 23).
  if (!TESTING_ONLY_keyword_search_bytewise) {
    unsigned char const *const last_window = start + size - m;
    prescan_outcome outcome;
    size_t const first = static_cast<size_t>(set->prescan_offsets[0]);
    size_t const second = static_cast<size_t>(set->prescan_offsets[1]);
    unsigned char const *w = keyword_prescan(start, last_window, keyword, m,
                                             first, second, nullptr, &outcome);
    if (outcome == prescan_hit) {
      tp = w + m;
      goto found;
    }
    if (w > last_window) return SIZE_MAX;
    // Fewer than 16 windows are left, too few for the vectors.
    tp = w + m;
  }
#endif

  // PERF: bench/keyword_set_bench.cpp BM_byte_loops, one keyword, 64 MiB,
  // medians of one run on a loaded machine: a loop of ten moves per bounds
  // test gave 1.30 / 4.17 / 10.8 GB/s for lengths 4 / 16 / 64 (0.035 / 0.11 /
  // 0.29 of the memchr yardstick), this loop alone 1.53 / 4.92 / 12.4 GB/s
  // (0.038 / 0.12 / 0.31). Each move waits on two dependent loads, so the
  // predicted bounds test costs nothing and the unrolled loop was dropped.
  {
    unsigned char const *end = start + size;
    d = shift[tp[-1]];
    for (;;) {
      if (d > static_cast<size_t>(end - tp)) return SIZE_MAX;
      tp += d;
      d = shift[tp[-1]];
      if (d != 0) continue;
      if (keyword_single_candidate(tp, keyword, m)) goto found;
      d = secondary;
    }
  }

found:
  result->index = 0;
  result->offset = static_cast<size_t>(tp - m - start);
  result->length = m;
  return result->offset;
}

namespace {

// The first NUL or carriage return in [p, end), or end.
unsigned char const *first_watched_byte(unsigned char const *p,
                                        unsigned char const *end) {
  if (p >= end) return end;
  return reinterpret_cast<unsigned char const *>(text_first_nul_or_cr(
      reinterpret_cast<char const *>(p), static_cast<size_t>(end - p)));
}

}  // namespace

bool keyword_set_watchable(keyword_set const *set) {
  assert(set->prepared);
  if (set->keyword_count != 1 || set->translation || set->min_length < 2)
    return false;
  size_t const m = static_cast<size_t>(set->min_length);
  return first_watched_byte(set->single_keyword, set->single_keyword + m) ==
         set->single_keyword + m;
}

// Watching adds no pass of its own where the vector prescan runs: its rounds
// test the bytes they load anyway, and only the fewer than m bytes before
// the first round's and the tail after the last are tested one by one.
size_t keyword_set_search_watching(keyword_set const *set, char const *text,
                                   size_t size, size_t watch_from,
                                   keyword_match *result, size_t *watched) {
  assert(keyword_set_watchable(set));
  assert(text || size == 0);
  size_t const m = static_cast<size_t>(set->min_length);
  auto const *start = reinterpret_cast<unsigned char const *>(text);
  unsigned char const *const end = start + size;
  unsigned char const *const watch =
      start + (watch_from < size ? watch_from : size);
  unsigned char const *from = start;    // first window start not decided
  unsigned char const *unseen = watch;  // first byte not yet watched
#if defined(__x86_64__)
  if (!TESTING_ONLY_keyword_search_bytewise && size >= m) {
    unsigned char const *keyword = set->single_keyword;
    size_t const first = static_cast<size_t>(set->prescan_offsets[0]);
    size_t const second = static_cast<size_t>(set->prescan_offsets[1]);
    // A watched byte before the first round's loads lies inside every
    // window that starts before it.
    unsigned char const *s = first_watched_byte(watch, start + first);
    if (s < start + first) {
      *watched = static_cast<size_t>(s - start);
      return SIZE_MAX;
    }
    prescan_outcome outcome;
    unsigned char const *w = keyword_prescan(start, end - m, keyword, m, first,
                                             second, watch, &outcome);
    if (outcome == prescan_hit) {
      result->index = 0;
      result->offset = static_cast<size_t>(w - start);
      result->length = m;
      return result->offset;
    }
    if (outcome == prescan_stopped) {
      *watched = static_cast<size_t>(w - start);
      return SIZE_MAX;
    }
    from = w;
    if (unseen < w + first) unseen = w + first;
  }
#endif
  unsigned char const *s = first_watched_byte(unseen, end);
  size_t r = keyword_search_single(set, reinterpret_cast<char const *>(from),
                                   static_cast<size_t>(s - from), result);
  if (r != SIZE_MAX) {
    result->offset += static_cast<size_t>(from - start);
    return result->offset;
  }
  *watched = static_cast<size_t>(s - start);
  return SIZE_MAX;
}
