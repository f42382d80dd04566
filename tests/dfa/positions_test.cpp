// Position analysis on postfix token lists built by hand, so that these
// cases do not depend on the lexer and the parser: the initial list and the
// initial state's context, follow sets after closing over the assertions,
// and the sorted-list operations underneath.
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/dfa/automaton_helpers.h"
#include "tests/dfa/skipped_spans.h"

using namespace dfa_test;

namespace {

position_list list_of(std::vector<dfa_position> const &entries) {
  position_list list = {nullptr, 0, 0};
  for (dfa_position p : entries) insert_position(p, &list);
  return list;
}

TEST(PositionList, InsertKeepsDecreasingOrderAndOrsDuplicates) {
  position_list list = list_of({{3, 0x001},
                                {7, 0x700},
                                {1, 0x777},
                                {5, 0x050},
                                {3, 0x040},
                                {9, 0x444},
                                {0, 0x002}});
  EXPECT_EQ(render(list),
            "(9,0x444) (7,0x700) (5,0x050) (3,0x041) (1,0x777) (0,0x002)");
  EXPECT_GE(list.capacity, list.count);
  free(list.entries);
}

TEST(PositionList, MergeIsTheOrderedUnion) {
  position_list a = list_of({{8, 0x001}, {4, 0x010}, {2, 0x100}});
  position_list b = list_of({{9, 0x777}, {4, 0x100}, {1, 0x002}});
  position_list empty = {nullptr, 0, 0};
  position_list out = {nullptr, 0, 0};
  merge_position_lists(&a, &b, &out);
  EXPECT_EQ(render(out), "(9,0x777) (8,0x001) (4,0x110) (2,0x100) (1,0x002)");
  merge_position_lists(&empty, &b, &out);
  EXPECT_EQ(render(out), render(b));
  merge_position_lists(&a, &empty, &out);
  EXPECT_EQ(render(out), render(a));

  position_list copy = {nullptr, 0, 0};
  copy_position_list(&a, &copy);
  EXPECT_EQ(render(copy), render(a));
  copy_position_list(&b, &copy);  // into storage already in use
  EXPECT_EQ(render(copy), render(b));
  for (position_list *l : {&a, &b, &out, &copy}) free(l->entries);
}

TEST(PositionList, ContextsToSeparate) {
  struct row {
    std::vector<uint32_t> rules;
    int separate;
  } const rows[] = {
      {{UNCONSTRAINED}, 0},
      {{0x444}, CTX_LINE},  // after ^: a line break or not
      {{0x700}, 0},         // before $: the previous byte is free
      {{0x050}, CTX_WORD},  // after \<
      {{0x202}, CTX_WORD},  // after \>
      {{0x252}, CTX_WORD},  // after \b
      {{0x040}, CTX_LINE},  // after ^\<
      {{0x444, 0x050}, CTX_LINE | CTX_WORD},
      {{}, 0},
  };
  for (row const &r : rows) {
    std::vector<dfa_position> entries;
    uint32_t index = 0;
    for (uint32_t rule : r.rules) entries.push_back({index++, rule});
    position_list list = list_of(entries);
    EXPECT_EQ(contexts_to_separate(&list), r.separate) << render(list);
    free(list.entries);
  }
}

// One hand-built pattern: its tokens, the initial list with the context of
// state 0, and the follow sets worth checking.
struct analysis_row {
  char const *name;
  std::vector<int> tokens;
  char const *initial;
  int context;
  std::vector<std::pair<int, char const *>> follows;
};

TEST(PositionAnalysis, InitialStateAndFollowSets) {
  int const a = 'a', b = 'b', c = 'c';
  analysis_row const rows[] = {
      {"a", {a, END, CONCAT}, "(0,0x777)", CTX_ALL, {{0, "(1,0x777)"}}},
      {"^a",
       {LINE_START, a, CONCAT, END, CONCAT},
       "(1,0x444)",
       CTX_LINE,
       {{1, "(3,0x777)"}}},
      {"a$",
       {a, LINE_END, CONCAT, END, CONCAT},
       "(0,0x777)",
       CTX_ALL,
       {{0, "(3,0x700)"}}},
      {"\\<a",
       {WORD_START, a, CONCAT, END, CONCAT},
       "(1,0x050)",
       CTX_OTHER | CTX_LINE,
       {}},
      {"^\\<a",
       {LINE_START, WORD_START, CONCAT, a, CONCAT, END, CONCAT},
       "(3,0x040)",
       CTX_LINE,
       {}},
      {"a*",
       {a, ZERO_OR_MORE, END, CONCAT},
       "(2,0x777) (0,0x777)",
       CTX_ALL,
       {{0, "(2,0x777) (0,0x777)"}}},
      {"a+",
       {a, ONE_OR_MORE, END, CONCAT},
       "(0,0x777)",
       CTX_ALL,
       {{0, "(2,0x777) (0,0x777)"}}},
      {"a?b",
       {a, ZERO_OR_ONE, b, CONCAT, END, CONCAT},
       "(2,0x777) (0,0x777)",
       CTX_ALL,
       {{0, "(2,0x777)"}, {2, "(4,0x777)"}}},
      {"(a|b)c*",
       {a, b, ALTERNATE, c, ZERO_OR_MORE, CONCAT, END, CONCAT},
       "(1,0x777) (0,0x777)",
       CTX_ALL,
       {{0, "(6,0x777) (3,0x777)"},
        {1, "(6,0x777) (3,0x777)"},
        {3, "(6,0x777) (3,0x777)"}}},
      // An interval spelt out: each copy gets every later one, up to the
      // first that is not optional.
      {"a{1,3}",
       {a, a, ZERO_OR_ONE, CONCAT, a, ZERO_OR_ONE, CONCAT, END, CONCAT},
       "(0,0x777)",
       CTX_ALL,
       {{0, "(7,0x777) (4,0x777) (1,0x777)"},
        {1, "(7,0x777) (4,0x777)"},
        {4, "(7,0x777)"}}},
      // A repetition wires a group back to its start, whose positions come
      // before the followers the group's own parts already hold; and one
      // repeated twice over adds a position its follow set has.
      {"(a(bc)*)*",
       {a, b, c, CONCAT, ZERO_OR_MORE, CONCAT, ZERO_OR_MORE, END, CONCAT},
       "(7,0x777) (0,0x777)",
       CTX_ALL,
       {{0, "(7,0x777) (1,0x777) (0,0x777)"},
        {1, "(2,0x777)"},
        {2, "(7,0x777) (1,0x777) (0,0x777)"}}},
      {"(a*)*",
       {a, ZERO_OR_MORE, ZERO_OR_MORE, END, CONCAT},
       "(3,0x777) (0,0x777)",
       CTX_ALL,
       {{0, "(3,0x777) (0,0x777)"}}},
      // The back-reference may stand for the empty string, so the end
      // marker follows `a` directly too.
      {"\\(a\\)\\1",
       {a, BACKREF_TOKEN, CONCAT, END, CONCAT},
       "(0,0x777)",
       CTX_ALL,
       {{0, "(3,0x777) (1,0x777)"}, {1, "(3,0x777)"}}},
      {"()a",
       {EMPTY_MATCH, a, CONCAT, END, CONCAT},
       "(1,0x777)",
       CTX_ALL,
       {{1, "(3,0x777)"}}},
      // Anchors in a row AND their masks; a loop through an assertion
      // closes: after `a`, `\b` leads back to `a` and to the end.
      {"(a\\b)*",
       {a, WORD_BOUNDARY, CONCAT, ZERO_OR_MORE, END, CONCAT},
       "(4,0x777) (0,0x777)",
       CTX_ALL,
       {{0, "(4,0x252) (0,0x252)"}}},
      // Former fault: the second path into \b was dropped once \b had been
      // expanded, so `a` lost the line-start route.
      {"(^|\\>)\\ba",
       {LINE_START, WORD_END, ALTERNATE, WORD_BOUNDARY, CONCAT, a, CONCAT, END,
        CONCAT},
       "(5,0x242)",
       CTX_LINE,
       {}},
      {"(\\>|^)\\ba",
       {WORD_END, LINE_START, ALTERNATE, WORD_BOUNDARY, CONCAT, a, CONCAT, END,
        CONCAT},
       "(5,0x242)",
       CTX_LINE,
       {}},
  };
  for (analysis_row const &r : rows) {
    owned_automaton d;
    build(d, r.tokens);
    ASSERT_GE(d->state_count, 1) << r.name;
    EXPECT_EQ(render(d->states[0].positions), r.initial) << r.name;
    EXPECT_EQ(d->states[0].context, r.context) << r.name;
    for (auto const &[index, follow] : r.follows)
      EXPECT_EQ(render(d->follow_sets[index]), follow)
          << r.name << ", follow set of token " << index;
  }
}

TEST(PositionAnalysis, SearchModeIsStored) {
  for (int mode : {0, 1}) {
    owned_automaton d;
    build(d, {'a', END, CONCAT}, {}, mode);
    EXPECT_EQ(d->search_mode, mode);
    EXPECT_EQ(d->state_count, 1);
  }
}

TEST(PositionAnalysis, FollowSetsOfLeavesHoldNoAssertions) {
  // ^(a$|\<b)\>* : every follow set of a byte or end marker must be closed.
  int const a = 'a', b = 'b';
  std::vector<int> tokens = {
      LINE_START, a,      LINE_END, CONCAT,       WORD_START, b,   CONCAT,
      ALTERNATE,  CONCAT, WORD_END, ZERO_OR_MORE, CONCAT,     END, CONCAT};
  owned_automaton d;
  build(d, tokens);
  for (int i = 0; i < d->token_count; i++) {
    int t = d->token_list[i];
    if (!(token_is_byte(t) || t < 0)) continue;
    position_list const &follow = d->follow_sets[i];
    for (int k = 0; k < follow.count; k++) {
      int f = d->token_list[follow.entries[k].token_index];
      EXPECT_TRUE(token_is_byte(f) || f < 0)
          << "token " << i << " is followed by " << render(follow);
    }
  }
  // a is followed only by the end marker, before a line break; b by the end
  // marker after \> (the star may repeat it or skip it).
  EXPECT_EQ(render(d->follow_sets[1]), "(12,0x700)");
  EXPECT_EQ(render(d->follow_sets[5]), "(12,0x777)");
}

// Leaves that receive the same followers share one list, small lists are
// cut from blocks and move out when they grow; the sets must be those of a
// list per leaf, each in storage of its own, for patterns whose pieces
// share many ends (classes of a UTF-8 locale under a repetition), chains of
// appends (counted repetitions), lists that grow out of their block, and
// assertions that close a shared list for one holder and not another.
TEST(PositionAnalysis, SharedFollowSetsAreThoseOfOneListALeaf) {
  static std::string const patterns[] = {
      "\\w+x",
      "(\\w|ab)*\\bc",
      "[[:alpha:]]+[[:digit:]]?y",
      "(a|b|c)+(d|e)*f",
      "x{1,12}y",
      "(a{2,5}|b)+c",
      "(^|a|\\<)+b$",
      "((a|\\>)(b|^))*c\\B",
      "(\\w\\b|.)+\\s",
      "(a|b)(\\1|c)+d",
      "\xC3\xA9+\\W{2,3}",
      "(.|[^a])*(\\w$|z)",
      "a(b|c)?d",
      "(a(b|c|d)*)+e",
  };
  expect_plain_way_changes_nothing(
      TESTING_ONLY_dfa_share_no_follow_sets, patterns,
      [](std::string const &pattern, int fold) {
        owned_automaton d;
        compile(d, EXTENDED_SYNTAX_WORD | (fold ? FOLD : 0), pattern);
        std::string out = "start " + render(d->start_positions);
        for (int i = 0; i < d->token_count; i++)
          out += "\n" + std::to_string(i) + ": " + render(d->follow_sets[i]);
        return out;
      });
}

}  // namespace
