#include "src/matchers/literal_prefilter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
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

// The keywords of LONG_KEYWORD bytes or more and the shorter ones go in
// keyword sets of their own: the start filter of a set looks at bytes all
// its keywords have, so one short keyword blunts it for every long one,
// and a set of long keywords gets the keyword set's sampled filter. The
// second scan of the text costs less than that saves (measured on the
// benchmark lists of 16 to 4000 patterns: 0.82 to 1.00 of one set's cost).
inline constexpr size_t LONG_KEYWORD = 8;

struct keyword_group {
  keyword_set *set = nullptr;  // null when the group has no keyword
  // Keyword k's pieces, ascending, are entries[first[k] .. first[k + 1]),
  // with those of every literal that holds it, each with its check made
  // for this keyword. No keyword holds another of its group, so a search
  // from every start in turn meets each occurrence of each keyword.
  std::vector<uint32_t> first;
  std::vector<piece_entry> entries;
};

struct literal_pieces {
  keyword_group groups[2];  // the long keywords, the short ones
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

// A frame as table numbers, ANY for a position whose set found no table.
inline constexpr uint32_t ANY = UINT32_MAX;
struct frame_ids {
  size_t offset;  // where the literal it was made for starts
  std::vector<uint32_t> ids;
};

// The byte sets of a list's frames, each once.
struct frame_tables {
  std::map<std::array<uint64_t, 4>, uint32_t> ids;
  std::vector<unsigned char> *tables;

  // The table of mask less the line terminator, which no match holds, or
  // ANY when there would be too many tables. So a hit whose frame fits
  // lies within one line, whatever text is around it.
  uint32_t of(std::array<uint64_t, 4> mask) {
    mask[line_end_byte / 64] &= ~(uint64_t{1} << (line_end_byte % 64));
    auto const [at, added] = ids.try_emplace(mask, uint32_t(ids.size()));
    if (added) {
      if (ids.size() > FRAME_TABLES_MAX) {
        ids.erase(at);
        return ANY;
      }
      for (unsigned c = 0; c < 256; ++c)
        tables->push_back(mask[c / 64] >> (c % 64) & 1);
    }
    return at->second;
  }

  frame_ids of(literal_frame const &f) {
    frame_ids out{f.offset, {}};
    for (auto const &mask : f.positions) out.ids.push_back(of(mask));
    return out;
  }

  // The frame of a literal that no run spells: its own bytes.
  frame_ids of(std::string const &literal) {
    unsigned char const *tr = translation();
    frame_ids out{0, {}};
    for (char ch : literal) {
      std::array<uint64_t, 4> mask{};
      for (unsigned c = 0; c < 256; ++c)
        if ((tr ? tr[c] : c) == static_cast<unsigned char>(ch))
          mask[c / 64] |= uint64_t{1} << (c % 64);
      out.ids.push_back(of(mask));
    }
    return out;
  }
};

// The check of a hit of a keyword of `length` bytes at `offset` in frame f,
// or NO_CHECK when the frame says nothing the keyword does not.
uint32_t add_check(literal_pieces *lp, frame_ids const &f, size_t offset,
                   size_t length) {
  frame_check check{-int32_t(offset), int32_t(f.ids.size() - offset),
                    uint32_t(lp->steps.size()), 0};
  // Neighbours first, the nearest most likely to differ from a mere hit.
  std::vector<size_t> order;
  for (size_t j = 0; j < f.ids.size(); ++j)
    if ((j < offset || j >= offset + length) && f.ids[j] != ANY)
      order.push_back(j);
  auto const distance = [&](size_t j) {
    return j < offset ? offset - j : j + 1 - offset - length;
  };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return distance(a) < distance(b);
  });
  if (order.empty() && offset == 0 && length == f.ids.size()) return NO_CHECK;
  for (size_t j : order)
    lp->steps.push_back({int32_t(j) - int32_t(offset), f.ids[j]});
  check.count = uint32_t(lp->steps.size() - check.first);
  lp->checks.push_back(check);
  return uint32_t(lp->checks.size() - 1);
}

// For each literal of `literals` (shortest first): a literal of its group
// it holds that holds no other of the group (itself when it holds none),
// as (index, place in it); with `split` the literals of LONG_KEYWORD bytes
// or more are a group of their own, else all are one. A keyword set of a
// group's least literals reports every occurrence of each: no keyword
// starts where a longer one starts.
std::vector<std::pair<size_t, size_t>> least_literals(
    std::vector<std::string_view> const &literals, bool split) {
  std::unordered_map<std::string_view, size_t> index;
  size_t shortest = SIZE_MAX;
  for (size_t i = 0; i < literals.size(); ++i) {
    index.emplace(literals[i], i);
    shortest = std::min(shortest, literals[i].size());
  }
  std::vector<std::pair<size_t, size_t>> least(literals.size());
  for (size_t i = 0; i < literals.size(); ++i) {
    std::string_view const s = literals[i];
    least[i] = {i, 0};
    // Proper pieces, longest first; a piece is a least literal itself
    // when it maps to itself, its own entry being final already. A long
    // literal keeps to long ones: the hits of a short one are many, and
    // each would have to try every literal it stands for.
    size_t const floor = split && s.size() >= LONG_KEYWORD
                             ? std::max(shortest, LONG_KEYWORD)
                             : shortest;
    bool found = false;
    for (size_t n = s.size() - 1; n >= floor && n > 0 && !found; --n)
      for (size_t at = 0; at + n <= s.size(); ++at) {
        auto const it = index.find(s.substr(at, n));
        if (it == index.end()) continue;
        auto const [j, place] = least[it->second];
        least[i] = {j, at + place};
        found = true;
        break;
      }
  }
  return least;
}

}  // namespace

literal_pieces *literal_pieces_create(char const *pattern, size_t size,
                                      dfa_syntax const &syntax,
                                      std::vector<uint32_t> *open) {
  if (open) open->clear();
  if (forced_mode < 0) return nullptr;
  size_t const minimum = forced_mode > 0 ? 2 : LITERAL_PIECES_MIN;
  size_t pieces = 1;
  for (size_t i = 0; i < size; ++i) pieces += pattern[i] == '\n';
  if (pieces < minimum || pieces > UINT32_MAX) return nullptr;
  // Pieces with literals needed, open ones allowed.
  size_t const least_closed = forced_mode > 0 ? 1 : LITERAL_PIECES_MIN;
  size_t const open_max = open ? pieces - least_closed : 0;
  auto *lp = new literal_pieces{};
  lp->piece_count = pieces;
  // Made first: they fill case_fold_table, which the literals are taken
  // through. A group left without keywords gives its set back.
  for (keyword_group &g : lp->groups) g.set = new_set();
  frame_tables tables{{}, &lp->tables};
  // Every literal of every piece, with its piece and frame.
  struct found {
    std::string literal;
    uint32_t piece;
    frame_ids frame;
  };
  std::vector<found> all;
  std::vector<std::string> literals;
  std::vector<literal_frame> frames;
  size_t total = 0;  // bytes of all literals so far
  std::string_view rest(pattern, size);
  for (uint32_t piece = 0;; ++piece) {
    size_t const cut = std::min(rest.find('\n'), rest.size());
    if (!dfa_pattern_literals(rest.data(), cut, syntax, translation(),
                              &literals, &frames) ||
        (forced_mode == 0 && shortest_of(literals) < LITERAL_SHORTEST_USEFUL)) {
      if (!open || open->size() == open_max) {
        if (open) open->clear();
        literal_pieces_free(lp);
        return nullptr;
      }
      open->push_back(piece);
      literals.clear();
      frames.clear();
    }
    for (size_t i = 0; i < literals.size(); ++i) {
      total += literals[i].size();
      frame_ids frame = frames[i].positions.empty() ? tables.of(literals[i])
                                                    : tables.of(frames[i]);
      all.push_back({std::move(literals[i]), piece, std::move(frame)});
    }
    if (total > LITERAL_PIECES_BYTES_MAX) {
      if (open) open->clear();
      literal_pieces_free(lp);
      return nullptr;
    }
    if (cut == rest.size()) break;
    rest.remove_prefix(cut + 1);
  }
  // The distinct literals, shortest first, and the keywords among them.
  auto const by_length = [](std::string_view a, std::string_view b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  };
  std::vector<std::string_view> distinct;
  for (found const &f : all) distinct.emplace_back(f.literal);
  std::sort(distinct.begin(), distinct.end(), by_length);
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<std::pair<size_t, size_t>> least = least_literals(distinct, true);
  size_t long_keywords = 0;
  for (size_t i = 0; i < distinct.size(); ++i)
    long_keywords += least[i].first == i && distinct[i].size() >= LONG_KEYWORD;
  bool const split = long_keywords > 0;
  if (!split) least = least_literals(distinct, false);
  // Keyword numbers within their group.
  std::vector<uint32_t> keyword(distinct.size(), UINT32_MAX);
  uint32_t keywords[2] = {0, 0};
  auto const group_of = [&](size_t i) {
    return split && distinct[i].size() < LONG_KEYWORD ? 1 : 0;
  };
  for (size_t i = 0; i < distinct.size(); ++i)
    if (least[i].first == i) {
      keyword_group &g = lp->groups[group_of(i)];
      keyword[i] = keywords[group_of(i)]++;
      add_literal(g.set, std::string(distinct[i]));
    }
  // (group, keyword, entry) for every literal of every piece, its check
  // made for the keyword it holds.
  std::vector<std::tuple<int, uint32_t, piece_entry>> entries;
  for (found const &f : all) {
    auto const i =
        size_t(std::lower_bound(distinct.begin(), distinct.end(),
                                std::string_view(f.literal), by_length) -
               distinct.begin());
    auto const [k, place] = least[i];
    uint32_t const check =
        add_check(lp, f.frame, f.frame.offset + place, distinct[k].size());
    entries.emplace_back(group_of(k), keyword[k], piece_entry{f.piece, check});
  }
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  for (auto const &[group, k, e] : entries) {
    keyword_group &g = lp->groups[group];
    while (g.first.size() <= k) g.first.push_back(uint32_t(g.entries.size()));
    g.entries.push_back(e);
  }
  for (int group = 0; group < 2; ++group) {
    keyword_group &g = lp->groups[group];
    if (keywords[group] == 0) {
      keyword_set_destroy(g.set);
      g.set = nullptr;
      continue;
    }
    while (g.first.size() <= keywords[group])
      g.first.push_back(uint32_t(g.entries.size()));
    prepare(g.set);
  }
  return lp;
}

namespace {

// Whether the hit at h fits its frame within [line, limit).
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
  for (keyword_group const &g : lp->groups) {
    if (!g.set) continue;
    for (char const *p = from; p < end;) {
      keyword_match m;
      size_t const off = keyword_set_search(g.set, p, size_t(end - p), &m);
      if (off == SIZE_MAX) break;
      char const *const h = p + off;
      auto const k = size_t(m.index);
      for (uint32_t i = g.first[k]; i < g.first[k + 1]; ++i) {
        piece_entry const &e = g.entries[i];
        if (hits->seen[e.piece] == hits->serial) continue;
        if (e.check != NO_CHECK &&
            !fits(lp, lp->checks[e.check], h, line, limit))
          continue;
        hits->seen[e.piece] = hits->serial;
        hits->pieces.push_back(e.piece);
      }
      p = h + 1;
    }
  }
}

// Whether the hit at h of keyword k of group g fits the frame of one of
// its pieces within [from, z), which may hold other lines: a fit there
// lies within h's line but for ANY positions, so this is the line's
// verdict or a looser one.
bool some_piece_fits(literal_pieces const *lp, keyword_group const &g, size_t k,
                     char const *h, char const *from, char const *z) {
  for (uint32_t i = g.first[k]; i < g.first[k + 1]; ++i) {
    piece_entry const &e = g.entries[i];
    if (e.check == NO_CHECK || fits(lp, lp->checks[e.check], h, from, z))
      return true;
  }
  return false;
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

// The first window a line search takes, and the most it grows to. The
// search of a group stops at the window's end, so that the lines of the
// next call's text, after a selected line, are searched again by no more
// than a window.
inline constexpr size_t WINDOW_FIRST = 4096;
inline constexpr size_t WINDOW_MAX = size_t{1} << 20;

char const *literal_pieces_next_line(literal_pieces const *lp, char const *p,
                                     char const *z, char const **end,
                                     literal_hits *hits) {
  // Per group: its first hit at or after p that fits a frame, or null when
  // there is none before searched[g]. A group is searched again only past its
  // own hit, so the frequent hits of one do not make the other search again.
  char const *next[2] = {nullptr, nullptr};
  char const *searched[2] = {p, p};
  char const *const text = p;
  size_t window = WINDOW_FIRST;
  while (p < z) {
    char const *stop = z;
    if (size_t(z - p) > window) {
      auto const *t = static_cast<char const *>(
          memchr(p + window, line_end_byte, size_t(z - p) - window));
      if (t) stop = t + 1;
    }
    char const *hit = nullptr;
    for (int g = 0; g < 2; ++g) {
      keyword_set const *set = lp->groups[g].set;
      if (!set) continue;
      if (next[g] && next[g] < p) {
        next[g] = nullptr;
        searched[g] = p;
      }
      // The next hit that fits a frame: the others need no line.
      for (char const *from = std::max(p, searched[g]);
           !next[g] && from < stop;) {
        keyword_match m;
        size_t const off =
            keyword_set_search(set, from, size_t(stop - from), &m);
        if (off == SIZE_MAX) {
          searched[g] = stop;
          break;
        }
        char const *const h = from + off;
        if (some_piece_fits(lp, lp->groups[g], size_t(m.index), h, text, z))
          next[g] = h;
        from = h + 1;
        searched[g] = from;
      }
      if (next[g] && (!hit || next[g] < hit)) hit = next[g];
    }
    if (!hit) {
      p = stop;
      window = std::min(2 * window, WINDOW_MAX);
      continue;
    }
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
  for (keyword_group const &g : lp->groups)
    if (g.set) keyword_set_destroy(g.set);
  delete lp;
}

void TESTING_ONLY_literal_prefilter_force(int mode) { forced_mode = mode; }
