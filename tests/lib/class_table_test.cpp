// The classes and case pairs read from the C library's own tables against
// asking the library about every code point, in C.UTF-8.
#include "lib/class_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <vector>

#include "lib/case_fold.h"

namespace {

bool same(code_point_set const &a, code_point_set const &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].first != b[i].first || a[i].last != b[i].last) return false;
  return true;
}

struct utf8_ctype {
  utf8_ctype() { EXPECT_TRUE(setlocale(LC_CTYPE, "C.UTF-8")); }
  ~utf8_ctype() { setlocale(LC_CTYPE, "C"); }
};

}  // namespace

// Every class the locale has, over every code point: the table walk where
// this library's layout is recognised, and what class_members returns
// whichever way it took, equal the loop's ranges.
TEST(ClassTable, ClassesEqualTheLoop) {
  utf8_ctype locale;
  for (char const *name :
       {"alnum", "alpha", "blank", "cntrl", "digit", "graph", "lower", "print",
        "punct", "space", "upper", "xdigit"}) {
    wctype_t const type = wctype(name);
    ASSERT_TRUE(type) << name;
    code_point_set const loop = class_members_by_loop(type, 0x10FFFF);
    code_point_set walked;
    if (class_members_by_table(type, 0x10FFFF, &walked)) {
      EXPECT_TRUE(same(walked, loop)) << name;
    }
    EXPECT_TRUE(same(class_members(type, 0x10FFFF), loop)) << name;
    // A bound inside a range cuts it there.
    code_point_set const low = class_members_by_loop(type, 0x3000);
    EXPECT_TRUE(same(class_members(type, 0x3000), low)) << name;
  }
}

// The upper-case pairs, and the characters with another case variant that
// case_fold.h derives from them, equal those of the loop over towupper.
TEST(ClassTable, CasePairsEqualTheLoop) {
  utf8_ctype locale;
  auto const loop = upper_case_pairs_by_loop(0x20000);
  // Sorted by pairs, as asked of towupper here.
  std::vector<std::pair<char32_t, char32_t>> asked;
  for (char32_t c = 0; c < 0x20000; ++c)
    if (auto u = char32_t(towupper(wint_t(c))); u != c)
      asked.emplace_back(u, c);
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(loop, asked);
  std::vector<std::pair<char32_t, char32_t>> walked;
  if (upper_case_pairs_by_table(0x20000, &walked)) {
    EXPECT_EQ(walked, loop);
  }
  EXPECT_EQ(upper_case_pairs(0x20000), loop);
  EXPECT_GT(loop.size(), 1000u);
}
