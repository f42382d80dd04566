// States and their transition tables. A state is a set of positions (what
// the pattern may match next) plus the set of contexts the byte before it may
// have had; interning makes equal pairs one state, numbered in order of
// creation, so a state number is stable for the automaton's whole life.
// Successors are computed a whole table at a time: the bytes are split into
// groups that every position of the state treats alike, so one successor
// list is built per group rather than per byte, and a group then yields up
// to three states, one per context of the byte that was consumed, when the
// successor positions care about it. Tables are built lazily, the first time
// the scanner reaches a state, and kept apart by whether the state may
// accept: the scanner's inner loop follows only the tables of states that
// cannot accept, so leaving that loop is the only moment it has to think.
// The table store is a cache with a fixed cap; states survive a discard.
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/xalloc.h"
#include "src/dfa/dfa_internal.h"

namespace {

bool sets_meet(byte_set const &a, byte_set const &b) {
  for (int i = 0; i < 8; i++)
    if (a.words[i] & b.words[i]) return true;
  return false;
}

byte_set set_and(byte_set const &a, byte_set const &b) {
  byte_set r;
  for (int i = 0; i < 8; i++) r.words[i] = a.words[i] & b.words[i];
  return r;
}

byte_set set_minus(byte_set const &a, byte_set const &b) {
  byte_set r;
  for (int i = 0; i < 8; i++) r.words[i] = a.words[i] & ~b.words[i];
  return r;
}

byte_set set_or(byte_set const &a, byte_set const &b) {
  byte_set r;
  for (int i = 0; i < 8; i++) r.words[i] = a.words[i] | b.words[i];
  return r;
}

int list_hash(position_list const *list) {
  uint32_t hash = 0;
  for (int i = 0; i < list->count; i++)
    hash ^= list->entries[i].token_index + list->entries[i].allowed_contexts;
  return static_cast<int>(hash);
}

bool same_positions(position_list const *a, position_list const *b) {
  if (a->count != b->count) return false;
  for (int i = 0; i < a->count; i++)
    if (a->entries[i].token_index != b->entries[i].token_index ||
        a->entries[i].allowed_contexts != b->entries[i].allowed_contexts)
      return false;
  return true;
}

// Bytes that a group of positions all treat alike: the label, and the token
// indices of the positions that match every byte of it.
struct transition_group {
  byte_set label;
  std::vector<uint32_t> members;
};

// The bucket of a list with a context in the index over the states. The
// states' own hash is an XOR of small numbers and takes few distinct values
// (thousands of states may share a hundred), so the index mixes every entry
// in order instead. Lookups give the same answers as a scan of every state
// in creation order: states are unique, so an equal one is the only one.
uint32_t bucket_key(position_list const *list, int context) {
  uint64_t h = 0x9e3779b97f4a7c15u ^ static_cast<uint64_t>(context);
  for (int i = 0; i < list->count; i++) {
    h += (uint64_t{list->entries[i].token_index} << 12) |
         list->entries[i].allowed_contexts;
    h *= 0x9e3779b97f4a7c15u;
    h ^= h >> 29;
  }
  return static_cast<uint32_t>(h ^ (h >> 32));
}

void index_state(dfa_automaton *d, int s, uint32_t key);

}  // namespace

int intern_state(dfa_automaton *d, position_list const *list, int context) {
  assert(positions_decreasing(list));
  assert(context > 0 && context <= CTX_ALL);
  int hash = list_hash(list);
  uint32_t key = bucket_key(list, context);
  if (d->state_buckets) {
    uint32_t bucket = key & (d->state_bucket_count - 1u);
    for (int s = d->state_buckets[bucket]; s >= 0; s = d->next_in_bucket[s]) {
      automaton_state const &state = d->states[s];
      if (state.hash == hash && state.context == context &&
          same_positions(&state.positions, list))
        return s;
    }
  }

  if (d->state_count == d->state_capacity) {
    int capacity = d->state_capacity + d->state_capacity / 2 + 1;
    d->states = static_cast<automaton_state *>(xrealloc(
        d->states, static_cast<size_t>(capacity) * sizeof(automaton_state)));
    d->next_in_bucket = static_cast<int *>(xrealloc(
        d->next_in_bucket, static_cast<size_t>(capacity) * sizeof(int)));
    d->state_capacity = capacity;
  }
  if (!d->next_in_bucket)
    d->next_in_bucket = static_cast<int *>(
        xnmalloc(static_cast<size_t>(d->state_capacity), sizeof(int)));
  int s = d->state_count++;
  automaton_state &state = d->states[s];
  state.hash = hash;
  state.positions.entries = static_cast<dfa_position *>(
      xnmalloc(static_cast<size_t>(list->count), sizeof(dfa_position)));
  state.positions.count = state.positions.capacity = list->count;
  if (list->count)
    memcpy(state.positions.entries, list->entries,
           static_cast<size_t>(list->count) * sizeof(dfa_position));
  state.context = static_cast<uint8_t>(context);
  state.has_backref = 0;
  state.accept_constraint = 0;
  for (int i = 0; i < list->count; i++) {
    uint32_t rule = list->entries[i].allowed_contexts;
    int t = d->token_list[list->entries[i].token_index];
    if (t < 0 && rule_next_contexts(rule, context) != 0)
      state.accept_constraint |= static_cast<uint16_t>(rule);
    if (t == BACKREF_TOKEN) {
      state.accept_constraint = UNCONSTRAINED;
      state.has_backref = 1;
    }
  }
  index_state(d, s, key);
  return s;
}

namespace {

void index_state(dfa_automaton *d, int s, uint32_t key) {
  assert(s >= 0 && s < d->state_count);
  if (d->state_count > d->state_bucket_count / 2) {
    // Keep at least two buckets per state; rechain every state on growth.
    int count = d->state_bucket_count ? d->state_bucket_count * 2 : 64;
    free(d->state_buckets);
    d->state_buckets =
        static_cast<int *>(xnmalloc(static_cast<size_t>(count), sizeof(int)));
    for (int i = 0; i < count; i++) d->state_buckets[i] = -1;
    d->state_bucket_count = count;
    for (int i = 0; i < d->state_count; i++) {
      automaton_state const &state = d->states[i];
      uint32_t bucket =
          bucket_key(&state.positions, state.context) & (count - 1u);
      d->next_in_bucket[i] = d->state_buckets[bucket];
      d->state_buckets[bucket] = i;
    }
    return;
  }
  uint32_t bucket = key & (d->state_bucket_count - 1u);
  d->next_in_bucket[s] = d->state_buckets[bucket];
  d->state_buckets[bucket] = s;
}

}  // namespace

void line_context_bytes(dfa_automaton const *d, byte_set *next_line,
                        byte_set *consumed_line) {
  // A NUL that does not end lines is the byte that differs, and reading
  // backwards swaps its roles (see dfa_automaton::reversed).
  byte_set eol_only;
  byte_set_clear(&eol_only);
  byte_set_add(&eol_only, d->syntax.line_end_byte);
  *next_line = d->reversed ? eol_only : d->syntax.line_break_bytes;
  *consumed_line = d->reversed ? d->syntax.line_break_bytes : eol_only;
}

void compute_transitions(dfa_automaton *d, int s, int *table) {
  byte_set next_line, consumed_line;
  line_context_bytes(d, &next_line, &consumed_line);
  std::vector<transition_group> groups;
  groups.reserve(8);

  // Group the bytes. The state's positions come by token index, highest
  // first, so a group's members keep that order.
  {
    automaton_state const &state = d->states[s];
    int const x = state.context;
    for (int i = 0; i < state.positions.count; i++) {
      dfa_position const p = state.positions.entries[i];
      int t = d->token_list[p.token_index];
      byte_set match;
      if (token_is_byte(t)) {
        byte_set_clear(&match);
        byte_set_add(&match, static_cast<unsigned>(t));
      } else if (token_is_set(t)) {
        match = d->byte_sets[t - CSET_BASE];
      } else {
        continue;  // end marker or back-reference: no byte to consume
      }
      uint32_t rule = p.allowed_contexts;
      if (rule != UNCONSTRAINED) {
        int const next = rule_next_contexts(rule, x);
        if (!(next & CTX_LINE)) match = set_minus(match, next_line);
        if (!(next & CTX_WORD)) match = set_minus(match, d->syntax.word_bytes);
        if (!(next & CTX_OTHER))
          match = set_and(match, set_or(d->syntax.word_bytes, next_line));
        if (byte_set_is_empty(&match)) continue;
      }
      for (size_t g = 0; g < groups.size(); g++) {
        if (!sets_meet(groups[g].label, match)) continue;
        byte_set overlap = set_and(groups[g].label, match);
        byte_set rest = set_minus(groups[g].label, match);
        match = set_minus(match, groups[g].label);
        if (!byte_set_is_empty(&rest)) {
          transition_group split;
          split.label = rest;
          split.members = groups[g].members;
          groups[g].label = overlap;
          groups.push_back(std::move(split));
        }
        groups[g].members.push_back(p.token_index);
        if (byte_set_is_empty(&match)) break;
      }
      if (!byte_set_is_empty(&match)) {
        transition_group fresh;
        fresh.label = match;
        fresh.members.push_back(p.token_index);
        groups.push_back(std::move(fresh));
      }
    }
  }

  // Bytes that no position takes: in search mode the scan starts over with
  // state 0's positions, in the state that fits the byte's context.
  position_list successors = {nullptr, 0, 0};
  if (d->search_mode) {
    copy_position_list(&d->states[0].positions, &successors);
    int sep = contexts_to_separate(&successors);
    int st = intern_state(d, &successors, CTX_ALL & ~sep);
    int st_line = sep & CTX_LINE ? intern_state(d, &successors, CTX_LINE) : st;
    int st_word = sep & CTX_WORD ? intern_state(d, &successors, CTX_WORD) : st;
    for (int b = 0; b < 256; b++)
      table[b] = byte_set_has(&consumed_line, static_cast<unsigned>(b))
                     ? st_line
                 : byte_set_has(&d->syntax.word_bytes, static_cast<unsigned>(b))
                     ? st_word
                     : st;
  } else {
    for (int b = 0; b < 256; b++) table[b] = -1;
  }

  position_list follows = {nullptr, 0, 0};
  for (transition_group const &group : groups) {
    follows.count = 0;
    for (uint32_t k : group.members) {
      position_list const &follow = d->follow_sets[k];
      for (int j = 0; j < follow.count; j++)
        insert_position(follow.entries[j], &follows);
    }
    // State 0's positions may be many (a long alternation): one merge.
    if (d->search_mode)
      merge_position_lists(&follows, &d->states[0].positions, &successors);
    else
      copy_position_list(&follows, &successors);

    // The contexts the consumed byte may have. Going forward a NUL that is
    // not the line-end byte is taken as CTX_OTHER here: it gets the plain
    // successor below, as it does when it shares a group with other bytes,
    // instead of no successor at all.
    int possible = 0;
    if (sets_meet(group.label, consumed_line)) possible |= CTX_LINE;
    if (sets_meet(group.label, d->syntax.word_bytes)) possible |= CTX_WORD;
    byte_set others =
        set_minus(group.label, set_or(d->syntax.word_bytes, consumed_line));
    if (!byte_set_is_empty(&others)) possible |= CTX_OTHER;

    int sep = contexts_to_separate(&successors);
    int st = -1;
    if (possible & ~sep) st = intern_state(d, &successors, CTX_ALL & ~sep);
    int st_line =
        possible & sep & CTX_LINE ? intern_state(d, &successors, CTX_LINE) : st;
    int st_word =
        possible & sep & CTX_WORD ? intern_state(d, &successors, CTX_WORD) : st;
    for (int b = 0; b < 256; b++) {
      if (!byte_set_has(&group.label, static_cast<unsigned>(b))) continue;
      if (byte_set_has(&consumed_line, static_cast<unsigned>(b)))
        table[b] = st_line;
      else if (byte_set_has(&d->syntax.word_bytes, static_cast<unsigned>(b)))
        table[b] = st_word;
      else
        table[b] = st;
    }
  }
  free(successors.entries);
  free(follows.entries);
}

void release_tables(dfa_automaton *d) {
  for (int k = 0; k < d->tables_built; k++) {
    int const i = d->cached_states[k];
    if (d->ordinary_tables[i]) free(fast_row_of(d->ordinary_tables[i]));
    free(d->accepting_tables[i]);
    d->ordinary_tables[i] = nullptr;
    d->accepting_tables[i] = nullptr;
  }
}

void build_transition_table(dfa_automaton *d, int s) {
  assert(s >= 0 && s < d->state_count);
  assert(d->tables_built >= 0 && d->tables_built <= MAX_CACHED_TABLES);
  if (d->tables_built >= MAX_CACHED_TABLES) {
    release_tables(d);
    d->tables_built = 1;
  } else {
    d->tables_built++;
  }
  d->cached_states[d->tables_built - 1] = s;

  automaton_state const &state = d->states[s];
  int const accepts =
      rule_next_contexts(state.accept_constraint, state.context);

  // An accepting table keeps the scanner out of its inner loop, so only an
  // ordinary one gets a fast_row. Whether s accepts is fixed at interning.
  bool const accepting = d->states[s].accept_constraint != 0;
  fast_row *row = nullptr;
  int *table;
  if (accepting) {
    table = static_cast<int *>(xnmalloc(256, sizeof(int)));
  } else {
    row = static_cast<fast_row *>(xmalloc(sizeof(fast_row)));
    row->state = s;
    table = row->table;
  }
  compute_transitions(d, s, table);

  // Every state the table names needs its slots, and so does s itself (a
  // state is normally built only once some table names it, but need not be).
  int capacity = d->table_capacity;
  while (s >= capacity) capacity *= 2;
  for (int b = 0; b < 256; b++)
    while (table[b] >= capacity) capacity *= 2;
  if (capacity != d->table_capacity) {
    size_t n = static_cast<size_t>(capacity);
    int **ordinary = static_cast<int **>(
        xrealloc(d->ordinary_tables - 1, (n + 1) * sizeof(int *)));
    d->ordinary_tables = ordinary + 1;
    d->accepting_tables =
        static_cast<int **>(xrealloc(d->accepting_tables, n * sizeof(int *)));
    d->accept_contexts =
        static_cast<int *>(xrealloc(d->accept_contexts, n * sizeof(int)));
    d->line_end_targets =
        static_cast<int *>(xrealloc(d->line_end_targets, n * sizeof(int)));
    for (int i = d->table_capacity; i < capacity; i++) {
      d->ordinary_tables[i] = nullptr;
      d->accepting_tables[i] = nullptr;
    }
    d->table_capacity = capacity;
  }

  d->accept_contexts[s] = accepts;
  unsigned char const eol = d->syntax.line_end_byte;
  d->line_end_targets[s] = table[eol];
  table[eol] = -1;
  if (accepting) {
    d->accepting_tables[s] = table;
    return;
  }
  d->ordinary_tables[s] = table;
  for (int b = 0; b < 256; b++) {
    int t = table[b];
    row->next[b] =
        d->ordinary_tables[t] ? fast_row_of(d->ordinary_tables[t]) : nullptr;
  }
}
