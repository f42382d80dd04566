// The literal-set analysis of literal_sets.h: a postfix evaluation of the
// token list over records of four string sets.
#include "src/dfa/literal_sets.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <utility>

#include "src/dfa/dfa_internal.h"
#include "src/dfa/empty_spans.h"

namespace {

// A set of strings one of which every match holds in a given place (begins
// with, ends with, contains). `any` is the set that says nothing: some match
// may hold none of the strings, as when one of them is empty. Otherwise
// `strings` (possibly with duplicates) is the set and `shortest` the length
// of its shortest string; an empty set belongs to a subexpression that
// matches nothing.
struct guarantee {
  bool any = true;
  std::vector<std::string> strings;
  size_t shortest = SIZE_MAX;
};

// What one subexpression's matches have in common. When `finite`, `exact`
// is its whole language (the empty string allowed), at most
// LITERAL_CROSS_MAX strings of at most LITERAL_LENGTH_MAX bytes.
struct literal_info {
  bool finite = false;
  std::vector<std::string> exact;
  guarantee prefix, suffix, inner;
};

// Where a cut keeps the bytes of a string longer than LITERAL_LENGTH_MAX: a
// prefix keeps its first ones, a suffix its last; inner pieces either.
enum cut_side { KEEP_FRONT, KEEP_BACK };

void add_string(guarantee *g, std::string s, cut_side side) {
  if (g->any) return;
  if (s.empty()) {
    *g = guarantee{};
    return;
  }
  if (s.size() > LITERAL_LENGTH_MAX) {
    if (side == KEEP_FRONT)
      s.resize(LITERAL_LENGTH_MAX);
    else
      s.erase(0, s.size() - LITERAL_LENGTH_MAX);
  }
  if (g->strings.size() >= LITERAL_UNION_MAX) {
    *g = guarantee{};
    return;
  }
  g->shortest = std::min(g->shortest, s.size());
  g->strings.push_back(std::move(s));
}

guarantee guarantee_of(std::vector<std::string> const &strings, cut_side side) {
  guarantee g;
  g.any = false;
  for (std::string const &s : strings) add_string(&g, s, side);
  return g;
}

// Every string of a followed by every string of b, when there are at most
// LITERAL_CROSS_MAX of them; false otherwise.
bool cross(std::vector<std::string> const &a, std::vector<std::string> const &b,
           std::vector<std::string> *out) {
  if (!a.empty() && b.size() > LITERAL_CROSS_MAX / a.size()) return false;
  out->clear();
  out->reserve(a.size() * b.size());
  for (std::string const &x : a)
    for (std::string const &y : b) out->push_back(x + y);
  return true;
}

// The same for guarantees, cut on `side`; an `any` operand gives `any`.
bool cross(guarantee const &a, guarantee const &b, cut_side side,
           guarantee *out) {
  if (a.any || b.any) return false;
  std::vector<std::string> strings;
  if (!cross(a.strings, b.strings, &strings)) return false;
  *out = guarantee_of(strings, side);
  return true;
}

// Orders guarantees by the hits they would bring: a literal of n bytes is
// taken to occur at a place of text once in 2^(4n) (about four bits per
// byte of text), n counting up to GOOD_LENGTH bytes, beyond which a hit is
// rare whatever the length; a set hits as often as its strings together,
// shortest first. Ties go to the longer shortest literal.
constexpr size_t GOOD_LENGTH = 8;
int hit_bits(guarantee const &g) {
  return 4 * int(std::min(g.shortest, GOOD_LENGTH)) -
         4 * int(std::bit_width(g.strings.size()));
}
bool better(guarantee const &a, guarantee const &b) {
  if (a.any != b.any) return !a.any;
  if (a.any) return false;
  if (a.strings.empty() != b.strings.empty()) return a.strings.empty();
  if (hit_bits(a) != hit_bits(b)) return hit_bits(a) > hit_bits(b);
  return a.shortest > b.shortest;
}

void keep_better(guarantee *best, guarantee &&candidate) {
  if (better(candidate, *best)) *best = std::move(candidate);
}

void unite(guarantee *a, guarantee &&b) {
  if (a->any) return;
  if (b.any || a->strings.size() + b.strings.size() > LITERAL_UNION_MAX) {
    *a = guarantee{};
    return;
  }
  a->shortest = std::min(a->shortest, b.shortest);
  a->strings.insert(a->strings.end(),
                    std::make_move_iterator(b.strings.begin()),
                    std::make_move_iterator(b.strings.end()));
}

// A record whose language is exactly `strings` (each at most
// LITERAL_LENGTH_MAX bytes, at most LITERAL_CROSS_MAX of them).
literal_info finite_info(std::vector<std::string> strings) {
  literal_info r;
  r.finite = true;
  r.prefix = guarantee_of(strings, KEEP_FRONT);
  r.suffix = guarantee_of(strings, KEEP_BACK);
  r.inner = r.prefix;
  r.exact = std::move(strings);
  return r;
}

bool fits(std::vector<std::string> const &strings) {
  if (strings.size() > LITERAL_CROSS_MAX) return false;
  for (std::string const &s : strings)
    if (s.size() > LITERAL_LENGTH_MAX) return false;
  return true;
}

literal_info concatenate(literal_info &&a, literal_info &&b) {
  literal_info r;
  if (a.finite && b.finite && cross(a.exact, b.exact, &r.exact) &&
      fits(r.exact))
    r.finite = true;
  else
    r.exact.clear();
  // Every match begins with a match of a: with one of its whole strings
  // followed by what b begins with, when a is finite.
  r.prefix = std::move(a.prefix);
  if (guarantee g;
      a.finite && !b.prefix.any &&
      cross(guarantee_of(a.exact, KEEP_FRONT), b.prefix, KEEP_FRONT, &g))
    keep_better(&r.prefix, std::move(g));
  r.suffix = std::move(b.suffix);
  if (guarantee g;
      b.finite && !a.suffix.any &&
      cross(a.suffix, guarantee_of(b.exact, KEEP_BACK), KEEP_BACK, &g))
    keep_better(&r.suffix, std::move(g));
  r.inner = std::move(a.inner);
  keep_better(&r.inner, std::move(b.inner));
  if (guarantee g; cross(a.suffix, b.prefix, KEEP_FRONT, &g))
    keep_better(&r.inner, std::move(g));
  if (r.finite) {
    keep_better(&r.prefix, guarantee_of(r.exact, KEEP_FRONT));
    keep_better(&r.suffix, guarantee_of(r.exact, KEEP_BACK));
  }
  if (better(r.prefix, r.inner)) r.inner = r.prefix;
  if (better(r.suffix, r.inner)) r.inner = r.suffix;
  return r;
}

literal_info alternate(literal_info &&a, literal_info &&b) {
  if (a.finite && b.finite &&
      a.exact.size() + b.exact.size() <= LITERAL_CROSS_MAX) {
    a.exact.insert(a.exact.end(), b.exact.begin(), b.exact.end());
    return finite_info(std::move(a.exact));
  }
  literal_info r;
  r.prefix = std::move(a.prefix);
  unite(&r.prefix, std::move(b.prefix));
  r.suffix = std::move(a.suffix);
  unite(&r.suffix, std::move(b.suffix));
  r.inner = std::move(a.inner);
  unite(&r.inner, std::move(b.inner));
  return r;
}

char mapped_byte(unsigned char const *translation, unsigned c) {
  return static_cast<char>(translation ? translation[c] : c);
}

// The record of a string of bytes; beyond LITERAL_LENGTH_MAX it is no
// longer finite, but still begins, ends and holds its cut pieces.
literal_info run_info(std::string run) {
  if (run.size() <= LITERAL_LENGTH_MAX) return finite_info({std::move(run)});
  literal_info r;
  r.prefix = guarantee_of({run}, KEEP_FRONT);
  r.suffix = guarantee_of({run}, KEEP_BACK);
  r.inner = r.prefix;
  return r;
}

// Whether a set has more distinct bytes through translation than
// LITERAL_BRACKET_MAX, beyond which it is not spelt out.
// The members of a set outside `unless` (a byte set's words, or null for
// none), by a count in 64-bit words that needs no population-count
// instruction (the build does not assume one).
size_t set_members(byte_set const *set, uint32_t const *unless) {
  size_t members = 0;
  for (unsigned w = 0; w < 8; w += 2) {
    uint64_t x = uint64_t{set->words[w]} | uint64_t{set->words[w + 1]} << 32;
    if (unless) x &= ~(uint64_t{unless[w]} | uint64_t{unless[w + 1]} << 32);
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    members += size_t((x * 0x0101010101010101u) >> 56);
  }
  return members;
}

// Which of a list's byte sets have more distinct bytes through translation
// than LITERAL_BRACKET_MAX, beyond which a set is not spelt out. A UTF-8
// class is hundreds of sets, most of them of bytes the translation keeps
// as they are: those are counted as they stand, and only a set that is not
// large by them alone is counted byte by byte.
std::vector<char> large_sets(dfa_automaton const *d,
                             unsigned char const *translation) {
  uint32_t moved[8] = {};
  for (unsigned c = 0; c < 256; ++c)
    if (translation && translation[c] != c)
      moved[c / 32] |= uint32_t{1} << (c % 32);
  std::vector<char> large(size_t(d->byte_set_count));
  for (size_t n = 0; n < large.size(); ++n) {
    byte_set const *set = &d->byte_sets[n];
    size_t const kept = set_members(set, moved);
    if (kept > LITERAL_BRACKET_MAX || set_members(set, nullptr) == kept) {
      large[n] = kept > LITERAL_BRACKET_MAX;
      continue;
    }
    uint64_t seen[4] = {};
    size_t distinct = 0;
    for (unsigned w = 0; w < 8 && distinct <= LITERAL_BRACKET_MAX; ++w)
      for (uint32_t bits = set->words[w]; bits != 0; bits &= bits - 1) {
        unsigned const m =
            translation[32 * w + unsigned(std::countr_zero(bits))];
        uint64_t const bit = uint64_t{1} << (m % 64);
        if (seen[m / 64] & bit) continue;
        seen[m / 64] |= bit;
        if (++distinct > LITERAL_BRACKET_MAX) break;
      }
    large[n] = distinct > LITERAL_BRACKET_MAX;
  }
  return large;
}

// The record of a leaf other than a byte; large[n] tells whether
// byte_sets[n] is large (large_sets).
literal_info leaf_info(dfa_automaton const *d, int t,
                       unsigned char const *translation,
                       std::vector<char> const &large) {
  auto const mapped = [translation](unsigned c) {
    return mapped_byte(translation, c);
  };
  if (token_is_set(t)) {
    byte_set const *set = &d->byte_sets[t - CSET_BASE];
    if (large[size_t(t - CSET_BASE)]) return literal_info{};
    bool seen[256] = {};
    std::vector<std::string> bytes;
    for (unsigned w = 0; w < 8; ++w)
      for (uint32_t bits = set->words[w]; bits != 0; bits &= bits - 1) {
        unsigned const c = 32 * w + unsigned(std::countr_zero(bits));
        auto const m = static_cast<unsigned char>(mapped(c));
        if (seen[m]) continue;
        seen[m] = true;
        bytes.emplace_back(1, char(m));
      }
    return finite_info(std::move(bytes));
  }
  // An anchor or word assertion consumes nothing, and neither do the empty
  // string and the end marker; a back-reference may match anything.
  if (t == BACKREF_TOKEN) return literal_info{};
  return finite_info({std::string()});
}

}  // namespace

bool dfa_literal_sets(dfa_automaton const *d, unsigned char const *translation,
                      std::vector<std::string> *out) {
  out->clear();
  std::vector<char> const large = large_sets(d, translation);
  // A large set and a back-reference give nothing; so does `*`, and what
  // gives nothing stays so under `?`.
  std::vector<int> const skip = empty_spans(d, false, [&](int t) {
    bool const is_large = token_is_set(t) && large[size_t(t - CSET_BASE)];
    return is_large || t == BACKREF_TOKEN ? LEAF_EMPTY : LEAF_GIVES;
  });
  std::vector<literal_info> stack;
  for (int i = 0; i < d->token_count; ++i) {
    int const t = d->token_list[i];
    if (skip[size_t(i)] >= 0) {
      // A byte that a run would join to the record below never begins a
      // larger subexpression (a CONCAT follows it), so no run is cut here.
      stack.emplace_back();
      i = skip[size_t(i)];
    } else if (t == ZERO_OR_ONE || t == ZERO_OR_MORE || t == ONE_OR_MORE) {
      assert(!stack.empty());
      literal_info &top = stack.back();
      if (t == ONE_OR_MORE) {
        top.finite = false;
        top.exact.clear();
      } else if (t == ZERO_OR_ONE && top.finite) {
        top.exact.emplace_back();
        if (fits(top.exact))
          top = finite_info(std::move(top.exact));
        else
          top = literal_info{};
      } else {
        top = literal_info{};
      }
    } else if (t == CONCAT || t == ALTERNATE) {
      assert(stack.size() >= 2);
      literal_info right = std::move(stack.back());
      stack.pop_back();
      literal_info left = std::move(stack.back());
      stack.back() = t == CONCAT
                         ? concatenate(std::move(left), std::move(right))
                         : alternate(std::move(left), std::move(right));
    } else if (token_is_byte(t)) {
      // A run of bytes joins into one string, whatever it is joined to: the
      // parser gives "x y CONCAT z CONCAT" for xyz, and "A y CONCAT z
      // CONCAT" for xyz after A, which is A followed by the string yz. Taken
      // byte by byte, the choice at each step would keep a crossed set of A
      // over the run's own string.
      std::string run(1, mapped_byte(translation, unsigned(t)));
      int j = i + 1;
      bool const joins =
          j < d->token_count && d->token_list[j] == CONCAT && !stack.empty();
      if (joins) ++j;
      while (j + 1 < d->token_count && token_is_byte(d->token_list[j]) &&
             d->token_list[j + 1] == CONCAT) {
        run += mapped_byte(translation, unsigned(d->token_list[j]));
        j += 2;
      }
      i = j - 1;
      literal_info leaf = run_info(std::move(run));
      if (joins)
        stack.back() = concatenate(std::move(stack.back()), std::move(leaf));
      else
        stack.push_back(std::move(leaf));
    } else {
      stack.push_back(leaf_info(d, t < 0 ? END : t, translation, large));
    }
  }
  assert(stack.size() == 1);
  if (stack.size() != 1) return false;
  guarantee &g = stack.back().inner;
  if (g.any || g.strings.empty()) return false;
  std::sort(g.strings.begin(), g.strings.end());
  g.strings.erase(std::unique(g.strings.begin(), g.strings.end()),
                  g.strings.end());
  *out = std::move(g.strings);
  return true;
}

namespace {

using byte_mask = std::array<uint64_t, 4>;

// The roots of the operands of the top-level concatenation chain, left to
// right (the whole pattern when its root is no concatenation).
std::vector<int> top_operands(dfa_automaton const *d) {
  int const n = d->token_count;
  if (n == 0) return {};
  // start[i]: the first token of the subexpression whose root is i.
  std::vector<int> start(size_t(n), 0);
  std::vector<int> open;
  for (int i = 0; i < n; ++i) {
    int const t = d->token_list[i];
    if (t == ZERO_OR_ONE || t == ZERO_OR_MORE || t == ONE_OR_MORE) {
      start[size_t(i)] = open.back();
    } else if (t == CONCAT || t == ALTERNATE) {
      open.pop_back();
      start[size_t(i)] = open.back();
    } else {
      start[size_t(i)] = i;
      open.push_back(i);
    }
  }
  std::vector<int> roots;
  std::vector<int> todo{n - 1};
  while (!todo.empty()) {
    int const i = todo.back();
    todo.pop_back();
    if (d->token_list[i] != CONCAT) {
      roots.push_back(i);
      continue;
    }
    todo.push_back(i - 1);                     // the right operand
    todo.push_back(start[size_t(i - 1)] - 1);  // the left one, first
  }
  return roots;
}

// The bytes a byte or set token takes, widened through translation.
void leaf_mask(dfa_automaton const *d, int t, unsigned char const *translation,
               byte_mask *mask) {
  *mask = {};
  auto const add = [mask](unsigned c) {
    (*mask)[c / 64] |= uint64_t{1} << (c % 64);
  };
  if (!translation) {
    if (token_is_byte(t)) {
      add(unsigned(t));
    } else {
      byte_set const *set = &d->byte_sets[t - CSET_BASE];
      for (unsigned c = 0; c < 256; ++c)
        if (byte_set_has(set, c)) add(c);
    }
    return;
  }
  bool taken[256] = {};
  if (token_is_byte(t)) {
    taken[translation[t]] = true;
  } else {
    assert(token_is_set(t));
    byte_set const *set = &d->byte_sets[t - CSET_BASE];
    for (unsigned c = 0; c < 256; ++c)
      if (byte_set_has(set, c)) taken[translation[c]] = true;
  }
  for (unsigned c = 0; c < 256; ++c)
    if (taken[translation[c]]) add(c);
}

// The translated byte every member of mask gives, or -1 when they differ.
int spelt_byte(byte_mask const &mask, unsigned char const *translation) {
  int spelt = -1;
  for (unsigned w = 0; w < 4; ++w)
    for (uint64_t bits = mask[w]; bits != 0; bits &= bits - 1) {
      unsigned const c = 64 * w + unsigned(std::countr_zero(bits));
      int const m = translation ? translation[c] : int(c);
      if (spelt >= 0 && spelt != m) return -1;
      spelt = m;
    }
  return spelt;
}

// Fills frames[i] for literals[i] from the longest run that spells it.
void find_frames(dfa_automaton const *d, unsigned char const *translation,
                 std::vector<std::string> const &literals,
                 std::vector<literal_frame> *frames) {
  frames->assign(literals.size(), literal_frame{});
  std::vector<int> const roots = top_operands(d);
  std::vector<byte_mask> run;
  std::vector<int> spelt;
  // Each leaf's mask and spelt byte, worked out once per token: a byte
  // token t at t, a set at 256 + its index.
  // Each leaf's mask and spelt byte, worked out once per token (a pattern
  // has few distinct ones).
  struct leaf {
    int token;
    byte_mask mask;
    int spelt;
  };
  std::vector<leaf> leaves;
  for (size_t r = 0; r <= roots.size(); ++r) {
    int const t = r < roots.size() ? d->token_list[roots[r]] : END;
    if (token_is_byte(t) || token_is_set(t)) {
      auto known = std::find_if(leaves.begin(), leaves.end(),
                                [t](leaf const &l) { return l.token == t; });
      if (known == leaves.end()) {
        leaf l{t, {}, 0};
        leaf_mask(d, t, translation, &l.mask);
        l.spelt = spelt_byte(l.mask, translation);
        leaves.push_back(l);
        known = leaves.end() - 1;
      }
      leaf const &l = *known;
      run.push_back(l.mask);
      spelt.push_back(l.spelt);
      continue;
    }
    for (size_t k = 0; k < literals.size(); ++k) {
      std::string const &s = literals[k];
      literal_frame &f = (*frames)[k];
      if (s.size() >= run.size() || f.positions.size() >= run.size()) continue;
      for (size_t at = 0; at + s.size() <= run.size(); ++at) {
        size_t i = 0;
        while (i < s.size() &&
               spelt[at + i] == static_cast<unsigned char>(s[i]))
          ++i;
        if (i < s.size()) continue;
        // The run cut to the cap, the literal within it.
        size_t const width = std::min(run.size(), LITERAL_FRAME_MAX);
        size_t from =
            at > (width - s.size()) / 2 ? at - (width - s.size()) / 2 : 0;
        from = std::min(from, run.size() - width);
        f.offset = at - from;
        f.positions.assign(run.begin() + long(from),
                           run.begin() + long(from + width));
        break;
      }
    }
    run.clear();
    spelt.clear();
  }
}

}  // namespace

bool dfa_pattern_literals(char const *pattern, size_t length,
                          dfa_syntax const &syntax,
                          unsigned char const *translation,
                          std::vector<std::string> *out,
                          std::vector<literal_frame> *frames) {
  dfa_automaton d;
  bool const found = !initialise_and_parse(&d, pattern, length, syntax) &&
                     dfa_literal_sets(&d, translation, out);
  if (!found) out->clear();
  if (frames) {
    frames->clear();
    if (found) find_frames(&d, translation, *out, frames);
  }
  dfa_release_front(&d);
  return found;
}
