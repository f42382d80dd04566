// Multi-keyword mode's skip search: the walk back through the reversed trie.
//
// The window end moves by shift_table as in every mode; at a candidate end
// the search walks the reversed trie backwards through the text,
// remembering the deepest accepting node, that is the longest keyword
// ending there. The first end where some keyword ends is not yet the
// answer: a longer keyword may start at or before that start and end
// later, within max_length of it. The refinement goes on scanning up to
// that bound and takes any occurrence that starts no later, so the result
// starts leftmost and is the longest among those starting there. Every
// table is the prepared set's (shift_table, root_children, the nodes'
// shifts); the walk keeps nothing between calls.
#include <cstdint>

#include "src/keyword_set/keyword_set.h"
#include "src/keyword_set/keyword_set_internal.h"

size_t keyword_search_trie(keyword_set const *set, char const *text,
                           size_t size, keyword_match *result) {
  size_t const m = static_cast<size_t>(set->min_length);
  if (size < m) return SIZE_MAX;

  auto const *start = reinterpret_cast<unsigned char const *>(text);
  unsigned char const *lim = start + size;
  unsigned char const *shift = set->shift_table;
  trie_node *const *root_children = set->root_children;
  unsigned char const *tr =
      set->translation ? set->translation : keyword_identity.bytes;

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
