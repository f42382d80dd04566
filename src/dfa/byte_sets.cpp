// Byte sets of the automaton: the classes of single-byte locales, the
// folding of one byte, and interning, which gives equal sets one number in
// the automaton being compiled (the compile's automaton), so that every token
// code CSET_BASE + n stands for one distinct set. The sets live in that
// automaton's byte_sets, only ever appended to while it is compiled.
#include <cctype>
#include <cstdint>
#include <vector>

#include "lib/xalloc.h"
#include "src/dfa/dfa_internal.h"

char_class const class_table[12] = {
    {"alpha", isalpha}, {"upper", isupper},   {"lower", islower},
    {"digit", isdigit}, {"xdigit", isxdigit}, {"space", isspace},
    {"punct", ispunct}, {"alnum", isalnum},   {"print", isprint},
    {"graph", isgraph}, {"cntrl", iscntrl},   {"blank", isblank},
};

void set_byte_folded(dfa_compile_state const *cs, unsigned c, byte_set *set) {
  byte_set_add(set, c);
  if (cs->syntax->fold_case && isalpha(static_cast<int>(c)))
    byte_set_add(set, static_cast<unsigned char>(isupper(static_cast<int>(c))
                                                     ? tolower(c)
                                                     : toupper(c)));
}

namespace {

// Compared 64 bits at a time, from the continuation bytes 0x80-0xBF and
// then the lead bytes: the many sets of a UTF-8 form differ there, so a
// pair of unequal sets is mostly told apart at the first compare. PERF:
// the 331 sets of \w's form in C.UTF-8, interned one by one, took 730k
// instructions by memcmp, 560k comparing words from the high end.
uint64_t half_words(byte_set const &s, int i) {
  return uint64_t{s.words[2 * i]} | uint64_t{s.words[2 * i + 1]} << 32;
}
bool same_set(byte_set const &a, byte_set const &b) {
  for (int i : {2, 3, 0, 1})
    if (half_words(a, i) != half_words(b, i)) return false;
  return true;
}

}  // namespace

namespace {

int append_byte_set(dfa_automaton *d, byte_set const *set) {
  if (d->byte_set_count == d->byte_set_capacity) {
    // At most 2^256 sets exist, but far fewer fit in memory; the cap only
    // keeps the int arithmetic defined.
    if (d->byte_set_capacity > (1 << 28)) xalloc_die();
    d->byte_set_capacity += d->byte_set_capacity / 2 + 1;
    d->byte_sets = static_cast<byte_set *>(xrealloc(
        d->byte_sets, sizeof(byte_set) * size_t(d->byte_set_capacity)));
  }
  d->byte_sets[d->byte_set_count] = *set;
  return d->byte_set_count++;
}

uint64_t set_hash(byte_set const &s) {
  uint64_t h = 0;
  for (int i = 0; i < 4; ++i) h = (h ^ half_words(s, i)) * 0x9E3779B97F4A7C15u;
  return h ^ h >> 29;
}

}  // namespace

int intern_byte_set(dfa_compile_state *cs, byte_set const *set) {
  dfa_automaton *d = cs->automaton;
  for (int i = 0; i < d->byte_set_count; i++)
    if (same_set(d->byte_sets[i], *set)) return i;
  return append_byte_set(d, set);
}

void intern_byte_sets(dfa_compile_state *cs, byte_set const *sets, size_t n,
                      int *numbers) {
  dfa_automaton *d = cs->automaton;
  // Open addressing over the numbers of the sets, at most half full.
  size_t size = 16;
  while (size < 2 * (size_t(d->byte_set_count) + n)) size *= 2;
  std::vector<int> slots(size, -1);
  auto const slot_of = [&](byte_set const &s) {
    size_t at = set_hash(s) & (size - 1);
    while (slots[at] >= 0 && !same_set(d->byte_sets[slots[at]], s))
      at = (at + 1) & (size - 1);
    return at;
  };
  for (int i = 0; i < d->byte_set_count; i++)
    slots[slot_of(d->byte_sets[i])] = i;
  // Room for every set at once: growing by halves through the hundreds of
  // a UTF-8 class's form leaves each old block as fresh memory behind.
  if (size_t(d->byte_set_capacity) < size_t(d->byte_set_count) + n &&
      n <= size_t(1 << 28)) {
    d->byte_set_capacity = d->byte_set_count + int(n);
    d->byte_sets = static_cast<byte_set *>(xrealloc(
        d->byte_sets, sizeof(byte_set) * size_t(d->byte_set_capacity)));
  }
  for (size_t k = 0; k < n; ++k) {
    size_t const at = slot_of(sets[k]);
    if (slots[at] < 0) slots[at] = append_byte_set(d, &sets[k]);
    numbers[k] = slots[at];
  }
}
