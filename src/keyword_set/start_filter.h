// What the start filter's portable loops (start_filter.cpp) share with its
// vector rounds (start_filter_avx2.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/keyword_set/keyword_set.h"
#include "src/keyword_set/keyword_set_internal.h"

// One filtered search of a text. Invariant: no occurrence starts before
// the position the filter has reached, so the first position it accepts is
// the leftmost-longest occurrence. Lives on the searching caller's stack.
struct filter_scan {
  keyword_set const *set;
  unsigned char const *start;  // the text
  unsigned char const *end;    // its end
  size_t longest;              // max_length
  unsigned char const *since;  // where the misses were counted from
  size_t misses;               // positions let through in vain since then
  keyword_match *result;
  trie_node const *forward_root;  // the forward set's root, or null
  unsigned char const *tr;        // the translation, or the identity
};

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

// The same by the set's heads table where it has one (hashed and sampled
// sets), which counts a miss the same way.
bool filter_decide_head(filter_scan *scan, unsigned char const *w);
inline bool filter_decide(filter_scan *scan, unsigned char const *w) {
  return scan->set->heads ? filter_decide_head(scan, w)
                          : filter_accepts(scan, w);
}

// Too many positions let through in vain (after the first 64): more than
// one in 8, where the trie search is the cheaper way through the text.
inline bool filter_worthless(filter_scan const *scan, unsigned char const *w) {
  return scan->misses > 64 &&
         scan->misses * 8 > static_cast<size_t>(w - scan->since);
}

// The trie search over the stretch from *w, which the filter reached with
// no occurrence before it. True with the result filled when an occurrence
// starts in the stretch; otherwise *w moves past the stretch and the misses
// count afresh.
bool filter_take_stretch(filter_scan *scan, unsigned char const **w);

// The portable loops, a window start at a time from w to last_window: the
// occurrence's offset with the result filled, or SIZE_MAX. The vector
// rounds end with them.
size_t filter_buckets_portable(filter_scan *scan, unsigned char const *w,
                               unsigned char const *last_window);
size_t filter_hashed_portable(filter_scan *scan, unsigned char const *w,
                              unsigned char const *last_window);
// The sampled filter (sampled sets only). Its loop reads one word in
// filter_stride; the vector rounds serve a stride of 4, whose eight words
// are those of one 32-byte load.
size_t filter_sampled(filter_scan *scan, unsigned char const *w,
                      unsigned char const *last_window);

enum filter_verdict { filter_none, filter_found, filter_moved };

// Decides in order the starts base + i (offsets from the text's start) for
// the set bits i of mask: each at or after *from, at most last_window, and
// with 8 bytes of text from it. filter_found: the result is filled;
// filter_moved: the trie search took a stretch and found nothing, *from is
// the start after it; filter_none: none of the starts holds a keyword.
filter_verdict filter_decide_starts(filter_scan *scan, size_t base,
                                    uint64_t mask, size_t *from);
// The same for the starts base + starts[k], k < count, in increasing
// order; overwrites starts.
filter_verdict filter_decide_list(filter_scan *scan, size_t base,
                                  uint16_t *starts, size_t count, size_t *from);

#if defined(__x86_64__)
// The same with AVX2 rounds first; call only where the processor has AVX2.
// They leave the upper vector state clean.
size_t filter_buckets_avx2(filter_scan *scan, unsigned char const *w,
                           unsigned char const *last_window);
size_t filter_hashed_avx2(filter_scan *scan, unsigned char const *w,
                          unsigned char const *last_window);
size_t filter_sampled_avx2(filter_scan *scan, unsigned char const *w,
                           unsigned char const *last_window);
#endif
