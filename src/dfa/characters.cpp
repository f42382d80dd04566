// Sets of characters in a UTF-8 locale, and their form for the byte
// automaton. A set is a list of code-point ranges (lib/code_point_set.h,
// which also gathers classes and closes under case) plus the invalid bytes
// a pattern named literally; it is turned into an alternation of byte-range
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
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "lib/code_point_set.h"
#include "lib/utf8.h"
#include "src/dfa/built_forms.h"
#include "src/dfa/dfa_internal.h"

namespace {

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

// A postfix form not yet interned: a set token is CSET_BASE plus an index
// into `sets`, so that a form can be made and dropped without leaving byte
// sets behind in the automaton.
struct draft {
  std::vector<int> tokens;
  std::vector<byte_set> sets;

  // Appends the token of one byte set: the byte itself when it holds one.
  void add_set(byte_set const &set) {
    int members = 0, only = 0;
    for (int w = 0; w < 8; w++)
      if (uint32_t const bits = set.words[w]) {
        members += __builtin_popcount(bits);
        only = 32 * w + __builtin_ctz(bits);
      }
    if (members == 1) {
      tokens.push_back(only);
      return;
    }
    tokens.push_back(CSET_BASE + int(sets.size()));
    sets.push_back(set);
  }
  void add_range(uint16_t range) {
    byte_set set;
    byte_set_clear(&set);
    for (unsigned b = range >> 8; b <= (range & 0xFFu); b++)
      byte_set_add(&set, b);
    add_set(set);
  }
};

// Shares suffixes: the sequences grouped by their last byte range, the
// ranges with the same predecessors joined into one byte set, and the
// predecessors written the same way. Small for `.` and other sets of whole
// blocks, whose sequences end alike.
void emit_by_suffix(std::vector<sequence> const &sequences, draft *out) {
  std::map<uint16_t, std::vector<sequence>> by_last;
  for (sequence const &s : sequences) {
    assert(!s.empty());
    by_last[s.back()].emplace_back(s.begin(), s.end() - 1);
  }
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
    // Valid sequences are prefix-free: a last range alone has no others.
    if (prefixes.front().empty()) {
      assert(prefixes.size() == 1);
      out->add_set(bytes);
    } else {
      emit_by_suffix(prefixes, out);
      out->add_set(bytes);
      out->tokens.push_back(CONCAT);
    }
    if (alternatives++) out->tokens.push_back(ALTERNATE);
  }
}

// Shares prefixes: the sequences as a trie whose identical subtrees are one
// node. Small for classes of scattered ranges, whose sequences end in many
// ways but start with few lead bytes. The byte ranges leaving a node are
// disjoint (two sequences from disjoint code-point ranges that agree up to
// a byte have that byte's ranges equal or disjoint, since a range of several
// values is followed only by full ones), and no valid sequence is a prefix
// of another, so only the one node END has no edges.
struct trie {
  // While building: edges as (range, child) pairs; child -1 is END.
  std::vector<std::vector<std::pair<uint16_t, int>>> edges;
  // Made by canonical(): for each distinct subtree, its groups of (bytes,
  // child subtree), the edges to one child joined; subtree 0 is END.
  std::vector<std::vector<std::pair<byte_set, int>>> subtrees;
  std::map<std::vector<uint32_t>, int> subtree_numbers;

  trie() : edges(1), subtrees(1) {}

  void insert(sequence const &s) {
    int node = 0;
    for (size_t k = 0; k < s.size(); k++) {
      bool const last = k + 1 == s.size();
      int child = -2;
      for (auto const &[range, to] : edges[size_t(node)])
        if (range == s[k]) child = to;
      if (child == -2) {
        child = last ? -1 : int(edges.size());
        edges[size_t(node)].emplace_back(s[k], child);
        if (!last) edges.emplace_back();
      }
      assert((child == -1) == last);
      node = child;
    }
  }

  // The subtree number of trie node `node` (-1: END).
  int canonical(int node) {
    if (node < 0) return 0;
    std::map<int, byte_set> groups;
    for (auto const &[range, to] : edges[size_t(node)]) {
      int sub = canonical(to);
      auto [it, fresh] = groups.try_emplace(sub);
      if (fresh) byte_set_clear(&it->second);
      for (unsigned b = range >> 8; b <= (range & 0xFFu); b++)
        byte_set_add(&it->second, b);
    }
    std::vector<uint32_t> key;
    std::vector<std::pair<byte_set, int>> list;
    for (auto const &[sub, bytes] : groups) {
      key.push_back(uint32_t(sub));
      key.insert(key.end(), bytes.words, bytes.words + 8);
      list.emplace_back(bytes, sub);
    }
    auto [it, fresh] = subtree_numbers.try_emplace(key, int(subtrees.size()));
    if (fresh) subtrees.push_back(list);
    return it->second;
  }

  // Appends the postfix form of subtree `sub` (not END): one operand.
  void emit(int sub, draft *out) const {
    int alternatives = 0;
    for (auto const &[bytes, child] : subtrees[size_t(sub)]) {
      out->add_set(bytes);
      if (child != 0) {
        emit(child, out);
        out->tokens.push_back(CONCAT);
      }
      if (alternatives++) out->tokens.push_back(ALTERNATE);
    }
  }
};

}  // namespace

void character_set_add(character_set *set, char32_t first, char32_t last) {
  code_point_set_add(&set->ranges, first, last);
}

void character_set_fold(character_set *set) {
  code_point_set_fold(&set->ranges);
}

void character_set_complement(character_set *set) {
  code_point_set_complement(&set->ranges);
  byte_set_clear(&set->invalid_bytes);
}

bool character_set_add_class(character_set *set, char const *name) {
  for (char_class const &entry : class_table)
    if (strcmp(entry.name, name) == 0)
      return code_point_set_add_class(&set->ranges, name);
  return false;
}

namespace {

std::mutex forms_lock;
// Every form the process has made, by the key of its set. A form never
// changes once made, and the map never moves it. Guarded by forms_lock.
std::map<std::vector<uint32_t>, draft> &forms() {
  static auto &map = *new std::map<std::vector<uint32_t>, draft>;
  return map;
}

bool built_forms_ignored;

// Makes the form of the normalised set into the empty draft form.
void make_form(character_set const *set, draft *form) {
  std::vector<sequence> sequences;
  for (code_point_range const &x : set->ranges)
    split_range(x.first, x.last, &sequences);
#ifndef NDEBUG
  // Whole characters: every sequence of several bytes starts with a lead
  // byte, so no match of one starts inside a character of the text.
  for (sequence const &s : sequences)
    assert(s.size() == 1 || (s[0] >> 8 >= 0xC2 && (s[0] & 0xFFu) <= 0xF4));
#endif
  // Both forms, and the one of fewer tokens: fewer positions, smaller
  // follow sets, and fewer states to build.
  if (!sequences.empty()) {
    draft by_suffix;
    emit_by_suffix(sequences, &by_suffix);
    trie t;
    for (sequence const &s : sequences) t.insert(s);
    t.emit(t.canonical(0), form);
    if (by_suffix.tokens.size() < form->tokens.size()) *form = by_suffix;
  }
  // Invalid bytes are an alternative of their own: one may also be the
  // first byte of a valid sequence of the set.
  if (!byte_set_is_empty(&set->invalid_bytes) || sequences.empty()) {
    // Empty, it matches nothing, as an empty byte set does.
    form->tokens.push_back(CSET_BASE + int(form->sets.size()));
    form->sets.push_back(set->invalid_bytes);
    if (!sequences.empty()) form->tokens.push_back(ALTERNATE);
  }
}

// The built table's entry of the normalised set, or null.
built_form const *built_form_of(character_set const *set) {
  if (!lorq_built_forms || built_forms_ignored) return nullptr;
  size_t const key_size = 8 + 2 * set->ranges.size();
  for (built_form const *b = lorq_built_forms; b->key; ++b) {
    if (b->key_size != key_size ||
        !std::equal(set->invalid_bytes.words, set->invalid_bytes.words + 8,
                    b->key))
      continue;
    uint32_t const *k = b->key + 8;
    bool same = true;
    for (code_point_range const &x : set->ranges) {
      same = same && k[0] == x.first && k[1] == x.last;
      k += 2;
    }
    if (same) return b;
  }
  return nullptr;
}

void write_words(FILE *out, char const *name, size_t n, uint32_t const *w) {
  fprintf(out, "uint32_t const %s[] = {", name);
  for (size_t i = 0; i < n; ++i)
    fprintf(out, "%s%uu,", i % 8 ? " " : "\n    ", unsigned(w[i]));
  fprintf(out, "\n};\n");
}

}  // namespace

void TESTING_ONLY_dfa_ignore_built_forms(int on) { built_forms_ignored = on; }

size_t TESTING_ONLY_dfa_built_forms_disagreeing(size_t *entries) {
  *entries = 0;
  size_t disagreeing = 0;
  if (!lorq_built_forms) return 0;
  for (built_form const *b = lorq_built_forms; b->key; ++b) {
    ++*entries;
    character_set set{};
    std::copy(b->key, b->key + 8, set.invalid_bytes.words);
    for (size_t i = 8; i + 1 < b->key_size; i += 2)
      set.ranges.push_back({b->key[i], b->key[i + 1]});
    draft fresh;
    make_form(&set, &fresh);
    bool same = built_form_of(&set) == b &&
                std::equal(fresh.tokens.begin(), fresh.tokens.end(), b->tokens,
                           b->tokens + b->token_count) &&
                fresh.sets.size() == b->set_count;
    for (size_t i = 0; same && i < fresh.sets.size(); ++i)
      same = std::equal(fresh.sets[i].words, fresh.sets[i].words + 8,
                        b->sets[i].words);
    if (!same) ++disagreeing;
  }
  return disagreeing;
}

void dfa_write_built_forms(FILE *out) {
  std::lock_guard<std::mutex> hold(forms_lock);
  fprintf(out,
          "// Made by tools/class_forms.cpp when the program was built.\n"
          "#include \"src/dfa/built_forms.h\"\n"
          "#include \"src/dfa/dfa_internal.h\"\n\nnamespace {\n\n");
  int n = 0;
  for (auto const &[key, form] : forms()) {
    std::string const id = std::to_string(n++);
    write_words(out, ("key" + id).c_str(), key.size(), key.data());
    fprintf(out, "int const tokens%s[] = {", id.c_str());
    for (size_t i = 0; i < form.tokens.size(); ++i)
      fprintf(out, "%s%d,", i % 12 ? " " : "\n    ", form.tokens[i]);
    fprintf(out, "\n};\n");
    fprintf(out, "byte_set const sets%s[] = {", id.c_str());
    for (byte_set const &b : form.sets) {
      fprintf(out, "\n    {{");
      for (int w = 0; w < 8; ++w)
        fprintf(out, "%s%uu", w ? ", " : "", unsigned(b.words[w]));
      fprintf(out, "}},");
    }
    fprintf(out, "\n};\n");
  }
  fprintf(out,
          "\n}  // namespace\n\nbuilt_form const lorq_built_forms[] = {\n");
  int i = 0;
  for (auto const &[key, form] : forms()) {
    fprintf(out, "    {key%d, %zu, tokens%d, %zu, sets%d, %zu},\n", i,
            key.size(), i, form.tokens.size(), i, form.sets.size());
    ++i;
  }
  fprintf(out, "    {nullptr, 0, nullptr, 0, nullptr, 0},\n};\n");
}

namespace {

// Appends the tokens of a form to out, its sets interned in c: form (a
// draft or a built entry) has `tokens` and `sets` of its own.
void emit_form(dfa_compile_state *c, void const *form, int const *tokens,
               size_t token_count, byte_set const *sets, size_t set_count,
               std::vector<int> *out) {
  // The numbers of the form's sets in this compilation, so that a repeated
  // set is not looked up again.
  std::vector<int> &numbers = c->numbers;
  if (c->numbered_form != form) {
    c->numbered_form = form;
    numbers.resize(set_count);
    intern_byte_sets(c, sets, set_count, numbers.data());
  }
  out->reserve(out->size() + token_count);
  for (size_t i = 0; i < token_count; ++i) {
    int const t = tokens[i];
    out->push_back(token_is_set(t) ? CSET_BASE + numbers[size_t(t - CSET_BASE)]
                                   : t);
  }
}

}  // namespace

void emit_character_set(dfa_compile_state *c, character_set *set,
                        std::vector<int> *out) {
  code_point_set_normalise(&set->ranges);
  // The commonest sets have forms made when the program was built.
  if (built_form const *b = built_form_of(set)) {
    emit_form(c, b, b->tokens, b->token_count, b->sets, b->set_count, out);
    return;
  }
  // A pattern often repeats one set (\w{5}, or one class in many places),
  // and a run may compile the same text more than once (folded and not,
  // anchored for exact bounds): the process keeps each form it has made,
  // by the set it is of. A form never changes
  // once made, and the map never moves it.
  std::vector<uint32_t> key(set->invalid_bytes.words,
                            set->invalid_bytes.words + 8);
  for (code_point_range const &x : set->ranges) {
    key.push_back(x.first);
    key.push_back(x.last);
  }
  std::unique_lock<std::mutex> hold(forms_lock);
  auto [it, fresh] = forms().try_emplace(key);
  draft &form = it->second;
  if (fresh) make_form(set, &form);
  hold.unlock();
  emit_form(c, &form, form.tokens.data(), form.tokens.size(), form.sets.data(),
            form.sets.size(), out);
}
