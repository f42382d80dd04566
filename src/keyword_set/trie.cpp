// The reversed-keyword trie: creation, insertion and the arena.
//
// A keyword is inserted from its last byte to its first, so a node at depth
// k stands for the last k bytes of the keywords through it, and every
// keyword ends on the path from the root. The outgoing edges of a node form
// an AVL tree keyed by label rather than a 256-entry table: most nodes have
// one or two children, and a lookup stays within log2 of the distinct next
// bytes. An AVL tree of at most 256 labels is at most 11 levels high, so the
// insertion path fits a fixed array of 12 entries (the node's own edges link
// plus at most 11 edges) and no parent pointers are needed in the edges.
//
// Everything lives in the set's arena. Nothing is released piecemeal except
// the one edge given back when its node cannot be had.
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/xalloc.h"
#include "src/keyword_set/keyword_set.h"
#include "src/keyword_set/keyword_set_internal.h"

size_t TESTING_ONLY_keyword_arena_budget = SIZE_MAX;

namespace {

// Bytes handed out per chunk unless one request needs more.
constexpr size_t KEYWORD_ARENA_CHUNK_BYTES = 4096 - 64;

// Every allocation is rounded up to this, which suits nodes, edges and bytes.
constexpr size_t KEYWORD_ARENA_ALIGN = alignof(std::max_align_t);

enum : signed char { PATH_LEFT = -1, PATH_RIGHT = +1 };

// Deepest path: entry 0 (the node's edges link) plus 11 tree levels.
constexpr int KEYWORD_PATH_ENTRIES = 12;

}  // namespace

struct alignas(std::max_align_t) keyword_arena_chunk {
  keyword_arena_chunk *previous;  // the next older chunk, or null
};

void *keyword_arena_alloc(keyword_arena *arena, size_t size) {
  size = (size + KEYWORD_ARENA_ALIGN - 1) & ~(KEYWORD_ARENA_ALIGN - 1);
  if (size == 0) size = KEYWORD_ARENA_ALIGN;
  // SIZE_MAX, the program's value, is no budget and is only read: workers
  // compile their sets at once.
  if (TESTING_ONLY_keyword_arena_budget != SIZE_MAX) {
    if (size > TESTING_ONLY_keyword_arena_budget) return nullptr;
    TESTING_ONLY_keyword_arena_budget -= size;
  }
  if (static_cast<size_t>(arena->end - arena->next) < size) {
    size_t bytes =
        size > KEYWORD_ARENA_CHUNK_BYTES ? size : KEYWORD_ARENA_CHUNK_BYTES;
    if (bytes > SIZE_MAX - sizeof(keyword_arena_chunk)) return nullptr;
    auto *chunk = static_cast<keyword_arena_chunk *>(
        xmalloc(sizeof(keyword_arena_chunk) + bytes));
    chunk->previous = arena->chunks;
    arena->chunks = chunk;
    arena->next = reinterpret_cast<char *>(chunk + 1);
    arena->end = arena->next + bytes;
  }
  void *p = arena->next;
  arena->next += size;
  return p;
}

// Gives back block, which must be the newest allocation still held.
static void keyword_arena_give_back(keyword_arena *arena, void *block) {
  arena->next = static_cast<char *>(block);
}

static void keyword_arena_release(keyword_arena *arena) {
  keyword_arena_chunk *chunk = arena->chunks;
  while (chunk) {
    keyword_arena_chunk *older = chunk->previous;
    free(chunk);
    chunk = older;
  }
  arena->chunks = nullptr;
  arena->next = arena->end = nullptr;
}

static trie_node *keyword_trie_new_node(keyword_arena *arena, trie_node *parent,
                                        int32_t depth, unsigned char label) {
  auto *node =
      static_cast<trie_node *>(keyword_arena_alloc(arena, sizeof(trie_node)));
  if (!node) return nullptr;
  node->accept_code = 0;
  node->label = label;
  node->edges = nullptr;
  node->parent = parent;
  node->queue_next = nullptr;
  node->failure = nullptr;
  node->depth = depth;
  node->shift = 0;
  node->max_shift = 0;
  return node;
}

keyword_set *keyword_set_create(unsigned char const *translation) {
  // Zeroed: the arena starts without chunks, the tables empty.
  auto *set = static_cast<keyword_set *>(xcalloc(1, sizeof(keyword_set)));
  set->root = keyword_trie_new_node(&set->arena, nullptr, 0, 0);
  if (!set->root) {
    keyword_set_destroy(set);
    return nullptr;
  }
  set->keyword_count = 0;
  set->min_length = INT32_MAX;
  set->max_length = -1;
  set->single_keyword = nullptr;
  set->secondary_shift = 0;
  set->translation = translation;
  return set;
}

void keyword_set_destroy(keyword_set *set) {
  if (set->forward) keyword_set_destroy(set->forward);
  keyword_arena_release(&set->arena);
  free(set);
}

// Puts edge where the path entry `at` points with direction `dir`: entry 0
// is the node's own edges link.
static inline void keyword_path_attach(trie_node *node, trie_edge **path,
                                       signed char const *dirs, int at,
                                       trie_edge *edge) {
  if (at == 0)
    node->edges = edge;
  else if (dirs[at] == PATH_LEFT)
    path[at]->left = edge;
  else
    path[at]->right = edge;
}

// Rebalances the subtree at a, whose balance has just reached -2 or +2 on
// the side the path took (its heavy side), given the side the path took
// from a's heavy child h; returns the subtree's new top. The four rotation
// cases are two mirrored pairs, so one body serves both through member
// pointers:
//   the path went on to the heavy side (left-left, right-right): a single
//   rotation lifts h; h and a end even;
//   the path turned to the light side (left-right, right-left): a double
//   rotation lifts h's light child t, which ends even; with s the heavy
//   side's sign, h ends leaning s if t leaned -s, a ends leaning -s if t
//   leaned s, and each is even otherwise.
static trie_edge *keyword_rotate(trie_edge *a, signed char next) {
  if (a->balance != -2 && a->balance != +2) abort();
  signed char const s = a->balance < 0 ? PATH_LEFT : PATH_RIGHT;
  trie_edge *trie_edge::*const heavy =
      s == PATH_LEFT ? &trie_edge::left : &trie_edge::right;
  trie_edge *trie_edge::*const light =
      s == PATH_LEFT ? &trie_edge::right : &trie_edge::left;
  trie_edge *h = a->*heavy;
  if (next == s) {
    a->*heavy = h->*light;
    h->*light = a;
    h->balance = a->balance = 0;
    return h;
  }
  if (next != -s) abort();  // the balance rules allow no other case
  trie_edge *t = h->*light;
  h->*light = t->*heavy;
  a->*heavy = t->*light;
  t->*heavy = h;
  t->*light = a;
  h->balance = static_cast<signed char>(t->balance == -s ? s : 0);
  a->balance = static_cast<signed char>(t->balance == s ? -s : 0);
  t->balance = 0;
  return t;
}

char const *keyword_set_add(keyword_set *set, char const *text, size_t length) {
  assert(!set->prepared);
  assert(text || length == 0);
  // Depths and counts are 32-bit; a keyword or a set beyond them cannot be
  // represented, which is as good as having no storage for it.
  if (length > INT32_MAX || set->keyword_count == INT32_MAX)
    return "memory exhausted";

  unsigned char const *tr = set->translation;
  auto const *bytes = reinterpret_cast<unsigned char const *>(text);
  trie_node *node = set->root;

  trie_edge *path[KEYWORD_PATH_ENTRIES];
  signed char dirs[KEYWORD_PATH_ENTRIES];

  for (size_t i = length; i-- > 0;) {
    unsigned char c = tr ? tr[bytes[i]] : bytes[i];

    // 1. Look c up, recording the edges passed and the side taken.
    int last = 0;
    path[0] = nullptr;
    dirs[0] = PATH_LEFT;
    trie_edge *edge = node->edges;
    while (edge && edge->label != c) {
      ++last;
      if (last >= KEYWORD_PATH_ENTRIES) abort();  // not an AVL tree
      path[last] = edge;
      dirs[last] = c < edge->label ? PATH_LEFT : PATH_RIGHT;
      edge = dirs[last] == PATH_LEFT ? edge->left : edge->right;
    }

    // 2. Present: follow it.
    if (edge) {
      node = edge->child;
      continue;
    }

    // 3. Absent: a new edge and node, attached below the last entry.
    edge = static_cast<trie_edge *>(
        keyword_arena_alloc(&set->arena, sizeof(trie_edge)));
    if (!edge) return "memory exhausted";
    trie_node *child =
        keyword_trie_new_node(&set->arena, node, node->depth + 1, c);
    if (!child) {
      keyword_arena_give_back(&set->arena, edge);
      return "memory exhausted";
    }
    edge->left = edge->right = nullptr;
    edge->child = child;
    edge->label = c;
    edge->balance = 0;
    keyword_path_attach(node, path, dirs, last, edge);

    // 4. Even entries lean towards the new edge as long as the subtree
    // below them grew taller.
    int at = last;
    while (at > 0 && path[at]->balance == 0) {
      path[at]->balance = dirs[at];
      --at;
    }

    // 5. The first uneven entry either evens out or needs a rotation.
    if (at > 0) {
      trie_edge *a = path[at];
      a->balance = static_cast<signed char>(a->balance + dirs[at]);
      if (a->balance != 0) {
        // A two-level imbalance implies the path went on below a.
        if (at + 1 > last) abort();
        keyword_path_attach(node, path, dirs, at - 1,
                            keyword_rotate(a, dirs[at + 1]));
      }
    }

    // 6. Go on from the new node.
    node = child;
  }

  if (node->accept_code == 0)
    node->accept_code = 2 * static_cast<uint32_t>(set->keyword_count) + 1;
  ++set->keyword_count;
  if (node->depth < set->min_length) set->min_length = node->depth;
  if (node->depth > set->max_length) set->max_length = node->depth;
  return nullptr;
}
