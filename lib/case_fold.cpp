#include "lib/case_fold.h"

#include <algorithm>
#include <cassert>
#include <cwctype>
#include <utility>
#include <vector>

#include "lib/class_table.h"
#include "lib/xalloc.h"

namespace {

// Every cased letter of Unicode lies below this.
constexpr char32_t CASED_LIMIT = 0x20000;

// (upper case, character) for every character below CASED_LIMIT whose upper
// case differs from it, sorted.
using upper_pairs = std::vector<std::pair<char32_t, char32_t>>;

// Never destroyed: threads that still compile patterns when the run exits
// may be reading it while the exit-time destructors run.
upper_pairs const &pairs() {
  // From the C library's own case table where it can be read.
  static upper_pairs const &table =
      *new upper_pairs(upper_case_pairs(CASED_LIMIT));
  return table;
}

}  // namespace

size_t case_variants(char32_t code_point, char32_t *out) {
  size_t n = 0;
  out[n++] = code_point;
  auto upper = char32_t(towupper(wint_t(code_point)));
  if (upper != code_point) out[n++] = upper;
  upper_pairs const &t = pairs();
  auto it = std::lower_bound(t.begin(), t.end(), std::make_pair(upper, U'\0'));
  for (; it != t.end() && it->first == upper; ++it)
    if (it->second != code_point) {
      if (n == CASE_VARIANTS_MAX) xalloc_die();
      out[n++] = it->second;
    }
  return n;
}

std::vector<char32_t> const &cased_characters() {
  // A character has another variant exactly when it is one of a pair:
  // its upper case differs, or it is the upper case of another.
  static std::vector<char32_t> const &cased = *new std::vector<char32_t>([] {
    std::vector<char32_t> list;
    for (auto const &[upper, c] : pairs()) {
      list.push_back(c);
      if (upper < CASED_LIMIT) list.push_back(upper);
    }
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
  }());
  return cased;
}
