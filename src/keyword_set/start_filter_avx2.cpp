// The start filter's AVX2 rounds (start_filter.h). One loop serves both
// filters: a round computes the mask of the window starts it lets through,
// the loop decides them in order by filter_accepts, hands the text to the
// trie walk where the filter is worthless, and leaves the last starts to
// the portable loop. Upper vector state is cleared before any portable code
// runs and before returning. No state outside the arguments.
#if defined(__x86_64__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "src/keyword_set/keyword_set_internal.h"
#include "src/keyword_set/start_filter.h"

namespace {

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

// The buckets' round: 64 window starts by half-byte table lookups at the
// three offsets. A round reads up to w + 63 + o2, inside the text while
// w + 63 is a window start.
struct bucket_round {
  static constexpr size_t starts = 64;
  static constexpr ptrdiff_t reach = 63;  // last start read past w
  __m256i low[3], high[3];
  size_t o1, o2;

  __attribute__((target("avx2"))) explicit bucket_round(keyword_set const *set)
      : o1(static_cast<size_t>(set->filter_offsets[1])),
        o2(static_cast<size_t>(set->filter_offsets[2])) {
    for (int j = 0; j < 3; ++j) {
      low[j] = _mm256_broadcastsi128_si256(_mm_loadu_si128(
          reinterpret_cast<__m128i const *>(set->filter_low[j])));
      high[j] = _mm256_broadcastsi128_si256(_mm_loadu_si128(
          reinterpret_cast<__m128i const *>(set->filter_high[j])));
    }
  }

  // False when no start passes; else bit i of *mask: the start w + i does.
  __attribute__((target("avx2"))) bool operator()(unsigned char const *w,
                                                  uint64_t *mask) const {
    __m256i a = _mm256_and_si256(
        _mm256_and_si256(filter_lookup32(w, low[0], high[0]),
                         filter_lookup32(w + o1, low[1], high[1])),
        filter_lookup32(w + o2, low[2], high[2]));
    __m256i b = _mm256_and_si256(
        _mm256_and_si256(filter_lookup32(w + 32, low[0], high[0]),
                         filter_lookup32(w + 32 + o1, low[1], high[1])),
        filter_lookup32(w + 32 + o2, low[2], high[2]));
    __m256i any = _mm256_or_si256(a, b);
    if (_mm256_testz_si256(any, any)) return false;
    __m256i const zero = _mm256_setzero_si256();
    *mask = ~(uint64_t{static_cast<uint32_t>(
                  _mm256_movemask_epi8(_mm256_cmpeq_epi8(a, zero)))} |
              uint64_t{static_cast<uint32_t>(
                  _mm256_movemask_epi8(_mm256_cmpeq_epi8(b, zero)))}
                  << 32);
    return true;
  }
};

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

// The hashed filter's round: 16 window starts, the eight words of each half
// from one 16-byte load by a byte shuffle, their bits by a gather. A round
// reads w .. w + 8 + at + 15, inside the text while w + 20 is a window
// start (at + 3 < min_length).
struct hashed_round {
  static constexpr size_t starts = 16;
  static constexpr ptrdiff_t reach = 20;
  int const *first, *second;
  size_t at;
  __m256i fold;

  __attribute__((target("avx2"))) explicit hashed_round(keyword_set const *set)
      : first(reinterpret_cast<int const *>(set->filter_bitmap)),
        second(first + (size_t{1} << keyword_filter_hash_bits) / 32),
        at(static_cast<size_t>(set->min_length) - 4),
        fold(_mm256_set1_epi32(static_cast<int>(set->filter_fold))) {}

  __attribute__((target("avx2"))) bool operator()(unsigned char const *w,
                                                  uint64_t *mask) const {
    __m256i pass0 = _mm256_and_si256(filter_hashed_bits8(w, first, fold),
                                     filter_hashed_bits8(w + at, second, fold));
    __m256i pass1 =
        _mm256_and_si256(filter_hashed_bits8(w + 8, first, fold),
                         filter_hashed_bits8(w + 8 + at, second, fold));
    __m256i any = _mm256_or_si256(pass0, pass1);
    if (_mm256_testz_si256(any, any)) return false;
    *mask = static_cast<unsigned>(_mm256_movemask_ps(
                _mm256_castsi256_ps(_mm256_slli_epi32(pass0, 31)))) |
            static_cast<unsigned>(_mm256_movemask_ps(
                _mm256_castsi256_ps(_mm256_slli_epi32(pass1, 31))))
                << 8;
    return true;
  }
};

// The rounds of either filter from w, then rest (its portable loop) for the
// starts too few for a round.
template <typename Round>
__attribute__((target("avx2"), always_inline)) inline size_t filter_rounds(
    filter_scan *scan, unsigned char const *w, unsigned char const *last_window,
    Round round,
    size_t (*rest)(filter_scan *, unsigned char const *,
                   unsigned char const *)) {
  constexpr size_t n = Round::starts;
  for (; last_window - w >= Round::reach; w += n) {
    uint64_t mask;
    // Hits are rare: the round that lets nothing through goes straight on.
    if (!round(w, &mask)) [[likely]]
      continue;
    for (; mask != 0; mask &= mask - 1) {
      unsigned char const *at = w + __builtin_ctzll(mask);
      if (filter_decide(scan, at)) {
        _mm256_zeroupper();
        return scan->result->offset;
      }
    }
    if (filter_worthless(scan, w + n - 1)) {
      // A copy goes to the stretch, so that w stays in a register.
      unsigned char const *next = w + n;
      _mm256_zeroupper();  // the trie search is portable code
      if (filter_take_stretch(scan, &next)) return scan->result->offset;
      if (next > last_window) return SIZE_MAX;
      w = next - n;  // the loop's step brings it back
    }
  }
  _mm256_zeroupper();
  return rest(scan, w, last_window);
}

// The sampled filter's bits for the 32 bytes at `at`, a stride of 4: the
// eight words are eight samples (with five bytes, the byte after each
// comes from the load one byte on, under five_mask), their entries come by
// one gather (four-byte loads from the byte table, hence its padding), and
// each entry's four bits go to bits 4j .. 4j + 3 of the result for the
// sample at 4j, which names the starts from 4j - 3 on: bit i names the
// start i - 3. Reads at .. at + 32.
__attribute__((target("avx2"))) inline uint32_t filter_sample_bits32(
    unsigned char const *at, int const *table, __m256i fold,
    __m256i five_mask) {
  __m256i const x = _mm256_or_si256(
      _mm256_loadu_si256(reinterpret_cast<__m256i const *>(at)), fold);
  __m256i const next = _mm256_and_si256(
      _mm256_or_si256(
          _mm256_srli_epi32(
              _mm256_loadu_si256(reinterpret_cast<__m256i const *>(at + 1)),
              24),
          _mm256_and_si256(fold, _mm256_set1_epi32(0xff))),
      five_mask);
  __m256i const h = _mm256_srli_epi32(
      _mm256_xor_si256(
          _mm256_mullo_epi32(x, _mm256_set1_epi32(static_cast<int>(
                                    keyword_filter_hash_multiplier))),
          _mm256_mullo_epi32(next, _mm256_set1_epi32(static_cast<int>(
                                       keyword_sample_next_multiplier)))),
      32 - keyword_sample_hash_bits);
  __m256i e = _mm256_i32gather_epi32(table, h, 1);
  e = _mm256_sllv_epi32(_mm256_and_si256(e, _mm256_set1_epi32(0xf)),
                        _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28));
  __m128i o =
      _mm_or_si128(_mm256_castsi256_si128(e), _mm256_extracti128_si256(e, 1));
  o = _mm_or_si128(o, _mm_shuffle_epi32(o, 0x4e));
  o = _mm_or_si128(o, _mm_shuffle_epi32(o, 0xb1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(o));
}

// Entry b: the positions of the bits of b, lowest first, padded.
struct bit_position_table {
  unsigned char at[256][8];
  constexpr bit_position_table() : at() {
    for (int b = 0; b < 256; ++b)
      for (int i = 0, n = 0; i < 8; ++i)
        if (b >> i & 1) at[b][n++] = static_cast<unsigned char>(i);
  }
};
constexpr bit_position_table bit_positions;

}  // namespace

// Blocks of 16 rounds of 64 bytes: the rounds' masks of 64 starts are
// collected without a branch on the text, then, with the upper state
// cleared, the nonzero ones go to filter_decide_starts in order. A block
// runs only where all its starts are windows with 8 bytes of text; the
// portable loop takes the rest.
__attribute__((target("avx2"))) size_t filter_sampled_avx2(
    filter_scan *scan, unsigned char const *w,
    unsigned char const *last_window) {
  keyword_set const *set = scan->set;
  auto const *table = reinterpret_cast<int const *>(set->filter_samples);
  unsigned char const *const start = scan->start;
  size_t const size = static_cast<size_t>(scan->end - start);
  size_t const last = static_cast<size_t>(last_window - start);
  size_t from = static_cast<size_t>(w - start);
  constexpr size_t rounds = 16;
  constexpr size_t span = rounds * 64;
  size_t p = from;
  // The block from p decides the starts p - 3 .. p + span - 4.
  while (p + span - 4 <= last && p + span + 4 <= size) {
    __m256i const fold = _mm256_set1_epi32(static_cast<int>(set->filter_fold));
    __m256i const five_mask =
        _mm256_set1_epi32(set->filter_sample_bytes == 5 ? -1 : 0);
    uint64_t masks[rounds];
    uint8_t where[rounds];
    size_t n = 0;
    for (size_t r = 0; r < rounds; ++r) {
      unsigned char const *const at = start + p + 64 * r;
      uint64_t const low = filter_sample_bits32(at, table, fold, five_mask);
      uint64_t const high =
          filter_sample_bits32(at + 32, table, fold, five_mask);
      masks[n] = low | high << 32;
      where[n] = static_cast<uint8_t>(r);
      n += masks[n] != 0;
    }
    _mm256_zeroupper();  // the decisions are portable code
    // The starts the masks name, from p - 3, by table: eight a byte of a
    // mask, of which as many as its bits count.
    if (n > 0 && where[0] == 0 && p < from + 3)
      masks[0] &= ~uint64_t{0} << (from + 3 - p);
    uint16_t starts[rounds * 64 + 8];
    size_t count = 0;
    for (size_t k = 0; k < n; ++k) {
      uint64_t const mask = masks[k];
      for (size_t b = 0; b < 8; ++b) {
        unsigned const byte = mask >> 8 * b & 0xff;
        __m128i const bits = _mm_cvtepu8_epi16(_mm_loadl_epi64(
            reinterpret_cast<__m128i const *>(bit_positions.at[byte])));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(starts + count),
                         _mm_add_epi16(bits, _mm_set1_epi16(static_cast<short>(
                                                 64 * where[k] + 8 * b))));
        count += static_cast<size_t>(__builtin_popcount(byte));
      }
    }
    filter_verdict const verdict =
        filter_decide_list(scan, p - 3, starts, count, &from);
    if (verdict == filter_found) return scan->result->offset;
    p = verdict == filter_moved ? from : p + span;
  }
  _mm256_zeroupper();
  return filter_sampled(scan, start + (p == from ? from : p - 3), last_window);
}

__attribute__((target("avx2"))) size_t filter_buckets_avx2(
    filter_scan *scan, unsigned char const *w,
    unsigned char const *last_window) {
  bucket_round const round(scan->set);
  return filter_rounds(scan, w, last_window, round, filter_buckets_portable);
}

__attribute__((target("avx2"))) size_t filter_hashed_avx2(
    filter_scan *scan, unsigned char const *w,
    unsigned char const *last_window) {
  hashed_round const round(scan->set);
  return filter_rounds(scan, w, last_window, round, filter_hashed_portable);
}
#endif
