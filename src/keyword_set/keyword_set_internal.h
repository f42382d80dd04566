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

// Sets of more keywords than this use the hashed start filter, when their
// keywords are long enough; smaller ones the buckets.
constexpr int32_t keyword_filter_bucket_limit = 24;

// The bit of the hashed filter for the word x (see keyword_set.h).
constexpr int keyword_filter_hash_bits = 15;
inline uint32_t keyword_filter_hash(uint32_t x) {
  return (x * 0x9E3779B1u) >> (32 - keyword_filter_hash_bits);
}
