#include "src/keyword_set/keyword_set.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/keyword_set/keyword_set_internal.h"
#include "tests/keyword_set/keyword_cases.h"
#include "tests/support/run_lorq.h"
#include "tests/support/vector_state.h"

namespace {

struct set_deleter {
  void operator()(keyword_set *set) const { keyword_set_destroy(set); }
};
using set_ptr = std::unique_ptr<keyword_set, set_deleter>;

// An identity table: a set with it behaves like one without translation but
// always runs the multi-keyword search.
unsigned char const *identity_table() {
  static unsigned char table[256];
  for (int b = 0; b < 256; ++b) table[b] = static_cast<unsigned char>(b);
  return table;
}

// The matchers' case-folding table in the "C" locale.
unsigned char const *folding_table() {
  static unsigned char table[256];
  setlocale(LC_ALL, "C");
  for (int b = 0; b < 256; ++b)
    table[b] = static_cast<unsigned char>(tolower(b));
  return table;
}

set_ptr build(std::vector<std::string> const &keys,
              unsigned char const *translation) {
  set_ptr set(keyword_set_create(translation));
  for (auto const &key : keys)
    EXPECT_EQ(keyword_set_add(set.get(), key.data(), key.size()), nullptr);
  EXPECT_EQ(keyword_set_prepare(set.get()), nullptr);
  return set;
}

struct occurrence {
  int32_t index = NO_OCCURRENCE;
  size_t offset = 0;
  size_t length = 0;
  bool operator==(occurrence const &) const = default;
};

std::ostream &operator<<(std::ostream &out, occurrence const &o) {
  if (o.index == NO_OCCURRENCE) return out << "none";
  return out << "(index " << o.index << ", offset " << o.offset << ", length "
             << o.length << ")";
}

occurrence search(keyword_set const *set, char const *text, size_t size) {
  keyword_match match{-7, 777, 777};
  size_t offset = keyword_set_search(set, text, size, &match);
  if (offset == SIZE_MAX) {
    // Nothing is written on a miss.
    EXPECT_EQ(match.index, -7);
    EXPECT_EQ(match.offset, 777u);
    return {};
  }
  EXPECT_EQ(offset, match.offset);
  return {match.index, match.offset, match.length};
}

// The slow verifier: tries every start, every key, keeping the longest and,
// among equally long ones (equal after translation), the first added.
occurrence naive_search(std::vector<std::string> const &keys,
                        std::string const &text,
                        unsigned char const *translation) {
  auto same = [&](unsigned char a, unsigned char b) {
    return translation ? translation[a] == translation[b] : a == b;
  };
  for (size_t start = 0; start <= text.size(); ++start) {
    occurrence best;
    for (size_t i = 0; i < keys.size(); ++i) {
      auto const &key = keys[i];
      if (key.size() > text.size() - start) continue;
      if (best.index != NO_OCCURRENCE && key.size() <= best.length) continue;
      bool equal = true;
      for (size_t j = 0; j < key.size() && equal; ++j)
        equal = same(static_cast<unsigned char>(key[j]),
                     static_cast<unsigned char>(text[start + j]));
      if (equal) best = {static_cast<int32_t>(i), start, key.size()};
    }
    if (best.index != NO_OCCURRENCE) {
      // Single-keyword mode reports index 0, which is the first key anyway.
      return best;
    }
  }
  return {};
}

occurrence expected_of(keyword_case const &row) {
  if (row.index == NO_OCCURRENCE) return {};
  return {row.index, row.offset, row.length};
}

// A row ready to paste into keyword_cases.h.
std::string paste_row(std::vector<std::string> const &keys,
                      std::string const &text, occurrence const &o) {
  std::string row = "{\"differential\", {";
  for (size_t i = 0; i < keys.size(); ++i)
    row += (i ? ", \"" : "\"") + escaped(keys[i]) + "\"s";
  row += "}, \"" + escaped(text) + "\"s, ";
  if (o.index == NO_OCCURRENCE)
    row += "NO_OCCURRENCE, 0, 0},";
  else
    row += std::to_string(o.index) + ", " + std::to_string(o.offset) + ", " +
           std::to_string(o.length) + "},";
  return row;
}

// Pages around a text so that any read outside it faults: the text either
// ends right before an inaccessible page or starts right after one.
struct guarded_pages {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t usable;
  char *base;
  explicit guarded_pages(size_t bytes) {
    usable = (bytes + page - 1) / page * page + page;
    base = static_cast<char *>(mmap(nullptr, usable + 2 * page,
                                    PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    EXPECT_NE(base, MAP_FAILED);
    mprotect(base, page, PROT_NONE);
    mprotect(base + page + usable, page, PROT_NONE);
  }
  ~guarded_pages() { munmap(base, usable + 2 * page); }
  char *at_end(std::string const &text) {
    char *p = base + page + usable - text.size();
    memcpy(p, text.data(), text.size());
    return p;
  }
  char *at_start(std::string const &text) {
    char *p = base + page;
    memcpy(p, text.data(), text.size());
    return p;
  }
  char *inaccessible() { return base; }
};

// Checks one edge tree: labels ascend in order, each balance is the height
// difference and within -1..+1, children point back to their node. Returns
// the tree's height.
int check_edge_tree(trie_edge const *edge, trie_node const *node, int lo,
                    int hi) {
  if (!edge) return 0;
  EXPECT_GT(static_cast<int>(edge->label), lo);
  EXPECT_LT(static_cast<int>(edge->label), hi);
  int left = check_edge_tree(edge->left, node, lo, edge->label);
  int right = check_edge_tree(edge->right, node, edge->label, hi);
  EXPECT_EQ(edge->balance, right - left) << "label " << int(edge->label);
  EXPECT_LE(std::abs(right - left), 1);
  EXPECT_EQ(edge->child->parent, node);
  EXPECT_EQ(edge->child->depth, node->depth + 1);
  return 1 + std::max(left, right);
}

void collect_nodes(trie_edge const *edge, std::vector<trie_node const *> *out) {
  if (!edge) return;
  collect_nodes(edge->left, out);
  out->push_back(edge->child);
  collect_nodes(edge->right, out);
}

// Every node of the trie, parents before children.
std::vector<trie_node const *> all_nodes(keyword_set const *set) {
  std::vector<trie_node const *> nodes{set->root};
  for (size_t i = 0; i < nodes.size(); ++i)
    collect_nodes(nodes[i]->edges, &nodes);
  return nodes;
}

// Checks every edge tree of the trie; returns the tallest tree's height.
int check_trie(keyword_set const *set) {
  int tallest = 0;
  for (trie_node const *node : all_nodes(set))
    tallest = std::max(tallest, check_edge_tree(node->edges, node, -1, 256));
  return tallest;
}

// The invariants that preparation promises.
void check_prepared(keyword_set const *set, std::string const &what) {
  int32_t m = set->min_length;
  for (int b = 0; b < 256; ++b) {
    ASSERT_LE(set->shift_table[b], std::min(m, 255)) << what;
  }
  if (set->keyword_count == 1 && !set->translation) {
    ASSERT_NE(set->single_keyword, nullptr) << what;
    if (m >= 1) {
      ASSERT_GE(set->secondary_shift, 1) << what;
      ASSERT_LE(set->secondary_shift, m) << what;
      for (int b = 0; b < 256; ++b)
        ASSERT_EQ(set->shift_table[b] == 0, b == set->single_keyword[m - 1])
            << what << " byte " << b;
    }
    return;
  }
  ASSERT_EQ(set->single_keyword, nullptr) << what;
  for (trie_node const *node : all_nodes(set)) {
    if (m >= 1) {
      ASSERT_GE(node->shift, 1) << what;
      ASSERT_LE(node->shift, m) << what;
    } else {
      ASSERT_EQ(node->shift, 0) << what;
    }
    ASSERT_LE(node->shift, node->max_shift) << what;
    if (node->parent) {
      ASSERT_LE(node->max_shift, node->parent->max_shift) << what;
    }
  }
  if (m >= 1) {
    for (int b = 0; b < 256; ++b)
      ASSERT_EQ(set->shift_table[b] == 0, set->root_children[b] != nullptr)
          << what << " byte " << b;
  }
}

trie_node const *child_of(trie_node const *node, unsigned char label) {
  return keyword_trie_child(node, label);
}

// Runs body with the vector prescans (where the processor has them), with
// the portable loops of the multi-keyword start filter, and with the byte
// loops alone (no prescan, no filter), which then meet the same texts; the
// flags are cleared again afterwards.
template <class Body>
void with_and_without_prescan(Body body) {
  struct mode {
    bool bytewise, portable;
    char const *name;
  } const modes[] = {{false, false, ""},
                     {false, true, " (portable filter)"},
                     {true, false, " (byte loops alone)"}};
  for (auto const &m : modes) {
    TESTING_ONLY_keyword_search_bytewise = m.bytewise;
    TESTING_ONLY_keyword_search_portable = m.portable;
    body(m.name);
  }
  TESTING_ONLY_keyword_search_bytewise = false;
  TESTING_ONLY_keyword_search_portable = false;
}

// Every slice of base, flush against the guard page after it and the one
// before it, in every search mode, against the naive search.
void sweep_every_slice(keyword_set const *set,
                       std::vector<std::string> const &keys,
                       unsigned char const *tr, std::string const &base,
                       guarded_pages &pages) {
  size_t const n = base.size();
  with_and_without_prescan([&](char const *how) {
    for (size_t length = 0; length <= n; ++length) {
      for (size_t start = 0; start + length <= n; ++start) {
        std::string text = base.substr(start, length);
        occurrence want = naive_search(keys, text, tr);
        ASSERT_EQ(search(set, pages.at_end(text), length), want)
            << paste_row(keys, text, want) << how;
        ASSERT_EQ(search(set, pages.at_start(text), length), want)
            << paste_row(keys, text, want) << how;
      }
    }
  });
}

// ---------------------------------------------------------------------------
// The collections, under every configuration that must give the same answer.

struct configuration {
  char const *name;
  unsigned char const *(*translation)();
};

unsigned char const *no_table() { return nullptr; }

configuration const NO_TRANSLATION{"no translation", no_table};
configuration const IDENTITY{"identity translation", identity_table};
configuration const CASE_FOLDING{"case folding", folding_table};

// Every row of a collection through a set built under each configuration.
void expect_collection(std::vector<keyword_case> const &rows,
                       std::vector<configuration> const &configurations) {
  for (auto const &config : configurations) {
    for (auto const &row : rows) {
      set_ptr set = build(row.keys, config.translation());
      EXPECT_EQ(search(set.get(), row.text.data(), row.text.size()),
                expected_of(row))
          << config.name << ": " << row.name << " in \"" << escaped(row.text)
          << "\"";
    }
  }
}

TEST(KeywordSetCollections, Basics) {
  expect_collection(BASICS, {NO_TRANSLATION, IDENTITY, CASE_FOLDING});
}

TEST(KeywordSetCollections, LeftmostLongest) {
  expect_collection(LEFTMOST_LONGEST, {NO_TRANSLATION, IDENTITY});
}

TEST(KeywordSetCollections, Folded) {
  expect_collection(FOLDED, {CASE_FOLDING});
}

// ---------------------------------------------------------------------------
// The trie.

TEST(KeywordTrie, ShorterKeywordOnTheLongerOnesPath) {
  set_ptr set(keyword_set_create(nullptr));
  ASSERT_EQ(keyword_set_add(set.get(), "abc", 3), nullptr);
  ASSERT_EQ(keyword_set_add(set.get(), "bc", 2), nullptr);
  trie_node const *c = child_of(set->root, 'c');
  ASSERT_NE(c, nullptr);
  trie_node const *bc = child_of(c, 'b');
  ASSERT_NE(bc, nullptr);
  trie_node const *abc = child_of(bc, 'a');
  ASSERT_NE(abc, nullptr);
  EXPECT_EQ(c->accept_code, 0u);
  EXPECT_EQ(bc->depth, 2);
  EXPECT_EQ(bc->accept_code, 3u);   // index 1
  EXPECT_EQ(abc->accept_code, 1u);  // index 0
  EXPECT_EQ(set->min_length, 2);
  EXPECT_EQ(set->max_length, 3);
  EXPECT_EQ(all_nodes(set.get()).size(), 4u);
}

TEST(KeywordTrie, DuplicatesCountButKeepTheFirstIndex) {
  set_ptr set(keyword_set_create(nullptr));
  ASSERT_EQ(keyword_set_add(set.get(), "xy", 2), nullptr);
  ASSERT_EQ(keyword_set_add(set.get(), "ab", 2), nullptr);
  ASSERT_EQ(keyword_set_add(set.get(), "xy", 2), nullptr);
  EXPECT_EQ(set->keyword_count, 3);
  EXPECT_EQ(child_of(child_of(set->root, 'y'), 'x')->accept_code, 1u);
  EXPECT_EQ(all_nodes(set.get()).size(), 5u);
}

TEST(KeywordTrie, EmptyKeywordMakesTheRootAccepting) {
  set_ptr set(keyword_set_create(nullptr));
  EXPECT_EQ(set->min_length, INT32_MAX);
  EXPECT_EQ(set->max_length, -1);
  ASSERT_EQ(keyword_set_add(set.get(), "ab", 2), nullptr);
  ASSERT_EQ(keyword_set_add(set.get(), "", 0), nullptr);
  EXPECT_EQ(set->root->accept_code, 3u);
  EXPECT_EQ(set->min_length, 0);
  EXPECT_EQ(set->max_length, 2);
}

TEST(KeywordTrie, CaseFoldedKeywordsShareOnePath) {
  set_ptr set(keyword_set_create(folding_table()));
  ASSERT_EQ(keyword_set_add(set.get(), "ABC", 3), nullptr);
  ASSERT_EQ(keyword_set_add(set.get(), "abc", 3), nullptr);
  EXPECT_EQ(all_nodes(set.get()).size(), 4u);
  trie_node const *abc = child_of(child_of(child_of(set->root, 'c'), 'b'), 'a');
  ASSERT_NE(abc, nullptr);
  EXPECT_EQ(abc->accept_code, 1u);
  EXPECT_EQ(set->keyword_count, 2);
}

// The shape after three labels under one node, for each rotation case.
TEST(KeywordTrie, RotationCases) {
  struct row {
    char const *name;
    unsigned char order[3];
  } const rows[] = {
      {"single left rotation", {1, 2, 3}},
      {"single right rotation", {3, 2, 1}},
      {"double rotation, right then left", {3, 1, 2}},
      {"double rotation, left then right", {1, 3, 2}},
  };
  for (auto const &r : rows) {
    set_ptr set(keyword_set_create(nullptr));
    for (unsigned char label : r.order)
      ASSERT_EQ(keyword_set_add(set.get(), reinterpret_cast<char *>(&label), 1),
                nullptr);
    trie_edge const *top = set->root->edges;
    ASSERT_NE(top, nullptr) << r.name;
    EXPECT_EQ(top->label, 2) << r.name;
    ASSERT_NE(top->left, nullptr) << r.name;
    ASSERT_NE(top->right, nullptr) << r.name;
    EXPECT_EQ(top->left->label, 1) << r.name;
    EXPECT_EQ(top->right->label, 3) << r.name;
    EXPECT_EQ(check_trie(set.get()), 2) << r.name;
  }
}

// Many labels under the root and under a deeper node, in orders that make
// every rotation case happen repeatedly, including the double rotations
// where the middle edge leans either way.
TEST(KeywordTrie, EveryEdgeTreeStaysBalanced) {
  std::mt19937 random(20121);
  std::vector<std::vector<int>> orders;
  std::vector<int> ascending(256);
  for (int b = 0; b < 256; ++b) ascending[b] = b;
  orders.push_back(ascending);
  orders.push_back({ascending.rbegin(), ascending.rend()});
  std::vector<int> zigzag;  // 0, 255, 1, 254, ...
  for (int i = 0; i < 128; ++i) zigzag.push_back(i), zigzag.push_back(255 - i);
  orders.push_back(zigzag);
  for (int i = 0; i < 20; ++i) {
    std::vector<int> shuffled = ascending;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    shuffled.resize(1 + random() % 256);
    orders.push_back(shuffled);
  }
  for (size_t o = 0; o < orders.size(); ++o) {
    set_ptr set(keyword_set_create(nullptr));
    std::vector<std::string> keys;
    for (int b : orders[o]) {
      keys.push_back(std::string(1, static_cast<char>(b)));
      keys.push_back(std::string(1, static_cast<char>(b)) + "zq");
    }
    for (auto const &key : keys)
      ASSERT_EQ(keyword_set_add(set.get(), key.data(), key.size()), nullptr);
    int height = check_trie(set.get());
    EXPECT_LE(height, 11) << "order " << o;
    if (orders[o].size() == 256) {
      EXPECT_GE(height, 9) << "order " << o;
    }
    ASSERT_EQ(keyword_set_prepare(set.get()), nullptr);
    check_prepared(set.get(), "order " + std::to_string(o));
    // Every key is found.
    for (auto const &key : keys) {
      std::string text = "\x01zq" + key + "\x02";
      EXPECT_EQ(search(set.get(), text.data(), text.size()),
                naive_search(keys, text, nullptr))
          << "order " << o << " key " << escaped(key);
    }
  }
}

TEST(KeywordTrie, FailedInsertionLeavesTheSetUsable) {
  auto rounded = [](size_t size) {
    size_t align = alignof(std::max_align_t);
    return (size + align - 1) / align * align;
  };
  set_ptr set(keyword_set_create(nullptr));
  ASSERT_EQ(keyword_set_add(set.get(), "ab", 2), nullptr);
  size_t before = all_nodes(set.get()).size();

  // The edge can be had, its node cannot: the edge goes back.
  TESTING_ONLY_keyword_arena_budget =
      rounded(sizeof(trie_edge)) + rounded(sizeof(trie_node)) - 1;
  char const *message = keyword_set_add(set.get(), "x", 1);
  TESTING_ONLY_keyword_arena_budget = SIZE_MAX;
  ASSERT_NE(message, nullptr);
  EXPECT_STREQ(message, "memory exhausted");
  EXPECT_EQ(set->keyword_count, 1);
  EXPECT_EQ(all_nodes(set.get()).size(), before);
  EXPECT_EQ(child_of(set->root, 'x'), nullptr);

  // No edge at all.
  TESTING_ONLY_keyword_arena_budget = 0;
  EXPECT_STREQ(keyword_set_add(set.get(), "x", 1), "memory exhausted");
  TESTING_ONLY_keyword_arena_budget = SIZE_MAX;

  ASSERT_EQ(keyword_set_add(set.get(), "cd", 2), nullptr);
  ASSERT_EQ(keyword_set_prepare(set.get()), nullptr);
  EXPECT_EQ(search(set.get(), "xxcd", 4), (occurrence{1, 2, 2}));
  EXPECT_EQ(search(set.get(), "x", 1), occurrence{});
}

TEST(KeywordTrie, CreationAndPreparationReportExhaustion) {
  TESTING_ONLY_keyword_arena_budget = 0;
  EXPECT_EQ(keyword_set_create(nullptr), nullptr);
  TESTING_ONLY_keyword_arena_budget = SIZE_MAX;

  set_ptr set(keyword_set_create(nullptr));
  ASSERT_EQ(keyword_set_add(set.get(), "abc", 3), nullptr);
  TESTING_ONLY_keyword_arena_budget = 0;
  EXPECT_STREQ(keyword_set_prepare(set.get()), "memory exhausted");
  TESTING_ONLY_keyword_arena_budget = SIZE_MAX;
}

// ---------------------------------------------------------------------------
// Preparation.

TEST(KeywordPrepare, SingleKeywordTables) {
  struct row {
    std::string keyword;
    std::vector<std::pair<unsigned char, int>> shifts;  // listed bytes
    int others;                                         // every other byte
    int secondary;
  } const rows[] = {
      {"abcab", {{'a', 1}, {'b', 0}, {'c', 2}}, 5, 3},
      {"aaaa", {{'a', 0}}, 4, 1},
      {"x" + std::string(299, 'y'), {{'x', 255}, {'y', 0}}, 255, 1},
      {"ab", {{'a', 1}, {'b', 0}}, 2, 2},
  };
  for (auto const &r : rows) {
    set_ptr set = build({r.keyword}, nullptr);
    ASSERT_NE(set->single_keyword, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(set->single_keyword),
                          r.keyword.size()),
              r.keyword);
    for (int b = 0; b < 256; ++b) {
      int want = r.others;
      for (auto const &[byte, shift] : r.shifts)
        if (byte == b) want = shift;
      EXPECT_EQ(set->shift_table[b], want)
          << escaped(r.keyword.substr(0, 8)) << " byte " << b;
    }
    EXPECT_EQ(set->secondary_shift, r.secondary)
        << escaped(r.keyword.substr(0, 8));
    check_prepared(set.get(), r.keyword);
  }
}

TEST(KeywordPrepare, MultiKeywordModeWhenTranslatedOrRepeated) {
  EXPECT_EQ(build({"abc"}, identity_table())->single_keyword, nullptr);
  EXPECT_EQ(build({"abc", "abc"}, nullptr)->single_keyword, nullptr);
  EXPECT_NE(build({"abc"}, nullptr)->single_keyword, nullptr);
}

TEST(KeywordPrepare, TextbookSetTables) {
  set_ptr set = build({"he", "she", "his", "hers"}, nullptr);
  std::string root_labels;
  for (auto const *node : all_nodes(set.get()))
    if (node->parent == set->root)
      for (int b = 0; b < 256; ++b)
        if (set->root_children[b] == node) root_labels += char(b);
  EXPECT_EQ(root_labels, "es");
  for (int b = 0; b < 256; ++b) {
    int want = (b == 'e' || b == 's')               ? 0
               : (b == 'h' || b == 'i' || b == 'r') ? 1
                                                    : 2;
    EXPECT_EQ(set->shift_table[b], want) << "byte " << b;
  }
  for (auto const *node : all_nodes(set.get()))
    EXPECT_EQ(node->shift, node == set->root ? 1 : 2)
        << "depth " << node->depth;
  check_prepared(set.get(), "he/she/his/hers");
}

TEST(KeywordPrepare, EmptyKeywordAmongOthersZeroesEveryShift) {
  set_ptr set = build({"abc", "", "de"}, nullptr);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(set->shift_table[b], 0);
  for (auto const *node : all_nodes(set.get())) EXPECT_EQ(node->shift, 0);
  check_prepared(set.get(), "with empty");
}

TEST(KeywordPrepare, EmptySetFindsNothing) {
  set_ptr set = build({}, nullptr);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(set->shift_table[b], 255);
  EXPECT_EQ(search(set.get(), "abc", 3), occurrence{});
  EXPECT_EQ(search(set.get(), "", 0), occurrence{});
}

// ---------------------------------------------------------------------------
// Search.

TEST(KeywordSearch, OccurrenceAtTheVeryEndOfALongText) {
  with_and_without_prescan([](char const *how) {
    for (auto translation : {no_table, identity_table}) {
      set_ptr set = build({"abcab"}, translation());
      std::string text = std::string(995, 'x') + "abcab";
      guarded_pages pages(text.size());
      EXPECT_EQ(search(set.get(), pages.at_end(text), text.size()),
                (occurrence{0, 995, 5}))
          << how;
      text.back() = 'x';
      EXPECT_EQ(search(set.get(), pages.at_end(text), text.size()),
                occurrence{})
          << how;
    }
  });
}

TEST(KeywordSearch, TextShorterThanEveryKeywordIsNotRead) {
  guarded_pages pages(1);
  for (auto const &keys : std::vector<std::vector<std::string>>{
           {"abcd"}, {"ab"}, {"abc", "abcd"}}) {
    set_ptr set = build(keys, nullptr);
    EXPECT_EQ(search(set.get(), pages.inaccessible(), 1), occurrence{});
    EXPECT_EQ(search(set.get(), pages.inaccessible(), 0), occurrence{});
  }
}

TEST(KeywordSearch, LongKeywordBeyondTheShiftCap) {
  std::string keyword = "a" + std::string(256, 'b');
  std::string near = "a" + std::string(255, 'b') + "a";
  for (auto translation : {no_table, identity_table}) {
    set_ptr set = build({keyword}, translation());
    EXPECT_EQ(search(set.get(), near.data(), near.size()), occurrence{});
    std::string text = near + keyword + near;
    EXPECT_EQ(search(set.get(), text.data(), text.size()),
              (occurrence{0, near.size(), keyword.size()}));
  }
}

// Every text length and every start offset of a base text, with the text
// flush against an inaccessible page on either side, so that the fast loops
// and the tail loops all meet both ends of the buffer.
TEST(KeywordSearch, BoundarySweep) {
  struct row {
    std::vector<std::string> keys;
    unsigned char const *(*translation)();
  } const rows[] = {
      {{"a"}, no_table},
      {{"ab"}, no_table},
      {{"aab"}, no_table},
      {{"abcab"}, no_table},
      {{"aaaa"}, no_table},
      {{"abababab"}, no_table},
      {{"abcab"}, identity_table},
      {{"ab", "ba"}, no_table},
      {{"abc", "bca", "c"}, no_table},
      {{"bb", "abcab", "cc"}, no_table},
      {{"", "ab"}, no_table},
      {{"Ab", "bA", "CCC"}, folding_table},
  };
  std::mt19937 random(4096);
  constexpr size_t N = 110;
  guarded_pages pages(N);
  for (auto const &r : rows) {
    // A base text of the keys' bytes with the keys themselves sprinkled in.
    std::string base;
    while (base.size() < N) {
      if (random() % 4 == 0)
        base += r.keys[random() % r.keys.size()];
      else
        base += "abcABC"[random() % (r.translation == folding_table ? 6 : 3)];
    }
    base.resize(N);
    unsigned char const *tr = r.translation();
    set_ptr set = build(r.keys, tr);
    sweep_every_slice(set.get(), r.keys, tr, base, pages);
  }
}

// The same sweep for single keys over texts long enough for the vector
// prescan's widest rounds (128 window starts) to meet both ends, with and
// without the prescan. Sixteen letters and few planted keys keep the
// prescan's candidates rare, so an occurrence can be the only candidate of
// its round, in any part of it. The prescan compares two of the key's
// bytes, the rarest by the byte ranks (in "pkpjp" j and k, inside it; in
// "jmmmmmj" and "ajjja" one value at several offsets): near misses, the key
// with one byte changed, are planted too, so that windows holding both
// compared bytes but not the key are turned down in every part of a round.
TEST(KeywordSearch, SingleKeywordLongSweep) {
  std::vector<std::string> const rows[] = {{"ab"},    {"aab"},     {"abcab"},
                                           {"pkpjp"}, {"jmmmmmj"}, {"ajjja"}};
  std::mt19937 random(300);
  constexpr size_t N = 300;
  guarded_pages pages(N);
  for (auto const &keys : rows) {
    std::string base;
    while (base.size() < N) {
      if (random() % 64 == 0) {
        base += keys[0];
      } else if (random() % 32 == 0) {
        std::string miss = keys[0];
        miss[random() % miss.size()] = 'o';
        base += miss;
      } else {
        base += "abcdefghijklmnop"[random() % 16];
      }
    }
    base.resize(N);
    set_ptr set = build(keys, nullptr);
    sweep_every_slice(set.get(), keys, nullptr, base, pages);
  }
}

// The watching search is the plain search up to the first NUL or CR at or
// after the watch start: slices of texts with keys, near misses and those
// bytes planted, from every start near the front and to every end near the
// back (so both meet every part of a round), flush against guard pages, in
// every mode, with watch starts before, inside and past the slice.
TEST(KeywordSearch, WatchingStopsAtTheFirstNulOrCr) {
  std::vector<std::string> const keys = {"ab", "pkpjp", "jmmmmmj",
                                         "a rather tender tone",
                                         "xjx0123456789012345678901234567qx"};
  std::mt19937 random(33);
  constexpr size_t N = 420;
  guarded_pages pages(N);
  bool const observable = upper_vector_state_observable();
  for (auto const &key : keys) {
    for (int density : {0, 40, 150}) {
      std::string base;
      while (base.size() < N) {
        unsigned r = random() % 64;
        if (r == 0) {
          base += key;
        } else if (r == 1) {
          std::string miss = key;
          miss[random() % miss.size()] = 'o';
          base += miss;
        } else if (density && random() % density == 0) {
          base += "\r\0\n"[random() % 3];
        } else if (random() % 4 == 0) {
          base += key[random() % key.size()];
        } else {
          base += "oqz"[random() % 3];
        }
      }
      base.resize(N);
      set_ptr set = build({key}, nullptr);
      ASSERT_TRUE(keyword_set_watchable(set.get()));
      // The texts: slices, and (without planted bytes) texts of every
      // length up to 200 with one watched byte at every place, the key
      // planted at a place of its own.
      std::vector<std::string> texts;
      if (density) {
        for (size_t from = 0; from < 32; ++from)
          for (size_t to = N - 32; to <= N; ++to)
            texts.push_back(base.substr(from, to - from));
      } else {
        for (size_t n = key.size(); n <= 200; ++n) {
          std::string text = base.substr(0, n);
          size_t const planted = random() % (n - key.size() + 1);
          text.replace(planted, key.size(), key);
          for (size_t at = 0; at < n; ++at) {
            texts.push_back(text);
            texts.back()[at] = at % 2 ? '\r' : '\0';
          }
        }
      }
      // The multi-keyword filter's portable mode changes nothing here.
      for (bool bytewise : {false, true}) {
        TESTING_ONLY_keyword_search_bytewise = bytewise;
        char const *how = bytewise ? " (byte loops alone)" : "";
        for (std::string const &text : texts) {
          size_t const n = text.size();
          // A text with one watched byte is watched from its start and
          // from its middle.
          std::vector<size_t> watches = {0, n / 2};
          if (density) watches = {0, 1, 31, 100, n / 2, 230, n - 40, n, n + 5};
          for (size_t watch : watches) {
            size_t stop = std::min(watch, n);
            while (stop < n && text[stop] != '\0' && text[stop] != '\r') ++stop;
            for (int side = 0; side < 2; ++side) {
              char const *at = side ? pages.at_start(text) : pages.at_end(text);
              occurrence want = search(set.get(), at, stop);
              keyword_match match{-7, 777, 777};
              size_t watched = 12345;
              if (observable) clear_upper_vector_state();
              size_t r = keyword_set_search_watching(set.get(), at, n, watch,
                                                     &match, &watched);
              if (observable) {
                ASSERT_FALSE(upper_vector_state_dirty()) << how;
              }
              occurrence got;
              if (r != SIZE_MAX) {
                got = {match.index, match.offset, match.length};
                ASSERT_EQ(r, match.offset);
                ASSERT_EQ(watched, 12345u);
              } else {
                ASSERT_EQ(match.offset, 777u);
                ASSERT_EQ(watched, stop) << paste_row({key}, text, want)
                                         << " watch " << watch << how;
              }
              ASSERT_EQ(got, want)
                  << paste_row({key}, text, want) << " watch " << watch << how;
            }
          }
        }
      }
      TESTING_ONLY_keyword_search_bytewise = false;
    }
  }
}

// Sets the watching search refuses: more keys, a translation, a key of one
// byte, a key holding a NUL or a carriage return.
TEST(KeywordSearch, WatchableSets) {
  struct row {
    std::vector<std::string> keys;
    unsigned char const *translation;
    bool watchable;
  } const rows[] = {
      {{"ab"}, nullptr, true},
      {{"ab", "cd"}, nullptr, false},
      {{"ab"}, identity_table(), false},
      {{"a"}, nullptr, false},
      {{"a\rb"}, nullptr, false},
      {{std::string("a\0b", 3)}, nullptr, false},
      {{"a\nb"}, nullptr, true},
  };
  for (auto const &r : rows) {
    set_ptr set = build(r.keys, r.translation);
    EXPECT_EQ(keyword_set_watchable(set.get()), r.watchable)
        << escaped(r.keys[0]);
  }
}

// Multi-keyword sets over texts long enough for the start filter's vector
// rounds (64 window starts) to meet both ends, flush against guard pages,
// in every mode. The sets cover both filters: a few keys (buckets, also
// folded, also keys of one byte) and more keys than the buckets take, all
// of at least four bytes (hashed, also folded). Rare letters and few planted
// keys keep the candidates rare, so one can be alone in its round.
TEST(KeywordSearch, MultiKeywordLongSweep) {
  struct row {
    std::vector<std::string> keys;
    unsigned char const *(*translation)();
  };
  std::vector<row> rows = {
      {{"ab", "ba"}, no_table}, {{"abcab", "cab", "bcd"}, no_table},
      {{"a", "pon"}, no_table}, {{"Ab", "cDe"}, folding_table},
      {{"abc"}, folding_table},
  };
  std::mt19937 random(65);
  for (unsigned char const *(*tr)() : {no_table, folding_table}) {
    row many{{}, tr};
    for (int k = 0; k < 40; ++k) {
      std::string key;
      size_t length = 4 + random() % 5;
      for (size_t i = 0; i < length; ++i) key += "abcdefghABCD"[random() % 12];
      many.keys.push_back(key);
    }
    rows.push_back(many);
  }
  constexpr size_t N = 200;
  guarded_pages pages(N);
  for (auto const &r : rows) {
    std::string base;
    while (base.size() < N) {
      if (random() % 48 == 0)
        base += r.keys[random() % r.keys.size()];
      else
        base += "abcdefghijklmnopABCD"[random() % 20];
    }
    base.resize(N);
    unsigned char const *tr = r.translation();
    set_ptr set = build(r.keys, tr);
    sweep_every_slice(set.get(), r.keys, tr, base, pages);
  }
}

// Large sets (the hashed filter) against the slow verifier, with texts
// where candidates crowd, so that the trie search takes stretches of the
// text from the filter and hands back.
TEST(KeywordSearch, LargeSetsAgainstNaiveSearch) {
  std::mt19937 random(2024);
  unsigned char const *fold = folding_table();
  for (int round = 0; round < 300; ++round) {
    bool folded = round % 2 == 1;
    char const *alphabet = round % 3 == 0 ? "abAB" : "abcdAB";
    size_t letters = strlen(alphabet);
    auto random_string = [&](size_t length) {
      std::string s;
      for (size_t i = 0; i < length; ++i) s += alphabet[random() % letters];
      return s;
    };
    std::vector<std::string> keys(25 + random() % 40);
    for (auto &key : keys) key = random_string(4 + random() % 6);
    unsigned char const *tr = folded ? fold : nullptr;
    set_ptr set = build(keys, tr);
    for (int t = 0; t < 6; ++t) {
      std::string text = random_string(
          random() % 3 == 0 ? 20000 + random() % 20000 : random() % 400);
      if (t >= 4) {
        // Near misses only: keys whose last byte is none of the alphabet's,
        // so that the filter passes nearly everywhere in vain, and one real
        // key somewhere.
        text.clear();
        while (text.size() < 20000 + random() % 20000) {
          text += keys[random() % keys.size()];
          text.back() = 'z';
        }
        text.insert(random() % text.size(), keys[random() % keys.size()]);
      }
      occurrence want = naive_search(keys, text, tr);
      with_and_without_prescan([&](char const *how) {
        ASSERT_EQ(search(set.get(), text.data(), text.size()), want)
            << (text.size() < 500 ? paste_row(keys, text, want) : "long text")
            << (folded ? " (folded)" : "") << how;
      });
    }
  }
}

// The occurrences of a set's keys in a text, for sets too large for the
// naive search: for each start, every key occurring there as (length,
// index), the longest first, equal keys (after translation) under the
// first one's index.
struct occurrence_table {
  std::vector<std::vector<std::pair<size_t, int32_t>>> at;

  occurrence_table(std::vector<std::string> const &keys,
                   std::string const &text, unsigned char const *tr) {
    auto translated = [tr](std::string s) {
      if (tr)
        for (char &c : s)
          c = static_cast<char>(tr[static_cast<unsigned char>(c)]);
      return s;
    };
    std::map<std::string, int32_t, std::less<>> first;
    std::set<size_t, std::greater<>> lengths;
    for (size_t i = 0; i < keys.size(); ++i) {
      first.emplace(translated(keys[i]), static_cast<int32_t>(i));
      lengths.insert(keys[i].size());
    }
    std::string const t = translated(text);
    at.resize(t.size() + 1);
    for (size_t start = 0; start < t.size(); ++start)
      for (size_t length : lengths) {
        if (length > t.size() - start) continue;
        auto found = first.find(std::string_view(t).substr(start, length));
        if (found != first.end()) at[start].emplace_back(length, found->second);
      }
  }

  // What a search of the text's bytes [from, to) must find, its offset
  // counted from `from`.
  occurrence leftmost_longest(size_t from, size_t to) const {
    for (size_t start = from; start < to; ++start)
      for (auto [length, index] : at[start])
        if (length <= to - start) return {index, start - from, length};
    return {};
  }
};

// Large sets whose keys are five bytes or more (the sampled filter, at
// each of its strides, and its decisions by heads) against the occurrence
// table: every occurrence in turn, as the matchers ask for them, over
// texts long enough for the vector blocks and slices of them at every
// alignment, keys planted whole, cut short or with one byte changed.
// Families of keys that share their first 8 or 24 bytes reach the slots
// past the head and those handed to the forward trie; keys that begin
// other keys reach the longest-first choice; texts of near misses only make
// the trie search take stretches.
TEST(KeywordSearch, SampledSetsAgainstOccurrenceTable) {
  struct row {
    char const *name;
    size_t count, shortest, longest;
    char const *alphabet;
    std::string family;  // what half of the keys begin with, or empty
    bool folded;
    int32_t stride;  // the filter's expected stride
  };
  std::vector<row> const rows = {
      {"stride 2", 300, 5, 9, "abcdefgh", "", false, 2},
      {"stride 3", 300, 6, 12, "abcdefgh", "", false, 3},
      {"stride 4, long keys", 1000, 8, 60, "abcdefghijkl_", "", false, 4},
      {"stride 4, folded", 200, 7, 20, "abcdeABCDE", "", true, 4},
      {"shared 8-byte head", 120, 8, 30, "abcdxyz", "DPCSSYS_", false, 4},
      {"shared 24-byte run", 60, 9, 50, "abcd", "aaaaaaaaaaaaaaaabbbbbbbb",
       false, 4},
      {"shared head, folded", 80, 8, 20, "abAB", "PreFix_k", true, 4},
  };
  std::mt19937 random(77);
  unsigned char const *fold = folding_table();
  constexpr size_t longest_text = 40000;
  guarded_pages pages(longest_text);
  for (auto const &r : rows) {
    size_t const letters = strlen(r.alphabet);
    auto random_string = [&](size_t length) {
      std::string s;
      for (size_t i = 0; i < length; ++i) s += r.alphabet[random() % letters];
      return s;
    };
    std::vector<std::string> keys;
    while (keys.size() < r.count) {
      size_t const length =
          r.shortest + random() % (r.longest - r.shortest + 1);
      std::string key = random_string(length);
      bool const kin = !r.family.empty() && random() % 2 == 0;
      if (kin) key = r.family + key.substr(0, 1 + random() % 12);
      keys.push_back(key);
      // Now and then a key that begins the one before.
      if (!kin && random() % 8 == 0 && key.size() > r.shortest)
        keys.push_back(
            key.substr(0, r.shortest + random() % (key.size() - r.shortest)));
    }
    unsigned char const *tr = r.folded ? fold : nullptr;
    set_ptr set = build(keys, tr);
    ASSERT_EQ(set->filter_kind, keyword_filter_sampled) << r.name;
    ASSERT_EQ(set->filter_stride, r.stride) << r.name;
    for (int t = 0; t < 5; ++t) {
      std::string text;
      // The trie search's stretches are 16 KiB: a crowded text has room
      // for two.
      bool const crowded = t == 4 && !r.family.empty();
      size_t const size = t == 0    ? 300
                          : crowded ? longest_text
                                    : 3000 + random() % 9000;
      while (text.size() < size) {
        std::string key = keys[random() % keys.size()];
        if (r.folded && random() % 2)
          for (char &c : key) c = static_cast<char>(toupper(c));
        if (crowded && random() % 64 != 0) {
          // Heads that match at most starts, keys that do not.
          text += r.family;
          continue;
        }
        if (t == 3) {
          // Sparse: rounds with no candidate at all, and keys here and
          // there, at every distance from a search's start.
          text += std::string(1 + random() % 200, '~');
          if (random() % 2) text += key;
          continue;
        }
        switch (t == 4 ? 1 : random() % 4) {
          case 0:  // whole
            text += key;
            break;
          case 1:  // one byte changed
            key[random() % key.size()] = 'z';
            text += key;
            break;
          case 2:  // cut short
            text += key.substr(0, key.size() - 1 - random() % 3);
            break;
          default:
            text += random_string(1 + random() % 300);
        }
      }
      text.resize(size);
      occurrence_table const table(keys, text, tr);
      with_and_without_prescan([&](char const *how) {
        // The whole text against both guard pages, then slices.
        for (int slice = 0; slice < 8; ++slice) {
          size_t from = slice < 2 ? 0 : random() % size;
          size_t to = slice < 2 ? size : from + random() % (size - from + 1);
          char const *base = slice == 1 ? pages.at_start(text)
                                        : pages.at_end(text.substr(0, to));
          if (slice == 1) to = size;
          for (int step = 0; step < 60 && from <= to; ++step) {
            occurrence const want = table.leftmost_longest(from, to);
            occurrence const got = search(set.get(), base + from, to - from);
            ASSERT_EQ(got, want)
                << r.name << ", text " << t << " of " << size << " bytes, from "
                << from << " to " << to << how;
            if (want.index == NO_OCCURRENCE) break;
            from += want.offset + 1;
          }
        }
      });
    }
  }
}

// One key of a sampled set at every distance from the text's start up to
// past the first vector block, with nothing before it that any key could
// begin: each distance puts it at another round and bit of a block (and of
// the portable loop's blocks), at the block's first starts included.
TEST(KeywordSearch, SampledKeyAtEveryDistance) {
  for (size_t length : {5, 8, 12}) {
    std::vector<std::string> keys;
    for (int k = 0; k < 40; ++k) {
      std::string key = "k" + std::to_string(1000 + k);
      key.resize(length, 'q');
      keys.push_back(key);
    }
    set_ptr set = build(keys, nullptr);
    ASSERT_EQ(set->filter_kind, keyword_filter_sampled);
    with_and_without_prescan([&](char const *how) {
      for (size_t distance = 0; distance < 1200; ++distance) {
        std::string const text = std::string(distance, '~') +
                                 keys[distance % 40] + std::string(1100, '~');
        occurrence const want{static_cast<int32_t>(distance % 40), distance,
                              length};
        ASSERT_EQ(search(set.get(), text.data(), text.size()), want)
            << length << "-byte keys, distance " << distance << how;
      }
    });
  }
}

// Random sets over small alphabets, so that keys overlap and share tails,
// against the slow verifier. A failure prints a row for keyword_cases.h.
TEST(KeywordSearch, DifferentialAgainstNaiveSearch) {
  std::mt19937 random(1999);
  unsigned char const *fold = folding_table();
  for (int round = 0; round < 4000; ++round) {
    bool folded = round % 3 == 2;
    char const *alphabet = folded ? "aAbB" : round % 2 ? "abc" : "ab";
    size_t letters = strlen(alphabet);
    auto random_string = [&](size_t length) {
      std::string s;
      for (size_t i = 0; i < length; ++i) s += alphabet[random() % letters];
      return s;
    };
    std::vector<std::string> keys(1 + random() % 6);
    for (auto &key : keys) {
      size_t length = random() % 12 == 0 ? 0 : 1 + random() % 5;
      if (random() % 10 == 0) length = 6 + random() % 20;
      key = random_string(length);
    }
    // Some unfolded sets go through an identity table, which runs a
    // single key through the multi-keyword search.
    unsigned char const *tr = folded           ? fold
                              : round % 5 == 0 ? identity_table()
                                               : nullptr;
    set_ptr set = build(keys, tr);
    check_prepared(set.get(), paste_row(keys, "", {}));
    for (int t = 0; t < 6; ++t) {
      // Now and then a text long enough for the fast loop of a long key and
      // for several rounds of the vector prescan.
      std::string text =
          random_string(random() % 8 == 0 ? random() % 700 : random() % 160);
      if (random() % 2) {
        // Plant a key, maybe cut short, so that near misses are common.
        auto const &key = keys[random() % keys.size()];
        size_t at = random() % (text.size() + 1);
        text.insert(at, key.substr(0, key.size() - random() % 2));
      }
      occurrence want = naive_search(keys, text, tr);
      with_and_without_prescan([&](char const *how) {
        ASSERT_EQ(search(set.get(), text.data(), text.size()), want)
            << paste_row(keys, text, want)
            << (folded ? " (folded)"
                : tr   ? " (identity table)"
                       : "")
            << how;
      });
    }
  }
}

}  // namespace

// Every way out of the vector loops (no hit with the tail loops after them,
// a hit in a round, a hit in the tail, a stretch handed to the trie search)
// leaves the upper vector state clean: dirty state slows every later SSE
// instruction of the process.
TEST(KeywordSearch, VectorPathsLeaveNoUpperState) {
  if (!upper_vector_state_observable())
    GTEST_SKIP() << "no AVX or no XGETBV with ECX = 1";
  std::string plain(5000, 'x');
  std::vector<std::string> many;
  for (int k = 0; k < 100; ++k) many.push_back("key" + std::to_string(k) + "q");
  std::string crowded;  // near misses everywhere, for the stretch hand-over
  while (crowded.size() < 20000) crowded += "abcz";
  struct row {
    std::vector<std::string> keys;
    std::string text;
  };
  std::vector<row> rows = {
      {{"needle"}, plain},
      {{"needle"}, plain.substr(0, 300) + "needle" + plain},
      {{"needle"}, plain + "needle" + "xxx"},
      {{"abcd", "abce"}, plain},
      {{"abcd", "abce"}, plain.substr(0, 300) + "abce" + plain},
      {{"abcd", "abce"}, crowded},
      {many, plain},
      {many, plain.substr(0, 300) + "key7q" + plain},
      {many, crowded + "key99q"},
  };
  for (auto const &r : rows) {
    set_ptr set = build(r.keys, nullptr);
    keyword_match found;
    clear_upper_vector_state();
    keyword_set_search(set.get(), r.text.data(), r.text.size(), &found);
    bool dirty = upper_vector_state_dirty();
    EXPECT_FALSE(dirty) << r.keys[0] << " in " << r.text.size() << " bytes";
  }
}
