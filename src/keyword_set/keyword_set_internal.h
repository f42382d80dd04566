// What the keyword-set files share beyond the public interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/keyword_set/keyword_set.h"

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

// Sets of more keywords than this use the hashed start filter, when their
// keywords are long enough; smaller ones the buckets.
constexpr int32_t keyword_filter_bucket_limit = 24;

// The bit of the hashed filter for the word x (see keyword_set.h).
constexpr int keyword_filter_hash_bits = 15;
inline uint32_t keyword_filter_hash(uint32_t x) {
  return (x * 0x9E3779B1u) >> (32 - keyword_filter_hash_bits);
}
