// Vector rounds test a block for NUL or CR with one compare each and one
// branch; only a block holding a carriage return builds the masks that pair
// it with a line feed. Once a pair is seen only the NUL matters, and memchr
// finishes the span.
#include "lib/text_traits.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The span from i on once a pair was found at or before i.
unsigned with_pair(char const *p, size_t size, size_t i) {
  return TEXT_HAS_CR_LF |
         (memchr(p + i, '\0', size - i) ? unsigned{TEXT_HAS_NUL} : 0u);
}

}  // namespace

// Short spans (a line's rest, the bytes around a search's rounds) go byte
// by byte; longer ones through two library scans.
char const *text_first_nul_or_cr(char const *p, size_t size) {
  char const *end = p + size;
  if (size > 256) {
    if (void const *nul = memchr(p, '\0', size))
      end = static_cast<char const *>(nul);
    void const *cr = memchr(p, '\r', size_t(end - p));
    return cr ? static_cast<char const *>(cr) : end;
  }
  for (; p < end; ++p)
    if (*p == '\0' || *p == '\r') return p;
  return end;
}

unsigned text_traits_plain(char const *p, size_t size) {
  for (size_t i = 0; i < size; i++) {
    if (p[i] == '\0') return TEXT_HAS_NUL;
    if (p[i] == '\r' && i + 1 < size && p[i + 1] == '\n')
      return with_pair(p, size, i);
  }
  return 0;
}

#if defined(__x86_64__)

namespace {

// A block's masks (bit k for byte k): cr carriage returns, lf line feeds.
// The pair that straddles the block's end is the caller's.
inline bool pair_inside(uint64_t cr, uint64_t lf) { return cr & (lf >> 1); }

}  // namespace

unsigned text_traits_sse2(char const *p, size_t size) {
  __m128i const zero = _mm_setzero_si128();
  __m128i const cr = _mm_set1_epi8('\r');
  __m128i const lf = _mm_set1_epi8('\n');
  size_t i = 0;
  for (; size - i >= 32; i += 32) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<__m128i const *>(p + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<__m128i const *>(p + i + 16));
    __m128i nul =
        _mm_or_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero));
    __m128i ca = _mm_cmpeq_epi8(a, cr), cb = _mm_cmpeq_epi8(b, cr);
    if (_mm_movemask_epi8(_mm_or_si128(nul, _mm_or_si128(ca, cb))) == 0)
      continue;
    if (_mm_movemask_epi8(nul)) return TEXT_HAS_NUL;
    uint64_t crs = uint32_t(_mm_movemask_epi8(ca)) |
                   uint64_t(uint32_t(_mm_movemask_epi8(cb))) << 16;
    uint64_t lfs = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(a, lf))) |
                   uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(b, lf))))
                       << 16;
    if (pair_inside(crs, lfs) ||
        (crs >> 31 && i + 32 < size && p[i + 32] == '\n'))
      return with_pair(p, size, i);
  }
  return text_traits_plain(p + i, size - i);
}

// The exact test of the 64 bytes at p + i; true with *found set when they
// decide the span (a NUL, or a pair here or straddling their end).
__attribute__((target("avx2"))) inline bool block_decides_avx2(
    char const *p, size_t size, size_t i, unsigned *found) {
  __m256i const zero = _mm256_setzero_si256();
  __m256i const cr = _mm256_set1_epi8('\r');
  __m256i const lf = _mm256_set1_epi8('\n');
  __m256i a = _mm256_loadu_si256(reinterpret_cast<__m256i const *>(p + i));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<__m256i const *>(p + i + 32));
  __m256i nul =
      _mm256_or_si256(_mm256_cmpeq_epi8(a, zero), _mm256_cmpeq_epi8(b, zero));
  if (!_mm256_testz_si256(nul, nul)) {
    *found = TEXT_HAS_NUL;
    return true;
  }
  uint64_t crs =
      uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, cr))) |
      uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, cr)))) << 32;
  uint64_t lfs =
      uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, lf))) |
      uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, lf)))) << 32;
  if (pair_inside(crs, lfs) ||
      (crs >> 63 && i + 64 < size && p[i + 64] == '\n')) {
    *found = with_pair(p, size, i);
    return true;
  }
  return false;
}

// 0xFF where the byte at is a NUL or a carriage return: a byte equals its
// entry of table (the entry picked by its low nibble; a set high bit picks
// 0) exactly then.
__attribute__((target("avx2"))) inline __m256i nul_or_cr_avx2(char const *at,
                                                              __m256i table) {
  __m256i v = _mm256_loadu_si256(reinterpret_cast<__m256i const *>(at));
  return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, v), v);
}

// PERF: 256 KiB in the second-level cache, 32 KiB pieces: 120 GB/s with
// two compares (NUL, CR) per vector in 64-byte rounds; with one byte
// shuffle and one compare per vector in 128-byte rounds 150 GB/s (memchr
// 183 GB/s on the same buffer).
__attribute__((target("avx2"))) unsigned text_traits_avx2(char const *p,
                                                          size_t size) {
  __m256i const table = _mm256_setr_epi8(
      0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, '\r', -1, -1, 0, -1,
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, '\r', -1, -1);
  unsigned found = 0;
  size_t i = 0;
  for (; size - i >= 128; i += 128) {
    __m256i any =
        _mm256_or_si256(_mm256_or_si256(nul_or_cr_avx2(p + i, table),
                                        nul_or_cr_avx2(p + i + 32, table)),
                        _mm256_or_si256(nul_or_cr_avx2(p + i + 64, table),
                                        nul_or_cr_avx2(p + i + 96, table)));
    if (_mm256_testz_si256(any, any)) continue;
    if (block_decides_avx2(p, size, i, &found) ||
        block_decides_avx2(p, size, i + 64, &found)) {
      _mm256_zeroupper();
      return found;
    }
  }
  for (; size - i >= 64; i += 64)
    if (block_decides_avx2(p, size, i, &found)) {
      _mm256_zeroupper();
      return found;
    }
  _mm256_zeroupper();
  return text_traits_sse2(p + i, size - i);
}

unsigned text_traits(char const *p, size_t size) {
  if (__builtin_cpu_supports("avx2")) return text_traits_avx2(p, size);
  return text_traits_sse2(p, size);
}

#else

unsigned text_traits(char const *p, size_t size) {
  return text_traits_plain(p, size);
}

#endif
