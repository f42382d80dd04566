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
// States and tables are a cache within a budget of bytes; a flush keeps
// only the pinned states.
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <utility>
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

// Bytes that a group of positions all treat alike: the label, the group of
// the start partition the bytes lie in (-1: none), and the token indices of
// the state's own positions that match every byte of it.
struct transition_group {
  byte_set label;
  int base;
  std::vector<uint32_t> members;
};

// The start list's bytes grouped for one context of the previous byte, and
// each group's follow list: the part of every table that all states of
// search mode share, made once per context.
struct start_partition {
  bool ready = false;
  std::vector<transition_group> groups;  // members: start list indices
  std::vector<position_list> follows;    // one per group, owned
  // A group that no own position of a state refines leads every state of
  // this context to the same successors: by the consumed byte's context,
  // the states of its whole label (CTX_OTHER, CTX_WORD, CTX_LINE; -1:
  // none), valid while stamp is the automaton's cache_flushes + 1.
  struct successors {
    int other, word, line;
    uint64_t stamp;
  };
  std::vector<successors> shared;
};

}  // namespace

// compute_transitions' lists and groups, kept from one table to the next
// so that building a table allocates only when it needs more room.
struct transition_space {
  start_partition partitions[CTX_ALL + 1];
  std::vector<transition_group> groups;  // the first `used` are live
  size_t used = 0;
  position_list follows = {nullptr, 0, 0};
  position_list merged = {nullptr, 0, 0};
  position_list own = {nullptr, 0, 0};
  position_list stripped = {nullptr, 0, 0};
  transition_space() = default;
  transition_space(transition_space const &) = delete;
  transition_space &operator=(transition_space const &) = delete;
  ~transition_space() {
    for (start_partition &p : partitions)
      for (position_list &l : p.follows) free(l.entries);
    for (position_list *l : {&follows, &merged, &own, &stripped})
      free(l->entries);
  }
};

namespace {

transition_space *space_of(dfa_automaton *d) {
  if (!d->transitions) d->transitions = new transition_space;
  return d->transitions;
}

// A group at the end of the live ones, reusing a dead one's storage.
size_t take_group(transition_space *w) {
  if (w->used == w->groups.size()) w->groups.emplace_back();
  w->groups[w->used].members.clear();
  return w->used++;
}

// Whether the list (decreasing order) holds index k.
bool holds_index(position_list const *list, uint32_t k) {
  int low = 0, high = list->count;
  while (low < high) {
    int mid = low + (high - low) / 2;
    uint32_t m = list->entries[mid].token_index;
    if (m == k) return true;
    if (m > k)
      low = mid + 1;
    else
      high = mid;
  }
  return false;
}

// contexts_to_separate over own and the start list entries it does not
// override: the whole list's.
int separates(dfa_automaton const *d, position_list const *own) {
  int separate = contexts_to_separate(own);
  for (int i = 0; i < d->start_separating.count; i++) {
    dfa_position const p = d->start_separating.entries[i];
    if (!holds_index(own, p.token_index))
      separate |= rule_separates(p.allowed_contexts);
  }
  return separate;
}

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

// Chains every state into the buckets anew.
void rechain_states(dfa_automaton *d) {
  int const count = d->state_bucket_count;
  for (int i = 0; i < count; i++) d->state_buckets[i] = -1;
  for (int i = 0; i < d->state_count; i++) {
    automaton_state const &state = d->states[i];
    uint32_t bucket =
        bucket_key(&state.positions, state.context) & (count - 1u);
    d->next_in_bucket[i] = d->state_buckets[bucket];
    d->state_buckets[bucket] = i;
  }
}

}  // namespace

int intern_own_state(dfa_automaton *d, position_list const *own, int context) {
  position_list const *list = own;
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
  auto judge = [&](dfa_position const p) {
    uint32_t rule = p.allowed_contexts;
    int t = d->token_list[p.token_index];
    if (t < 0 && rule_next_contexts(rule, context) != 0)
      state.accept_constraint |= static_cast<uint16_t>(rule);
    if (t == BACKREF_TOKEN) {
      state.accept_constraint = UNCONSTRAINED;
      state.has_backref = 1;
    }
  };
  for (int i = 0; i < list->count; i++) judge(list->entries[i]);
  for (int i = 0; i < d->start_finals.count; i++)
    if (!holds_index(list, d->start_finals.entries[i].token_index))
      judge(d->start_finals.entries[i]);
  index_state(d, s, key);
  d->cache_bytes += state_cache_bytes(list->count);
  return s;
}

int intern_state(dfa_automaton *d, position_list const *list, int context) {
  assert(positions_decreasing(list));
  if (!d->start_rules) return intern_own_state(d, list, context);
  position_list *own = &space_of(d)->stripped;
  reserve_positions(own, list->count);
  own->count = 0;
  [[maybe_unused]] int starts = 0;
  for (int i = 0; i < list->count; i++) {
    dfa_position const p = list->entries[i];
    uint32_t const rule = d->start_rules[p.token_index];
    if (rule != NOT_IN_START) {
      assert((p.allowed_contexts & rule) == rule);
      starts++;
    }
    if (p.allowed_contexts != rule) own->entries[own->count++] = p;
  }
  assert(starts == d->start_positions.count);
  return intern_own_state(d, own, context);
}

void state_positions(dfa_automaton const *d, int s, position_list *out) {
  if (d->start_rules)
    merge_position_lists(&d->states[s].positions, &d->start_positions, out);
  else
    copy_position_list(&d->states[s].positions, out);
}

void free_transition_space(dfa_automaton *d) {
  delete d->transitions;
  d->transitions = nullptr;
}

int cache_flush(dfa_automaton *d, int s) {
  int const keep = d->pinned_states;
  assert(keep >= 1 && keep <= d->state_count && s < d->state_count);
  release_tables(d);
  d->tables_built = 0;
  for (int i = keep; i < d->state_count; i++)
    if (i != s) free(d->states[i].positions.entries);
  int count = keep;
  if (s >= keep) {
    d->states[keep] = d->states[s];
    s = keep;
    count++;
  }
  d->state_count = count;
  d->cache_bytes = 0;
  for (int i = 0; i < count; i++)
    d->cache_bytes += state_cache_bytes(d->states[i].positions.count);
  rechain_states(d);
  d->cache_flushes++;
  return s;
}

bool table_cache_full(dfa_automaton const *d) {
  return d->cache_bytes + table_cache_bytes(false) > d->cache_budget &&
         (d->tables_built > 0 || d->state_count > d->pinned_states);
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
    d->state_bucket_count = count;
    rechain_states(d);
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

namespace {

// Refines the live groups of w by the positions of list under context x of
// the previous byte: each group splits into the bytes a position matches
// and the rest, and the position joins the first part; bytes in no group
// make a new one (base -1).
void add_to_groups(dfa_automaton const *d, position_list const *list, int x,
                   byte_set const &next_line, transition_space *w) {
  std::vector<transition_group> &groups = w->groups;
  for (int i = 0; i < list->count; i++) {
    dfa_position const p = list->entries[i];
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
    for (size_t g = 0; g < w->used; g++) {
      if (!sets_meet(groups[g].label, match)) continue;
      byte_set overlap = set_and(groups[g].label, match);
      byte_set rest = set_minus(groups[g].label, match);
      match = set_minus(match, groups[g].label);
      if (!byte_set_is_empty(&rest)) {
        size_t split = take_group(w);
        groups[split].label = rest;
        groups[split].base = groups[g].base;
        groups[split].members = groups[g].members;
        groups[g].label = overlap;
      }
      groups[g].members.push_back(p.token_index);
      if (byte_set_is_empty(&match)) break;
    }
    if (!byte_set_is_empty(&match)) {
      size_t fresh = take_group(w);
      groups[fresh].label = match;
      groups[fresh].base = -1;
      groups[fresh].members.push_back(p.token_index);
    }
  }
}

// Sets w->follows to the union of the follow sets of the members, on top
// of `base` (null: nothing).
void gather_follows(dfa_automaton const *d, position_list const *base,
                    std::vector<uint32_t> const &members, transition_space *w) {
  if (base)
    copy_position_list(base, &w->follows);
  else
    w->follows.count = 0;
  for (uint32_t k : members) {
    position_list const &follow = d->follow_sets[k];
    if (follow.count == 0) continue;
    if (w->follows.count == 0) {
      copy_position_list(&follow, &w->follows);
      continue;
    }
    // Many members with short follow sets (a long repetition) would make
    // merging quadratic in the list; inserting a few entries moves only
    // the tail.
    if (follow.count * 8 < w->follows.count) {
      for (int j = 0; j < follow.count; j++)
        insert_position(follow.entries[j], &w->follows);
      continue;
    }
    merge_position_lists(&w->follows, &follow, &w->merged);
    std::swap(w->follows, w->merged);
  }
}

// The start partition for context x, made on first use.
start_partition const &partition_of(dfa_automaton *d, int x,
                                    byte_set const &next_line) {
  transition_space *w = space_of(d);
  start_partition &part = w->partitions[x];
  if (part.ready) return part;
  w->used = 0;
  add_to_groups(d, &d->start_positions, x, next_line, w);
  part.groups.assign(w->groups.begin(), w->groups.begin() + long(w->used));
  part.follows.assign(w->used, position_list{nullptr, 0, 0});
  part.shared.assign(w->used, start_partition::successors{-1, -1, -1, 0});
  for (size_t g = 0; g < w->used; g++) {
    gather_follows(d, nullptr, part.groups[g].members, w);
    copy_position_list(&w->follows, &part.follows[g]);
    part.groups[g].members.clear();
  }
  part.ready = true;
  return part;
}

// The contexts a byte of label may have when consumed. Going forward a NUL
// that is not the line-end byte is taken as CTX_OTHER here: it gets the
// plain successor, as it does when it shares a group with other bytes,
// instead of no successor at all.
int consumed_contexts(dfa_automaton const *d, byte_set const &label,
                      byte_set const &consumed_line) {
  int possible = 0;
  if (sets_meet(label, consumed_line)) possible |= CTX_LINE;
  if (sets_meet(label, d->syntax.word_bytes)) possible |= CTX_WORD;
  byte_set others =
      set_minus(label, set_or(d->syntax.word_bytes, consumed_line));
  if (!byte_set_is_empty(&others)) possible |= CTX_OTHER;
  return possible;
}

// Writes into table the successors of the bytes of label by their context
// as consumed bytes.
void fill_label(dfa_automaton const *d, byte_set const &label,
                byte_set const &consumed_line, int other, int word, int line,
                int *table) {
  for (int k = 0; k < 8; k++) {
    for (uint32_t bits = label.words[k]; bits; bits &= bits - 1) {
      unsigned b = unsigned(k * 32 + __builtin_ctz(bits));
      table[b] = byte_set_has(&consumed_line, b)          ? line
                 : byte_set_has(&d->syntax.word_bytes, b) ? word
                                                          : other;
    }
  }
}

}  // namespace

void compute_transitions(dfa_automaton *d, int s, int *table) {
  byte_set next_line, consumed_line;
  line_context_bytes(d, &next_line, &consumed_line);
  transition_space *const w = space_of(d);
  // Copies: interning below may move the states.
  position_list const own = d->states[s].positions;
  int const x = d->states[s].context;
  bool const search = d->start_rules != nullptr;

  // Group the bytes: the start partition, refined by the state's own
  // positions. Those come by token index, highest first, so a group's
  // members keep that order. A start entry the state overrides is in both,
  // which changes no successor: its own rule is the wider.
  start_partition const *part =
      search ? &partition_of(d, x, next_line) : nullptr;
  w->used = 0;
  if (part) {
    for (size_t g = 0; g < part->groups.size(); g++) {
      size_t k = take_group(w);
      w->groups[k].label = part->groups[g].label;
      w->groups[k].base = static_cast<int>(g);
    }
  }
  add_to_groups(d, &own, x, next_line, w);
  d->build_work += uint64_t(own.count) + w->used;

  // Bytes that no position takes: in search mode the scan starts over with
  // the start list, in the state that fits the byte's context.
  position_list const none = {nullptr, 0, 0};
  if (search) {
    int sep = separates(d, &none);
    int st = intern_own_state(d, &none, CTX_ALL & ~sep);
    int st_line = sep & CTX_LINE ? intern_own_state(d, &none, CTX_LINE) : st;
    int st_word = sep & CTX_WORD ? intern_own_state(d, &none, CTX_WORD) : st;
    for (int b = 0; b < 256; b++)
      table[b] = byte_set_has(&consumed_line, static_cast<unsigned>(b))
                     ? st_line
                 : byte_set_has(&d->syntax.word_bytes, static_cast<unsigned>(b))
                     ? st_word
                     : st;
  } else {
    for (int b = 0; b < 256; b++) table[b] = -1;
  }

  for (size_t g = 0; g < w->used; g++) {
    transition_group const &group = w->groups[g];
    start_partition::successors *shared = nullptr;
    if (group.base >= 0 && group.members.empty()) {
      shared = &w->partitions[x].shared[size_t(group.base)];
      if (shared->stamp == d->cache_flushes + 1) {
        fill_label(d, group.label, consumed_line, shared->other, shared->word,
                   shared->line, table);
        continue;
      }
    }
    gather_follows(
        d, group.base >= 0 ? &part->follows[size_t(group.base)] : nullptr,
        group.members, w);
    // The successor's own part: in search mode the follows less what the
    // start list, merged in, already gives.
    d->build_work += uint64_t(w->follows.count);
    position_list const *successor = &w->follows;
    if (search) {
      reserve_positions(&w->own, w->follows.count);
      w->own.count = 0;
      for (int i = 0; i < w->follows.count; i++) {
        dfa_position p = w->follows.entries[i];
        uint32_t const start = d->start_rules[p.token_index];
        if (start != NOT_IN_START) {
          p.allowed_contexts |= start;
          if (p.allowed_contexts == start) continue;
        }
        w->own.entries[w->own.count++] = p;
      }
      successor = &w->own;
    }

    // A shared group's states are made for its whole start label, which
    // any state's part of it may cover.
    int const possible = consumed_contexts(
        d, shared ? part->groups[size_t(group.base)].label : group.label,
        consumed_line);

    int sep =
        search ? separates(d, successor) : contexts_to_separate(successor);
    int st = -1;
    if (possible & ~sep) st = intern_own_state(d, successor, CTX_ALL & ~sep);
    int st_line = possible & sep & CTX_LINE
                      ? intern_own_state(d, successor, CTX_LINE)
                      : st;
    int st_word = possible & sep & CTX_WORD
                      ? intern_own_state(d, successor, CTX_WORD)
                      : st;
    if (shared) *shared = {st, st_word, st_line, d->cache_flushes + 1};
    fill_label(d, group.label, consumed_line, st, st_word, st_line, table);
  }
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

int build_transition_table(dfa_automaton *d, int s) {
  assert(s >= 0 && s < d->state_count);
  assert(d->tables_built >= 0 && d->tables_built <= d->cached_capacity);
  if (table_cache_full(d)) s = cache_flush(d, s);
  if (d->tables_built == d->cached_capacity) {
    d->cached_capacity = d->cached_capacity * 2 + 16;
    d->cached_states = static_cast<int *>(
        xrealloc(d->cached_states,
                 static_cast<size_t>(d->cached_capacity) * sizeof(int)));
  }
  d->cached_states[d->tables_built++] = s;

  automaton_state const &state = d->states[s];
  int const accepts =
      rule_next_contexts(state.accept_constraint, state.context);

  // An accepting table keeps the scanner out of its inner loop, so only an
  // ordinary one gets a fast_row. Whether s accepts is fixed at interning.
  bool const accepting = d->states[s].accept_constraint != 0;
  d->cache_bytes += table_cache_bytes(accepting);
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
    return s;
  }
  d->ordinary_tables[s] = table;
  for (int b = 0; b < 256; b++) {
    int t = table[b];
    row->next[b] =
        d->ordinary_tables[t] ? fast_row_of(d->ordinary_tables[t]) : nullptr;
  }
  return s;
}
