// Search: leftmost-longest occurrence of any keyword of a prepared set.
//
// Both modes move a window end through the text by shift_table entries, one
// table load per byte looked at, and look closer only where the entry is 0,
// that is where the byte before the window end may end a keyword.
//
// Single-keyword mode skips on the window's last byte alone, in one loop
// that tests the bounds on every move. On x86-64 a vector prescan runs in
// front of it: it compares the keyword's first and last bytes at 16 or 32
// window starts at once and hands each start where both agree to the same
// candidate check, so it reports the same first occurrence; the byte loop
// then decides the few windows left at the end of the text.
//
// Multi-keyword mode skips the same way; at a candidate end it walks the
// reversed trie backwards through the text, remembering the deepest
// accepting node, that is the longest keyword ending there. The first end
// where some keyword ends is not yet the answer: a longer keyword may start
// at or before that start and end later, within max_length of it. The
// refinement goes on scanning up to that bound and takes any occurrence
// that starts no later, so the result starts leftmost and is the longest
// among those starting there.
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "src/keyword_set/keyword_set.h"
#include "src/keyword_set/keyword_set_internal.h"

namespace {

struct identity_table {
  unsigned char bytes[256];
  constexpr identity_table() : bytes() {
    for (int b = 0; b < 256; ++b) bytes[b] = static_cast<unsigned char>(b);
  }
};
constexpr identity_table identity;

}  // namespace

bool TESTING_ONLY_keyword_search_bytewise = false;
bool TESTING_ONLY_keyword_search_portable = false;

// A candidate window ends at end: the byte at end−1 is the keyword's last
// byte (its shift is 0), so compare the rest, right to left.
static inline bool keyword_single_candidate(unsigned char const *end,
                                            unsigned char const *keyword,
                                            size_t m) {
  if (end[-2] != keyword[m - 2]) return false;
  for (size_t i = 3; i <= m; ++i)
    if (end[-static_cast<ptrdiff_t>(i)] != keyword[m - i]) return false;
  return true;
}

#if defined(__x86_64__)
// The vector prescan of single-keyword mode, for m >= 2. Window starts from
// w on are examined in order: first and last byte by vector compares, then
// keyword_single_candidate where both agree. Returns the start of the first
// occurrence with *hit set, or with *hit clear the first start not examined;
// fewer than 16 windows are left from there (the last one starts at
// last_window), for the byte loops to decide. Every load stays inside the
// windows: a vector of starts from `at` reads up to at + 15 (or 31) + m - 1.

// Bit i: the window at `at` + i has the keyword's first and last bytes.
static inline uint32_t keyword_prescan_mask16(unsigned char const *at, size_t m,
                                              __m128i first, __m128i last) {
  __m128i a = _mm_loadu_si128(reinterpret_cast<__m128i const *>(at));
  __m128i b = _mm_loadu_si128(reinterpret_cast<__m128i const *>(at + m - 1));
  return static_cast<uint32_t>(_mm_movemask_epi8(
      _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
}

// The candidate check at every window start whose bit is set in mask, the
// lowest first; the start of the first occurrence, or null.
static inline unsigned char const *keyword_prescan_check(
    uint64_t mask, unsigned char const *at, unsigned char const *keyword,
    size_t m) {
  for (; mask != 0; mask &= mask - 1) {
    unsigned char const *w = at + __builtin_ctzll(mask);
    if (keyword_single_candidate(w + m, keyword, m)) return w;
  }
  return nullptr;
}

static unsigned char const *keyword_prescan_sse2(
    unsigned char const *w, unsigned char const *last_window,
    unsigned char const *keyword, size_t m, bool *hit) {
  __m128i const first = _mm_set1_epi8(static_cast<char>(keyword[0]));
  __m128i const last = _mm_set1_epi8(static_cast<char>(keyword[m - 1]));
  *hit = true;
  for (; last_window - w >= 15; w += 16) {
    uint32_t mask = keyword_prescan_mask16(w, m, first, last);
    if (mask == 0) continue;
    if (auto const *found = keyword_prescan_check(mask, w, keyword, m))
      return found;
  }
  *hit = false;
  return w;
}

// Bytes 0 where the window at `at` + i has the keyword's first byte
// (first) and last byte (last), nonzero elsewhere.
__attribute__((target("avx2"))) static inline __m256i keyword_prescan_diff32(
    unsigned char const *at, size_t m, __m256i first, __m256i last) {
  __m256i a = _mm256_loadu_si256(reinterpret_cast<__m256i const *>(at));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<__m256i const *>(at + m - 1));
  return _mm256_or_si256(_mm256_xor_si256(a, first), _mm256_xor_si256(b, last));
}

__attribute__((target("avx2"))) static inline uint64_t keyword_prescan_zeros64(
    __m256i lo, __m256i hi) {
  __m256i const zero = _mm256_setzero_si256();
  return static_cast<uint32_t>(
             _mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, zero))) |
         uint64_t{static_cast<uint32_t>(
             _mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, zero)))}
             << 32;
}

__attribute__((target("avx2"))) static unsigned char const *
keyword_prescan_avx2(unsigned char const *w, unsigned char const *last_window,
                     unsigned char const *keyword, size_t m, bool *hit) {
  __m256i const first = _mm256_set1_epi8(static_cast<char>(keyword[0]));
  __m256i const last = _mm256_set1_epi8(static_cast<char>(keyword[m - 1]));
  // 128 starts per round and one test, the minimum of the four differences
  // against 0: hits are rare. The prefetch (a hint, harmless past the end)
  // keeps more of the text on its way than the hardware alone does.
  for (; last_window - w >= 127; w += 128) {
    _mm_prefetch(reinterpret_cast<char const *>(w + 1024), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<char const *>(w + 1024 + 64), _MM_HINT_T0);
    __m256i d0 = keyword_prescan_diff32(w, m, first, last);
    __m256i d1 = keyword_prescan_diff32(w + 32, m, first, last);
    __m256i d2 = keyword_prescan_diff32(w + 64, m, first, last);
    __m256i d3 = keyword_prescan_diff32(w + 96, m, first, last);
    __m256i low =
        _mm256_min_epu8(_mm256_min_epu8(d0, d1), _mm256_min_epu8(d2, d3));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, _mm256_setzero_si256())) ==
        0)
      continue;
    unsigned char const *found =
        keyword_prescan_check(keyword_prescan_zeros64(d0, d1), w, keyword, m);
    if (!found)
      found = keyword_prescan_check(keyword_prescan_zeros64(d2, d3), w + 64,
                                    keyword, m);
    if (found) {
      *hit = true;
      _mm256_zeroupper();
      return found;
    }
  }
  // The SSE2 rounds and everything after them run with clean upper state.
  _mm256_zeroupper();
  return keyword_prescan_sse2(w, last_window, keyword, m, hit);
}
#endif

static size_t keyword_search_single(keyword_set const *set, char const *text,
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
    bool hit;
    unsigned char const *w =
        __builtin_cpu_supports("avx2")
            ? keyword_prescan_avx2(start, last_window, keyword, m, &hit)
            : keyword_prescan_sse2(start, last_window, keyword, m, &hit);
    if (hit) {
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

static size_t keyword_search_trie(keyword_set const *set, char const *text,
                                  size_t size, keyword_match *result) {
  size_t const m = static_cast<size_t>(set->min_length);
  if (size < m) return SIZE_MAX;

  auto const *start = reinterpret_cast<unsigned char const *>(text);
  unsigned char const *lim = start + size;
  unsigned char const *shift = set->shift_table;
  trie_node *const *root_children = set->root_children;
  unsigned char const *tr =
      set->translation ? set->translation : identity.bytes;

  unsigned char const *end = start;      // one past the window's last byte
  unsigned char const *match = nullptr;  // start of the answer
  trie_node const *accepted = nullptr;   // its node
  size_t d;
  unsigned char c;

  if (m == 0) {
    // The empty keyword occurs at the start; only a longer one there beats it.
    match = start;
    accepted = set->root;
  } else {
    // size >= 4·m, written so that it cannot overflow.
    bool const quick = size / 4 >= m;
    unsigned char const *const quick_limit = quick ? lim - 4 * m : nullptr;
    d = m;
    while (static_cast<size_t>(lim - end) >= d) {
      if (quick && end <= quick_limit) {
        // Three moves per bounds test: below quick_limit none can leave the
        // text. Here end points at the window's last byte.
        // PERF: bench/keyword_set_bench.cpp BM_byte_loops, 2 / 10 keys,
        // medians of one run on a loaded machine: 1.19 / 0.567 GB/s (0.032 /
        // 0.015 of the memchr yardstick), 1.13 / 0.513 GB/s (0.028 / 0.013)
        // with one bounds test per move, so the quick limit stays.
        end += d - 1;
        while ((d = shift[c = *end]) != 0 && end < quick_limit) {
          end += d;
          end += shift[*end];
          end += shift[*end];
        }
        ++end;
      } else {
        end += d;
        c = end[-1];
        d = shift[c];
      }
      if (d != 0) continue;

      // A keyword may end at end−1; the deepest accepting node on the walk
      // back is the longest keyword ending there.
      unsigned char const *beg = end - 1;
      trie_node const *node = root_children[c];
      if (node->accept_code != 0) match = beg, accepted = node;
      d = static_cast<size_t>(node->shift);
      while (beg > start) {
        trie_node const *next = keyword_trie_child(node, tr[*--beg]);
        if (!next) break;
        node = next;
        if (node->accept_code != 0) match = beg, accepted = node;
        d = static_cast<size_t>(node->shift);
      }
      if (match) break;
    }
    if (!match) return SIZE_MAX;
  }

  // Refinement: a keyword starting at or before match may end later, but no
  // later than max_length past match.
  size_t const longest = static_cast<size_t>(set->max_length);
  for (;;) {
    if (static_cast<size_t>(lim - match) > longest) lim = match + longest;
    unsigned char const *better = nullptr;
    trie_node const *better_node = nullptr;
    d = 1;
    while (static_cast<size_t>(lim - end) >= d) {
      end += d;
      c = end[-1];
      d = shift[c];
      if (d != 0) continue;
      unsigned char const *beg = end - 1;
      trie_node const *node = root_children[c];
      if (!node) {
        d = 1;
        continue;
      }
      // The same walk, but only a start at or before match improves the
      // answer. (Folding the two walks into one inline helper measured 2 to
      // 3% slower on BM_keyword_set with 10 keys, so they stay apart.)
      if (node->accept_code != 0 && beg <= match)
        better = beg, better_node = node;
      d = static_cast<size_t>(node->shift);
      while (beg > start) {
        trie_node const *next = keyword_trie_child(node, tr[*--beg]);
        if (!next) break;
        node = next;
        if (node->accept_code != 0 && beg <= match)
          better = beg, better_node = node;
        d = static_cast<size_t>(node->shift);
      }
      if (better) break;
      if (d == 0) d = 1;
    }
    if (!better) break;
    match = better;
    accepted = better_node;
  }

  result->index = static_cast<int32_t>(accepted->accept_code / 2);
  result->offset = static_cast<size_t>(match - start);
  result->length = static_cast<size_t>(accepted->depth);
  return result->offset;
}

// The multi-keyword start filter. No occurrence starts before the position
// the filter has reached, so the leftmost-longest occurrence in the text is
// the first one it accepts: a position passes when the trie search over the
// bytes a keyword starting there can cover (max_length of them) finds one
// right there, the longest there. Where the filter lets through more false
// positions than it saves work, the trie search takes the next stretch of
// the text, and then the filter again.
namespace {

struct filter_scan {
  keyword_set const *set;
  unsigned char const *start;  // the text
  unsigned char const *end;    // its end
  size_t longest;              // max_length
  unsigned char const *since;  // where the misses were counted from
  size_t misses;               // positions let through in vain since then
  keyword_match *result;
  trie_node const *forward_root;  // the forward set's root
  unsigned char const *tr;        // the translation, or the identity
};

// The stretch the trie search takes from the filter.
constexpr size_t filter_stretch = 16384;

// True when a keyword occurs at w; fills the result with the longest one:
// the deepest keyword end on the forward trie's path spelled from w.
inline bool filter_accepts(filter_scan *scan, unsigned char const *w) {
  size_t n = static_cast<size_t>(scan->end - w);
  if (n > scan->longest) n = scan->longest;
  trie_node const *node = scan->forward_root;
  trie_node const *accepted = nullptr;
  for (size_t i = 0; i < n; ++i) {
    node = keyword_trie_child(node, scan->tr[w[i]]);
    if (!node) break;
    if (node->accept_code != 0) accepted = node;
  }
  if (accepted) {
    scan->result->index = static_cast<int32_t>(accepted->accept_code / 2);
    scan->result->offset = static_cast<size_t>(w - scan->start);
    scan->result->length = static_cast<size_t>(accepted->depth);
    return true;
  }
  ++scan->misses;
  return false;
}

// Too many positions let through in vain (after the first 64): more than
// one in 8, where the trie search is the cheaper way through the text.
inline bool filter_worthless(filter_scan const *scan, unsigned char const *w) {
  return scan->misses > 64 &&
         scan->misses * 8 > static_cast<size_t>(w - scan->since);
}

// The trie search over the stretch from *w, which the filter reached with
// no occurrence before it. True with the result filled when an occurrence
// starts in the stretch: the search also sees the bytes up to max_length
// past it, so that every occurrence starting in the stretch fits, and the
// first it reports is then the leftmost-longest. Otherwise *w moves past
// the stretch and the misses count afresh.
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

// The buckets, a byte at a time, from w to last_window.
size_t filter_buckets_portable(filter_scan *scan, unsigned char const *w,
                               unsigned char const *last_window) {
  keyword_set const *set = scan->set;
  unsigned char const *b0 = set->filter_bytes[0];
  unsigned char const *b1 = set->filter_bytes[1];
  unsigned char const *b2 = set->filter_bytes[2];
  size_t const o1 = static_cast<size_t>(set->filter_offsets[1]);
  size_t const o2 = static_cast<size_t>(set->filter_offsets[2]);
  for (; w <= last_window; ++w) {
    if ((b0[w[0]] & b1[w[o1]] & b2[w[o2]]) == 0) continue;
    if (filter_accepts(scan, w)) return scan->result->offset;
    if (filter_worthless(scan, w)) {
      ++w;
      if (filter_take_stretch(scan, &w)) return scan->result->offset;
      --w;  // the loop's step brings it back
    }
  }
  return SIZE_MAX;
}

// The word of the four bytes at p, the first in the low byte.
inline uint32_t filter_word(unsigned char const *p, uint32_t fold) {
  uint32_t x;
  memcpy(&x, p, 4);
  if constexpr (std::endian::native == std::endian::big)
    x = __builtin_bswap32(x);
  return x | fold;
}

// The hashed filter, a position at a time, from w to last_window: both the
// first four bytes and the four before the window's end must pass.
size_t filter_hashed(filter_scan *scan, unsigned char const *w,
                     unsigned char const *last_window) {
  uint64_t const *first = scan->set->filter_bitmap;
  uint64_t const *second = first + (size_t{1} << keyword_filter_hash_bits) / 64;
  uint32_t const fold = scan->set->filter_fold;
  size_t const at = static_cast<size_t>(scan->set->min_length) - 4;
  for (; w <= last_window; ++w) {
    uint32_t h = keyword_filter_hash(filter_word(w, fold));
    if ((first[h / 64] >> (h % 64) & 1) == 0) continue;
    h = keyword_filter_hash(filter_word(w + at, fold));
    if ((second[h / 64] >> (h % 64) & 1) == 0) continue;
    if (filter_accepts(scan, w)) return scan->result->offset;
    if (filter_worthless(scan, w)) {
      ++w;
      if (filter_take_stretch(scan, &w)) return scan->result->offset;
      --w;  // the loop's step brings it back
    }
  }
  return SIZE_MAX;
}

#if defined(__x86_64__)
// Bytes with bit k set where the 32 bytes from at may be the byte of a
// keyword of bucket k at this filter offset.
__attribute__((target("avx2"))) inline __m256i filter_lookup32(
    unsigned char const *at, __m256i low, __m256i high) {
  __m256i const nibble = _mm256_set1_epi8(0x0f);
  __m256i v = _mm256_loadu_si256(reinterpret_cast<__m256i const *>(at));
  __m256i lo = _mm256_and_si256(v, nibble);
  __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
  return _mm256_and_si256(_mm256_shuffle_epi8(low, lo),
                          _mm256_shuffle_epi8(high, hi));
}

// The buckets, 64 window starts per round, then the portable loop for the
// last ones.
__attribute__((target("avx2"))) size_t filter_buckets_avx2(
    filter_scan *scan, unsigned char const *w,
    unsigned char const *last_window) {
  keyword_set const *set = scan->set;
  __m256i low[3], high[3];
  for (int j = 0; j < 3; ++j) {
    low[j] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<__m128i const *>(set->filter_low[j])));
    high[j] = _mm256_broadcastsi128_si256(_mm_loadu_si128(
        reinterpret_cast<__m128i const *>(set->filter_high[j])));
  }
  size_t const o1 = static_cast<size_t>(set->filter_offsets[1]);
  size_t const o2 = static_cast<size_t>(set->filter_offsets[2]);
  __m256i const zero = _mm256_setzero_si256();
  // A round reads up to w + 63 + o2, inside the text while w + 63 is a
  // window start.
  for (; last_window - w >= 63; w += 64) {
    __m256i a = _mm256_and_si256(
        _mm256_and_si256(filter_lookup32(w, low[0], high[0]),
                         filter_lookup32(w + o1, low[1], high[1])),
        filter_lookup32(w + o2, low[2], high[2]));
    __m256i b = _mm256_and_si256(
        _mm256_and_si256(filter_lookup32(w + 32, low[0], high[0]),
                         filter_lookup32(w + 32 + o1, low[1], high[1])),
        filter_lookup32(w + 32 + o2, low[2], high[2]));
    __m256i any = _mm256_or_si256(a, b);
    if (_mm256_testz_si256(any, any)) continue;
    uint64_t mask = ~(uint64_t{static_cast<uint32_t>(
                          _mm256_movemask_epi8(_mm256_cmpeq_epi8(a, zero)))} |
                      uint64_t{static_cast<uint32_t>(
                          _mm256_movemask_epi8(_mm256_cmpeq_epi8(b, zero)))}
                          << 32);
    for (; mask != 0; mask &= mask - 1) {
      unsigned char const *at = w + __builtin_ctzll(mask);
      if (filter_accepts(scan, at)) {
        _mm256_zeroupper();
        return scan->result->offset;
      }
    }
    if (filter_worthless(scan, w + 63)) {
      w += 64;
      _mm256_zeroupper();  // the trie search is portable code
      if (filter_take_stretch(scan, &w)) return scan->result->offset;
      if (w > last_window) return SIZE_MAX;
      w -= 64;  // the loop's step brings it back
    }
  }
  _mm256_zeroupper();
  return filter_buckets_portable(scan, w, last_window);
}

// Lane i: 1 when the bit of the word of the four bytes from p + i is set
// in bitmap, else 0.
__attribute__((target("avx2"))) inline __m256i filter_hashed_bits8(
    unsigned char const *p, int const *bitmap, __m256i fold) {
  __m256i const spread =
      _mm256_setr_epi8(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6, 4, 5, 6,
                       7, 5, 6, 7, 8, 6, 7, 8, 9, 7, 8, 9, 10);
  __m256i v = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<__m128i const *>(p)));
  __m256i x = _mm256_or_si256(_mm256_shuffle_epi8(v, spread), fold);
  __m256i h = _mm256_srli_epi32(
      _mm256_mullo_epi32(x, _mm256_set1_epi32(static_cast<int>(
                                keyword_filter_hash_multiplier))),
      32 - keyword_filter_hash_bits);
  __m256i word = _mm256_i32gather_epi32(bitmap, _mm256_srli_epi32(h, 5), 4);
  return _mm256_and_si256(
      _mm256_srlv_epi32(word, _mm256_and_si256(h, _mm256_set1_epi32(31))),
      _mm256_set1_epi32(1));
}

// The hashed filter, 16 window starts per round: the eight words of each
// half come from one 16-byte load by a byte shuffle, their bits by a gather.
// Then the portable loop for the last starts.
__attribute__((target("avx2"))) size_t filter_hashed_avx2(
    filter_scan *scan, unsigned char const *w,
    unsigned char const *last_window) {
  auto const *first = reinterpret_cast<int const *>(scan->set->filter_bitmap);
  int const *second = first + (size_t{1} << keyword_filter_hash_bits) / 32;
  size_t const at = static_cast<size_t>(scan->set->min_length) - 4;
  __m256i const fold =
      _mm256_set1_epi32(static_cast<int>(scan->set->filter_fold));
  // A round reads w .. w + 8 + at + 15, inside the text while w + 20 is a
  // window start (at + 3 < min_length).
  for (; last_window - w >= 20; w += 16) {
    __m256i pass0 = _mm256_and_si256(filter_hashed_bits8(w, first, fold),
                                     filter_hashed_bits8(w + at, second, fold));
    __m256i pass1 =
        _mm256_and_si256(filter_hashed_bits8(w + 8, first, fold),
                         filter_hashed_bits8(w + 8 + at, second, fold));
    __m256i any = _mm256_or_si256(pass0, pass1);
    if (_mm256_testz_si256(any, any)) continue;
    unsigned mask = static_cast<unsigned>(_mm256_movemask_ps(
                        _mm256_castsi256_ps(_mm256_slli_epi32(pass0, 31)))) |
                    static_cast<unsigned>(_mm256_movemask_ps(
                        _mm256_castsi256_ps(_mm256_slli_epi32(pass1, 31))))
                        << 8;
    for (; mask != 0; mask &= mask - 1) {
      unsigned char const *p = w + __builtin_ctz(mask);
      if (filter_accepts(scan, p)) {
        _mm256_zeroupper();
        return scan->result->offset;
      }
    }
    if (filter_worthless(scan, w + 15)) {
      w += 16;
      _mm256_zeroupper();  // the trie search is portable code
      if (filter_take_stretch(scan, &w)) return scan->result->offset;
      if (w > last_window) return SIZE_MAX;
      w -= 16;  // the loop's step brings it back
    }
  }
  _mm256_zeroupper();
  return filter_hashed(scan, w, last_window);
}
#endif

}  // namespace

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
static size_t keyword_search_multiple(keyword_set const *set, char const *text,
                                      size_t size, keyword_match *result) {
  size_t const m = static_cast<size_t>(set->min_length);
  if (set->filter_kind == keyword_filter_none ||
      TESTING_ONLY_keyword_search_bytewise || size < m)
    return keyword_search_trie(set, text, size, result);
  auto const *start = reinterpret_cast<unsigned char const *>(text);
  filter_scan scan{set,
                   start,
                   start + size,
                   static_cast<size_t>(set->max_length),
                   start,
                   0,
                   result,
                   set->forward->root,
                   set->translation ? set->translation : identity.bytes};
  unsigned char const *const last_window = start + size - m;
#if defined(__x86_64__)
  if (!TESTING_ONLY_keyword_search_portable && __builtin_cpu_supports("avx2"))
    return set->filter_kind == keyword_filter_hashed
               ? filter_hashed_avx2(&scan, start, last_window)
               : filter_buckets_avx2(&scan, start, last_window);
#endif
  if (set->filter_kind == keyword_filter_hashed)
    return filter_hashed(&scan, start, last_window);
  return filter_buckets_portable(&scan, start, last_window);
}

size_t keyword_set_search(keyword_set const *set, char const *text, size_t size,
                          keyword_match *result) {
  assert(set->prepared);
  assert(text || size == 0);
  size_t const found = set->keyword_count == 1 && !set->translation
                           ? keyword_search_single(set, text, size, result)
                           : keyword_search_multiple(set, text, size, result);
  assert(found == SIZE_MAX ||
         (found == result->offset && result->length <= size - found));
  return found;
}
