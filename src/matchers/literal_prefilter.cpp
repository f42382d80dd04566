#include "src/matchers/literal_prefilter.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "lib/diag.h"
#include "src/dfa/literal_sets.h"
#include "src/matchers/matcher_keywords.h"
#include "src/settings/settings.h"

struct literal_pieces {
  keyword_set *set;
  // Keyword k is the k-th literal in byte order; its pieces, ascending,
  // are pieces[first[k] .. first[k + 1]), and include those of every
  // literal that is a prefix of it: a search reports only the longest
  // literal that starts at a place.
  std::vector<uint32_t> first;
  std::vector<uint32_t> pieces;
  size_t piece_count;
};

namespace {

// TESTING_ONLY_literal_prefilter_force's mode.
int forced_mode;

size_t shortest_of(std::vector<std::string> const &literals) {
  size_t shortest = SIZE_MAX;
  for (std::string const &s : literals) shortest = std::min(shortest, s.size());
  return shortest;
}

// A keyword set folding as the matchers' do; case_fold_table is filled
// under -i, so literals taken through it compare as the set compares.
keyword_set *new_set() {
  keyword_set *set;
  matcher_keyword_set_create(&set);
  return set;
}

void add_literal(keyword_set *set, std::string const &s) {
  if (char const *message = keyword_set_add(set, s.data(), s.size()))
    fatal("%s", message);
}

void prepare(keyword_set *set) {
  if (char const *message = keyword_set_prepare(set)) fatal("%s", message);
}

unsigned char const *translation() {
  return ignore_case ? case_fold_table : nullptr;
}

}  // namespace

keyword_set *literal_prefilter_create(dfa_automaton const *automaton,
                                      must_string const *musts) {
  if (forced_mode < 0) return nullptr;
  size_t must_length = 0;
  bool must_exact = false;
  for (must_string const *m = musts; m; m = m->next) {
    must_length = std::max(must_length, strlen(m->text));
    if (m->exact) must_exact = true;
  }
  keyword_set *set = new_set();
  std::vector<std::string> literals;
  bool const found = dfa_literal_sets(automaton, translation(), &literals);
  size_t const shortest = shortest_of(literals);
  bool const wanted =
      found && (forced_mode > 0 ||
                (shortest >= LITERAL_SHORTEST_USEFUL && !must_exact &&
                 must_length < std::min(shortest, LITERAL_SHORTEST_GOOD)));
  if (!wanted) {
    keyword_set_destroy(set);
    return nullptr;
  }
  for (std::string const &s : literals) add_literal(set, s);
  prepare(set);
  return set;
}

literal_pieces *literal_pieces_create(char const *pattern, size_t size,
                                      dfa_syntax const &syntax) {
  if (forced_mode < 0) return nullptr;
  size_t const minimum = forced_mode > 0 ? 2 : LITERAL_PIECES_MIN;
  size_t pieces = 1;
  for (size_t i = 0; i < size; ++i) pieces += pattern[i] == '\n';
  if (pieces < minimum || pieces > UINT32_MAX) return nullptr;
  keyword_set *set = new_set();
  // (literal, piece) for every literal of every piece.
  std::vector<std::pair<std::string, uint32_t>> all;
  std::vector<std::string> literals;
  size_t total = 0;  // bytes of all literals so far
  std::string_view rest(pattern, size);
  for (uint32_t piece = 0;; ++piece) {
    size_t const cut = std::min(rest.find('\n'), rest.size());
    if (!dfa_pattern_literals(rest.data(), cut, syntax, translation(),
                              &literals) ||
        (forced_mode == 0 && shortest_of(literals) < LITERAL_SHORTEST_USEFUL)) {
      keyword_set_destroy(set);
      return nullptr;
    }
    for (std::string &s : literals) {
      total += s.size();
      all.emplace_back(std::move(s), piece);
    }
    if (total > LITERAL_PIECES_BYTES_MAX) {
      keyword_set_destroy(set);
      return nullptr;
    }
    if (cut == rest.size()) break;
    rest.remove_prefix(cut + 1);
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  auto *lp = new literal_pieces{set, {}, {}, pieces};
  // The distinct literals in order, each with its own pieces and then
  // those of its prefixes that are literals too.
  std::vector<std::string_view> keys;
  std::vector<std::pair<size_t, size_t>> own;  // range in `all`
  for (size_t i = 0; i < all.size();) {
    size_t j = i;
    while (j < all.size() && all[j].first == all[i].first) ++j;
    keys.push_back(all[i].first);
    own.emplace_back(i, j);
    i = j;
  }
  std::vector<uint32_t> gathered;
  for (size_t k = 0; k < keys.size(); ++k) {
    add_literal(set, std::string(keys[k]));
    gathered.clear();
    for (size_t length = 1; length <= keys[k].size(); ++length) {
      auto at = std::lower_bound(keys.begin(), keys.begin() + long(k) + 1,
                                 keys[k].substr(0, length));
      if (at == keys.begin() + long(k) + 1 || *at != keys[k].substr(0, length))
        continue;
      auto const [from, to] = own[size_t(at - keys.begin())];
      for (size_t i = from; i < to; ++i) gathered.push_back(all[i].second);
    }
    std::sort(gathered.begin(), gathered.end());
    gathered.erase(std::unique(gathered.begin(), gathered.end()),
                   gathered.end());
    lp->first.push_back(uint32_t(lp->pieces.size()));
    lp->pieces.insert(lp->pieces.end(), gathered.begin(), gathered.end());
  }
  lp->first.push_back(uint32_t(lp->pieces.size()));
  prepare(set);
  return lp;
}

namespace {

// Adds the pieces of every literal that starts in [from, end) to hits.
void gather(literal_pieces const *lp, char const *from, char const *end,
            literal_hits *hits) {
  while (from < end) {
    keyword_match m;
    size_t const off =
        keyword_set_search(lp->set, from, size_t(end - from), &m);
    if (off == SIZE_MAX) break;
    auto const k = size_t(m.index);
    for (uint32_t i = lp->first[k]; i < lp->first[k + 1]; ++i) {
      uint32_t const piece = lp->pieces[i];
      if (hits->seen[piece] == hits->serial) continue;
      hits->seen[piece] = hits->serial;
      hits->pieces.push_back(piece);
    }
    from += off + 1;
  }
}

void start_line(literal_pieces const *lp, literal_hits *hits) {
  if (hits->seen.size() != lp->piece_count) {
    hits->seen.assign(lp->piece_count, 0);
    hits->serial = 0;
  }
  if (++hits->serial == 0) {
    std::fill(hits->seen.begin(), hits->seen.end(), 0);
    hits->serial = 1;
  }
  hits->pieces.clear();
}

}  // namespace

char const *literal_pieces_next_line(literal_pieces const *lp, char const *p,
                                     char const *z, char const **end,
                                     literal_hits *hits) {
  keyword_match m;
  size_t const off = keyword_set_search(lp->set, p, size_t(z - p), &m);
  if (off == SIZE_MAX) return nullptr;
  char const *hit = p + off;
  char const *t =
      static_cast<char const *>(memrchr(p, line_end_byte, size_t(hit - p)));
  char const *line = t ? t + 1 : p;
  t = static_cast<char const *>(memchr(hit, line_end_byte, size_t(z - hit)));
  *end = t ? t + 1 : z;
  // The hit is the line's first: literals start from it on.
  start_line(lp, hits);
  gather(lp, hit, *end, hits);
  std::sort(hits->pieces.begin(), hits->pieces.end());
  return line;
}

void literal_pieces_in_line(literal_pieces const *lp, char const *line,
                            char const *end, literal_hits *hits) {
  start_line(lp, hits);
  gather(lp, line, end, hits);
  std::sort(hits->pieces.begin(), hits->pieces.end());
}

void literal_pieces_free(literal_pieces *lp) {
  if (!lp) return;
  keyword_set_destroy(lp->set);
  delete lp;
}

void TESTING_ONLY_literal_prefilter_force(int mode) { forced_mode = mode; }
