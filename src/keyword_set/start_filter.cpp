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
#include <utility>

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
    if (filter_decide(scan, w)) return scan->result->offset;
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

namespace {

// The n bytes at w (n <= 8), translated under tr unless plain, the first
// in the low byte.
inline uint64_t filter_chunk(unsigned char const *w, size_t n,
                             unsigned char const *tr, bool plain) {
  uint64_t x = 0;
  if (plain && n == 8) {
    memcpy(&x, w, 8);
    if constexpr (std::endian::native == std::endian::big)
      x = __builtin_bswap64(x);
    return x;
  }
  for (size_t i = 0; i < n; ++i) x |= uint64_t{tr[w[i]]} << 8 * i;
  return x;
}

// The head at w, translated; reads 8 bytes when plain and `wide`, else
// just the head's.
inline uint64_t filter_head(filter_scan const *scan, unsigned char const *w,
                            bool plain, bool wide) {
  keyword_heads const *heads = scan->set->heads;
  if (plain && wide)
    return filter_chunk(w, 8, nullptr, true) & heads->head_mask;
  return filter_chunk(w, static_cast<size_t>(heads->head_length), scan->tr,
                      plain);
}

// True when some keyword of the set begins like the head whose hash this is
// (rarely true for a head no keyword has).
inline bool filter_head_may_begin(keyword_heads const *heads, uint64_t hash) {
  auto const bit =
      static_cast<uint32_t>(hash >> (64 - keyword_filter_hash_bits));
  return (heads->bitmap[bit / 64] >> (bit % 64) & 1) != 0;
}

// The entry of the sampled filter's table for the word at p.
inline unsigned filter_sample(unsigned char const *samples,
                              unsigned char const *p, uint32_t fold,
                              bool five) {
  uint32_t const next = five ? p[4] | (fold & 0xff) : 0;
  return samples[keyword_sample_hash(filter_word(p, fold), next)];
}

// The decision at w after its head passed the bitmap: down the slots as
// far as the text and the keywords go, then back up through the parents,
// trying each slot's keywords.
bool filter_decide_slots(filter_scan *scan, unsigned char const *w,
                         uint64_t chunk, uint64_t hash) {
  keyword_heads const *heads = scan->set->heads;
  bool const plain = scan->set->translation == nullptr;
  size_t const left = static_cast<size_t>(scan->end - w);
  keyword_head_slot const *const slots = heads->slots;
  uint32_t const mask = heads->slot_mask;
  // found (a slot plus 1, or 0) stands for the first `done` bytes at w.
  uint32_t found = 0;
  size_t done = 0;
  for (auto next = static_cast<size_t>(heads->head_length);;) {
    uint32_t slot = keyword_head_slot_of(hash, mask);
    for (;; slot = (slot + 1) & mask) {
      keyword_head_slot const &at = slots[slot];
      if ((at.count | at.deeper) == 0) break;
      if (at.parent == found && at.chunk == chunk) break;
    }
    if ((slots[slot].count | slots[slot].deeper) == 0) break;
    found = slot + 1;
    done = next;
    if (slots[slot].deeper == 0 || left - done < 8) break;
    chunk = filter_chunk(w + done, 8, scan->tr, plain);
    next = done + 8;
    hash = keyword_head_hash(hash, chunk);
  }
  // Up again: a parent stands for 8 bytes fewer.
  for (; found != 0; done -= 8) {
    keyword_head_slot const &at = slots[found - 1];
    if (at.count > keyword_heads_compared) return filter_accepts(scan, w);
    keyword_entry const *entry = heads->entries + at.first;
    keyword_entry const *const end = entry + at.count;
    for (; entry < end; ++entry) {
      if (entry->length > left) continue;
      size_t const tail = entry->length - done;
      uint64_t text;
      if (plain && left - done >= 8) {
        text = filter_chunk(w + done, 8, nullptr, true);
        text &= tail == 0 ? 0 : ~uint64_t{0} >> (64 - 8 * tail);
      } else {
        text = filter_chunk(w + done, tail, scan->tr, false);
      }
      if (text != entry->tail) continue;
      scan->result->index = entry->index;
      scan->result->offset = static_cast<size_t>(w - scan->start);
      scan->result->length = entry->length;
      return true;
    }
    found = at.parent;
  }
  ++scan->misses;
  return false;
}

}  // namespace

bool filter_decide_head(filter_scan *scan, unsigned char const *w) {
  bool const plain = scan->set->translation == nullptr;
  uint64_t const head = filter_head(scan, w, plain, scan->end - w >= 8);
  uint64_t const hash = keyword_head_hash(0, head);
  if (filter_head_may_begin(scan->set->heads, hash))
    return filter_decide_slots(scan, w, head, hash);
  ++scan->misses;
  return false;
}

namespace {

// Decides the start q (an offset from the text's start, at or after *from)
// whose head passed the bitmap; on a stretch handed to the trie search,
// *from moves past it.
filter_verdict filter_decide_start(filter_scan *scan, size_t q, uint64_t head,
                                   size_t *from) {
  unsigned char const *const w = scan->start + q;
  if (filter_decide_slots(scan, w, head, keyword_head_hash(0, head)))
    return filter_found;
  if (!filter_worthless(scan, w)) return filter_none;
  unsigned char const *next = w + 1;
  if (filter_take_stretch(scan, &next)) return filter_found;
  *from = static_cast<size_t>(next - scan->start);
  return filter_moved;
}

}  // namespace

// Two passes: the heads of every start the mask names are tested by the
// bitmap without a branch on the text, then the few that pass are decided.
filter_verdict filter_decide_starts(filter_scan *scan, size_t base,
                                    uint64_t mask, size_t *from) {
  uint16_t starts[64];
  size_t n = 0;
  for (; mask != 0; mask &= mask - 1)
    starts[n++] = static_cast<uint16_t>(__builtin_ctzll(mask));
  return filter_decide_list(scan, base, starts, n, from);
}

filter_verdict filter_decide_list(filter_scan *scan, size_t base,
                                  uint16_t *starts, size_t count,
                                  size_t *from) {
  bool const plain = scan->set->translation == nullptr;
  keyword_heads const *heads = scan->set->heads;
  unsigned char const *const at = scan->start + base;
  size_t n = 0;
  for (size_t k = 0; k < count; ++k) {
    uint16_t const i = starts[k];
    uint64_t const head = filter_head(scan, at + i, plain, true);
    starts[n] = i;
    n += filter_head_may_begin(heads, keyword_head_hash(0, head));
  }
  for (size_t k = 0; k < n; ++k) {
    size_t const q = base + starts[k];
    filter_verdict const verdict = filter_decide_start(
        scan, q, filter_head(scan, scan->start + q, plain, true), from);
    if (verdict != filter_none) return verdict;
  }
  return filter_none;
}

// The samples are the positions from w at steps of the stride s. An
// occurrence starting at a >= w covers the word at the first sample p >= a,
// at offset p - a < s <= min_length - 3 of the keyword; so the table's
// entry for the sample's word names every start p - o (o < s) to decide.
// The last sample needed is last_window + s - 1, whose word ends at or
// before the text's end.
//
// Samples go a block at a time: the block's entries are looked up and its
// hits collected without a branch on the text, then the starts the hits
// name go to filter_decide_starts, so that hit rates of one in ten cost
// few mispredicted branches. The last samples, too few for a block or too
// near the end for its 8-byte reads, go one at a time.
size_t filter_sampled(filter_scan *scan, unsigned char const *w,
                      unsigned char const *last_window) {
  keyword_set const *set = scan->set;
  keyword_heads const *heads = set->heads;
  unsigned char const *const samples = set->filter_samples;
  uint32_t const fold = set->filter_fold;
  bool const plain = set->translation == nullptr;
  size_t const s = static_cast<size_t>(set->filter_stride);
  bool const five = set->filter_sample_bytes == 5;
  unsigned char const *const start = scan->start;
  size_t const size = static_cast<size_t>(scan->end - start);
  // Offsets from start: from is the first start not yet ruled out.
  size_t from = static_cast<size_t>(w - start);
  size_t const last = static_cast<size_t>(last_window - start);
  size_t const last_sample = last + s - 1;
  constexpr size_t block = 64;
  size_t p = from;
  while (p <= last_sample) {
    // The starts the entry of the sample p names, as bits from p - s + 1,
    // less those before from and past last.
    auto open_starts = [&](size_t sample) {
      unsigned bits = filter_sample(samples, start + sample, fold, five);
      // Wraps below 0 for the first samples; the bits for those are clear.
      size_t const first = sample + 1 - s;
      if (sample + 1 < from + s) bits &= ~0u << (from - (sample + 1 - s));
      if (sample > last) bits &= (1u << (s - (sample - last))) - 1;
      return std::pair{first, bits};
    };
    filter_verdict verdict = filter_none;
    if (p + (block - 1) * s + 8 > size || p + (block - 1) * s > last_sample) {
      auto [first, bits] = open_starts(p);
      for (; bits != 0 && verdict == filter_none; bits &= bits - 1) {
        size_t const q = first + static_cast<size_t>(__builtin_ctz(bits));
        uint64_t const head =
            filter_head(scan, start + q, plain, size - q >= 8);
        if (filter_head_may_begin(heads, keyword_head_hash(0, head)))
          verdict = filter_decide_start(scan, q, head, &from);
      }
      if (verdict == filter_found) return scan->result->offset;
      p = verdict == filter_moved ? from : p + s;
      continue;
    }
    // Hit k of the block: its sample's index.
    uint8_t hits[block];
    size_t n = 0;
    for (size_t j = 0; j < block; ++j) {
      hits[n] = static_cast<uint8_t>(j);
      n += filter_sample(samples, start + p + j * s, fold, five) != 0;
    }
    for (size_t k = 0; k < n && verdict == filter_none; ++k) {
      auto [first, bits] = open_starts(p + hits[k] * s);
      verdict = filter_decide_starts(scan, first, bits, &from);
    }
    if (verdict == filter_found) return scan->result->offset;
    p = verdict == filter_moved ? from : p + block * s;
  }
  return SIZE_MAX;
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
      set->forward ? set->forward->root : nullptr,
      set->translation ? set->translation : keyword_identity.bytes};
  unsigned char const *const last_window = start + size - m;
  if (set->filter_kind == keyword_filter_sampled) {
#if defined(__x86_64__)
    if (!TESTING_ONLY_keyword_search_portable && set->filter_stride == 4 &&
        __builtin_cpu_supports("avx2"))
      return filter_sampled_avx2(&scan, start, last_window);
#endif
    return filter_sampled(&scan, start, last_window);
  }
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
