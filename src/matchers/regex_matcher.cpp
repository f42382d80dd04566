// The regular-expression engine's line loop (regex_matcher.h), and exact
// mode's choice between the automata (regex_bounds.cpp) and the C
// library's engine (regex_verify.cpp).
//
// The keyword set over the DFA's must strings finds the next line that can
// hold a match (a hit on an exact must string is a match outright); the DFA
// then decides that line, or, without must strings, scans the rest of the
// stretch for the first line that may match. verify_candidate decides
// only the lines whose DFA verdict rests on a back-reference, and under -w
// in a UTF-8 locale the lines with an invalid byte the DFA rejected. The
// loop keeps nothing between calls; the automaton it scans is the
// scratch's instance.
//
// The C library's engine interprets its input through LC_CTYPE. Under a
// multibyte locale other than UTF-8 it would take sequences for characters
// and disagree with the byte-oriented DFA and keyword set, so there every
// compile, search and match runs under a locale whose LC_CTYPE is "C"
// (single_byte_view). In a UTF-8 locale the DFA reads characters too, and
// the engine runs in the real locale (library_utf8.h). The start-up locale
// stays in force everywhere else, is_word_byte included.
#include "src/matchers/regex_matcher.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "lib/utf8.h"
#include "src/dfa/dfa.h"
#include "src/keyword_set/keyword_set.h"
#include "src/matchers/library_utf8.h"
#include "src/matchers/literal_prefilter.h"
#include "src/matchers/matcher.h"
#include "src/matchers/matcher_keywords.h"
#include "src/matchers/regex_internal.h"
#include "src/settings/settings.h"

namespace {

// The line around p, which lies inside [line_start_bound, z): from the byte
// after the last terminator before p (or line_start_bound, itself a line
// start) through the first terminator at or after p (or z).
void line_around(char const *p, char const *line_start_bound, char const *z,
                 char const **begin, char const **end) {
  char const *t = static_cast<char const *>(
      memrchr(line_start_bound, line_end_byte, size_t(p - line_start_bound)));
  *begin = t ? t + 1 : line_start_bound;
  t = static_cast<char const *>(memchr(p, line_end_byte, size_t(z - p)));
  *end = t ? t + 1 : z;
}

// Whether the line [B, E), which the wrapped automaton turned down, is
// selected all the same: by the unwrapped automata under the wrapping's
// rule where they are built, else by verify_candidate. The C library's
// engine alone would also take matches of its own, such as "abc" for
// (^[a-z])+[a-z].
bool recheck_selects(regex_compiled const *c, regex_scratch *scratch,
                     char const *B, char const *E) {
  size_t length;
  char *line = const_cast<char *>(B);
  if (dfa_bounds *bounds = scratch_bounds(c, scratch))
    return exact_bounds(c, scratch, bounds, line, size_t(E - B), &length, line,
                        true) != MATCH_NONE;
  return verify_candidate(c, scratch, B, B, E, VERIFY_LINE, &length) !=
         MATCH_NONE;
}

// Under -w in a UTF-8 locale the automaton's wrapping takes only a valid
// character for the non-word character beside a match, so it rejects a
// line where an invalid byte is the only one: the lines it rejected are
// looked at again where they hold an invalid byte. Returns the first line
// of [p, z) (p a line start, z a line start or the end) that holds an
// invalid byte and that recheck_selects selects, with its end in *end;
// null when there is none.
char const *recheck_lines(regex_compiled const *c, regex_scratch *scratch,
                          char const *p, char const *z, char const **end) {
  while (p < z) {
    char const *q = library_first_invalid(p, z);
    if (q == z) return nullptr;
    char const *B;
    char const *E;
    line_around(q, p, z, &B, &E);
    if (recheck_selects(c, scratch, B, E)) {
      *end = E;
      return B;
    }
    p = E;
  }
  return nullptr;
}

// Whether [b, e) holds a NUL that is not the line end. The automaton takes
// such a NUL for a line break (^ and $ match beside it), the C library's
// engine does not: a candidate line holding one is decided by an engine of
// the line's hit pieces, whose automaton answers as the whole list's would.
bool holds_nul(char const *b, char const *e) {
  return line_end_byte != '\0' && memchr(b, '\0', size_t(e - b)) != nullptr;
}

void drop_line_engine(regex_scratch *rs) {
  regex_scratch_free(rs->line_scratch);
  regex_compiled_free(rs->line_engine);
  rs->line_scratch = nullptr;
  rs->line_engine = nullptr;
}

// The engine of the current line's hit pieces, in place of the last one.
void compile_line_engine(regex_compiled const *c, regex_scratch *rs) {
  drop_line_engine(rs);
  rs->line_engine =
      regex_pieces_compile(c, rs->hits.pieces.data(), rs->hits.pieces.size());
  rs->line_scratch = regex_scratch_create(rs->line_engine);
}

// The execute of a list decided piece by piece: a line is handed to
// verify_candidate's pieces of the literals it holds, which are the only
// ones that can match in it.
size_t execute_pieces(regex_compiled const *c, regex_scratch *rs, char *buffer,
                      size_t size, size_t *found_length,
                      char const *search_from) {
  std::vector<uint32_t> const &hit = rs->hits.pieces;
  if (search_from) {
    if (search_from == buffer || buffer != rs->piece_line ||
        size != rs->piece_line_size) {
      literal_pieces_in_line(c->pieces, buffer, buffer + size, &rs->hits);
      rs->piece_line = buffer;
      rs->piece_line_size = size;
      drop_line_engine(rs);
      if (!hit.empty() && holds_nul(buffer, buffer + size))
        compile_line_engine(c, rs);
    }
    if (rs->line_engine)
      return regex_engine_execute(rs->line_engine, rs->line_scratch, buffer,
                                  size, found_length, search_from);
    return verify_pieces(c, rs, buffer, search_from, buffer + size,
                         VERIFY_EXACT, found_length, hit.data(), hit.size());
  }
  rs->piece_line = nullptr;
  drop_line_engine(rs);
  char const *P = buffer;
  char const *const Z = buffer + size;
  while (char const *B =
             literal_pieces_next_line(c->pieces, P, Z, &P, &rs->hits)) {
    size_t length;
    bool selected;
    if (holds_nul(B, P)) {
      compile_line_engine(c, rs);
      selected = regex_engine_execute(rs->line_engine, rs->line_scratch,
                                      const_cast<char *>(B), size_t(P - B),
                                      &length, nullptr) != MATCH_NONE;
    } else {
      selected = verify_pieces(c, rs, B, B, P, VERIFY_LINE, &length, hit.data(),
                               hit.size()) != MATCH_NONE;
    }
    if (selected) {
      *found_length = size_t(P - B);
      return size_t(B - buffer);
    }
  }
  return MATCH_NONE;
}

// The first window of a split list's line search, and the most it grows
// to. Each side searches a window only up to the other's selected line, so
// after a selected line the side that did not select it has searched at
// most a window more than the line needed.
inline constexpr size_t SPLIT_WINDOW_FIRST = 1024;
inline constexpr size_t SPLIT_WINDOW_MAX = size_t{1} << 20;

// The execute of a list decided piece by piece with open pieces: the
// pieces' answer and the open engine's, the earlier line in line mode, the
// leftmost, then longest, match in exact mode.
size_t execute_split(regex_compiled const *c, regex_scratch *rs, char *buffer,
                     size_t size, size_t *found_length,
                     char const *search_from) {
  if (search_from) {
    size_t pieces_length;
    size_t open_length;
    size_t const at =
        execute_pieces(c, rs, buffer, size, &pieces_length, search_from);
    size_t const open_at = regex_engine_execute(c->open, rs->open, buffer, size,
                                                &open_length, search_from);
    if (open_at < at || (open_at == at && open_at != MATCH_NONE &&
                         open_length > pieces_length)) {
      *found_length = open_length;
      return open_at;
    }
    if (at != MATCH_NONE) *found_length = pieces_length;
    return at;
  }
  char *P = buffer;
  char *const Z = buffer + size;
  size_t window = SPLIT_WINDOW_FIRST;
  while (P < Z) {
    char *stop = Z;
    if (size_t(Z - P) > window) {
      auto *t = static_cast<char *>(
          memchr(P + window, line_end_byte, size_t(Z - P) - window));
      if (t) stop = t + 1;
    }
    // The side that selected the last line first, the other up to its
    // line: lines are whole, so either stops at a line start.
    bool const open_first = rs->open_first;
    size_t first_length;
    size_t second_length;
    size_t const first =
        open_first
            ? regex_engine_execute(c->open, rs->open, P, size_t(stop - P),
                                   &first_length, nullptr)
            : execute_pieces(c, rs, P, size_t(stop - P), &first_length,
                             nullptr);
    size_t const limit = first == MATCH_NONE ? size_t(stop - P) : first;
    size_t const second =
        limit == 0   ? MATCH_NONE
        : open_first ? execute_pieces(c, rs, P, limit, &second_length, nullptr)
                     : regex_engine_execute(c->open, rs->open, P, limit,
                                            &second_length, nullptr);
    if (second != MATCH_NONE) {
      rs->open_first = !open_first;
      *found_length = second_length;
      return size_t(P - buffer) + second;
    }
    if (first != MATCH_NONE) {
      *found_length = first_length;
      return size_t(P - buffer) + first;
    }
    P = stop;
    window = std::min(2 * window, SPLIT_WINDOW_MAX);
  }
  return MATCH_NONE;
}

// Line mode, out of line, so that an exact-mode call passes through
// regex_engine_execute as a jump.
__attribute__((noinline)) size_t select_line(regex_compiled const *c,
                                             regex_scratch *rs, char *buffer,
                                             size_t size,
                                             size_t *found_length) {
  // Line mode. A candidate is handed to verify_candidate as a string of its
  // own, from its first byte: the byte before it is a line end, which no
  // anchor or word operator can tell from the start of the string.
  char *const S = buffer;
  char *const Z = buffer + size;
  char *P = S;
  while (P < Z) {
    char const *B = nullptr;
    char const *E = nullptr;
    int backref;
    size_t length;
    if (c->must_keywords) {
      keyword_match hit;
      bool plain_hit;
      size_t off = matcher_spelt_search(
          c->must_keywords, c->plain_must_keywords, P, Z, &hit, &plain_hit);
      if (off == MATCH_NONE) return MATCH_NONE;
      line_around(P + off, P, Z, &B, &E);
      if (hit.index <
          (plain_hit ? c->plain_exact_must_count : c->exact_must_count))
        goto selected;
      if (!dfa_execute(rs->dfa, const_cast<char *>(B), const_cast<char *>(E), 0,
                       nullptr, &backref)) {
        if (c->recheck_invalid && library_first_invalid(B, E) < E &&
            recheck_selects(c, rs, B, E))
          goto selected;
        P = const_cast<char *>(E);
        continue;
      }
    } else {
      char *R = dfa_execute(rs->dfa, P, Z, 0, nullptr, &backref);
      // No line starts at Z: an answer there could only be an empty match
      // after the last terminator.
      bool const found = R && R < Z;
      if (found) line_around(R, P, Z, &B, &E);
      if (c->recheck_invalid) {
        char const *end;
        if (char const *hit = recheck_lines(c, rs, P, found ? B : Z, &end)) {
          B = hit;
          E = end;
          goto selected;
        }
      }
      if (!found) return MATCH_NONE;
    }
    if (backref) {
      if (verify_candidate(c, rs, B, B, E, VERIFY_LINE, &length) ==
          MATCH_NONE) {
        P = const_cast<char *>(E);
        continue;
      }
    }
  selected:
    *found_length = size_t(E - B);
    return size_t(B - S);
  }
  return MATCH_NONE;
}

}  // namespace

size_t regex_engine_execute(regex_compiled const *c, regex_scratch *rs,
                            char *buffer, size_t size, size_t *found_length,
                            char const *search_from) {
  if (size == 0) return MATCH_NONE;
  if (c->open)
    return execute_split(c, rs, buffer, size, found_length, search_from);
  if (c->pieces)
    return execute_pieces(c, rs, buffer, size, found_length, search_from);
  if (search_from)
    return regex_exact_mode(c, rs, buffer, size, found_length, search_from);
  return select_line(c, rs, buffer, size, found_length);
}

void TESTING_ONLY_regex_matcher_force_simulation(regex_compiled const *compiled,
                                                 regex_scratch *scratch,
                                                 int on) {
  if (compiled->open)
    TESTING_ONLY_regex_matcher_force_simulation(compiled->open, scratch->open,
                                                on);
  if (scratch->dfa) TESTING_ONLY_dfa_force_simulation(scratch->dfa, on);
  if (dfa_bounds *bounds = scratch_bounds(compiled, scratch))
    TESTING_ONLY_dfa_bounds_force_simulation(bounds, on);
}
