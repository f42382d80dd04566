// Keyword sets: a set of byte strings (keywords) searched at once, reporting
// the leftmost occurrence of any of them and, among those starting there, the
// longest.
//
// Keywords are stored reversed, last byte first, in a trie whose outgoing
// edges at each node form an AVL tree keyed by the edge's byte. Preparation
// then picks one of two searches: a Boyer-Moore search when the set holds
// exactly one keyword and has no translation table (single-keyword mode),
// and a Commentz-Walter search over the reversed trie otherwise
// (multi-keyword mode). An optional 256-byte translation table maps every
// keyword byte and every text byte before they are compared; the matchers
// use it for case folding.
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

struct trie_node;

// One edge of a node's AVL tree of outgoing edges.
struct trie_edge {
  trie_edge *left;      // edges with smaller labels, or null
  trie_edge *right;     // edges with larger labels, or null
  trie_node *child;     // never null
  unsigned char label;  // the keyword byte after translation; compared unsigned
  // Height of the right subtree minus that of the left: -1, 0 or +1 between
  // insertions (-2 and +2 exist only inside keyword_set_add).
  signed char balance;
};

// A node of the reversed-keyword trie. The node at depth k stands for the
// last k bytes of every keyword whose path runs through it.
struct trie_node {
  // 0 when no keyword ends here; otherwise 2*i+1 for the index i (in order of
  // addition, from 0) of the first keyword that ended here. accept_code / 2
  // gives i back.
  uint32_t accept_code;
  trie_edge *edges;   // root of the AVL tree of outgoing edges, or null
  trie_node *parent;  // null only for the root
  // queue_next, failure, shift and max_shift are set by keyword_set_prepare
  // in multi-keyword mode only.
  trie_node *queue_next;  // next node in level order; null after the last
  trie_node *failure;     // node of the longest proper prefix of this node's
                          // string that is itself a node; null for the root
  int32_t depth;          // distance from the root, 0 .. max_length
  // How far the search may move its window end after a walk that stopped at
  // this node: 1 .. min_length after preparation (0 when min_length is 0);
  // shift <= max_shift <= parent's max_shift.
  int32_t shift;
  int32_t max_shift;
};

// The arena's storage: chunks obtained from the program's allocator, newest
// first. Only the newest allocation can be given back.
struct keyword_arena_chunk;
struct keyword_arena {
  keyword_arena_chunk *chunks;  // newest first; null before the first
  char *next;                   // first free byte of the newest chunk
  char *end;                    // end of the newest chunk
};

struct keyword_set {
  keyword_arena arena;    // owns every node and edge and single_keyword
  int32_t keyword_count;  // keywords added, duplicates included; >= 0
  trie_node *root;        // depth 0; accepting when the empty keyword was added
  int32_t min_length;     // shortest keyword; 2147483647 before the first
  int32_t max_length;     // longest keyword; -1 before the first
  // Entry b: how far the window end may move when the window's last text byte
  // is b. Every entry is at most 255 and at most min_length; when min_length
  // >= 1 an entry is 0 exactly for the bytes that may end a keyword (after
  // translation).
  unsigned char shift_table[256];
  // Multi-keyword mode: entry b is the root's child under label translation[b]
  // (or b), null where the root has no such edge; non-null exactly where
  // shift_table is 0 (when min_length >= 1). Unfilled in single-keyword mode.
  trie_node *root_children[256];
  // Single-keyword mode: the keyword in normal byte order, min_length bytes
  // in the arena. Null in multi-keyword mode.
  unsigned char *single_keyword;
  // Single-keyword mode: the move after the window's last byte matched but
  // the comparison failed further left; 1 .. min_length.
  int32_t secondary_shift;
  // 256-byte table applied to keyword and text bytes, or null. The set only
  // refers to it: the caller keeps it alive and unchanged for the set's life.
  unsigned char const *translation;
  // Multi-keyword mode: the start filter. It rules out text positions where
  // no keyword can start, looking only at bytes every keyword has
  // (min_length >= 1); the search decides every position it lets through.
  // Never rules out a true start; filter_kind says which one is built.
  int32_t filter_kind;  // keyword_filter_none / _buckets / _hashed
  // Buckets (small sets): keyword i is in bucket i % 8. Entry b of
  // filter_bytes[j] has bit k set when some keyword of bucket k may have a
  // byte b (before translation) at filter_offsets[j]; filter_low / _high
  // hold the same sets by low and high half-byte, for vector table lookups
  // (their AND may let more bytes through, never fewer).
  int32_t filter_offsets[3];  // 0 <= offset < min_length
  unsigned char filter_bytes[3][256];
  unsigned char filter_low[3][16];
  unsigned char filter_high[3][16];
  // Hashed (large sets, min_length >= 4): in the first 2^17 bits, bit
  // keyword_filter_hash(x) is set for every x the first four bytes of a
  // keyword occurrence can read as, taken as a little-endian word ORed with
  // filter_fold; in the next 2^17 bits the same for the four bytes from
  // min_length - 4. In the arena.
  uint64_t *filter_bitmap;
  uint32_t filter_fold;  // 0x20202020 under a translation table, else 0
  // With a filter: the same keywords (translated) in a set of their own
  // without translation, added reversed, so that its trie spells them in
  // text order from the root; each keyword's node has this set's
  // accept_code. Never prepared; released with this set. Null otherwise.
  keyword_set *forward;
};

enum : int32_t {
  keyword_filter_none = 0,
  keyword_filter_buckets = 1,
  keyword_filter_hashed = 2,
};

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

// Releases the arena and the set.
void keyword_set_destroy(keyword_set *set);

// Test-only hooks.
// Bytes the arenas may still hand out, SIZE_MAX (no limit) in the program.
// Tests lower it to reach the out-of-storage paths; nothing else touches it.
extern size_t keyword_arena_TESTING_ONLY_budget;

// False in the program: the single-keyword search may run its vector
// prescan in front of the byte loops. Tests set it to run the byte loops
// alone over the same cases; nothing else touches it.
extern bool keyword_search_TESTING_ONLY_bytewise;

// False in the program: the multi-keyword start filter takes its vector
// loops where the processor has them. Tests set it to run the portable
// loops over the same cases; nothing else touches it.
extern bool keyword_search_TESTING_ONLY_portable;
