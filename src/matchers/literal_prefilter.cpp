#include "src/matchers/literal_prefilter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "lib/diag.h"
#include "src/dfa/literal_sets.h"
#include "src/matchers/matcher_keywords.h"
#include "src/settings/settings.h"

// A literal's frame as the search checks it (literal_frame): a hit at h
// counts only when [h + from, h + to) lies within its line and the byte at
// h + at is taken by table `table` for every step.
struct frame_step {
  int32_t at;
  uint32_t table;  // tables[256 * table + byte] is 1 for a byte taken
};
struct frame_check {
  int32_t from, to;
  uint32_t first, count;  // steps[first .. first + count)
};
inline constexpr uint32_t NO_CHECK = UINT32_MAX;
// The most distinct byte sets the frames of a list use; a frame needing
// one more is not checked, which loses nothing.
inline constexpr size_t FRAME_TABLES_MAX = 1024;

struct piece_entry {
  uint32_t piece;
  uint32_t check;  // index in checks, or NO_CHECK
  auto operator<=>(piece_entry const &) const = default;
};

struct literal_pieces {
  keyword_set *set;
  // Keyword k is the k-th literal in byte order; its pieces, ascending,
  // are entries[first[k] .. first[k + 1]), and include those of every
  // literal that is a prefix of it (each with its own check): a search
  // reports only the longest literal that starts at a place.
  std::vector<uint32_t> first;
  std::vector<piece_entry> entries;
  std::vector<frame_check> checks;
  std::vector<frame_step> steps;
  std::vector<unsigned char> tables;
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

namespace {

// The byte sets of a list's frames, each once.
struct frame_tables {
  std::map<std::array<uint64_t, 4>, uint32_t> ids;
  std::vector<unsigned char> *tables;

  // The table of mask, or NO_CHECK when there would be too many.
  uint32_t of(std::array<uint64_t, 4> const &mask) {
    auto const [at, added] = ids.try_emplace(mask, uint32_t(ids.size()));
    if (added) {
      if (ids.size() > FRAME_TABLES_MAX) {
        ids.erase(at);
        return NO_CHECK;
      }
      for (unsigned c = 0; c < 256; ++c)
        tables->push_back(mask[c / 64] >> (c % 64) & 1);
    }
    return at->second;
  }
};

// The check of a literal of `length` bytes in frame f, or NO_CHECK when the
// frame says nothing the literal does not.
uint32_t add_check(literal_pieces *lp, frame_tables *tables,
                   literal_frame const &f, size_t length) {
  if (f.positions.empty()) return NO_CHECK;
  frame_check check{-int32_t(f.offset), int32_t(f.positions.size() - f.offset),
                    uint32_t(lp->steps.size()), 0};
  // Neighbours first, the nearest most likely to differ from a mere hit.
  std::vector<size_t> order;
  for (size_t j = 0; j < f.positions.size(); ++j)
    if (j < f.offset || j >= f.offset + length) order.push_back(j);
  auto const distance = [&](size_t j) {
    return j < f.offset ? f.offset - j : j + 1 - f.offset - length;
  };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return distance(a) < distance(b);
  });
  for (size_t j : order) {
    std::array<uint64_t, 4> const &mask = f.positions[j];
    if ((mask[0] & mask[1] & mask[2] & mask[3]) == ~uint64_t{0}) continue;
    uint32_t const table = tables->of(mask);
    if (table == NO_CHECK) {
      lp->steps.resize(check.first);
      return NO_CHECK;
    }
    lp->steps.push_back({int32_t(j) - int32_t(f.offset), table});
  }
  check.count = uint32_t(lp->steps.size() - check.first);
  lp->checks.push_back(check);
  return uint32_t(lp->checks.size() - 1);
}

}  // namespace

literal_pieces *literal_pieces_create(char const *pattern, size_t size,
                                      dfa_syntax const &syntax) {
  if (forced_mode < 0) return nullptr;
  size_t const minimum = forced_mode > 0 ? 2 : LITERAL_PIECES_MIN;
  size_t pieces = 1;
  for (size_t i = 0; i < size; ++i) pieces += pattern[i] == '\n';
  if (pieces < minimum || pieces > UINT32_MAX) return nullptr;
  auto *lp = new literal_pieces{new_set(), {}, {}, {}, {}, {}, pieces};
  frame_tables tables{{}, &lp->tables};
  // (literal, its piece and check) for every literal of every piece.
  std::vector<std::pair<std::string, piece_entry>> all;
  std::vector<std::string> literals;
  std::vector<literal_frame> frames;
  size_t total = 0;  // bytes of all literals so far
  std::string_view rest(pattern, size);
  for (uint32_t piece = 0;; ++piece) {
    size_t const cut = std::min(rest.find('\n'), rest.size());
    if (!dfa_pattern_literals(rest.data(), cut, syntax, translation(),
                              &literals, &frames) ||
        (forced_mode == 0 && shortest_of(literals) < LITERAL_SHORTEST_USEFUL)) {
      literal_pieces_free(lp);
      return nullptr;
    }
    for (size_t i = 0; i < literals.size(); ++i) {
      total += literals[i].size();
      uint32_t const check =
          add_check(lp, &tables, frames[i], literals[i].size());
      all.emplace_back(std::move(literals[i]), piece_entry{piece, check});
    }
    if (total > LITERAL_PIECES_BYTES_MAX) {
      literal_pieces_free(lp);
      return nullptr;
    }
    if (cut == rest.size()) break;
    rest.remove_prefix(cut + 1);
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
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
  std::vector<piece_entry> gathered;
  for (size_t k = 0; k < keys.size(); ++k) {
    add_literal(lp->set, std::string(keys[k]));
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
    lp->first.push_back(uint32_t(lp->entries.size()));
    lp->entries.insert(lp->entries.end(), gathered.begin(), gathered.end());
  }
  lp->first.push_back(uint32_t(lp->entries.size()));
  prepare(lp->set);
  return lp;
}

namespace {

// Whether the hit at h fits its frame in the line [line, limit).
bool fits(literal_pieces const *lp, frame_check const &check, char const *h,
          char const *line, char const *limit) {
  if (h - line < -check.from || limit - h < check.to) return false;
  unsigned char const *tables = lp->tables.data();
  frame_step const *step = lp->steps.data() + check.first;
  for (frame_step const *z = step + check.count; step < z; ++step)
    if (!tables[size_t{256} * step->table +
                static_cast<unsigned char>(h[step->at])])
      return false;
  return true;
}

// Adds to hits the pieces of every literal that starts in [from, end)
// and fits its frame; [line, end) is the line, end past its terminator
// or the end of the text.
void gather(literal_pieces const *lp, char const *line, char const *from,
            char const *end, literal_hits *hits) {
  char const *const limit =
      end > line && end[-1] == char(line_end_byte) ? end - 1 : end;
  while (from < end) {
    keyword_match m;
    size_t const off =
        keyword_set_search(lp->set, from, size_t(end - from), &m);
    if (off == SIZE_MAX) break;
    char const *const h = from + off;
    auto const k = size_t(m.index);
    for (uint32_t i = lp->first[k]; i < lp->first[k + 1]; ++i) {
      piece_entry const &e = lp->entries[i];
      if (hits->seen[e.piece] == hits->serial) continue;
      if (e.check != NO_CHECK && !fits(lp, lp->checks[e.check], h, line, limit))
        continue;
      hits->seen[e.piece] = hits->serial;
      hits->pieces.push_back(e.piece);
    }
    from = h + 1;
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
  while (p < z) {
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
    gather(lp, line, hit, *end, hits);
    if (!hits->pieces.empty()) {
      std::sort(hits->pieces.begin(), hits->pieces.end());
      return line;
    }
    p = *end;
  }
  return nullptr;
}

void literal_pieces_in_line(literal_pieces const *lp, char const *line,
                            char const *end, literal_hits *hits) {
  start_line(lp, hits);
  gather(lp, line, line, end, hits);
  std::sort(hits->pieces.begin(), hits->pieces.end());
}

void literal_pieces_free(literal_pieces *lp) {
  if (!lp) return;
  keyword_set_destroy(lp->set);
  delete lp;
}

void TESTING_ONLY_literal_prefilter_force(int mode) { forced_mode = mode; }
