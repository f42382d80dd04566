// Search: leftmost-longest occurrence of any keyword of a prepared set.
//
// Every search moves a window end through the text by shift_table entries,
// one table load per byte looked at, and looks closer only where the entry
// is 0, that is where the byte before the window end may end a keyword.
// Three searchers share that frame, each in a file of its own:
// - one keyword without translation (single_keyword.cpp, with its vector
//   prescan in single_prescan_x86.cpp);
// - the walk back through the reversed trie from each candidate end
//   (trie_walk.cpp), for every other set;
// - the start filter (start_filter.cpp, its vector rounds in
//   start_filter_avx2.cpp), which rules out starts by a few bytes every
//   keyword has and hands the rest to a forward trie, falling back on the
//   trie walk where it lets too much through.
// None of them allocates or writes outside the caller's result record; the
// set is read-only here.
#include <cassert>
#include <cstdint>

#include "src/keyword_set/keyword_set.h"
#include "src/keyword_set/keyword_set_internal.h"

bool TESTING_ONLY_keyword_search_bytewise = false;
bool TESTING_ONLY_keyword_search_portable = false;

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
