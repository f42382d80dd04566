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
#include <algorithm>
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

// Nonzero after TESTING_ONLY_dfa_share_no_follow_sets(1).
int follow_sets_unshared;

// The follow sets while the analysis builds them, in increasing order until
// the evaluation ends. A link hands the same followers to every last
// position of a piece, so the leaves that had none take one list between
// them: \w+ in a UTF-8 locale gives hundreds of last positions the same
// hundred first ones, which would otherwise be copied to each. A list is
// then changed in place, once a link, for all its holders: every link is
// to the last positions of some piece P, those of a piece before P in the
// postfix order are all among them or none are (a later piece holds P or
// is apart from it), so the holders of one list are always linked
// together. Each list has storage of its own, grown as position lists are,
// which the automaton keeps.
struct follow_builder {
  struct list {
    position_list set;
    bool in_block;  // its entries are cut from one of `blocks`
    int holders;    // leaves whose follow set this is, >= 1
    int added_by;   // the last link that added to it
    int visits;     // holders that link has reached
  };
  std::vector<list> lists;
  std::vector<int> list_of;  // per token index, -1 for an empty set
  int link_number = 0;
  std::vector<int> shared_added;     // lists of several holders this link
  std::vector<dfa_position> merged;  // work space of add
  bool const sharing = !follow_sets_unshared;
  // A new list of at most SMALL_LIST entries is cut from a block of
  // BLOCK_ENTRIES rather than allocated by itself: a UTF-8 class's form
  // gives hundreds of leaves a list of one or two. Such a list moves to
  // storage of its own when it grows. Without sharing (for tests) every
  // list has storage of its own from the start.
  static constexpr int SMALL_LIST = 16, BLOCK_ENTRIES = 512;
  std::vector<dfa_position *> blocks;
  int block_left = 0;  // entries not cut yet from the last block

  follow_builder() = default;
  follow_builder(follow_builder const &) = delete;
  follow_builder &operator=(follow_builder const &) = delete;
  ~follow_builder() {
    for (list &x : lists)
      if (!x.in_block) free(x.set.entries);
    for (dfa_position *block : blocks) free(block);
  }

  dfa_position *entries(int l) { return lists[size_t(l)].set.entries; }

  // A new list with room for `capacity` entries, held by nobody yet.
  int make(int capacity) {
    position_list set = {nullptr, 0, 0};
    bool const in_block = sharing && capacity <= SMALL_LIST;
    if (in_block) {
      if (block_left < capacity) {
        blocks.push_back(static_cast<dfa_position *>(
            xnmalloc(BLOCK_ENTRIES, sizeof(dfa_position))));
        block_left = BLOCK_ENTRIES;
      }
      set.entries = blocks.back() + (BLOCK_ENTRIES - block_left);
      set.capacity = capacity;
      block_left -= capacity;
    } else {
      reserve_positions(&set, capacity);
    }
    lists.push_back({set, in_block, 0, link_number, 0});
    return int(lists.size() - 1);
  }

  // Room for `needed` entries in list l.
  void reserve(int l, int needed) {
    list &x = lists[size_t(l)];
    if (needed <= x.set.capacity) return;
    if (x.in_block) {
      position_list own = {nullptr, 0, 0};
      reserve_positions(
          &own, std::max(needed, x.set.capacity + x.set.capacity / 2 + 1));
      std::copy_n(x.set.entries, x.set.count, own.entries);
      own.count = x.set.count;
      x.set = own;
      x.in_block = false;
      return;
    }
    grow_positions(&x.set, needed);
  }

  // Adds the positions of `more` (in the usual decreasing order) to list l.
  // A concatenation hands every last position of
  // its left side the first positions of its right side, and those come
  // later in the token list than anything the follow sets of the left side
  // hold yet: in increasing order they go on the end, so a{1,n}, whose n
  // positions each receive up to n followers one at a time, costs what its
  // follow sets hold rather than that many times more. Other additions (a
  // repetition wiring a group back to its own start) are merged.
  void add(int l, position_list const *more) {
    int const n = more->count;
    dfa_position const *a = more->entries;  // a[n - 1] has the lowest index
    int const count = lists[size_t(l)].set.count;
    if (count == 0 ||
        entries(l)[count - 1].token_index < a[n - 1].token_index) {
      reserve(l, count + n);
      dfa_position *out = entries(l) + count;
      for (int k = n - 1; k >= 0; k--) *out++ = a[k];
      lists[size_t(l)].set.count = count + n;
      return;
    }
    merged.resize(size_t(count) + size_t(n));
    dfa_position const *into = entries(l);
    dfa_position *out = merged.data();
    int i = 0, j = n - 1, m = 0;
    while (i < count && j >= 0) {
      dfa_position const &x = into[i];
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
    while (i < count) out[m++] = into[i++];
    while (j >= 0) out[m++] = a[j--];
    reserve(l, m);
    std::copy_n(merged.begin(), m, entries(l));
    lists[size_t(l)].set.count = m;
  }

  // Adds `followers` to the follow set of token index `at`; *fresh is the
  // list this link gave a leaf that had none, or -1.
  void link(int at, position_list const *followers, int *fresh) {
    int &held = list_of[size_t(at)];
    if (held < 0) {
      if (*fresh < 0 || !sharing) {
        *fresh = make(followers->count);
        add(*fresh, followers);
      }
      held = *fresh;
      lists[size_t(held)].holders++;
      return;
    }
    list &x = lists[size_t(held)];
    if (x.added_by != link_number) {
      x.added_by = link_number;
      x.visits = 0;
      if (x.holders > 1) shared_added.push_back(held);
      add(held, followers);
    }
    lists[size_t(held)].visits++;
  }

  // Ends one link, which must have reached every holder of each list it
  // changed.
  void end_link() {
    for ([[maybe_unused]] int l : shared_added)
      assert(lists[size_t(l)].visits == lists[size_t(l)].holders);
    shared_added.clear();
    link_number++;
  }
};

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

namespace {

// Gives d its follow sets from what b built, in decreasing order: every
// list once, however many leaves share it, and for the leaves that consume
// input the lists closed over the assertions they hold, each list closed
// once. Closing reads the sets of assertions, which stay as built. The
// list records are freed before the array of follow sets is made, which
// then takes their room rather than memory not touched yet.
void place_follow_sets(dfa_automaton *d, follow_builder &b,
                       closure_space *closure) {
  std::vector<position_list> placed;
  std::vector<bool> placed_in_block;
  placed.reserve(b.lists.size());
  placed_in_block.reserve(b.lists.size());
  for (follow_builder::list &x : b.lists) {
    position_list &set = x.set;
    std::reverse(set.entries, set.entries + set.count);
    // Follow sets are kept for the automaton's life and may hold most of
    // its memory: the room that growing left over goes back.
    assert(set.count > 0);
    if (!x.in_block && set.capacity > set.count) {
      set.entries = static_cast<dfa_position *>(xrealloc(
          set.entries, static_cast<size_t>(set.count) * sizeof(dfa_position)));
      set.capacity = set.count;
    }
    placed.push_back(set);
    if (x.in_block) placed.back().capacity = set.count;
    placed_in_block.push_back(x.in_block);
    set = {nullptr, 0, 0};
    x.in_block = false;
  }
  std::vector<follow_builder::list>().swap(b.lists);
  d->follow_sets = static_cast<position_list *>(
      zeroed_array(static_cast<size_t>(d->token_count > 0 ? d->token_count : 1),
                   sizeof(position_list)));
  size_t const list_count = placed.size();
  for (int i = 0; i < d->token_count; i++) {
    int const l = b.list_of[size_t(i)];
    if (l < 0) continue;
    d->follow_sets[i] = placed[size_t(l)];
    assert(positions_decreasing(&d->follow_sets[i]));
  }

  // Per list: -2 not seen yet, -1 closed as built, else its index in closed.
  std::vector<int> closed_as(list_count, -2);
  std::vector<position_list> closed;
  for (int i = 0; i < d->token_count; i++) {
    int const l = b.list_of[size_t(i)];
    if (l < 0 || !consumes_input(d->token_list[i]) ||
        closed_as[size_t(l)] != -2)
      continue;
    position_list const &set = d->follow_sets[i];
    closed_as[size_t(l)] = -1;
    for (int k = 0; k < set.count; k++)
      if (!consumes_input(d->token_list[set.entries[k].token_index])) {
        position_list c = {nullptr, 0, 0};
        copy_position_list(&set, &c);
        close_over_empty(d, closure, &c);
        closed_as[size_t(l)] = int(closed.size());
        closed.push_back(c);
        break;
      }
  }
  for (int i = 0; i < d->token_count; i++) {
    int const l = b.list_of[size_t(i)];
    if (l < 0 || !consumes_input(d->token_list[i])) continue;
    int const c = closed_as[size_t(l)];
    if (c < 0) continue;
    d->follow_sets[i] = closed[size_t(c)];
    assert(positions_decreasing(&d->follow_sets[i]));
  }
  // The automaton owns every list, each once: the blocks, the lists with
  // storage of their own, and the closed ones.
  size_t own = 0;
  for (size_t l = 0; l < list_count; l++) own += !placed_in_block[l];
  d->follow_storage_count = b.blocks.size() + own + closed.size();
  d->follow_storage = static_cast<position_list *>(
      xnmalloc(d->follow_storage_count ? d->follow_storage_count : 1,
               sizeof(position_list)));
  position_list *out = d->follow_storage;
  for (dfa_position *block : b.blocks)
    *out++ = {block, 0, follow_builder::BLOCK_ENTRIES};
  b.blocks.clear();
  for (size_t l = 0; l < list_count; l++)
    if (!placed_in_block[l]) *out++ = placed[l];
  for (position_list const &c : closed) *out++ = c;
}

}  // namespace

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
  follow_builder follows;
  follows.list_of.assign(size_t(d->token_count), -1);
  // Each list is held by a leaf at least, and room for them all at once
  // spares the blocks that doubling would leave behind.
  follows.lists.reserve(size_t(leaves));

  // Sets work to firsts[from .. from+count): leaves are pushed in token
  // order and only ever taken off the top, so firsts ascends, and work is
  // that stretch backwards.
  auto take_firsts = [&](int from, int count) {
    for (int k = 0; k < count; k++)
      work.entries[k] = firsts[from + count - 1 - k];
    work.count = count;
    assert(positions_decreasing(&work));
  };
  // Adds the positions firsts[from .. from+count) to the follow set of every
  // position in lasts[at .. at+n).
  auto link = [&](int from, int count, int at, int n) {
    if (!count || !n) return;
    take_firsts(from, count);
    int fresh = -1;
    for (int k = 0; k < n; k++)
      follows.link(int(lasts[at + k].token_index), &work, &fresh);
    follows.end_link();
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

  // The initial list: where the whole pattern, end marker included, begins;
  // closed once the follow sets are placed. The evaluation's arrays are
  // freed first, so that placing may take their room.
  work.count = 0;
  if (top >= 0) take_firsts(first_end - first_counts[top], first_counts[top]);
  free(nullable);
  free(first_counts);
  free(last_counts);
  free(firsts);
  free(lasts);
  place_follow_sets(d, follows, &closure);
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

  free(work.entries);
}

void TESTING_ONLY_dfa_share_no_follow_sets(int on) {
  follow_sets_unshared = on;
}
