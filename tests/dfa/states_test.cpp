// States and transition tables: interning, the grouping of bytes, the
// search-mode defaults, the split of tables into ordinary and accepting, and
// the flush of the whole cache when one table more would pass the budget.
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/dfa/automaton_helpers.h"

using namespace dfa_test;

namespace {

int const A = 'a', B = 'b', C = 'c', NL = '\n';

// Sets up the table store and builds the table of state 0, as the first
// scan does.
void first_scan(dfa_automaton *d) { scan(d, ""); }

// State s's whole list (its own part and, in search mode, the start list).
std::string whole(dfa_automaton const *d, int s) {
  position_list list = {nullptr, 0, 0};
  state_positions(d, s, &list);
  std::string out = render(list);
  free(list.entries);
  return out;
}

// The bytes whose entry in `table` is `target`, as a string.
std::string bytes_to(int const *table, int target) {
  std::string out;
  for (int b = 0; b < 256; b++)
    if (table[b] == target) out += static_cast<char>(b);
  return out;
}

TEST(States, SearchModeTablesOfAb) {
  owned_automaton d;
  build(d, {A, B, CONCAT, END, CONCAT}, {}, 1);
  first_scan(d.d);
  ASSERT_NE(d->ordinary_tables[0], nullptr);
  int const *t0 = d->ordinary_tables[0];
  EXPECT_EQ(t0[NL], -1);
  EXPECT_EQ(d->line_end_targets[0], 0);
  ASSERT_EQ(d->state_count, 2);
  int const after_a = t0[A];
  ASSERT_GT(after_a, 0);
  EXPECT_EQ(bytes_to(t0, 0).size(), 254u);  // all but 'a' and the line end
  EXPECT_EQ(whole(d.d, after_a), "(1,0x777) (0,0x777)");
  // Stored without what the start list gives.
  EXPECT_EQ(render(d->states[after_a].positions), "(1,0x777)");
  EXPECT_EQ(d->states[0].positions.count, 0);

  build_transition_table(d.d, after_a);
  int const *t1 = d->ordinary_tables[after_a];
  ASSERT_NE(t1, nullptr);
  EXPECT_EQ(t1[A], after_a);
  ASSERT_EQ(d->state_count, 3);
  int const after_ab = t1[B];
  ASSERT_GT(after_ab, 0);
  EXPECT_NE(after_ab, after_a);
  EXPECT_EQ(whole(d.d, after_ab), "(3,0x777) (0,0x777)");
  EXPECT_NE(d->states[after_ab].accept_constraint, 0);

  build_transition_table(d.d, after_ab);
  EXPECT_EQ(d->ordinary_tables[after_ab], nullptr);
  ASSERT_NE(d->accepting_tables[after_ab], nullptr);
  EXPECT_EQ(d->accept_contexts[after_ab], CTX_ALL);
  EXPECT_EQ(d->ordinary_tables[-1], nullptr);
}

TEST(States, WithoutSearchModeUnmatchedBytesLeadNowhere) {
  owned_automaton d;
  build(d, {A, B, CONCAT, END, CONCAT}, {}, 0);
  first_scan(d.d);
  int const *t0 = d->ordinary_tables[0];
  ASSERT_NE(t0, nullptr);
  EXPECT_EQ(bytes_to(t0, -1).size(), 255u);
  EXPECT_GT(t0[A], 0);
  EXPECT_EQ(d->line_end_targets[0], -1);
}

TEST(States, LineEndAcceptsOnlyBeforeALineBreak) {
  // a$ in search mode: after `a` the end marker waits for a line break.
  owned_automaton d;
  build(d, {A, LINE_END, CONCAT, END, CONCAT}, {}, 1);
  first_scan(d.d);
  int s = d->ordinary_tables[0][A];
  ASSERT_GT(s, 0);
  EXPECT_EQ(d->states[s].accept_constraint, 0x700);
  build_transition_table(d.d, s);
  EXPECT_EQ(d->accept_contexts[s], CTX_LINE);
  EXPECT_NE(d->accepting_tables[s], nullptr);
}

TEST(States, GroupsSplitByWhatThePositionsShare) {
  // [ab]c|a: state 0 holds `a` (index 3) and then [ab] (index 0). The bytes
  // split into {a} with both positions and {b} with [ab] alone, each group
  // leading to a state of its own.
  owned_automaton d;
  build(d, {CSET_BASE, C, CONCAT, A, ALTERNATE, END, CONCAT}, {set_of("ab")},
        0);
  EXPECT_EQ(render(d->states[0].positions), "(3,0x777) (0,0x777)");
  int table[256];
  compute_transitions(d.d, 0, table);
  int const after_a = table[A], after_b = table[B];
  ASSERT_GT(after_a, 0);
  ASSERT_GT(after_b, 0);
  EXPECT_EQ(bytes_to(table, -1).size(), 254u);
  EXPECT_EQ(render(d->states[after_a].positions), "(5,0x777) (1,0x777)");
  EXPECT_EQ(render(d->states[after_b].positions), "(1,0x777)");
}

TEST(States, WordContextsGetTheirOwnSuccessors) {
  // \<a in search mode: state 0 must tell a previous word byte apart, so a
  // word byte and a blank lead to different states.
  owned_automaton d;
  build(d, {WORD_START, A, CONCAT, END, CONCAT}, {}, 1);
  first_scan(d.d);
  int const *t0 = d->ordinary_tables[0];
  int after_word = t0[int('x')], after_blank = t0[int(' ')];
  ASSERT_GE(after_word, 0);
  ASSERT_GE(after_blank, 0);
  EXPECT_NE(after_word, after_blank);
  EXPECT_EQ(d->states[after_word].context, CTX_WORD);
  EXPECT_EQ(d->states[after_blank].context & CTX_WORD, 0);
  // `a` after a word byte is not at a word start.
  build_transition_table(d.d, after_word);
  int s = d->ordinary_tables[after_word][A];
  ASSERT_GE(s, 0);
  EXPECT_EQ(d->states[s].accept_constraint, 0);
}

TEST(States, InterningIsByPositionsAndContext) {
  owned_automaton d;
  build(d, {A, B, ALTERNATE, END, CONCAT}, {}, 0);
  position_list list = {nullptr, 0, 0};
  insert_position({1, 0x444}, &list);
  insert_position({0, UNCONSTRAINED}, &list);
  int line = intern_state(d.d, &list, CTX_LINE);
  int other = intern_state(d.d, &list, CTX_OTHER | CTX_WORD);
  EXPECT_NE(line, other);
  EXPECT_EQ(intern_state(d.d, &list, CTX_LINE), line);
  EXPECT_EQ(intern_state(d.d, &list, CTX_OTHER | CTX_WORD), other);
  list.entries[0].allowed_contexts = 0x440;
  int const before = d->state_count;
  int narrower = intern_state(d.d, &list, CTX_LINE);
  EXPECT_NE(narrower, line);
  EXPECT_NE(narrower, other);
  EXPECT_EQ(d->state_count, before + 1);  // a new state
  free(list.entries);
}

TEST(States, AnyStateCanHaveItsTableBuilt) {
  // States interned outside any table have numbers past the table store.
  // Here `b` never matches (its rules forbid a word byte as the next byte)
  // and there is no search mode, so the new table names no state at all.
  owned_automaton d;
  build(d, {A, B, CONCAT, END, CONCAT}, {}, 0);
  first_scan(d.d);
  position_list list = {nullptr, 0, 0};
  for (uint32_t rule = 1; rule < 0x800; rule++) {
    if (rule & 0x0f0) continue;
    list.count = 0;
    insert_position({1, rule}, &list);
    intern_state(d.d, &list, CTX_ALL);
  }
  free(list.entries);
  int last = d->state_count - 1;
  build_transition_table(d.d, last);
  EXPECT_GT(d->table_capacity, last);
  ASSERT_NE(d->ordinary_tables[last], nullptr);
  EXPECT_EQ(bytes_to(d->ordinary_tables[last], -1).size(), 256u);
  EXPECT_EQ(d->accept_contexts[last], 0);
}

TEST(States, AcceptConstraintFollowsTheContext) {
  // Tokens: a, BACKREF, CONCAT, END, CONCAT; lists are made by hand.
  owned_automaton d;
  build(d, {A, BACKREF_TOKEN, CONCAT, END, CONCAT}, {}, 0);
  struct row {
    std::vector<dfa_position> positions;
    int context;
    int accept_constraint;
    int has_backref;
  } const rows[] = {
      {{{3, 0x400}}, CTX_LINE, 0x400, 0},
      {{{3, 0x400}}, CTX_OTHER | CTX_WORD, 0, 0},
      {{{3, 0x020}}, CTX_WORD, 0x020, 0},
      {{{3, 0x700}, {0, UNCONSTRAINED}}, CTX_OTHER, 0x700, 0},
      // A back-reference may match anything, so it accepts anywhere.
      {{{3, 0x400}, {1, 0x050}}, CTX_WORD, UNCONSTRAINED, 1},
      {{{1, 0x050}}, CTX_OTHER, UNCONSTRAINED, 1},
  };
  for (row const &r : rows) {
    position_list list = {nullptr, 0, 0};
    for (dfa_position p : r.positions) insert_position(p, &list);
    int s = intern_state(d.d, &list, r.context);
    EXPECT_EQ(d->states[s].accept_constraint, r.accept_constraint)
        << render(list) << " context " << r.context;
    EXPECT_EQ(d->states[s].has_backref, r.has_backref) << render(list);
    free(list.entries);
  }
}

TEST(States, BackReferenceStatesMayAccept) {
  owned_automaton d;
  compile(d, BASIC_SYNTAX_WORD, "\\(a\\)\\1");
  scan_result r = scan(d.d, "xa");
  EXPECT_EQ(r.end, 2);
  EXPECT_EQ(r.backref, 1);
  position_list list = {nullptr, 0, 0};
  for (int s = 0; s < d->state_count; s++) {
    state_positions(d.d, s, &list);
    bool backref = false;
    for (int k = 0; k < list.count; k++)
      backref |= d->token_list[list.entries[k].token_index] == BACKREF_TOKEN;
    EXPECT_EQ(d->states[s].has_backref, backref) << "state " << s;
    if (backref) {
      EXPECT_EQ(d->states[s].accept_constraint, UNCONSTRAINED) << "state " << s;
    }
  }
  free(list.entries);
}

// Checks the invariants of every table in the store.
void expect_sound_tables(dfa_automaton const *d) {
  EXPECT_EQ(d->ordinary_tables[-1], nullptr);
  int live = 0;
  for (int s = 0; s < d->table_capacity; s++) {
    int const *o = d->ordinary_tables[s], *a = d->accepting_tables[s];
    EXPECT_FALSE(o && a) << "state " << s << " has two tables";
    if (s >= d->state_count) {
      EXPECT_TRUE(!o && !a);
      continue;
    }
    if (o) {
      EXPECT_EQ(d->states[s].accept_constraint, 0) << "state " << s;
    }
    if (a) {
      EXPECT_NE(d->states[s].accept_constraint, 0) << "state " << s;
    }
    int const *t = o ? o : a;
    if (!t) continue;
    live++;
    EXPECT_EQ(t[d->syntax.line_end_byte], -1) << "state " << s;
    for (int b = 0; b < 256; b++) {
      EXPECT_GE(t[b], -1);
      EXPECT_LT(t[b], d->table_capacity);
    }
    EXPECT_LT(d->line_end_targets[s], d->table_capacity);
    if (o) {
      // The scanner's shortcut agrees with the table, or knows nothing.
      fast_row const *row = fast_row_of(d->ordinary_tables[s]);
      EXPECT_EQ(row->state, s);
      for (int b = 0; b < 256; b++) {
        if (!row->next[b]) continue;
        ASSERT_GE(t[b], 0) << "state " << s << " byte " << b;
        EXPECT_EQ(row->next[b], fast_row_of(d->ordinary_tables[t[b]]))
            << "state " << s << " byte " << b;
      }
    }
  }
  EXPECT_EQ(live, d->tables_built);
  EXPECT_GE(d->pinned_states, 1);
  EXPECT_LE(d->pinned_states, d->state_count);
}

TEST(States, TheTableOverTheBudgetFlushesTheCache) {
  // 0[01]{12}$ has thousands of states in search mode; build tables in
  // order of state number until the budget is used up, then one more.
  owned_automaton d;
  compile(d, EXTENDED_SYNTAX_WORD, "0[01]{12}$");
  d->cache_budget = 200 * table_cache_bytes(false);
  first_scan(d.d);
  ASSERT_EQ(d->tables_built, 1);
  int s = 1;
  for (; !table_cache_full(d.d); s++) {
    ASSERT_LT(s, d->state_count);
    EXPECT_EQ(build_transition_table(d.d, s), s);
  }
  EXPECT_GT(d->tables_built, 100);
  EXPECT_LE(d->cache_bytes, d->cache_budget);
  EXPECT_EQ(d->cache_flushes, 0u);
  expect_sound_tables(d.d);
  ASSERT_LT(s, d->state_count);
  // The state keeps its positions and context under its new number, the
  // one after the pinned state 0, and the index finds it there.
  std::string const positions = render(d->states[s].positions);
  int const context = d->states[s].context;
  int const renumbered = build_transition_table(d.d, s);
  EXPECT_EQ(renumbered, 1);
  EXPECT_EQ(d->cache_flushes, 1u);
  EXPECT_EQ(d->tables_built, 1);
  EXPECT_EQ(render(d->states[renumbered].positions), positions);
  EXPECT_EQ(intern_own_state(d.d, &d->states[renumbered].positions, context),
            renumbered);
  for (int i = 0; i < d->table_capacity; i++) {
    bool has_table = d->ordinary_tables[i] || d->accepting_tables[i];
    EXPECT_EQ(has_table, i == renumbered) << "state " << i;
  }
  expect_sound_tables(d.d);

  // Scanning after the discard answers as a fresh automaton does.
  owned_automaton fresh;
  compile(fresh, EXTENDED_SYNTAX_WORD, "0[01]{12}$");
  for (char const *text :
       {"0101010101010", "x00000000000011\n1000000000000", "01", ""}) {
    scan_result r = scan(d.d, text), f = scan(fresh.d, text);
    EXPECT_EQ(r.end, f.end) << escaped(text);
  }
  expect_sound_tables(d.d);
}

}  // namespace
