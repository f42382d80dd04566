// The single-keyword prescan's vector loops (single_keyword.h): two of the
// keyword's bytes (at offsets first and second, the rarest by the fixed
// byte ranks) compared at 16 (SSE2) or 128 (AVX2) window starts per round,
// each start where both agree handed to the scalar candidate check in
// order, so the first occurrence reported is the byte loop's. A vector of
// starts from `at` reads up to at + 15 (or 31) + m - 1, inside the last
// window; no state outside the arguments.
#if defined(__x86_64__)
#include <immintrin.h>

#include <cstdint>

#include "src/keyword_set/single_keyword.h"

// Bit i: the window at `at` + i has the keyword's bytes at offsets o1 and
// o2 (x and y).
static inline uint32_t keyword_prescan_mask16(unsigned char const *at,
                                              size_t o1, size_t o2, __m128i x,
                                              __m128i y) {
  __m128i a = _mm_loadu_si128(reinterpret_cast<__m128i const *>(at + o1));
  __m128i b = _mm_loadu_si128(reinterpret_cast<__m128i const *>(at + o2));
  return static_cast<uint32_t>(_mm_movemask_epi8(
      _mm_and_si128(_mm_cmpeq_epi8(a, x), _mm_cmpeq_epi8(b, y))));
}

// The candidate check at every window start whose bit is set in mask, the
// lowest first; the start of the first occurrence, or null.
static inline unsigned char const *keyword_prescan_check(
    uint64_t mask, unsigned char const *at, unsigned char const *keyword,
    size_t m) {
  for (; mask != 0; mask &= mask - 1) {
    unsigned char const *w = at + __builtin_ctzll(mask);
    if (w[m - 1] == keyword[m - 1] &&
        keyword_single_candidate(w + m, keyword, m))
      return w;
  }
  return nullptr;
}

unsigned char const *keyword_prescan_sse2(unsigned char const *w,
                                          unsigned char const *last_window,
                                          unsigned char const *keyword,
                                          size_t m, size_t first, size_t second,
                                          bool *hit) {
  __m128i const x = _mm_set1_epi8(static_cast<char>(keyword[first]));
  __m128i const y = _mm_set1_epi8(static_cast<char>(keyword[second]));
  *hit = true;
  for (; last_window - w >= 15; w += 16) {
    uint32_t mask = keyword_prescan_mask16(w, first, second, x, y);
    if (mask == 0) continue;
    if (auto const *found = keyword_prescan_check(mask, w, keyword, m))
      return found;
  }
  *hit = false;
  return w;
}

// Bytes 0 where the window at `at` + i has the keyword's bytes at offsets
// o1 and o2 (x and y), nonzero elsewhere.
__attribute__((target("avx2"))) static inline __m256i keyword_prescan_diff32(
    unsigned char const *at, size_t o1, size_t o2, __m256i x, __m256i y) {
  __m256i a = _mm256_loadu_si256(reinterpret_cast<__m256i const *>(at + o1));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<__m256i const *>(at + o2));
  return _mm256_or_si256(_mm256_xor_si256(a, x), _mm256_xor_si256(b, y));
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

__attribute__((target("avx2"))) unsigned char const *keyword_prescan_avx2(
    unsigned char const *w, unsigned char const *last_window,
    unsigned char const *keyword, size_t m, size_t first, size_t second,
    bool *hit) {
  __m256i const x = _mm256_set1_epi8(static_cast<char>(keyword[first]));
  __m256i const y = _mm256_set1_epi8(static_cast<char>(keyword[second]));
  // First the starts before the one whose loads at `first` are 32-byte
  // aligned, in one unaligned step, so that those loads never cross a cache
  // line in the rounds. PERF: on a 256 KiB fill just read (in the
  // second-level cache), offsets 5 and 12 of a 20-byte key, 0.045 TSC
  // cycles a byte before, 0.037 after; a whole -j 1 -c run 0.986 of before.
  if (last_window - w >= 127 + 32) {
    auto const skew = reinterpret_cast<uintptr_t>(w + first) & 31;
    if (skew != 0) {
      uint32_t const before = (uint32_t{1} << (32 - skew)) - 1;
      __m256i d = keyword_prescan_diff32(w, first, second, x, y);
      uint32_t zeros = static_cast<uint32_t>(
          _mm256_movemask_epi8(_mm256_cmpeq_epi8(d, _mm256_setzero_si256())));
      if (auto const *found =
              keyword_prescan_check(zeros & before, w, keyword, m)) {
        *hit = true;
        _mm256_zeroupper();
        return found;
      }
      w += 32 - skew;
    }
  }
  // 128 starts per round and one test, the minimum of the four differences
  // against 0: hits are rare. The prefetch (a hint, harmless past the end)
  // keeps more of the text on its way than the hardware alone does.
  for (; last_window - w >= 127; w += 128) {
    _mm_prefetch(reinterpret_cast<char const *>(w + 1024), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<char const *>(w + 1024 + 64), _MM_HINT_T0);
    __m256i d0 = keyword_prescan_diff32(w, first, second, x, y);
    __m256i d1 = keyword_prescan_diff32(w + 32, first, second, x, y);
    __m256i d2 = keyword_prescan_diff32(w + 64, first, second, x, y);
    __m256i d3 = keyword_prescan_diff32(w + 96, first, second, x, y);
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
  return keyword_prescan_sse2(w, last_window, keyword, m, first, second, hit);
}
#endif
