// Preparation: from the trie of reversed keywords to the search tables.
//
// Both modes build shift_table, the distance the window end may move given
// the window's last text byte: the smallest depth at which that byte labels
// an edge (0 for a byte that ends some keyword), capped by min_length and
// by 255 so that it fits a byte.
//
// Single-keyword mode (one keyword, no translation) copies the keyword out
// of the trie in normal order and adds the secondary shift, the move after
// the last byte matched but a byte further left did not, and the two
// offsets of the vector prescan.
//
// Multi-keyword mode walks the trie in level order, so that every node's
// failure link and every shallower node's shift are final before they are
// used. A node's failure link leads to the node of the longest proper prefix
// (in text order) of its string; a node F on the failure chain of N at depth
// distance g means the text seen at F could be the start of N's string
// ending g bytes later. That bounds F's shift by g when N could continue
// with a byte F cannot (shift), or when a keyword ends at N (max_shift). The
// second pass hands max_shift down to the children, whose text ends with
// their parent's. Sets that get the sampled filter skip the failure links:
// they walk the trie only where the filter hands a stretch over, and move
// one byte after each walk.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/byte_rank.h"
#include "lib/xalloc.h"
#include "src/keyword_set/keyword_set.h"
#include "src/keyword_set/keyword_set_internal.h"

// The four edge-tree walks visit edges in postorder: left subtree, right
// subtree, then the edge itself.

static void enqueue_children(trie_edge const *edge, trie_node **tail) {
  if (!edge) return;
  enqueue_children(edge->left, tail);
  enqueue_children(edge->right, tail);
  (*tail)->queue_next = edge->child;
  *tail = edge->child;
}

static void lower_shifts(trie_edge const *edge, int32_t depth,
                         unsigned char *shifts) {
  if (!edge) return;
  lower_shifts(edge->left, depth, shifts);
  lower_shifts(edge->right, depth, shifts);
  if (depth < shifts[edge->label])
    shifts[edge->label] = static_cast<unsigned char>(depth);
}

static void set_failure_links(trie_edge const *edge, trie_node *failure,
                              trie_node *root) {
  if (!edge) return;
  set_failure_links(edge->left, failure, root);
  set_failure_links(edge->right, failure, root);
  trie_node *target = root;
  for (trie_node *f = failure; f; f = f->failure) {
    if (trie_node *child = keyword_trie_child(f, edge->label)) {
      target = child;
      break;
    }
  }
  edge->child->failure = target;
}

static void fill_root_children(trie_edge const *edge, trie_node **children) {
  if (!edge) return;
  fill_root_children(edge->left, children);
  fill_root_children(edge->right, children);
  children[edge->label] = edge->child;
}

// True when every label of the tree `b` is also a label of the node whose
// tree is `a` (trivially so for an empty b).
static bool has_every_label(trie_node const *a, trie_edge const *b) {
  if (!b) return true;
  return has_every_label(a, b->left) && has_every_label(a, b->right) &&
         keyword_trie_child(a, b->label) != nullptr;
}

// The offsets of the prescan's two compares: the keyword's rarest byte by
// byte_rank (the first of equals), then at another offset preferably a
// byte of another value, the rarest such, the farthest from the first
// among equals; a candidate then passes only where the text holds both.
// Keys of up to three bytes keep their first and last: any other pair is
// adjacent, and adjacent bytes go together in text far more often than
// their ranks say ("th" in "the" made -c the 4 % slower than t and e).
static void keyword_choose_prescan(keyword_set *set,
                                   unsigned char const *keyword, int32_t m) {
  int32_t *offsets = set->prescan_offsets;
  offsets[0] = 0;
  offsets[1] = m - 1;
  if (m <= 3) return;
  int32_t a = 0;
  for (int32_t i = 1; i < m; ++i)
    if (byte_rank[keyword[i]] < byte_rank[keyword[a]]) a = i;
  int32_t b = -1;
  for (int32_t i = 0; i < m; ++i) {
    if (i == a) continue;
    if (b < 0) {
      b = i;
      continue;
    }
    bool other = keyword[i] != keyword[a], b_other = keyword[b] != keyword[a];
    if (other != b_other) {
      if (other) b = i;
      continue;
    }
    unsigned rank = byte_rank[keyword[i]], b_rank = byte_rank[keyword[b]];
    if (rank != b_rank) {
      if (rank < b_rank) b = i;
      continue;
    }
    if (abs(i - a) > abs(b - a)) b = i;
  }
  offsets[0] = a;
  offsets[1] = b;
}

static char const *keyword_prepare_single(keyword_set *set,
                                          unsigned char *shifts) {
  int32_t m = set->min_length;
  auto *keyword = static_cast<unsigned char *>(
      keyword_arena_alloc(&set->arena, static_cast<size_t>(m)));
  if (!keyword) return "memory exhausted";
  set->single_keyword = keyword;
  if (m == 0) return nullptr;  // the search answers an empty keyword at once

  // The only path from the root spells the keyword backwards.
  trie_node const *node = set->root;
  for (int32_t i = m - 1; i >= 0; --i) {
    keyword[i] = node->edges->label;
    node = node->edges->child;
  }

  // Later positions overwrite earlier ones: each byte ends with the distance
  // from its last occurrence to the keyword's end, the last byte with 0.
  for (int32_t i = 0; i < m; ++i) {
    int32_t distance = m - (i + 1);
    shifts[keyword[i]] =
        static_cast<unsigned char>(distance < 255 ? distance : 255);
  }

  keyword_choose_prescan(set, keyword, m);

  unsigned char last = keyword[m - 1];
  set->secondary_shift = m;
  for (int32_t i = m - 2; i >= 0; --i) {
    if (keyword[i] == last) {
      set->secondary_shift = m - (i + 1);
      break;
    }
  }
  return nullptr;
}

// Multi-keyword mode. A node's part of the first pass: its children in the
// level order (tail is the order's last node), its shifts at min_length,
// the shift bytes of its edges.
static void keyword_level_node(trie_node *node, trie_node **tail,
                               unsigned char *shifts, int32_t m) {
  enqueue_children(node->edges, tail);
  node->shift = m;
  node->max_shift = m;
  lower_shifts(node->edges, node->depth, shifts);
}

// A node's part of the second pass: its children's failure links, and the
// bounds it sets on the shifts of the nodes on its failure chain.
static void keyword_shift_node(trie_node *node, trie_node *root) {
  set_failure_links(node->edges, node->failure, root);
  for (trie_node *f = node->failure; f; f = f->failure) {
    int32_t g = node->depth - f->depth;
    if (g < f->shift && !has_every_label(f, node->edges)) f->shift = g;
    if (node->accept_code != 0 && f->max_shift > g) f->max_shift = g;
  }
}

// After the second pass: a child's text ends with its parent's, so it
// inherits the bound.
static void keyword_inherit_shifts(trie_node *root) {
  for (trie_node *node = root->queue_next; node; node = node->queue_next) {
    if (node->max_shift > node->parent->max_shift)
      node->max_shift = node->parent->max_shift;
    if (node->shift > node->max_shift) node->shift = node->max_shift;
  }
}

// The first pass, with the second in the same walk when `shifts_too`, and
// the root's children by text byte. Both passes go in level order, so that
// every node's failure link and every shallower node's shift are final
// before they are used.
static void keyword_prepare_multiple(keyword_set *set, unsigned char *shifts,
                                     bool shifts_too) {
  trie_node *root = set->root;
  trie_node *tail = root;
  root->queue_next = nullptr;
  for (trie_node *node = root; node; node = node->queue_next) {
    keyword_level_node(node, &tail, shifts, set->min_length);
    if (shifts_too) keyword_shift_node(node, root);
  }
  if (shifts_too) keyword_inherit_shifts(root);
  trie_node *children[256] = {};
  fill_root_children(root->edges, children);
  if (unsigned char const *tr = set->translation) {
    for (int b = 0; b < 256; ++b) set->root_children[b] = children[tr[b]];
  } else {
    memcpy(set->root_children, children, sizeof children);
  }
}

// The first count bytes (translated) of the keyword whose path ends at
// node; count is at most its depth. Walking up from node meets them in text
// order.
static void keyword_head(trie_node const *node, int32_t count,
                         unsigned char *bytes) {
  for (int32_t i = 0; i < count; ++i) {
    bytes[i] = node->label;
    node = node->parent;
  }
}

// The text bytes that translate to label: *count of them into bytes.
static void keyword_preimages(unsigned char const *tr, unsigned char label,
                              unsigned char *bytes, int *count) {
  *count = 0;
  if (!tr) {
    bytes[(*count)++] = label;
    return;
  }
  for (int b = 0; b < 256; ++b)
    if (tr[b] == label) bytes[(*count)++] = static_cast<unsigned char>(b);
}

static void keyword_prepare_buckets(keyword_set *set) {
  int32_t m = set->min_length;
  int32_t *offsets = set->filter_offsets;
  offsets[0] = 0;
  offsets[1] = m >= 2 ? 1 : 0;
  offsets[2] = m - 1;
  memset(set->filter_bytes, 0, sizeof set->filter_bytes);
  memset(set->filter_low, 0, sizeof set->filter_low);
  memset(set->filter_high, 0, sizeof set->filter_high);
  unsigned char pre[256];
  for (trie_node const *node = set->root; node; node = node->queue_next) {
    if (node->accept_code == 0) continue;
    unsigned char bit =
        static_cast<unsigned char>(1u << ((node->accept_code / 2) % 8));
    for (int j = 0; j < 3; ++j) {
      // Walking up from node meets the keyword's bytes in text order.
      trie_node const *at = node;
      for (int32_t i = 0; i < offsets[j]; ++i) at = at->parent;
      unsigned char const label = at->label;
      int n;
      keyword_preimages(set->translation, label, pre, &n);
      for (int i = 0; i < n; ++i) {
        set->filter_bytes[j][pre[i]] |= bit;
        set->filter_low[j][pre[i] & 15] |= bit;
        set->filter_high[j][pre[i] >> 4] |= bit;
      }
    }
  }
  set->filter_kind = keyword_filter_buckets;
}

// Calls mark(x, y) for every word x (the first byte in the low byte, ORed
// with fold) that the four text bytes at offset `at` of an occurrence of
// the keyword ending at node can read as, and with five bytes for every
// value y of the fifth (ORed with fold's low byte; 0 with four); false,
// having marked some, when they have too many spellings under the
// translation for a filter.
template <typename Mark>
static bool keyword_spell_word(keyword_set const *set, trie_node const *node,
                               int32_t at, uint32_t fold, int width,
                               Mark const &mark) {
  // Walking up from node meets the keyword's bytes in text order.
  for (int32_t i = 0; i < at; ++i) node = node->parent;
  unsigned char head[5];
  keyword_head(node, width, head);
  // The distinct values each of the text bytes can take once folded.
  unsigned char values[5][8] = {};
  int counts[5] = {1, 1, 1, 1, 1};  // the fifth is 0 once with four bytes
  int product = 1;
  unsigned char pre[256];
  for (int j = 0; j < width; ++j) {
    int n;
    keyword_preimages(set->translation, head[j], pre, &n);
    counts[j] = 0;
    for (int i = 0; i < n; ++i) {
      auto v = static_cast<unsigned char>(pre[i] | (fold & 0xff));
      bool seen = false;
      for (int k = 0; k < counts[j]; ++k) seen = seen || values[j][k] == v;
      if (seen) continue;
      if (counts[j] == 8) return false;
      values[j][counts[j]++] = v;
    }
    product *= counts[j];
  }
  if (product > 64) return false;
  for (int a = 0; a < counts[0]; ++a)
    for (int b = 0; b < counts[1]; ++b)
      for (int c = 0; c < counts[2]; ++c)
        for (int d = 0; d < counts[3]; ++d)
          for (int e = 0; e < counts[4]; ++e)
            mark(uint32_t{values[0][a]} | uint32_t{values[1][b]} << 8 |
                     uint32_t{values[2][c]} << 16 |
                     uint32_t{values[3][d]} << 24,
                 uint32_t{values[4][e]});
  return true;
}

static void keyword_prepare_hashed(keyword_set *set) {
  size_t const half = (size_t{1} << keyword_filter_hash_bits) / 64;
  auto *bitmap = static_cast<uint64_t *>(
      keyword_arena_alloc(&set->arena, 2 * half * sizeof(uint64_t)));
  if (!bitmap) return;  // the search goes without the filter
  memset(bitmap, 0, 2 * half * sizeof(uint64_t));
  uint32_t const fold = set->translation ? 0x20202020u : 0;
  auto marker = [](uint64_t *half_bitmap) {
    return [half_bitmap](uint32_t x, uint32_t) {
      uint32_t h = keyword_filter_hash(x);
      half_bitmap[h / 64] |= uint64_t{1} << (h % 64);
    };
  };
  for (trie_node const *node = set->root; node; node = node->queue_next) {
    if (node->accept_code == 0) continue;
    if (!keyword_spell_word(set, node, 0, fold, 4, marker(bitmap)) ||
        !keyword_spell_word(set, node, set->min_length - 4, fold, 4,
                            marker(bitmap + half)))
      return;
  }
  set->filter_bitmap = bitmap;
  set->filter_fold = fold;
  set->filter_kind = keyword_filter_hashed;
}

// The sampled filter's stride for a set that has the hashed one: as long
// as the shortest keyword allows, while the table stays sparse (words at
// most an eighth of its entries), or 0 where a stride of 2 already fills
// it.
static int32_t keyword_sample_stride(keyword_set const *set) {
  constexpr int32_t longest_stride = 4;  // offsets fit the entries' 8 bits
  constexpr int64_t most_words = (int64_t{1} << keyword_sample_hash_bits) / 8;
  int32_t stride = set->min_length - 3;
  if (stride > longest_stride) stride = longest_stride;
  while (stride >= 2 && int64_t{set->keyword_count} * stride > most_words)
    --stride;
  return stride >= 2 ? stride : 0;
}

// The heads table of a set with a filter; null when storage cannot be had.
static keyword_heads *keyword_prepare_heads(keyword_set *set) {
  keyword_arena *arena = &set->arena;
  auto const head_length =
      static_cast<uint32_t>(set->min_length < 8 ? set->min_length : 8);
  // Whole chunks of a keyword of `length` bytes: its head and the 8-byte
  // runs after it.
  auto chunks_of = [head_length](uint32_t length) {
    return 1 + (length - head_length) / 8;
  };
  uint32_t keywords = 0;
  size_t chunks = 0;
  for (trie_node const *node = set->root; node; node = node->queue_next)
    if (node->accept_code != 0) {
      ++keywords;
      chunks += chunks_of(static_cast<uint32_t>(node->depth));
    }
  if (chunks > UINT32_MAX / 4) return nullptr;
  uint32_t slot_count = 16;
  while (slot_count < 2 * chunks) slot_count *= 2;
  size_t const bitmap_words = (size_t{1} << keyword_filter_hash_bits) / 64;
  auto *heads = static_cast<keyword_heads *>(
      keyword_arena_alloc(arena, sizeof(keyword_heads)));
  auto *entries = static_cast<keyword_entry *>(
      keyword_arena_alloc(arena, keywords * sizeof(keyword_entry)));
  // The slot of each entry until the entries are sorted.
  auto *entry_slots = static_cast<uint32_t *>(
      keyword_arena_alloc(arena, keywords * sizeof(uint32_t)));
  auto *bitmap = static_cast<uint64_t *>(
      keyword_arena_alloc(arena, bitmap_words * sizeof(uint64_t)));
  auto *slots = static_cast<keyword_head_slot *>(
      keyword_arena_alloc(arena, slot_count * sizeof(keyword_head_slot)));
  auto *bytes = static_cast<unsigned char *>(
      keyword_arena_alloc(arena, static_cast<size_t>(set->max_length)));
  if (!heads || !entries || !entry_slots || !bitmap || !slots || !bytes)
    return nullptr;
  memset(bitmap, 0, bitmap_words * sizeof(uint64_t));
  memset(slots, 0, slot_count * sizeof(keyword_head_slot));
  uint32_t const mask = slot_count - 1;
  *heads = {
      static_cast<int32_t>(head_length),
      head_length == 8 ? ~uint64_t{0} : (uint64_t{1} << 8 * head_length) - 1,
      bitmap,
      slots,
      mask,
      entries};

  // The n bytes at b as a chunk or a tail.
  auto word = [](unsigned char const *b, uint32_t n) {
    uint64_t x = 0;
    for (uint32_t i = 0; i < n; ++i) x |= uint64_t{b[i]} << 8 * i;
    return x;
  };
  uint32_t n = 0;
  for (trie_node const *node = set->root; node; node = node->queue_next) {
    if (node->accept_code == 0) continue;
    auto const length = static_cast<uint32_t>(node->depth);
    keyword_head(node, node->depth, bytes);
    // Its slots, found or made, from the head down.
    uint64_t hash = 0;
    uint32_t parent = 0, done = 0;
    for (uint32_t k = 0, K = chunks_of(length); k < K; ++k) {
      uint32_t const size = k == 0 ? head_length : 8;
      uint64_t const chunk = word(bytes + done, size);
      done += size;
      hash = keyword_head_hash(hash, chunk);
      if (k == 0) {
        auto const bit =
            static_cast<uint32_t>(hash >> (64 - keyword_filter_hash_bits));
        bitmap[bit / 64] |= uint64_t{1} << (bit % 64);
      } else {
        slots[parent - 1].deeper = 1;
      }
      uint32_t slot = keyword_head_slot_of(hash, mask);
      while ((slots[slot].count | slots[slot].deeper) != 0 &&
             !(slots[slot].parent == parent && slots[slot].chunk == chunk))
        slot = (slot + 1) & mask;
      if ((slots[slot].count | slots[slot].deeper) == 0)
        slots[slot] = {chunk, parent, 0, 0, 0};
      parent = slot + 1;
    }
    // A placeholder count until the entries are sorted: the slot is taken.
    slots[parent - 1].count = 1;
    entries[n] = {word(bytes + done, length - done), length,
                  static_cast<int32_t>(node->accept_code / 2)};
    entry_slots[n++] = parent - 1;
  }
  // Each slot's keywords together, the longest first: sort an order of the
  // entries, then lay them out in it.
  auto *order = static_cast<uint32_t *>(
      keyword_arena_alloc(arena, keywords * sizeof(uint32_t)));
  auto *sorted = static_cast<keyword_entry *>(
      keyword_arena_alloc(arena, keywords * sizeof(keyword_entry)));
  if (!order || !sorted) return nullptr;
  for (uint32_t i = 0; i < keywords; ++i) order[i] = i;
  std::sort(order, order + keywords, [&](uint32_t a, uint32_t b) {
    return entry_slots[a] != entry_slots[b]
               ? entry_slots[a] < entry_slots[b]
               : entries[a].length > entries[b].length;
  });
  for (uint32_t i = 0; i < keywords; ++i) {
    sorted[i] = entries[order[i]];
    keyword_head_slot &slot = slots[entry_slots[order[i]]];
    if (i == 0 || entry_slots[order[i - 1]] != entry_slots[order[i]]) {
      slot.first = i;
      slot.count = 0;
    }
    ++slot.count;
  }
  heads->entries = sorted;
  return heads;
}

// The sampled filter on top of the hashed one, where the stride pays.
static void keyword_prepare_sampled(keyword_set *set) {
  int32_t const stride = keyword_sample_stride(set);
  if (stride == 0) return;
  size_t const entries = size_t{1} << keyword_sample_hash_bits;
  // Three bytes more, for the vector rounds' four-byte loads of an entry.
  auto *samples = static_cast<unsigned char *>(
      keyword_arena_alloc(&set->arena, entries + 3));
  if (!samples) return;
  memset(samples, 0, entries + 3);
  int const width = set->min_length >= stride + 5 ? 5 : 4;
  for (trie_node const *node = set->root; node; node = node->queue_next) {
    if (node->accept_code == 0) continue;
    for (int32_t at = 0; at < stride; ++at) {
      auto const bit = static_cast<unsigned char>(1u << (stride - 1 - at));
      if (!keyword_spell_word(set, node, at, set->filter_fold, width,
                              [&](uint32_t x, uint32_t y) {
                                samples[keyword_sample_hash(x, y)] |= bit;
                              }))
        return;
    }
  }
  keyword_heads *heads = keyword_prepare_heads(set);
  if (!heads) return;
  set->filter_stride = stride;
  set->filter_sample_bytes = width;
  set->filter_samples = samples;
  set->heads = heads;
  set->filter_kind = keyword_filter_sampled;
}

// The forward set of a filter; false when storage cannot be had.
static bool keyword_prepare_forward(keyword_set *set) {
  keyword_set *forward = keyword_set_create(nullptr);
  if (!forward) return false;
  auto *bytes = static_cast<unsigned char *>(
      xmalloc(static_cast<size_t>(set->max_length)));
  bool stored = true;
  for (trie_node const *node = set->root; node && stored;
       node = node->queue_next) {
    if (node->accept_code == 0) continue;
    // Walking up from node meets the keyword's bytes in text order; the
    // forward set gets them last first.
    int32_t length = node->depth;
    trie_node const *at = node;
    for (int32_t i = 0; i < length; ++i) {
      bytes[length - 1 - i] = at->label;
      at = at->parent;
    }
    if (keyword_set_add(forward, reinterpret_cast<char const *>(bytes),
                        static_cast<size_t>(length))) {
      stored = false;
      break;
    }
    // Its path from the root spells the keyword; the end takes the index.
    trie_node *end = forward->root;
    for (int32_t i = length - 1; i >= 0; --i)
      end = keyword_trie_child(end, bytes[i]);
    end->accept_code = node->accept_code;
  }
  free(bytes);
  if (!stored) {
    keyword_set_destroy(forward);
    return false;
  }
  set->forward = forward;
  return true;
}

// The start filter, after the level order is built.
static void keyword_prepare_filter(keyword_set *set) {
  set->filter_kind = keyword_filter_none;
  // None for an empty set, and none where the empty keyword starts
  // everywhere.
  if (set->keyword_count == 0 || set->min_length < 1) return;
  if (set->keyword_count <= keyword_filter_bucket_limit) {
    if (keyword_prepare_forward(set)) keyword_prepare_buckets(set);
    return;
  }
  if (set->min_length < 4) return;
  keyword_prepare_hashed(set);
  if (set->filter_kind == keyword_filter_hashed) keyword_prepare_sampled(set);
  // The hashed filter decides its starts by heads too while the heads'
  // bitmap stays sparse (one bit in eight at most); past that the filter
  // lets most starts through and its search goes to the trie walk.
  constexpr int32_t most_heads = (int32_t{1} << keyword_filter_hash_bits) / 8;
  if (set->filter_kind == keyword_filter_hashed &&
      set->keyword_count <= most_heads)
    set->heads = keyword_prepare_heads(set);
  // The heads table needs the forward set only for its crowded slots.
  bool needed = set->filter_kind == keyword_filter_hashed && !set->heads;
  if (keyword_heads const *heads = set->heads)
    for (uint32_t i = 0; i <= heads->slot_mask && !needed; ++i)
      needed = heads->slots[i].count > keyword_heads_compared;
  if (needed && !keyword_prepare_forward(set)) {
    set->filter_kind = keyword_filter_none;
    set->heads = nullptr;
  }
}

char const *keyword_set_prepare(keyword_set *set) {
  assert(!set->prepared);
  unsigned char shifts[256];
  int32_t start = set->min_length < 255 ? set->min_length : 255;
  memset(shifts, start, sizeof shifts);

  if (set->keyword_count == 1 && !set->translation) {
    if (char const *message = keyword_prepare_single(set, shifts))
      return message;
  } else {
    // A sampled set walks its trie only for the stretches the filter hands
    // over (and in the tests' byte loops): moves of one byte after a walk,
    // always safe, spare its start-up the failure links, most of it. A set
    // that may get the sampled filter leaves them for later; any other
    // computes them in the same walk.
    bool const may_sample = set->keyword_count > keyword_filter_bucket_limit &&
                            keyword_sample_stride(set) != 0;
    keyword_prepare_multiple(set, shifts, !may_sample);
    keyword_prepare_filter(set);
    if (set->filter_kind == keyword_filter_sampled) {
      for (trie_node *node = set->root; node; node = node->queue_next)
        node->shift = node->max_shift = 1;
    } else if (may_sample) {
      for (trie_node *node = set->root; node; node = node->queue_next)
        keyword_shift_node(node, set->root);
      keyword_inherit_shifts(set->root);
    }
  }

  if (unsigned char const *tr = set->translation) {
    for (int b = 0; b < 256; ++b) set->shift_table[b] = shifts[tr[b]];
  } else {
    memcpy(set->shift_table, shifts, sizeof shifts);
  }
#ifndef NDEBUG
  for (int b = 0; b < 256; ++b) assert(set->shift_table[b] <= start);
#endif
  set->prepared = true;
  return nullptr;
}
