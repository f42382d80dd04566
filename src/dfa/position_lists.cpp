// Position lists, the sets every follow set and state is made of: entries
// in decreasing order of token index, one per index, each with the rule of
// contexts it is allowed in (position_list, dfa_internal.h). The analysis
// (positions.cpp) and the state builder (states.cpp) share these
// primitives; a list owns its entries, and running out of memory ends the
// run, so none of them fails.
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "lib/xalloc.h"
#include "src/dfa/dfa_internal.h"

// Makes room for `needed` entries; the entries are not kept.
void reserve_positions(position_list *list, int needed) {
  assert(list->entries || list->capacity == 0);
  if (needed <= list->capacity) return;
  free(list->entries);
  list->entries = static_cast<dfa_position *>(
      xnmalloc(static_cast<size_t>(needed), sizeof(dfa_position)));
  list->capacity = needed;
}

// Like reserve_positions, but keeps the entries.
void grow_positions(position_list *list, int needed) {
  assert(list->entries || list->capacity == 0);
  if (needed <= list->capacity) return;
  int capacity = list->capacity + list->capacity / 2 + 1;
  if (capacity < needed) capacity = needed;
  list->entries = static_cast<dfa_position *>(xrealloc(
      list->entries, static_cast<size_t>(capacity) * sizeof(dfa_position)));
  list->capacity = capacity;
}

void insert_position(dfa_position p, position_list *list) {
  int low = 0, high = list->count;
  while (low < high) {
    int mid = low + (high - low) / 2;
    if (list->entries[mid].token_index > p.token_index)
      low = mid + 1;
    else
      high = mid;
  }
  assert(low == 0 || list->entries[low - 1].token_index > p.token_index);
  if (low < list->count && list->entries[low].token_index == p.token_index) {
    list->entries[low].allowed_contexts |= p.allowed_contexts;
    return;
  }
  grow_positions(list, list->count + 1);
  memmove(&list->entries[low + 1], &list->entries[low],
          static_cast<size_t>(list->count - low) * sizeof(dfa_position));
  list->entries[low] = p;
  list->count++;
}

void merge_position_lists(position_list const *a, position_list const *b,
                          position_list *out) {
  assert(out != a && out != b);
  assert(positions_decreasing(a) && positions_decreasing(b));
  reserve_positions(out, a->count + b->count);
  int i = 0, j = 0, n = 0;
  while (i < a->count && j < b->count) {
    dfa_position const &x = a->entries[i];
    dfa_position const &y = b->entries[j];
    if (x.token_index > y.token_index) {
      out->entries[n++] = x;
      i++;
    } else if (x.token_index < y.token_index) {
      out->entries[n++] = y;
      j++;
    } else {
      out->entries[n++] = {x.token_index,
                           x.allowed_contexts | y.allowed_contexts};
      i++;
      j++;
    }
  }
  while (i < a->count) out->entries[n++] = a->entries[i++];
  while (j < b->count) out->entries[n++] = b->entries[j++];
  out->count = n;
}

void copy_position_list(position_list const *from, position_list *to) {
  assert(from != to);
  reserve_positions(to, from->count);
  if (from->count)
    memcpy(to->entries, from->entries,
           static_cast<size_t>(from->count) * sizeof(dfa_position));
  to->count = from->count;
}

int contexts_to_separate(position_list const *list) {
  int separate = 0;
  for (int i = 0; i < list->count; i++) {
    separate |= rule_separates(list->entries[i].allowed_contexts);
  }
  return separate;
}
