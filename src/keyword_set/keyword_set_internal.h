// What the keyword-set files share beyond the public interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/keyword_set/keyword_set.h"

struct trie_node;
struct keyword_heads;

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
  unsigned char label;  // the label of the edge from parent; 0 for the root
  trie_edge *edges;     // root of the AVL tree of outgoing edges, or null
  trie_node *parent;    // null only for the root
  // queue_next, failure, shift and max_shift are set by keyword_set_prepare
  // in multi-keyword mode only; failure not for a sampled set, whose shifts
  // are all 1.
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

// The heads table: every distinct keyword of a sampled set, translated,
// cut into chunks: its head, its first `head_length` bytes (min(min_length,
// 8)), then 8 bytes at a time. A slot stands for one run of whole chunks
// that some keyword begins with; it holds the keywords that end before the
// next whole chunk (entries), and says whether longer ones go on. A start
// is decided by one bitmap test of its head, one probe per chunk down the
// keywords it begins like, and back up, at each slot a comparison of the
// last few bytes of its keywords, the longest first.
struct keyword_entry {
  uint64_t tail;    // the bytes after the slot's chunks, zero-padded
  uint32_t length;  // the whole keyword's; its tail is under 8 bytes
  int32_t index;    // the keyword's index (accept_code / 2)
};

struct keyword_head_slot {
  uint64_t chunk;   // this chunk's bytes, the first in the low byte, padded
  uint32_t parent;  // the slot of the chunks before it, plus 1; 0 for a head
  uint32_t first;   // entries[first .. first + count), longest first
  uint32_t count;   // keywords ending here
  uint32_t deeper;  // nonzero when keywords go on past the next chunk; an
                    // empty slot has count and deeper 0
};

struct keyword_heads {
  int32_t head_length;  // 1 .. 8
  uint64_t head_mask;   // the low head_length bytes
  // Bit keyword_head_hash(0, head) >> (64 - keyword_filter_hash_bits) is
  // set for every head of the set.
  uint64_t *bitmap;
  keyword_head_slot *slots;  // open addressing, linear probing
  uint32_t slot_mask;        // a power of two minus 1; at most half full
  keyword_entry *entries;
};

// Slots with more keywords than this hand the start to the forward trie.
constexpr uint32_t keyword_heads_compared = 8;

// The hash of a slot: of its chunk and its parent's hash (0 for a head).
inline uint64_t keyword_head_hash(uint64_t parent_hash, uint64_t chunk) {
  return (parent_hash ^ chunk) * 0x9E3779B97F4A7C15u;
}
inline uint32_t keyword_head_slot_of(uint64_t hash, uint32_t slot_mask) {
  return static_cast<uint32_t>(hash >> 20) & slot_mask;
}

struct keyword_set {
  keyword_arena arena;    // owns every node and edge and single_keyword
  int32_t keyword_count;  // keywords added, duplicates included; >= 0
  trie_node *root;        // depth 0; accepting when the empty keyword was added
  bool prepared;          // keyword_set_prepare has succeeded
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
  // Single-keyword mode: the two offsets into the keyword (each below
  // min_length, distinct when min_length >= 2) whose bytes the vector
  // prescan compares first; chosen by byte_rank, never from the text.
  int32_t prescan_offsets[2];
  // 256-byte table applied to keyword and text bytes, or null. The set only
  // refers to it: the caller keeps it alive and unchanged for the set's life.
  unsigned char const *translation;
  // Multi-keyword mode: the start filter. It rules out text positions where
  // no keyword can start, looking only at bytes every keyword has
  // (min_length >= 1); the search decides every position it lets through.
  // Never rules out a true start; filter_kind says which one is built.
  int32_t filter_kind;  // keyword_filter_none / _buckets / _hashed / _sampled
  // Buckets (small sets): keyword i is in bucket i % 8. Entry b of
  // filter_bytes[j] has bit k set when some keyword of bucket k may have a
  // byte b (before translation) at filter_offsets[j]; filter_low / _high
  // hold the same sets by low and high half-byte, for vector table lookups
  // (their AND may let more bytes through, never fewer).
  int32_t filter_offsets[3];  // 0 <= offset < min_length
  unsigned char filter_bytes[3][256];
  unsigned char filter_low[3][16];
  unsigned char filter_high[3][16];
  // Hashed (large sets, min_length >= 4): in the first
  // 2^keyword_filter_hash_bits bits, bit keyword_filter_hash(x) is set for
  // every x the first four bytes of a keyword occurrence can read as, taken
  // as a little-endian word ORed with filter_fold; in the next as many bits
  // the same for the four bytes from min_length - 4. In the arena.
  uint64_t *filter_bitmap;
  uint32_t filter_fold;  // 0x20202020 under a translation table, else 0
  // Sampled (large sets, min_length >= 5): entry keyword_sample_hash(x, y)
  // of filter_samples (2^keyword_sample_hash_bits bytes and 3 of padding)
  // has bit filter_stride - 1 - o set for every x (and y) the four bytes
  // (and the fifth) at offset o < filter_stride of a keyword occurrence can
  // read as (folded as above).
  // Every occurrence covers the four bytes at one text position of any
  // filter_stride consecutive ones, so the search reads one word in
  // filter_stride, and bit b of the entry for the word at p names the start
  // p - filter_stride + 1 + b to decide. A start is decided by its head
  // (heads below), not by the forward trie. In the arena; null with the
  // other kinds.
  int32_t filter_stride;  // 2 .. min_length - 3 when sampled, else 0
  // 4, or 5 where min_length >= filter_stride + 5: the sample is then the
  // four bytes and the one after them, fewer of which occur in text.
  int32_t filter_sample_bytes;
  unsigned char *filter_samples;
  // Hashed and sampled sets (null if storage could not be had, and with
  // the other kinds): the keywords by their heads, which decide the starts
  // the filter lets through.
  keyword_heads *heads;
  // With a filter, where it decides starts by the forward trie (buckets,
  // hashed, sampled sets with crowded head slots): the same keywords
  // (translated) in a set of their own
  // without translation, added reversed, so that its trie spells them in
  // text order from the root; each keyword's node has this set's
  // accept_code. Never prepared; released with this set. Null otherwise.
  keyword_set *forward;
};

enum : int32_t {
  keyword_filter_none = 0,
  keyword_filter_buckets = 1,
  keyword_filter_hashed = 2,
  keyword_filter_sampled = 3,
};

// The child of node under label (already translated), or null: a search of
// node's edge tree, comparing labels unsigned. Inline because the
// multi-keyword search calls it for every byte of a walk back.
inline trie_node *keyword_trie_child(trie_node const *node,
                                     unsigned char label) {
  trie_edge const *edge = node->edges;
  while (edge) {
    if (label == edge->label) return edge->child;
    edge = label < edge->label ? edge->left : edge->right;
  }
  return nullptr;
}

// size bytes from the set's arena, aligned for any record, or null when the
// storage cannot be had. Chunks come from xmalloc, so in practice only the
// budget below makes this fail.
void *keyword_arena_alloc(keyword_arena *arena, size_t size);

// Sets of more keywords than this use the hashed start filter, when their
// keywords are long enough; smaller ones the buckets.
constexpr int32_t keyword_filter_bucket_limit = 24;

// The bit of the hashed filter for the word x (see keyword_set.h).
constexpr int keyword_filter_hash_bits = 15;
constexpr uint32_t keyword_filter_hash_multiplier = 0x9E3779B1u;
inline uint32_t keyword_filter_hash(uint32_t x) {
  return (x * keyword_filter_hash_multiplier) >>
         (32 - keyword_filter_hash_bits);
}

// The entry of the sampled filter's table for the word x; a larger table
// than the hashed filter's bitmaps, since it holds filter_stride words of
// every keyword.
constexpr int keyword_sample_hash_bits = 17;
constexpr uint32_t keyword_sample_next_multiplier = 0x85EBCA6Bu;
// x: the sample's four bytes as a word; next: the byte after them when the
// set samples five bytes (filter_sample_bytes), else 0. Both folded.
inline uint32_t keyword_sample_hash(uint32_t x, uint32_t next) {
  return (x * keyword_filter_hash_multiplier ^
          next * keyword_sample_next_multiplier) >>
         (32 - keyword_sample_hash_bits);
}

// The searches keyword_set_search chooses from (search.cpp). Each takes a
// prepared set and the text, and answers as keyword_set_search does.

// The identity translation, for searches of a set without a table.
struct keyword_identity_table {
  unsigned char bytes[256];
  constexpr keyword_identity_table() : bytes() {
    for (int b = 0; b < 256; ++b) bytes[b] = static_cast<unsigned char>(b);
  }
};
inline constexpr keyword_identity_table keyword_identity;

// Single-keyword mode (single_keyword.cpp).
size_t keyword_search_single(keyword_set const *set, char const *text,
                             size_t size, keyword_match *result);

// Multi-keyword mode without the start filter: the skip search with the
// walk back through the reversed trie (trie_walk.cpp). The start filter's
// fallback too.
size_t keyword_search_trie(keyword_set const *set, char const *text,
                           size_t size, keyword_match *result);

// Multi-keyword mode: the start filter where the set has one, else
// keyword_search_trie (start_filter.cpp).
size_t keyword_search_multiple(keyword_set const *set, char const *text,
                               size_t size, keyword_match *result);
