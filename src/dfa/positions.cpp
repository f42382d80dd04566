// Position analysis: from the postfix token list to follow sets and the
// initial state. Every leaf of the pattern is a position; the automaton's
// states will be sets of positions that may match the next byte. One pass
// over the postfix list computes, for each subexpression, whether it can
// match the empty string and which positions can begin and end it, and wires
// every position that can end one piece to the positions that can begin the
// piece after it. Anchors and word assertions match no byte, so they cannot
// stay in a state: close_over_empty replaces each by its followers, narrowing
// the followers' rule by the assertion's demand on the bytes around it. The
// rules are 12-bit masks over (context of the previous byte) x (context of
// the next byte), so an assertion is an AND and a merge of two paths is an
// OR. States that must tell the previous byte's context apart are split by
// contexts_to_separate; the initial state is built here, as state 0.
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/xalloc.h"
#include "src/dfa/dfa_internal.h"

namespace {

// Leaves that stand for a byte (or the end of the match, or an unknown
// stretch for a back-reference) and so remain in states; every other leaf
// matches the empty string and is closed over.
bool consumes_input(int t) {
  return t < EMPTY_MATCH || t == BACKREF_TOKEN || t >= CSET_BASE;
}

// What an empty-width token demands of its surroundings, as an AND mask over
// the rules of the positions behind it.
uint32_t assertion_mask(int t) {
  switch (t) {
    case LINE_START:
      return 0x444;
    case LINE_END:
      return 0x700;
    case WORD_START:
      return 0x050;
    case WORD_END:
      return 0x202;
    case WORD_BOUNDARY:
      return 0x252;
    case NOT_WORD_BOUNDARY:
      return 0x525;
    default:
      return UNCONSTRAINED;
  }
}

// A zeroed array, written at once. calloc may hand out fresh pages unwritten,
// mapped to the shared zero page; the analysis reads an entry before it
// writes it, so each page would then fault twice, the second time with a
// flush of every processor's mappings, which costs a search whose threads
// each compile a large pattern more than the compilation itself.
void *zeroed_array(size_t count, size_t size) {
  void *p = xnmalloc(count, size);
  memset(p, 0, count * size);
  return p;
}

// Adds the positions of `add` (in the usual decreasing order) to `*into`,
// a follow set under construction, which is kept in increasing order until
// the evaluation ends. A concatenation hands every last position of its left
// side the first positions of its right side, and those come later in the
// token list than anything the follow sets of the left side hold yet: in
// increasing order they go on the end, so a{1,n}, whose n positions each
// receive up to n followers one at a time, costs what its follow sets hold
// rather than that many times more. Other additions (a repetition wiring a
// group back to its own start) are merged. `scratch` is work space and comes
// back holding garbage, keeping its storage for the next call.
void add_followers(position_list *into, position_list const *add,
                   position_list *scratch) {
  int const n = add->count;
  if (n == 0) return;
  dfa_position const *a = add->entries;  // a[n - 1] has the lowest index
  if (into->count == 0 ||
      into->entries[into->count - 1].token_index < a[n - 1].token_index) {
    grow_positions(into, into->count + n);
    for (int k = n - 1; k >= 0; k--) into->entries[into->count++] = a[k];
    return;
  }
  reserve_positions(scratch, into->count + n);
  dfa_position *out = scratch->entries;
  int i = 0, j = n - 1, m = 0;
  while (i < into->count && j >= 0) {
    dfa_position const &x = into->entries[i];
    dfa_position const &y = a[j];
    if (x.token_index < y.token_index) {
      out[m++] = x;
      i++;
    } else if (x.token_index > y.token_index) {
      out[m++] = y;
      j--;
    } else {
      out[m++] = {x.token_index, x.allowed_contexts | y.allowed_contexts};
      i++;
      j--;
    }
  }
  while (i < into->count) out[m++] = into->entries[i++];
  while (j >= 0) out[m++] = a[j--];
  scratch->count = m;
  position_list t = *into;
  *into = *scratch;
  *scratch = t;
}

// Turns a list in increasing order into the usual decreasing one, and gives
// back the room that growing by appends left over: follow sets are kept for
// the automaton's life and may hold most of its memory.
void reverse_positions(position_list *list) {
  for (int i = 0, j = list->count - 1; i < j; i++, j--) {
    dfa_position t = list->entries[i];
    list->entries[i] = list->entries[j];
    list->entries[j] = t;
  }
  if (list->count > 0 && list->capacity > list->count) {
    list->entries = static_cast<dfa_position *>(
        xrealloc(list->entries,
                 static_cast<size_t>(list->count) * sizeof(dfa_position)));
    list->capacity = list->count;
  }
}

// The bit of closure_space::expanded_rules set once a token is expanded.
uint32_t const EXPANDED_ONCE = 0x1000;

}  // namespace

// A follower reached through an assertion takes the assertion's narrowed
// rule in place of its own (its own is UNCONSTRAINED: follow sets of
// assertions are never closed themselves). An assertion met a second time is
// expanded again only for the rule bits it did not carry the first time, so
// that two paths into one assertion (as in (^|\>)\ba) both reach the
// followers, and the loop still ends, since the bits per token only grow.
void close_over_empty(dfa_automaton const *d, closure_space *space,
                      position_list *list) {
  uint32_t *&expanded_rules = space->expanded_rules;
  int &expanded_capacity = space->capacity;
  std::vector<uint32_t> &expanded_indices = space->indices;
  int i = 0;
  while (i < list->count &&
         consumes_input(d->token_list[list->entries[i].token_index]))
    i++;
  if (i == list->count) return;  // nothing to close over

  if (expanded_capacity < d->token_count) {
    free(expanded_rules);
    expanded_rules = static_cast<uint32_t *>(
        zeroed_array(static_cast<size_t>(d->token_count), sizeof(uint32_t)));
    expanded_capacity = d->token_count;
  }
  while (i < list->count) {
    dfa_position p = list->entries[i];
    int t = d->token_list[p.token_index];
    if (consumes_input(t)) {
      i++;
      continue;
    }
    list->count--;
    memmove(&list->entries[i], &list->entries[i + 1],
            static_cast<size_t>(list->count - i) * sizeof(dfa_position));
    uint32_t rule = p.allowed_contexts;
    uint32_t &done = expanded_rules[p.token_index];
    if (done & EXPANDED_ONCE) {
      rule &= ~done;
      if (!rule) continue;
    } else {
      expanded_indices.push_back(p.token_index);
    }
    done |= rule | EXPANDED_ONCE;
    uint32_t narrowed = rule & assertion_mask(t);
    position_list const &followers = d->follow_sets[p.token_index];
    for (int k = 0; k < followers.count; k++)
      insert_position({followers.entries[k].token_index, narrowed}, list);
    i = 0;
  }
  for (uint32_t index : expanded_indices) expanded_rules[index] = 0;
  expanded_indices.clear();
}

void analyse_positions(dfa_automaton *d, int search_mode) {
  d->search_mode = search_mode;

  // The evaluation stack: for each stacked subexpression its nullable flag
  // and how many first and last positions it owns; those positions sit at
  // the tops of `firsts` and `lasts`, the topmost subexpression's last.
  int depth = d->max_depth > 0 ? d->max_depth : 1;
  int leaves = d->leaf_count > 0 ? d->leaf_count : 1;
  char *nullable = static_cast<char *>(xmalloc(static_cast<size_t>(depth)));
  int *first_counts =
      static_cast<int *>(xnmalloc(static_cast<size_t>(depth), sizeof(int)));
  int *last_counts =
      static_cast<int *>(xnmalloc(static_cast<size_t>(depth), sizeof(int)));
  dfa_position *firsts = static_cast<dfa_position *>(
      xnmalloc(static_cast<size_t>(leaves), sizeof(dfa_position)));
  dfa_position *lasts = static_cast<dfa_position *>(
      xnmalloc(static_cast<size_t>(leaves), sizeof(dfa_position)));
  int top = -1;
  int first_end = 0, last_end = 0;  // one past the topmost owned positions

  position_list work = {nullptr, 0, 0};
  reserve_positions(&work, leaves);
  closure_space closure;
  position_list scratch = {nullptr, 0, 0};

  d->follow_sets = static_cast<position_list *>(
      zeroed_array(static_cast<size_t>(d->token_count > 0 ? d->token_count : 1),
                   sizeof(position_list)));

  // Adds the positions firsts[from .. from+count) to the follow set of every
  // position in lasts[at .. at+n).
  auto link = [&](int from, int count, int at, int n) {
    if (!count || !n) return;
    work.count = 0;
    for (int k = 0; k < count; k++) insert_position(firsts[from + k], &work);
    for (int k = 0; k < n; k++)
      add_followers(&d->follow_sets[lasts[at + k].token_index], &work,
                    &scratch);
  };

  for (int i = 0; i < d->token_count; i++) {
    int t = d->token_list[i];
    switch (t) {
      case EMPTY_MATCH:
        top++;
        nullable[top] = 1;
        first_counts[top] = last_counts[top] = 0;
        break;
      case ZERO_OR_ONE:
        nullable[top] = 1;
        break;
      case ZERO_OR_MORE:
      case ONE_OR_MORE:
        link(first_end - first_counts[top], first_counts[top],
             last_end - last_counts[top], last_counts[top]);
        if (t == ZERO_OR_MORE) nullable[top] = 1;
        break;
      case CONCAT: {
        int right = top, left = top - 1;
        int fl = first_counts[left], fr = first_counts[right];
        int ll = last_counts[left], lr = last_counts[right];
        link(first_end - fr, fr, last_end - lr - ll, ll);
        if (nullable[left]) {
          first_counts[left] = fl + fr;
        } else {
          first_end -= fr;
        }
        if (nullable[right]) {
          last_counts[left] = ll + lr;
        } else {
          memmove(&lasts[last_end - lr - ll], &lasts[last_end - lr],
                  static_cast<size_t>(lr) * sizeof(dfa_position));
          last_end -= ll;
          last_counts[left] = lr;
        }
        nullable[left] = nullable[left] && nullable[right];
        top--;
        break;
      }
      case ALTERNATE: {
        int right = top, left = top - 1;
        first_counts[left] += first_counts[right];
        last_counts[left] += last_counts[right];
        nullable[left] = nullable[left] || nullable[right];
        top--;
        break;
      }
      default: {
        top++;
        nullable[top] = t == BACKREF_TOKEN;
        first_counts[top] = last_counts[top] = 1;
        dfa_position p = {static_cast<uint32_t>(i), UNCONSTRAINED};
        firsts[first_end++] = p;
        lasts[last_end++] = p;
        break;
      }
    }
  }

  // From here on every follow set is in the decreasing order of all lists.
  for (int i = 0; i < d->token_count; i++) {
    reverse_positions(&d->follow_sets[i]);
    assert(positions_decreasing(&d->follow_sets[i]));
  }
  for (int i = 0; i < d->token_count; i++) {
    int t = d->token_list[i];
    if (consumes_input(t)) close_over_empty(d, &closure, &d->follow_sets[i]);
  }

  // The initial list: where the whole pattern, end marker included, begins.
  work.count = 0;
  if (top >= 0)
    for (int k = first_end - first_counts[top]; k < first_end; k++)
      insert_position(firsts[k], &work);
  close_over_empty(d, &closure, &work);

  d->states = static_cast<automaton_state *>(xmalloc(sizeof(automaton_state)));
  d->state_count = 0;
  d->state_capacity = 1;
  int separate = contexts_to_separate(&work);
  int const context = separate & CTX_LINE ? CTX_LINE : CTX_ALL & ~separate;
  if (search_mode) {
    // The start list, kept once; state 0 owns nothing beyond it.
    copy_position_list(&work, &d->start_positions);
    d->start_rules = static_cast<uint32_t *>(
        xnmalloc(static_cast<size_t>(d->token_count) + 1, sizeof(uint32_t)));
    for (int i = 0; i < d->token_count; i++) d->start_rules[i] = NOT_IN_START;
    for (int i = 0; i < work.count; i++) {
      dfa_position const p = work.entries[i];
      d->start_rules[p.token_index] = p.allowed_contexts;
      int t = d->token_list[p.token_index];
      if (t < 0 || t == BACKREF_TOKEN) {
        grow_positions(&d->start_finals, d->start_finals.count + 1);
        d->start_finals.entries[d->start_finals.count++] = p;
      }
      if (rule_separates(p.allowed_contexts)) {
        grow_positions(&d->start_separating, d->start_separating.count + 1);
        d->start_separating.entries[d->start_separating.count++] = p;
      }
    }
    position_list none = {nullptr, 0, 0};
    intern_own_state(d, &none, context);
  } else {
    intern_state(d, &work, context);
  }

  free(nullable);
  free(first_counts);
  free(last_counts);
  free(firsts);
  free(lasts);
  free(work.entries);
  free(scratch.entries);
}
