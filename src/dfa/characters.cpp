// Sets of characters in a UTF-8 locale, and their form for the byte
// automaton. A set is a list of code-point ranges (plus the invalid bytes a
// pattern named literally); it is turned into an alternation of byte-range
// sequences by the known construction: each code-point range is cut where
// the encoded length changes and then where the ranges of the trailing
// bytes stop being full, until every piece is a product of byte ranges, one
// per byte of its encoding. The pieces are then written with their common
// suffixes shared, grouped by their last byte range and, recursively, by
// what precedes it, so that `.` becomes about ten byte ranges and a large
// class a few hundred, and the automaton's states after a partial character
// stay few: a state there only has to know how many continuation bytes, of
// which ranges, are still owed.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <cwctype>
#include <map>
#include <vector>

#include "lib/case_fold.h"
#include "lib/utf8.h"
#include "src/dfa/dfa_internal.h"

namespace {

constexpr char32_t SURROGATE_FIRST = 0xD800;
constexpr char32_t SURROGATE_LAST = 0xDFFF;

// One byte range of a sequence, as first << 8 | last, so that sequences
// compare as vectors.
using sequence = std::vector<uint16_t>;

uint16_t byte_range(unsigned first, unsigned last) {
  return static_cast<uint16_t>(first << 8 | last);
}

// Appends the sequences of [first, last] (no surrogates inside, last below
// 0x110000) to out.
void split_range(char32_t first, char32_t last, std::vector<sequence> *out) {
  static constexpr char32_t length_ends[] = {0x7F, 0x7FF, 0xFFFF};
  for (char32_t end : length_ends)
    if (first <= end && last > end) {
      split_range(first, end, out);
      split_range(end + 1, last, out);
      return;
    }
  if (last < 0x80) {
    out->push_back({byte_range(first, last)});
    return;
  }
  for (int i = 1; i < 4; i++) {
    char32_t const low_bits = (char32_t{1} << (6 * i)) - 1;
    if ((first & ~low_bits) == (last & ~low_bits)) continue;
    if (first & low_bits) {
      split_range(first, first | low_bits, out);
      split_range((first | low_bits) + 1, last, out);
      return;
    }
    if ((last & low_bits) != low_bits) {
      split_range(first, (last & ~low_bits) - 1, out);
      split_range(last & ~low_bits, last, out);
      return;
    }
  }
  char a[4], b[4];
  size_t const n = utf8_encode(first, a);
  [[maybe_unused]] size_t const n_last = utf8_encode(last, b);
  assert(n_last == n);
  sequence s;
  for (size_t k = 0; k < n; k++)
    s.push_back(byte_range(static_cast<unsigned char>(a[k]),
                           static_cast<unsigned char>(b[k])));
  out->push_back(s);
}

// The token of one byte set: the byte itself when it holds one.
int set_token(byte_set const &set) {
  int only = -1;
  for (unsigned b = 0; b < 256; b++)
    if (byte_set_has(&set, b)) {
      if (only >= 0) return CSET_BASE + intern_byte_set(&set);
      only = int(b);
    }
  return only >= 0 ? only : CSET_BASE + intern_byte_set(&set);
}

// Appends the postfix form of the alternation of `sequences` (none empty,
// at least one) to out: one operand.
void emit_sequences(std::vector<sequence> const &sequences,
                    std::vector<int> *out) {
  // By last byte range, what comes before it.
  std::map<uint16_t, std::vector<sequence>> by_last;
  for (sequence const &s : sequences) {
    assert(!s.empty());
    by_last[s.back()].emplace_back(s.begin(), s.end() - 1);
  }
  // Last ranges with the same predecessors become one byte set.
  std::map<std::vector<sequence>, byte_set> by_prefixes;
  for (auto &[last, prefixes] : by_last) {
    std::sort(prefixes.begin(), prefixes.end());
    prefixes.erase(std::unique(prefixes.begin(), prefixes.end()),
                   prefixes.end());
    auto [it, fresh] = by_prefixes.try_emplace(prefixes);
    if (fresh) byte_set_clear(&it->second);
    for (unsigned b = last >> 8; b <= (last & 0xFFu); b++)
      byte_set_add(&it->second, b);
  }
  int alternatives = 0;
  for (auto const &[prefixes, bytes] : by_prefixes) {
    // Sorted, so an empty prefix (the last range alone) comes first.
    bool const bare = prefixes.front().empty();
    std::vector<sequence> const rest(prefixes.begin() + (bare ? 1 : 0),
                                     prefixes.end());
    if (!rest.empty()) {
      emit_sequences(rest, out);
      if (bare) out->push_back(ZERO_OR_ONE);
    }
    out->push_back(set_token(bytes));
    if (!rest.empty()) out->push_back(CONCAT);
    if (alternatives++) out->push_back(ALTERNATE);
  }
}

// The characters below this with case variants other than themselves;
// every cased letter lies below it (lib/case_fold.cpp).
constexpr char32_t CASED_LIMIT = 0x20000;

// Every character with a case variant other than itself, ascending; made
// once per thread.
std::vector<char32_t> const &cased_characters() {
  thread_local std::vector<char32_t> cased;
  thread_local bool made;
  if (!made) {
    char32_t variants[CASE_VARIANTS_MAX];
    for (char32_t c = 0; c < CASED_LIMIT; c++)
      if (case_variants(c, variants) > 1) cased.push_back(c);
    made = true;
  }
  return cased;
}

}  // namespace

void character_set_add(character_set *set, char32_t first, char32_t last) {
  assert(first <= last && last <= UNICODE_LAST);
  set->ranges.push_back({first, last});
}

void character_set_normalise(character_set *set) {
  std::vector<code_point_range> &r = set->ranges;
  std::sort(r.begin(), r.end(),
            [](code_point_range const &a, code_point_range const &b) {
              return a.first < b.first;
            });
  std::vector<code_point_range> merged;
  for (code_point_range x : r) {
    if (!merged.empty() && x.first <= merged.back().last + 1) {
      merged.back().last = std::max(merged.back().last, x.last);
      continue;
    }
    merged.push_back(x);
  }
  // Surrogates are no characters: cut them out.
  r.clear();
  for (code_point_range x : merged) {
    if (x.last < SURROGATE_FIRST || x.first > SURROGATE_LAST) {
      r.push_back(x);
      continue;
    }
    if (x.first < SURROGATE_FIRST) r.push_back({x.first, SURROGATE_FIRST - 1});
    if (x.last > SURROGATE_LAST) r.push_back({SURROGATE_LAST + 1, x.last});
  }
}

bool character_set_has(character_set const *set, char32_t c) {
  auto it = std::upper_bound(
      set->ranges.begin(), set->ranges.end(), c,
      [](char32_t v, code_point_range const &x) { return v < x.first; });
  return it != set->ranges.begin() && c <= (it - 1)->last;
}

void character_set_fold(character_set *set) {
  character_set_normalise(set);
  std::vector<char32_t> const &cased = cased_characters();
  std::vector<code_point_range> added;
  char32_t variants[CASE_VARIANTS_MAX];
  for (code_point_range const &x : set->ranges) {
    auto it = std::lower_bound(cased.begin(), cased.end(), x.first);
    for (; it != cased.end() && *it <= x.last; ++it) {
      size_t n = case_variants(*it, variants);
      for (size_t k = 1; k < n; k++)
        added.push_back({variants[k], variants[k]});
    }
  }
  set->ranges.insert(set->ranges.end(), added.begin(), added.end());
  character_set_normalise(set);
}

void character_set_complement(character_set *set) {
  character_set_normalise(set);
  std::vector<code_point_range> out;
  char32_t next = 0;  // the first code point not yet covered
  for (code_point_range const &x : set->ranges) {
    if (x.first > next) out.push_back({next, x.first - 1});
    next = x.last + 1;
  }
  if (next <= UNICODE_LAST) out.push_back({next, UNICODE_LAST});
  set->ranges = out;
  character_set_normalise(set);
  byte_set_clear(&set->invalid_bytes);
}

bool character_set_add_class(character_set *set, char const *name) {
  // The classes are costly to gather (every code point is asked), so each
  // thread keeps the ranges of the ones it has met.
  constexpr size_t CLASS_COUNT = sizeof class_table / sizeof class_table[0];
  thread_local std::vector<code_point_range> cache[CLASS_COUNT];
  thread_local bool cached[CLASS_COUNT];
  size_t k = 0;
  while (k < CLASS_COUNT && strcmp(class_table[k].name, name) != 0) k++;
  if (k == CLASS_COUNT) return false;
  if (!cached[k]) {
    wctype_t const type = wctype(name);
    std::vector<code_point_range> &r = cache[k];
    for (char32_t c = 0; c <= UNICODE_LAST; c++) {
      if (c == SURROGATE_FIRST) c = SURROGATE_LAST + 1;
      if (!iswctype(wint_t(c), type)) continue;
      if (!r.empty() && r.back().last + 1 == c)
        r.back().last = c;
      else
        r.push_back({c, c});
    }
    cached[k] = true;
  }
  set->ranges.insert(set->ranges.end(), cache[k].begin(), cache[k].end());
  return true;
}

void emit_character_set(character_set *set, std::vector<int> *out) {
  character_set_normalise(set);
  std::vector<sequence> sequences;
  for (code_point_range const &x : set->ranges)
    split_range(x.first, x.last, &sequences);
  for (unsigned b = 0; b < 256; b++)
    if (byte_set_has(&set->invalid_bytes, b))
      sequences.push_back({byte_range(b, b)});
      // Only an invalid byte is a sequence that starts with a continuation
      // byte; whole characters are what the automaton matches.
#ifndef NDEBUG
  for (sequence const &s : sequences)
    assert(s.size() == 1 || (s[0] >> 8 >= 0xC2 && (s[0] & 0xFFu) <= 0xF4));
#endif
  if (sequences.empty()) {
    // Matches nothing, as an empty byte set does.
    byte_set none;
    byte_set_clear(&none);
    out->push_back(CSET_BASE + intern_byte_set(&none));
    return;
  }
  emit_sequences(sequences, out);
}
