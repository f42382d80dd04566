// Preparation: from the trie of reversed keywords to the search tables.
//
// Both modes build shift_table, the distance the window end may move given
// the window's last text byte: the smallest depth at which that byte labels
// an edge (0 for a byte that ends some keyword), capped by min_length and
// by 255 so that it fits a byte.
//
// Single-keyword mode (one keyword, no translation) copies the keyword out
// of the trie in normal order and adds the secondary shift, the move after
// the last byte matched but a byte further left did not.
//
// Multi-keyword mode walks the trie in level order, so that every node's
// failure link and every shallower node's shift are final before they are
// used. A node's failure link leads to the node of the longest proper prefix
// (in text order) of its string; a node F on the failure chain of N at depth
// distance g means the text seen at F could be the start of N's string
// ending g bytes later. That bounds F's shift by g when N could continue
// with a byte F cannot (shift), or when a keyword ends at N (max_shift). The
// second pass hands max_shift down to the children, whose text ends with
// their parent's.
#include <cstdint>
#include <cstring>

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

static void keyword_prepare_multiple(keyword_set *set, unsigned char *shifts) {
  trie_node *root = set->root;
  int32_t m = set->min_length;

  // 1. Level order, shift bytes, failure links and shifts in one pass.
  trie_node *tail = root;
  root->queue_next = nullptr;
  for (trie_node *node = root; node; node = node->queue_next) {
    enqueue_children(node->edges, &tail);
    node->shift = m;
    node->max_shift = m;
    lower_shifts(node->edges, node->depth, shifts);
    set_failure_links(node->edges, node->failure, root);
    for (trie_node *f = node->failure; f; f = f->failure) {
      int32_t g = node->depth - f->depth;
      if (g < f->shift && !has_every_label(f, node->edges)) f->shift = g;
      if (node->accept_code != 0 && f->max_shift > g) f->max_shift = g;
    }
  }

  // 2. A child's text ends with its parent's, so it inherits the bound.
  for (trie_node *node = root->queue_next; node; node = node->queue_next) {
    if (node->max_shift > node->parent->max_shift)
      node->max_shift = node->parent->max_shift;
    if (node->shift > node->max_shift) node->shift = node->max_shift;
  }

  // 3. The root's children by text byte.
  trie_node *children[256] = {};
  fill_root_children(root->edges, children);
  if (unsigned char const *tr = set->translation) {
    for (int b = 0; b < 256; ++b) set->root_children[b] = children[tr[b]];
  } else {
    memcpy(set->root_children, children, sizeof children);
  }
}

char const *keyword_set_prepare(keyword_set *set) {
  unsigned char shifts[256];
  int32_t start = set->min_length < 255 ? set->min_length : 255;
  memset(shifts, start, sizeof shifts);

  if (set->keyword_count == 1 && !set->translation) {
    if (char const *message = keyword_prepare_single(set, shifts))
      return message;
  } else {
    keyword_prepare_multiple(set, shifts);
  }

  if (unsigned char const *tr = set->translation) {
    for (int b = 0; b < 256; ++b) set->shift_table[b] = shifts[tr[b]];
  } else {
    memcpy(set->shift_table, shifts, sizeof shifts);
  }
  return nullptr;
}
