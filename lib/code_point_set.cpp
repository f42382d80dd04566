// Code-point sets (code_point_set.h). The costly parts are the class
// members, where every code point is asked of the C library, and the case
// closure, which needs the list of cased characters: both are made once
// and kept for the process, never destroyed, since a worker may still
// compile while the program exits.
#include "lib/code_point_set.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <cwctype>
#include <memory>
#include <mutex>

#include "lib/case_fold.h"
#include "lib/class_table.h"

namespace {

constexpr char32_t SURROGATE_FIRST = 0xD800;
constexpr char32_t SURROGATE_LAST = 0xDFFF;
// Planes 4 to 13, where Unicode assigns nothing, so no standard class holds
// a character: skipping them halves the cost of gathering a class (a test
// checks the C library agrees).
constexpr char32_t UNASSIGNED_PLANES_FIRST = 0x40000;
constexpr char32_t UNASSIGNED_PLANES_LAST = 0xDFFFF;

// Appends x less the gap [gap_first, gap_last] to out.
void add_outside(code_point_set *out, code_point_range x, char32_t gap_first,
                 char32_t gap_last) {
  if (x.first < gap_first)
    out->push_back({x.first, std::min(x.last, char32_t(gap_first - 1))});
  if (x.last > gap_last)
    out->push_back({std::max(x.first, char32_t(gap_last + 1)), x.last});
}

// The members of the class type, ascending and merged, without the
// surrogates, and with skip_unassigned without planes 4 to 13 either: what
// asking every other code point gives. The C library's own table gives
// them where it can be read (lib/class_table.h).
code_point_set gather_class(wctype_t type, bool skip_unassigned) {
  code_point_set const members = class_members(type, UNICODE_LAST);
  code_point_set r;
  r.reserve(members.size() + 2);  // each gap may cut one range in two
  code_point_set pieces;          // one buffer for every range's pieces
  for (code_point_range const &x : members) {
    pieces.clear();
    add_outside(&pieces, x, SURROGATE_FIRST, SURROGATE_LAST);
    for (code_point_range const &y : pieces) {
      if (skip_unassigned)
        add_outside(&r, y, UNASSIGNED_PLANES_FIRST, UNASSIGNED_PLANES_LAST);
      else
        r.push_back(y);
    }
  }
  return r;
}

// (member, variant) for every cased character and each of its case
// variants but itself (case_variants), by member: the fold's table, made
// once, as the case table it comes from.
struct variant_pair {
  char32_t member, variant;
};
std::vector<variant_pair> const &variant_pairs() {
  static std::vector<variant_pair> const &pairs =
      *new std::vector<variant_pair>([] {
        std::vector<variant_pair> list;
        char32_t variants[CASE_VARIANTS_MAX];
        for (char32_t c : cased_characters()) {
          size_t const n = case_variants(c, variants);
          for (size_t k = 1; k < n; k++) list.push_back({c, variants[k]});
        }
        return list;
      }());
  return pairs;
}

// The last fold of a set of FOLD_KEPT_RANGES ranges or more, shared by the
// threads (never destroyed, as the tables above); fold_lock guards the
// pointer, not what it points to, which never changes.
constexpr size_t FOLD_KEPT_RANGES = 64;
struct folded_sets {
  code_point_set from, to;
};
std::mutex fold_lock;
std::shared_ptr<folded_sets const> &last_fold() {
  static auto &last = *new std::shared_ptr<folded_sets const>;
  return last;
}

bool same_ranges(code_point_set const &a, code_point_set const &b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](code_point_range const &x, code_point_range const &y) {
                      return x.first == y.first && x.last == y.last;
                    });
}

constexpr char const *standard_classes[] = {
    "alpha", "upper", "lower", "digit", "xdigit", "space",
    "punct", "alnum", "print", "graph", "cntrl",  "blank",
};
constexpr size_t STANDARD_CLASS_COUNT =
    sizeof standard_classes / sizeof standard_classes[0];

}  // namespace

void code_point_set_add(code_point_set *set, char32_t first, char32_t last) {
  assert(first <= last && last <= UNICODE_LAST);
  set->push_back({first, last});
}

void code_point_set_normalise(code_point_set *set) {
  code_point_set &r = *set;
  // A class comes in order, often with a few ranges after it (\w is alnum
  // and '_'): only the tail is sorted, and a short one is rotated into
  // place range by range. Sorting all of its hundreds of ranges again cost
  // a sixth of a UTF-8 start-up, and merging takes a buffer of the whole.
  auto const by_first = [](code_point_range const &a,
                           code_point_range const &b) {
    return a.first < b.first;
  };
  auto const tail = std::is_sorted_until(r.begin(), r.end(), by_first);
  std::sort(tail, r.end(), by_first);
  if (r.end() - tail <= 8) {
    for (auto it = tail; it != r.end(); ++it)
      std::rotate(std::upper_bound(r.begin(), it, *it, by_first), it, it + 1);
  } else {
    std::inplace_merge(r.begin(), tail, r.end(), by_first);
  }
  size_t n = 0;
  for (code_point_range const x : r) {
    if (n > 0 && x.first <= r[n - 1].last + 1) {
      r[n - 1].last = std::max(r[n - 1].last, x.last);
      continue;
    }
    r[n++] = x;
  }
  r.resize(n);
  // Surrogates are no characters: cut them out of the ranges that touch
  // them, which stand together.
  auto const touching = std::find_if(r.begin(), r.end(), [](auto const &x) {
    return x.last >= SURROGATE_FIRST;
  });
  if (touching == r.end() || touching->first > SURROGATE_LAST) return;
  auto const beyond = std::find_if(touching, r.end(), [](auto const &x) {
    return x.first > SURROGATE_LAST;
  });
  code_point_range pieces[2];
  size_t kept = 0;
  if (touching->first < SURROGATE_FIRST)
    pieces[kept++] = {touching->first, SURROGATE_FIRST - 1};
  if ((beyond - 1)->last > SURROGATE_LAST)
    pieces[kept++] = {SURROGATE_LAST + 1, (beyond - 1)->last};
  r.insert(r.erase(touching, beyond), pieces, pieces + kept);
}

bool code_point_set_has(code_point_set const &set, char32_t c) {
  auto it = std::upper_bound(
      set.begin(), set.end(), c,
      [](char32_t v, code_point_range const &x) { return v < x.first; });
  return it != set.begin() && c <= (it - 1)->last;
}

void code_point_set_fold(code_point_set *set) {
  code_point_set_normalise(set);
  // A list folds the same class again and again ([[:alnum:]_] in every
  // pattern): a large set's fold is kept, the last one only.
  bool const kept = set->size() >= FOLD_KEPT_RANGES;
  std::shared_ptr<folded_sets const> last;
  if (kept) {
    {
      std::lock_guard<std::mutex> hold(fold_lock);
      last = last_fold();
    }
    if (last && same_ranges(last->from, *set)) {
      *set = last->to;
      return;
    }
  }
  code_point_set const from = kept ? *set : code_point_set{};
  std::vector<variant_pair> const &pairs = variant_pairs();
  // Only the variants the set lacks are added: a class of thousands of
  // ranges holds nearly all of its members' variants already, and adding
  // them all made the normalisation sort thousands of ranges per bracket.
  code_point_set added;
  for (code_point_range const &x : *set) {
    auto it = std::lower_bound(
        pairs.begin(), pairs.end(), x.first,
        [](variant_pair const &p, char32_t c) { return p.member < c; });
    for (; it != pairs.end() && it->member <= x.last; ++it)
      if (!code_point_set_has(*set, it->variant))
        added.push_back({it->variant, it->variant});
  }
  if (!added.empty()) {
    set->insert(set->end(), added.begin(), added.end());
    code_point_set_normalise(set);
  }
  if (kept) {
    // Made and released outside the lock, which only swaps the pointer.
    last = std::make_shared<folded_sets const>(folded_sets{from, *set});
    std::lock_guard<std::mutex> hold(fold_lock);
    last_fold().swap(last);
  }
}

void code_point_set_complement(code_point_set *set) {
  code_point_set_normalise(set);
  code_point_set out;
  char32_t next = 0;  // the first code point not yet covered
  for (code_point_range const &x : *set) {
    if (x.first > next) out.push_back({next, x.first - 1});
    next = x.last + 1;
  }
  if (next <= UNICODE_LAST) out.push_back({next, UNICODE_LAST});
  *set = std::move(out);
  code_point_set_normalise(set);
}

bool code_point_set_add_class(code_point_set *set, char const *name) {
  // Gathering asks every code point (some milliseconds a class), so the
  // process keeps the standard classes it has met, shared by the threads:
  // they compile under one locale.
  static auto *const cache = new code_point_set[STANDARD_CLASS_COUNT];
  static std::once_flag gathered[STANDARD_CLASS_COUNT];
  size_t k = 0;
  while (k < STANDARD_CLASS_COUNT && strcmp(standard_classes[k], name) != 0)
    k++;
  if (k == STANDARD_CLASS_COUNT) {
    wctype_t const type = wctype(name);
    if (!type) return false;
    code_point_set const members = gather_class(type, false);
    set->insert(set->end(), members.begin(), members.end());
    return true;
  }
  std::call_once(gathered[k], [k] {
    cache[k] = gather_class(wctype(standard_classes[k]), true);
  });
  // Room for a few ranges more (\w adds '_'), where growing by doubling
  // would take a block twice the class's size.
  if (set->capacity() < set->size() + cache[k].size())
    set->reserve(set->size() + cache[k].size() + 8);
  set->insert(set->end(), cache[k].begin(), cache[k].end());
  return true;
}
