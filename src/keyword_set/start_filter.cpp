// Multi-keyword mode's start filter: rules out text positions where no
// keyword can start, looking only at bytes every keyword has, and decides
// each position it lets through by the forward trie (filter_accepts).
//
// No occurrence starts before the position the filter has reached, so the
// leftmost-longest occurrence in the text is the first one it accepts: a
// position passes when the trie search over the bytes a keyword starting
// there can cover (max_length of them) finds one right there, the longest
// there. Where the filter lets through more false positions than it saves
// work, the trie walk (trie_walk.cpp) takes the next stretch of the text,
// and then the filter again. Two filters exist (keyword_set_internal.h):
// buckets by byte at three offsets, and a hashed bitmap of four-byte words
// for large sets; each has a portable loop here and AVX2 rounds in
// start_filter_avx2.cpp. The tables are the prepared set's; a search's
// own state is its filter_scan.
#include "src/keyword_set/start_filter.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "src/keyword_set/keyword_set.h"
#include "src/keyword_set/keyword_set_internal.h"

namespace {

// The stretch the trie search takes from the filter.
constexpr size_t filter_stretch = 16384;

// The word of the four bytes at p, the first in the low byte.
inline uint32_t filter_word(unsigned char const *p, uint32_t fold) {
  uint32_t x;
  memcpy(&x, p, 4);
  if constexpr (std::endian::native == std::endian::big)
    x = __builtin_bswap32(x);
  return x | fold;
}

}  // namespace

// The search also sees the bytes up to max_length past the stretch, so
// that every occurrence starting in the stretch fits, and the first it
// reports is then the leftmost-longest.
bool filter_take_stretch(filter_scan *scan, unsigned char const **w) {
  size_t left = static_cast<size_t>(scan->end - *w);
  size_t n = left;
  if (n > filter_stretch + scan->longest) n = filter_stretch + scan->longest;
  keyword_match found;
  size_t at = keyword_search_trie(scan->set, reinterpret_cast<char const *>(*w),
                                  n, &found);
  if (at != SIZE_MAX && (n == left || at < filter_stretch)) {
    *scan->result = found;
    scan->result->offset = static_cast<size_t>(*w - scan->start) + at;
    return true;
  }
  *w = n == left ? scan->end : *w + filter_stretch;
  scan->since = *w;
  scan->misses = 0;
  return false;
}

namespace {

// The portable loop of either filter, a window start at a time from w to
// last_window; passes(w) is the filter's verdict on the start w.
template <typename Passes>
inline size_t filter_portable(filter_scan *scan, unsigned char const *w,
                              unsigned char const *last_window,
                              Passes const &passes) {
  for (; w <= last_window; ++w) {
    if (!passes(w)) continue;
    if (filter_accepts(scan, w)) return scan->result->offset;
    if (filter_worthless(scan, w)) {
      ++w;
      if (filter_take_stretch(scan, &w)) return scan->result->offset;
      --w;  // the loop's step brings it back
    }
  }
  return SIZE_MAX;
}

}  // namespace

// The buckets: the start's bytes at the three offsets share a bucket.
size_t filter_buckets_portable(filter_scan *scan, unsigned char const *w,
                               unsigned char const *last_window) {
  keyword_set const *set = scan->set;
  unsigned char const *b0 = set->filter_bytes[0];
  unsigned char const *b1 = set->filter_bytes[1];
  unsigned char const *b2 = set->filter_bytes[2];
  size_t const o1 = static_cast<size_t>(set->filter_offsets[1]);
  size_t const o2 = static_cast<size_t>(set->filter_offsets[2]);
  return filter_portable(scan, w, last_window, [&](unsigned char const *p) {
    return (b0[p[0]] & b1[p[o1]] & b2[p[o2]]) != 0;
  });
}

// The hashed filter: both the first four bytes and the four before the
// window's end must pass.
size_t filter_hashed_portable(filter_scan *scan, unsigned char const *w,
                              unsigned char const *last_window) {
  uint64_t const *first = scan->set->filter_bitmap;
  uint64_t const *second = first + (size_t{1} << keyword_filter_hash_bits) / 64;
  uint32_t const fold = scan->set->filter_fold;
  size_t const at = static_cast<size_t>(scan->set->min_length) - 4;
  return filter_portable(scan, w, last_window, [&](unsigned char const *p) {
    uint32_t h = keyword_filter_hash(filter_word(p, fold));
    if ((first[h / 64] >> (h % 64) & 1) == 0) return false;
    h = keyword_filter_hash(filter_word(p + at, fold));
    return (second[h / 64] >> (h % 64) & 1) != 0;
  });
}

// PERF: bench/keyword_set_bench.cpp BM_keyword_set, few hits, 64 MiB,
// 2 / 10 / 1000 keys: the trie search alone 0.91 / 0.42 / 0.062 GB/s,
// folded 0.82 / 0.42 / 0.057; with the filter (buckets for 2 and 10, hashed
// for 1000) 8.5 / 5.7 / 0.22-0.29, folded 7.3-9.1 / 6.7 / 0.23-0.29 (the
// host's load moves the 1000-key case most). Whole program on mixed.txt
// (bench/run, ratio to the read floor, two runs): alternation 5.5 -> 2.24 /
// 2.54, alternation_i 7.5 -> 2.28 / 2.60, literal_i (one folded key) 3.7 ->
// 2.27 / 2.52, tree_alternation 1.43 -> 0.96 / 1.06, many_literals 32 ->
// 14.1; paired runs of many_literals 4.1 s before, 2.5 s with the scalar
// hashed loop, 1.6 s with the 16-start gather rounds. A prefetch 1 KiB
// ahead in the bucket rounds changed nothing (271 against 271 ms).
size_t keyword_search_multiple(keyword_set const *set, char const *text,
                               size_t size, keyword_match *result) {
  size_t const m = static_cast<size_t>(set->min_length);
  if (set->filter_kind == keyword_filter_none ||
      TESTING_ONLY_keyword_search_bytewise || size < m)
    return keyword_search_trie(set, text, size, result);
  auto const *start = reinterpret_cast<unsigned char const *>(text);
  filter_scan scan{
      set,
      start,
      start + size,
      static_cast<size_t>(set->max_length),
      start,
      0,
      result,
      set->forward->root,
      set->translation ? set->translation : keyword_identity.bytes};
  unsigned char const *const last_window = start + size - m;
#if defined(__x86_64__)
  if (!TESTING_ONLY_keyword_search_portable && __builtin_cpu_supports("avx2"))
    return set->filter_kind == keyword_filter_hashed
               ? filter_hashed_avx2(&scan, start, last_window)
               : filter_buckets_avx2(&scan, start, last_window);
#endif
  if (set->filter_kind == keyword_filter_hashed)
    return filter_hashed_portable(&scan, start, last_window);
  return filter_buckets_portable(&scan, start, last_window);
}
