#include "lib/class_table.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr char32_t CODE_POINT_LAST = 0x10FFFF;

// The header of one of the C library's three-level tables: a code point c
// is looked up as index1 = c >> shift1 (below bound) in the array of
// offsets after the header, index2 = (c >> shift2) & mask2 in the block
// that offset names, then the entry for the low bits in the next block.
// For a class each entry holds 32 members as bits (index3 = (c >> 5) &
// mask3); for a case map each holds the difference to add to c (index3 =
// c & mask3). Offsets count bytes from the table's start; 0 is an empty
// block.
struct table_header {
  char const *base;
  uint32_t shift1, bound, shift2, mask2, mask3;
};

// Reads and checks the header of the table behind value; false when the
// numbers cannot be those of such a table.
bool read_header(uintptr_t value, bool bits, table_header *h) {
#if defined(__GLIBC__)
  // A value this small is an index, not a table.
  if (value < 4096 || value % alignof(uint32_t) != 0) return false;
  auto const *words = reinterpret_cast<uint32_t const *>(value);
  *h = {reinterpret_cast<char const *>(value),
        words[0],
        words[1],
        words[2],
        words[3],
        words[4]};
  uint32_t const low_bits = bits ? 5 : 0;
  if (h->shift1 >= 32 || h->shift2 >= h->shift1 || h->shift2 < low_bits)
    return false;
  if (uint64_t{h->mask2} + 1 != uint64_t{1} << (h->shift1 - h->shift2))
    return false;
  if (uint64_t{h->mask3} + 1 != uint64_t{1} << (h->shift2 - low_bits))
    return false;
  return h->bound >= 1 && h->bound - 1 <= (CODE_POINT_LAST >> h->shift1);
#else
  (void)value;
  (void)bits;
  (void)h;
  return false;
#endif
}

// Calls entry(c0, block, count) for every non-empty block of count
// entries, in code point order: block[i] holds the entry of the code points
// from c0 + (i << 5) for a class, of c0 + i for a case map.
template <typename Entry>
void walk_blocks(table_header const &h, Entry entry) {
  auto const *index1 = reinterpret_cast<uint32_t const *>(h.base) + 5;
  for (uint32_t i1 = 0; i1 < h.bound; ++i1) {
    if (!index1[i1]) continue;
    auto const *index2 =
        reinterpret_cast<uint32_t const *>(h.base + index1[i1]);
    for (uint32_t i2 = 0; i2 <= h.mask2; ++i2) {
      if (!index2[i2]) continue;
      entry((i1 << h.shift1) | (i2 << h.shift2), h.base + index2[i2],
            h.mask3 + 1);
    }
  }
}

void append_range(code_point_set *out, char32_t first, char32_t last) {
  if (!out->empty() && out->back().last + 1 == first)
    out->back().last = last;
  else
    out->push_back({first, last});
}

}  // namespace

bool class_members_by_table(wctype_t type, char32_t last, code_point_set *out) {
  table_header h;
  if (!read_header(uintptr_t(type), true, &h)) return false;
  out->clear();
  // The largest classes of a UTF-8 locale have some 760 ranges; room for
  // them at once spares the blocks that doubling would leave behind.
  out->reserve(1024);
  auto const add = [out, last](char32_t first, char32_t end) {
    if (first <= last) append_range(out, first, std::min(end, last));
  };
  // The run of members being read, from run_first to the code point before
  // `next`, the first one the blocks read so far do not cover. A word is
  // looked into only where the run ends or begins in it: most words of a
  // large class are all members or none.
  bool in_run = false;
  char32_t run_first = 0, next = 0;
  walk_blocks(h, [&](uint32_t c0, char const *block, uint32_t count) {
    if (in_run && c0 != next) {
      add(run_first, next - 1);
      in_run = false;
    }
    auto const *words = reinterpret_cast<uint32_t const *>(block);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t const w = words[i];
      if (w == (in_run ? 0xFFFFFFFFu : 0u)) continue;
      char32_t const base = c0 + (i << 5);
      // The bits below b are read; b grows at every edge.
      for (uint32_t b = 0;;) {
        uint32_t const edges = (in_run ? ~w : w) & (~0u << b);
        if (!edges) break;
        b = uint32_t(__builtin_ctz(edges));
        if (in_run)
          add(run_first, base + b - 1);
        else
          run_first = base + b;
        in_run = !in_run;
      }
    }
    next = c0 + (count << 5);
  });
  if (in_run) add(run_first, next - 1);
  return true;
}

code_point_set class_members_by_loop(wctype_t type, char32_t last) {
  code_point_set out;
  for (char32_t c = 0; c <= last; ++c)
    if (iswctype(wint_t(c), type)) append_range(&out, c, c);
  return out;
}

code_point_set class_members(wctype_t type, char32_t last) {
  code_point_set ranges;
  if (!class_members_by_table(type, last, &ranges))
    return class_members_by_loop(type, last);
  // The library's answers at every edge (the first member of each range
  // and the first code point after it), and at a spread of code points in
  // between. PERF: both sides of every edge and a point in 997 took 4,158
  // calls for alnum, a tenth of a UTF-8 start-up's own work.
  auto member = [type](char32_t c) { return iswctype(wint_t(c), type) != 0; };
  for (code_point_range const &r : ranges)
    if (!member(r.first) || (r.last < last && member(r.last + 1)))
      return class_members_by_loop(type, last);
  auto it = ranges.begin();
  for (char32_t c = 0; c <= last; c += 4999) {
    while (it != ranges.end() && it->last < c) ++it;
    bool const inside = it != ranges.end() && it->first <= c;
    if (member(c) != inside) return class_members_by_loop(type, last);
  }
  return ranges;
}

namespace {

using case_pairs = std::vector<std::pair<char32_t, char32_t>>;

// Orders pairs given in the order of their characters by upper case, then
// character: a stable radix sort on the upper case alone, 11 bits a pass.
// PERF: start-up under -i in C.UTF-8 sorts 1,450 pairs; comparing pairs
// took 360k instructions, comparing 64-bit keys 270k, this about 40k.
void sort_by_upper(case_pairs *pairs) {
  char32_t highest = 0;
  for (auto const &p : *pairs) highest = std::max(highest, p.first);
  case_pairs sorted(pairs->size());
  for (unsigned shift = 0; shift < 32 && (highest >> shift) != 0; shift += 11) {
    size_t starts[2049] = {};
    for (auto const &p : *pairs) ++starts[((p.first >> shift) & 2047) + 1];
    for (size_t i = 1; i < 2049; ++i) starts[i] += starts[i - 1];
    for (auto const &p : *pairs)
      sorted[starts[(p.first >> shift) & 2047]++] = p;
    pairs->swap(sorted);
  }
}

// The pairs of upper_case_pairs as read from the table, in the order of
// the characters; false when the table's layout is not the one expected.
bool upper_pairs_from_table(char32_t limit, case_pairs *out) {
#if defined(__GLIBC__)
  table_header h;
  if (!read_header(uintptr_t(wctrans("toupper")), false, &h)) return false;
  out->clear();
  walk_blocks(h, [&](uint32_t c0, char const *block, uint32_t count) {
    auto const *deltas = reinterpret_cast<int32_t const *>(block);
    for (uint32_t i = 0; i < count; ++i) {
      if (!deltas[i] || c0 + i >= limit) continue;
      out->emplace_back(char32_t(int64_t{c0 + i} + deltas[i]), c0 + i);
    }
  });
  return true;
#else
  (void)limit;
  (void)out;
  return false;
#endif
}

}  // namespace

bool upper_case_pairs_by_table(char32_t limit, case_pairs *out) {
  if (!upper_pairs_from_table(limit, out)) return false;
  sort_by_upper(out);
  return true;
}

case_pairs upper_case_pairs_by_loop(char32_t limit) {
  case_pairs out;
  for (char32_t c = 0; c < limit; ++c) {
    auto u = char32_t(towupper(wint_t(c)));
    if (u != c) out.emplace_back(u, c);
  }
  sort_by_upper(&out);
  return out;
}

case_pairs upper_case_pairs(char32_t limit) {
  case_pairs pairs;
  if (!upper_pairs_from_table(limit, &pairs))
    return upper_case_pairs_by_loop(limit);
  for (auto const &[upper, c] : pairs)
    if (char32_t(towupper(wint_t(c))) != upper)
      return upper_case_pairs_by_loop(limit);
  // Code points left out must be their own upper case; the pairs are still
  // in the order of their characters.
  auto it = pairs.begin();
  for (char32_t c = 0; c < limit; c += 31) {
    while (it != pairs.end() && it->second < c) ++it;
    bool const listed = it != pairs.end() && it->second == c;
    if (!listed && char32_t(towupper(wint_t(c))) != c)
      return upper_case_pairs_by_loop(limit);
  }
  sort_by_upper(&pairs);
  return pairs;
}
