// Keyword sets: a set of byte strings (keywords) searched at once, reporting
// the leftmost occurrence of any of them and, among those starting there, the
// longest.
//
// Keywords are stored reversed, last byte first, in a trie whose outgoing
// edges at each node form an AVL tree keyed by the edge's byte. Preparation
// then picks one of two searches: a skip search on the last-byte table when
// the set holds exactly one keyword and has no translation table
// (single-keyword mode), and a skip search that walks the reversed trie back
// from each candidate end otherwise (multi-keyword mode). An optional 256-byte
// translation table maps every keyword byte and every text byte before they are
// compared; the matchers use it for case folding.
//
// Calling order: keyword_set_create, keyword_set_add any number of times,
// keyword_set_prepare once, then keyword_set_search any number of times.
// Nothing is added after preparation. Searching neither allocates nor writes
// anything outside the caller's result record, so a prepared set may be
// searched from anywhere at any time.
//
// Lifetime: all nodes and edges come from one arena owned by the set and are
// released only as a whole by keyword_set_destroy. The program's sets live
// until exit; destroy serves a creation that failed half-way and a matcher
// that is compiled again.
#pragma once

#include <cstddef>
#include <cstdint>

// The set's record is the engine's own (keyword_set_internal.h); callers only
// hold pointers.
struct keyword_set;

// A search result.
struct keyword_match {
  int32_t index;  // the keyword's index (first added among equal ones);
                  // always 0 in single-keyword mode
  size_t offset;  // start of the occurrence, counted from the searched text
  size_t length;  // length of the occurrence, possibly 0
};

// A new, empty set using translation (256 bytes, or null for none). Returns
// null when storage cannot be had.
keyword_set *keyword_set_create(unsigned char const *translation);

// Adds the length bytes at text as one keyword (length 0 makes the root
// accepting). Keywords that are equal after translation share one path and
// keep the first one's index; every call counts in keyword_count. Returns
// null on success, or "memory exhausted", in which case the keyword is not
// added and the set stays usable.
char const *keyword_set_add(keyword_set *set, char const *text, size_t length);

// Builds the search tables; called once, after the last keyword_set_add.
// Returns null, or "memory exhausted" when the copy of a single keyword
// cannot be had.
char const *keyword_set_prepare(keyword_set *set);

// Finds in [text, text+size) the leftmost occurrence of any keyword, the
// longest among those starting there. Returns its offset from text and fills
// *result, or returns SIZE_MAX and leaves *result untouched when there is
// none. Reads only bytes inside the text; an empty keyword occurs at offset
// 0 of every text, the empty text included.
size_t keyword_set_search(keyword_set const *set, char const *text, size_t size,
                          keyword_match *result);

// True when keyword_set_search_watching may search the set: it holds one
// keyword, of two bytes or more, with neither a NUL nor a carriage return in
// it, and no translation.
bool keyword_set_watchable(keyword_set const *set);

// keyword_set_search on a watchable set that also watches the bytes from
// watch_from on for a NUL or a carriage return, in the same pass. With s the
// offset of the first such byte at or after watch_from (size when there is
// none, or when watch_from >= size): returns the leftmost occurrence when it
// starts before s, and then it also ends at or before s, as the keyword
// holds neither byte; otherwise returns SIZE_MAX with *result untouched and
// *watched = s. A caller that must look at those bytes before it searches
// them can so stop at the first and search on from there.
size_t keyword_set_search_watching(keyword_set const *set, char const *text,
                                   size_t size, size_t watch_from,
                                   keyword_match *result, size_t *watched);

// Releases the arena and the set.
void keyword_set_destroy(keyword_set *set);

// Test-only hooks.
// Bytes the arenas may still hand out, SIZE_MAX (no limit) in the program.
// Tests lower it to reach the out-of-storage paths; nothing else touches it.
extern size_t TESTING_ONLY_keyword_arena_budget;

// False in the program: the single-keyword search may run its vector
// prescan in front of the byte loops. Tests set it to run the byte loops
// alone over the same cases; nothing else touches it.
extern bool TESTING_ONLY_keyword_search_bytewise;

// False in the program: the multi-keyword start filter takes its vector
// loops where the processor has them. Tests set it to run the portable
// loops over the same cases; nothing else touches it.
extern bool TESTING_ONLY_keyword_search_portable;
