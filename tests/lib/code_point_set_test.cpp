#include "lib/code_point_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <random>
#include <set>
#include <vector>

#include "lib/case_fold.h"

namespace {

std::vector<std::pair<char32_t, char32_t>> pairs(code_point_set const &set) {
  std::vector<std::pair<char32_t, char32_t>> out;
  for (code_point_range const &r : set) out.emplace_back(r.first, r.last);
  return out;
}

}  // namespace

// Normalising sorts, merges overlapping and adjacent ranges and cuts the
// surrogates out; the complement of the complement is the normalised set.
TEST(CodePointSet, NormaliseComplementAndMembership) {
  code_point_set set;
  code_point_set_add(&set, 'm', 'z');
  code_point_set_add(&set, 'a', 'f');
  code_point_set_add(&set, 'g', 'h');        // adjacent to a-f
  code_point_set_add(&set, 'c', 'd');        // inside a-f
  code_point_set_add(&set, 0xD000, 0xE100);  // spans the surrogates
  code_point_set_add(&set, 0xDC00, 0xDC00);  // a surrogate alone
  code_point_set_normalise(&set);
  using p = std::pair<char32_t, char32_t>;
  std::vector<p> const expected{
      {'a', 'h'}, {'m', 'z'}, {0xD000, 0xD7FF}, {0xE000, 0xE100}};
  EXPECT_EQ(pairs(set), expected);
  for (char32_t c : {U'a', U'h', U'm', U'z', char32_t{0xE100}})
    EXPECT_TRUE(code_point_set_has(set, c)) << unsigned(c);
  for (char32_t c : {U'`', U'i', U'l', U'{', char32_t{0xD800}})
    EXPECT_FALSE(code_point_set_has(set, c)) << unsigned(c);

  code_point_set other = set;
  code_point_set_complement(&other);
  std::vector<p> const complement{{0, 'a' - 1},
                                  {'h' + 1, 'm' - 1},
                                  {'z' + 1, 0xCFFF},
                                  {0xE101, UNICODE_LAST}};
  EXPECT_EQ(pairs(other), complement);
  code_point_set_complement(&other);
  EXPECT_EQ(pairs(other), expected);

  code_point_set empty;
  code_point_set_complement(&empty);
  EXPECT_EQ(pairs(empty),
            (std::vector<p>{{0, 0xD7FF}, {0xE000, UNICODE_LAST}}));
}

// Normalising random ranges (a sorted run with a short or a long tail, or
// any order, many near the surrogates) agrees with the members counted one
// by one.
TEST(CodePointSet, NormaliseAgreesWithTheMembers) {
  constexpr char32_t top = 0x10000;
  std::mt19937 rng(33);
  for (int round = 0; round < 300; ++round) {
    auto const range = [&rng] {
      static constexpr char32_t edges[] = {0xD7FE, 0xD7FF, 0xD800,
                                           0xDFFF, 0xE000, 0xE001};
      std::uniform_int_distribution<char32_t> at(rng() % 2 ? 0xD000 : 0,
                                                 top - 1);
      char32_t first = rng() % 4 ? at(rng) : edges[rng() % 6];
      char32_t last = std::min<char32_t>(top - 1, first + rng() % 3000);
      if (rng() % 4 == 0) last = std::max(first, edges[rng() % 6]);
      return code_point_range{first, last};
    };
    code_point_set set;
    size_t const sorted = rng() % 40, tail = rng() % 2 ? rng() % 9 : rng() % 40;
    for (size_t i = 0; i < sorted; ++i) set.push_back(range());
    std::sort(set.begin(), set.end(),
              [](auto const &a, auto const &b) { return a.first < b.first; });
    for (size_t i = 0; i < tail; ++i) set.push_back(range());
    std::vector<bool> member(top);
    for (code_point_range const &x : set)
      for (char32_t c = x.first; c <= x.last; ++c)
        member[c] = c < 0xD800 || c > 0xDFFF;
    code_point_set expected;
    for (char32_t c = 0; c < top; ++c)
      if (member[c]) {
        if (!expected.empty() && expected.back().last + 1 == c)
          expected.back().last = c;
        else
          expected.push_back({c, c});
      }
    code_point_set_normalise(&set);
    EXPECT_EQ(pairs(set), pairs(expected)) << "round " << round;
  }
}

// Folding a range by the list of cased characters agrees with asking every
// member for its case variants.
TEST(CodePointSet, FoldAgreesWithEveryMembersVariants) {
  if (!setlocale(LC_ALL, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  using p = std::pair<char32_t, char32_t>;
  for (p const &range : {p{'a', 'z'}, p{'K', 'K'}, p{0xC0, 0x24F},
                         p{0x370, 0x3FF}, p{0x1E00, 0x212B}, p{'0', '9'}}) {
    code_point_set set;
    code_point_set_add(&set, range.first, range.second);
    code_point_set_fold(&set);
    std::set<char32_t> naive;
    char32_t variants[CASE_VARIANTS_MAX];
    for (char32_t c = range.first; c <= range.second; ++c) {
      size_t const n = case_variants(c, variants);
      naive.insert(variants, variants + n);
    }
    code_point_set expected;
    for (char32_t c : naive) code_point_set_add(&expected, c, c);
    code_point_set_normalise(&expected);
    EXPECT_EQ(pairs(set), pairs(expected)) << unsigned(range.first);
  }
  // A class holds most of its members' variants already: the fold adds
  // the others and nothing else.
  code_point_set alnum;
  code_point_set_add_class(&alnum, "alnum");
  code_point_set_normalise(&alnum);
  code_point_set folded = alnum;
  code_point_set_fold(&folded);
  char32_t variants[CASE_VARIANTS_MAX];
  for (char32_t c = 0; c <= UNICODE_LAST; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    size_t const n = case_variants(c, variants);
    bool const expected = std::any_of(variants, variants + n, [&](char32_t v) {
      return code_point_set_has(alnum, v);
    });
    ASSERT_EQ(code_point_set_has(folded, c), expected) << unsigned(c);
  }
  // A large set's fold is kept for the next fold of the same set: another
  // set's between them gives its own, and the first still gives its own.
  auto const fold_of = [](char const *name) {
    code_point_set set;
    code_point_set_add_class(&set, name);
    code_point_set_fold(&set);
    return pairs(set);
  };
  auto const upper = fold_of("upper");
  EXPECT_NE(upper, pairs(folded));
  EXPECT_EQ(fold_of("alnum"), pairs(folded));
  EXPECT_EQ(fold_of("alnum"), pairs(folded));
  EXPECT_EQ(fold_of("upper"), upper);
  setlocale(LC_ALL, "C");
}

// A standard class (kept for the process, planes 4 to 13 skipped) and a
// name the locale does not know.
TEST(CodePointSet, ClassesByTheLibrary) {
  if (!setlocale(LC_ALL, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  code_point_set digits;
  EXPECT_TRUE(code_point_set_add_class(&digits, "digit"));
  code_point_set_normalise(&digits);
  for (char32_t c = 0; c < 0x20000; ++c)
    ASSERT_EQ(code_point_set_has(digits, c),
              iswctype(wint_t(c), wctype("digit")) != 0)
        << unsigned(c);
  code_point_set none;
  EXPECT_FALSE(code_point_set_add_class(&none, "no such class"));
  EXPECT_TRUE(none.empty());
  setlocale(LC_ALL, "C");
}
