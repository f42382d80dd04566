// The single-keyword prescan's vector loops (single_keyword.h): two of the
// keyword's bytes (at offsets first and second, the rarest by the fixed
// byte ranks) compared at 16 (SSE2) or 128 (AVX2) window starts per round,
// each start where both agree handed to the scalar candidate check in
// order, so the first occurrence reported is the byte loop's. A vector of
// starts from `at` reads up to at + 15 (or 31) + m - 1, inside the last
// window; no state outside the arguments.
//
// Watching: the loads at offset first of a round's starts w .. w + n - 1
// are the bytes w + first .. w + first + n - 1, so consecutive rounds see
// every byte from the first window's w + first on exactly once (the
// aligning step gives up its starts past the aligned one, and their
// bytes). A round whose bytes hold a NUL or CR at or after watch stops at
// the first such byte s, after checking its candidates that start before
// s: a window starting later in the round, or in the next round before s,
// holds s (s < w + first + n <= that start + m), so it cannot be an
// occurrence of a keyword without those bytes.
#if defined(__x86_64__)
#include <immintrin.h>

#include <cstdint>

#include "src/keyword_set/single_keyword.h"

namespace {

// Bit i: the window at `at` + i has the keyword's bytes at offsets o1 and
// o2 (x and y).
inline uint32_t keyword_prescan_mask16(unsigned char const *at, size_t o1,
                                       size_t o2, __m128i x, __m128i y) {
  __m128i a = _mm_loadu_si128(reinterpret_cast<__m128i const *>(at + o1));
  __m128i b = _mm_loadu_si128(reinterpret_cast<__m128i const *>(at + o2));
  return static_cast<uint32_t>(_mm_movemask_epi8(
      _mm_and_si128(_mm_cmpeq_epi8(a, x), _mm_cmpeq_epi8(b, y))));
}

// Bit i: the byte at `at` + i is a NUL or a carriage return.
inline uint32_t keyword_prescan_watched16(unsigned char const *at) {
  __m128i a = _mm_loadu_si128(reinterpret_cast<__m128i const *>(at));
  return static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(a, _mm_setzero_si128()),
                                     _mm_cmpeq_epi8(a, _mm_set1_epi8('\r')))));
}

// The candidate check at every window start whose bit is set in mask, the
// lowest first; the start of the first occurrence, or null.
inline unsigned char const *keyword_prescan_check(uint64_t mask,
                                                  unsigned char const *at,
                                                  unsigned char const *keyword,
                                                  size_t m) {
  for (; mask != 0; mask &= mask - 1) {
    unsigned char const *w = at + __builtin_ctzll(mask);
    if (w[m - 1] == keyword[m - 1] &&
        keyword_single_candidate(w + m, keyword, m))
      return w;
  }
  return nullptr;
}

// The bits below n of a 64-bit mask (n may reach 64 or be negative).
inline uint64_t bits_below(ptrdiff_t n) {
  if (n <= 0) return 0;
  return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

// Decides a round of n <= 128 starts from w whose candidates (bit i: start
// w + i) and watched bytes (bit i: byte w + first + i) are in two 64-bit
// halves each, bits at or past n clear. Returns the occurrence or the
// watched byte it stops at, with *outcome set; null to go on.
inline unsigned char const *keyword_prescan_decide(
    uint64_t const candidates[2], uint64_t watched[2], unsigned char const *w,
    unsigned char const *keyword, size_t m, size_t first,
    unsigned char const *watch, prescan_outcome *outcome) {
  // Bytes before watch were looked at by the caller already.
  ptrdiff_t const seen = watch - (w + first);
  watched[0] &= ~bits_below(seen);
  watched[1] &= ~bits_below(seen - 64);
  ptrdiff_t limit = 128;  // candidates before the stop: starts below limit
  unsigned char const *stop = nullptr;
  if (watched[0] | watched[1]) {
    ptrdiff_t const at = watched[0] ? __builtin_ctzll(watched[0])
                                    : 64 + __builtin_ctzll(watched[1]);
    stop = w + first + at;
    limit = static_cast<ptrdiff_t>(first) + at;
  }
  unsigned char const *found =
      keyword_prescan_check(candidates[0] & bits_below(limit), w, keyword, m);
  if (!found)
    found = keyword_prescan_check(candidates[1] & bits_below(limit - 64),
                                  w + 64, keyword, m);
  if (found) {
    *outcome = prescan_hit;
    return found;
  }
  if (stop) *outcome = prescan_stopped;
  return stop;
}

template <bool Watching>
unsigned char const *prescan_sse2(unsigned char const *w,
                                  unsigned char const *last_window,
                                  unsigned char const *keyword, size_t m,
                                  size_t first, size_t second,
                                  unsigned char const *watch,
                                  prescan_outcome *outcome) {
  __m128i const x = _mm_set1_epi8(static_cast<char>(keyword[first]));
  __m128i const y = _mm_set1_epi8(static_cast<char>(keyword[second]));
  for (; last_window - w >= 15; w += 16) {
    uint32_t mask = keyword_prescan_mask16(w, first, second, x, y);
    if constexpr (Watching) {
      uint32_t watched = keyword_prescan_watched16(w + first);
      if ((mask | watched) == 0) continue;
      uint64_t const candidates[2] = {mask, 0};
      uint64_t bytes[2] = {watched, 0};
      if (auto const *decided = keyword_prescan_decide(
              candidates, bytes, w, keyword, m, first, watch, outcome))
        return decided;
    } else {
      if (mask == 0) continue;
      if (auto const *found = keyword_prescan_check(mask, w, keyword, m)) {
        *outcome = prescan_hit;
        return found;
      }
    }
  }
  *outcome = prescan_open;
  return w;
}

// Bytes 0 where the window at `at` + i has the keyword's bytes at offsets
// o1 and o2 (x and y), nonzero elsewhere; *a receives the bytes at o1.
__attribute__((target("avx2"))) inline __m256i keyword_prescan_diff32(
    unsigned char const *at, size_t o1, size_t o2, __m256i x, __m256i y,
    __m256i *a) {
  *a = _mm256_loadu_si256(reinterpret_cast<__m256i const *>(at + o1));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<__m256i const *>(at + o2));
  return _mm256_or_si256(_mm256_xor_si256(*a, x), _mm256_xor_si256(b, y));
}

// Bytes 0 where a byte of a is a NUL or a carriage return: a byte equals
// its entry of the table (picked by its low nibble; a set high bit picks
// 0) exactly then.
__attribute__((target("avx2"))) inline __m256i keyword_prescan_watch32(
    __m256i a) {
  return _mm256_min_epu8(a, _mm256_xor_si256(a, _mm256_set1_epi8('\r')));
}

__attribute__((target("avx2"))) inline uint32_t keyword_prescan_zeros32(
    __m256i v) {
  return static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
}

__attribute__((target("avx2"))) inline uint64_t keyword_prescan_zeros64(
    __m256i lo, __m256i hi) {
  return keyword_prescan_zeros32(lo) | uint64_t{keyword_prescan_zeros32(hi)}
                                           << 32;
}

template <bool Watching>
__attribute__((target("avx2"))) unsigned char const *prescan_avx2(
    unsigned char const *w, unsigned char const *last_window,
    unsigned char const *keyword, size_t m, size_t first, size_t second,
    unsigned char const *watch, prescan_outcome *outcome) {
  __m256i const x = _mm256_set1_epi8(static_cast<char>(keyword[first]));
  __m256i const y = _mm256_set1_epi8(static_cast<char>(keyword[second]));
  __m256i a0, a1, a2, a3;
  // First the starts before the one whose loads at `first` are 32-byte
  // aligned, in one unaligned step, so that those loads never cross a cache
  // line in the rounds. PERF: on a 256 KiB fill just read (in the
  // second-level cache), offsets 5 and 12 of a 20-byte key, 0.045 TSC
  // cycles a byte before, 0.037 after; a whole -j 1 -c run 0.986 of before.
  if (last_window - w >= 127 + 32) {
    auto const skew = reinterpret_cast<uintptr_t>(w + first) & 31;
    if (skew != 0) {
      uint32_t const before = (uint32_t{1} << (32 - skew)) - 1;
      __m256i d = keyword_prescan_diff32(w, first, second, x, y, &a0);
      uint64_t const candidates[2] = {keyword_prescan_zeros32(d) & before, 0};
      unsigned char const *decided;
      if constexpr (Watching) {
        uint64_t bytes[2] = {
            keyword_prescan_zeros32(keyword_prescan_watch32(a0)) & before, 0};
        decided = keyword_prescan_decide(candidates, bytes, w, keyword, m,
                                         first, watch, outcome);
      } else {
        decided = keyword_prescan_check(candidates[0], w, keyword, m);
        if (decided) *outcome = prescan_hit;
      }
      if (decided) {
        _mm256_zeroupper();
        return decided;
      }
      w += 32 - skew;
    }
  }
  // 128 starts per round and one test, the minimum of the four differences
  // (and, watching, of the four watched-byte tests) against 0: hits are
  // rare. The prefetch (a hint, harmless past the end) keeps more of the
  // text on its way than the hardware alone does.
  for (; last_window - w >= 127; w += 128) {
    _mm_prefetch(reinterpret_cast<char const *>(w + 1024), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<char const *>(w + 1024 + 64), _MM_HINT_T0);
    __m256i d0 = keyword_prescan_diff32(w, first, second, x, y, &a0);
    __m256i d1 = keyword_prescan_diff32(w + 32, first, second, x, y, &a1);
    __m256i d2 = keyword_prescan_diff32(w + 64, first, second, x, y, &a2);
    __m256i d3 = keyword_prescan_diff32(w + 96, first, second, x, y, &a3);
    __m256i low =
        _mm256_min_epu8(_mm256_min_epu8(d0, d1), _mm256_min_epu8(d2, d3));
    __m256i e0, e1, e2, e3;
    if constexpr (Watching) {
      e0 = keyword_prescan_watch32(a0);
      e1 = keyword_prescan_watch32(a1);
      e2 = keyword_prescan_watch32(a2);
      e3 = keyword_prescan_watch32(a3);
      low = _mm256_min_epu8(low, _mm256_min_epu8(_mm256_min_epu8(e0, e1),
                                                 _mm256_min_epu8(e2, e3)));
    }
    if (keyword_prescan_zeros32(low) == 0) continue;
    uint64_t const candidates[2] = {keyword_prescan_zeros64(d0, d1),
                                    keyword_prescan_zeros64(d2, d3)};
    unsigned char const *decided;
    if constexpr (Watching) {
      uint64_t bytes[2] = {keyword_prescan_zeros64(e0, e1),
                           keyword_prescan_zeros64(e2, e3)};
      decided = keyword_prescan_decide(candidates, bytes, w, keyword, m, first,
                                       watch, outcome);
    } else {
      decided = keyword_prescan_check(candidates[0], w, keyword, m);
      if (!decided)
        decided = keyword_prescan_check(candidates[1], w + 64, keyword, m);
      if (decided) *outcome = prescan_hit;
    }
    if (decided) {
      _mm256_zeroupper();
      return decided;
    }
  }
  // The SSE2 rounds and everything after them run with clean upper state.
  _mm256_zeroupper();
  return prescan_sse2<Watching>(w, last_window, keyword, m, first, second,
                                watch, outcome);
}

}  // namespace

unsigned char const *keyword_prescan(unsigned char const *w,
                                     unsigned char const *last_window,
                                     unsigned char const *keyword, size_t m,
                                     size_t first, size_t second,
                                     unsigned char const *watch,
                                     prescan_outcome *outcome) {
  using rounds = decltype(&prescan_sse2<false>);
  rounds const pick[2][2] = {{prescan_sse2<false>, prescan_sse2<true>},
                             {prescan_avx2<false>, prescan_avx2<true>}};
  return pick[__builtin_cpu_supports("avx2") ? 1 : 0][watch ? 1 : 0](
      w, last_window, keyword, m, first, second, watch, outcome);
}
#endif
