#include "lib/count_bytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

uint64_t count_bytes(char const *p, size_t size, unsigned char c) {
  uint64_t n = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes a step. Each lane of `sums` counts down from 0 by one per
  // equal byte (the compare gives 0xFF, i.e. -1), so it is folded into n
  // before 255 steps could wrap it.
  __m128i const wanted = _mm_set1_epi8(static_cast<char>(c));
  __m128i const zero = _mm_setzero_si128();
  while (size - i >= 16) {
    size_t steps = (size - i) / 16;
    if (steps > 255) steps = 255;
    __m128i sums = zero;
    for (size_t k = 0; k < steps; k++, i += 16) {
      __m128i block = _mm_loadu_si128(reinterpret_cast<__m128i const *>(p + i));
      sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(block, wanted));
    }
    __m128i wide = _mm_sad_epu8(sums, zero);
    n += static_cast<uint64_t>(_mm_cvtsi128_si64(wide)) +
         static_cast<uint64_t>(
             _mm_cvtsi128_si64(_mm_unpackhi_epi64(wide, wide)));
  }
#endif
  for (; i < size; i++) n += static_cast<unsigned char>(p[i]) == c;
  return n;
}
