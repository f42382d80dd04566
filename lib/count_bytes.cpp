// The vector routines count with byte lanes: a compare gives 0xFF (-1) for
// an equal byte, and subtracting it adds one to the lane. A lane is folded
// into 64-bit sums (psadbw against zero) before 255 additions could wrap it.
#include "lib/count_bytes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

uint64_t count_bytes_plain(char const *p, size_t size, unsigned char c) {
  uint64_t n = 0;
  for (size_t i = 0; i < size; i++) n += static_cast<unsigned char>(p[i]) == c;
  return n;
}

#if defined(__x86_64__)

uint64_t count_bytes_sse2(char const *p, size_t size, unsigned char c) {
  __m128i const wanted = _mm_set1_epi8(static_cast<char>(c));
  __m128i const zero = _mm_setzero_si128();
  __m128i total = zero;  // two 64-bit sums
  size_t i = 0;
  // Four blocks a step, one lane set per block.
  while (size - i >= 64) {
    size_t steps = (size - i) / 64;
    if (steps > 255) steps = 255;
    __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
    for (size_t k = 0; k < steps; k++, i += 64) {
      auto const *at = reinterpret_cast<__m128i const *>(p + i);
      s0 = _mm_sub_epi8(s0, _mm_cmpeq_epi8(_mm_loadu_si128(at), wanted));
      s1 = _mm_sub_epi8(s1, _mm_cmpeq_epi8(_mm_loadu_si128(at + 1), wanted));
      s2 = _mm_sub_epi8(s2, _mm_cmpeq_epi8(_mm_loadu_si128(at + 2), wanted));
      s3 = _mm_sub_epi8(s3, _mm_cmpeq_epi8(_mm_loadu_si128(at + 3), wanted));
    }
    total = _mm_add_epi64(
        total, _mm_add_epi64(_mm_sad_epu8(s0, zero), _mm_sad_epu8(s1, zero)));
    total = _mm_add_epi64(
        total, _mm_add_epi64(_mm_sad_epu8(s2, zero), _mm_sad_epu8(s3, zero)));
  }
  // At most three blocks: no lane can wrap.
  __m128i s = zero;
  for (; size - i >= 16; i += 16)
    s = _mm_sub_epi8(
        s,
        _mm_cmpeq_epi8(
            _mm_loadu_si128(reinterpret_cast<__m128i const *>(p + i)), wanted));
  total = _mm_add_epi64(total, _mm_sad_epu8(s, zero));
  uint64_t n = static_cast<uint64_t>(_mm_cvtsi128_si64(total)) +
               static_cast<uint64_t>(
                   _mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
  return n + count_bytes_plain(p + i, size - i, c);
}

__attribute__((target("avx2,popcnt"))) uint64_t count_bytes_avx2(
    char const *p, size_t size, unsigned char c) {
  if (size < 32) {
    // Short spans (one line, between two selected lines) are the common
    // call; two half-width compares beat a byte loop.
    uint64_t n = 0;
    size_t i = 0;
    __m128i const wanted = _mm_set1_epi8(static_cast<char>(c));
    if (size >= 16) {
      n += static_cast<unsigned>(
          __builtin_popcount(_mm_movemask_epi8(_mm_cmpeq_epi8(
              _mm_loadu_si128(reinterpret_cast<__m128i const *>(p)), wanted))));
      i = 16;
    }
    return n + count_bytes_plain(p + i, size - i, c);
  }
  __m256i const wanted = _mm256_set1_epi8(static_cast<char>(c));
  __m256i const zero = _mm256_setzero_si256();
  __m256i total = zero;  // four 64-bit sums
  size_t i = 0;
  while (size - i >= 128) {
    size_t steps = (size - i) / 128;
    if (steps > 255) steps = 255;
    __m256i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
    for (size_t k = 0; k < steps; k++, i += 128) {
      auto const *at = reinterpret_cast<__m256i const *>(p + i);
      s0 = _mm256_sub_epi8(s0,
                           _mm256_cmpeq_epi8(_mm256_loadu_si256(at), wanted));
      s1 = _mm256_sub_epi8(
          s1, _mm256_cmpeq_epi8(_mm256_loadu_si256(at + 1), wanted));
      s2 = _mm256_sub_epi8(
          s2, _mm256_cmpeq_epi8(_mm256_loadu_si256(at + 2), wanted));
      s3 = _mm256_sub_epi8(
          s3, _mm256_cmpeq_epi8(_mm256_loadu_si256(at + 3), wanted));
    }
    total = _mm256_add_epi64(
        total,
        _mm256_add_epi64(_mm256_sad_epu8(s0, zero), _mm256_sad_epu8(s1, zero)));
    total = _mm256_add_epi64(
        total,
        _mm256_add_epi64(_mm256_sad_epu8(s2, zero), _mm256_sad_epu8(s3, zero)));
  }
  __m256i s = zero;  // at most three blocks: no lane can wrap
  for (; size - i >= 32; i += 32)
    s = _mm256_sub_epi8(
        s, _mm256_cmpeq_epi8(
               _mm256_loadu_si256(reinterpret_cast<__m256i const *>(p + i)),
               wanted));
  total = _mm256_add_epi64(total, _mm256_sad_epu8(s, zero));
  __m128i half = _mm_add_epi64(_mm256_castsi256_si128(total),
                               _mm256_extracti128_si256(total, 1));
  uint64_t n = static_cast<uint64_t>(_mm_cvtsi128_si64(half)) +
               static_cast<uint64_t>(_mm_extract_epi64(half, 1));
  if (i < size) {
    // The last 32 bytes again, without the ones already counted.
    size_t rest = size - i;
    uint32_t equal = static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(
                              reinterpret_cast<__m256i const *>(p + size - 32)),
                          wanted)));
    n += static_cast<unsigned>(__builtin_popcount(equal >> (32 - rest)));
  }
  _mm256_zeroupper();
  return n;
}

uint64_t count_bytes(char const *p, size_t size, unsigned char c) {
  if (__builtin_cpu_supports("avx2")) return count_bytes_avx2(p, size, c);
  return count_bytes_sse2(p, size, c);
}

#else

uint64_t count_bytes(char const *p, size_t size, unsigned char c) {
  return count_bytes_plain(p, size, c);
}

#endif
