// verify_candidate (regex_matcher.h): a candidate line decided by the C
// library's engine alone, every pattern in turn, with the -w retries and
// the character boundaries of a UTF-8 locale applied here. It stands on
// its own: given any candidate it decides it completely, so the faster
// stages only narrow the lines it sees. It writes only the scratch: its
// copies of the patterns (their registers and not_eol) and the mended text.
#include <regex.h>

#include <climits>
#include <string>

#include "lib/diag.h"
#include "lib/utf8.h"
#include "lib/xalloc.h"
#include "src/matchers/backref_matcher.h"
#include "src/matchers/library_utf8.h"
#include "src/matchers/matcher.h"
#include "src/matchers/regex_internal.h"
#include "src/matchers/regex_matcher.h"
#include "src/settings/settings.h"

namespace {

// Results of the engine's calls below -1 are internal failures.
regoff_t checked(regoff_t result) {
  if (result < -1) xalloc_die();
  return result;
}

// The start of the leftmost-longest match of entry in the first `length`
// bytes of string starting in [start, start + range], with its length in
// *match_length; -1 for none.
//
// A pattern with groups gets no register record: given one, the engine also
// works out where each group matched, which nothing here reads and which
// loops without end on some nested optional groups ('((b?|.)?)+' on 'xx').
// Its length comes from re_match at the start found instead, which gives
// the same longest match.
regoff_t search_longest(pattern_entry *entry, char const *string,
                        regoff_t length, regoff_t start, regoff_t range,
                        regoff_t *match_length) {
  re_pattern_buffer *buffer = &entry->buffer;
  if (buffer->re_nsub == 0) {
    regoff_t found = checked(
        re_search(buffer, string, length, start, range, &entry->registers));
    if (found >= 0) *match_length = entry->registers.end[0] - found;
    return found;
  }
  regoff_t found =
      checked(re_search(buffer, string, length, start, range, nullptr));
  if (found < 0) return -1;
  // The engine's search and anchored match do not always agree about \B
  // at a search start ('b*\B' is found at 2 in '_b-aAa_', where re_match
  // fails); the search is taken, with the empty match the register record
  // would then report.
  regoff_t matched = checked(re_match(buffer, string, length, found, nullptr));
  *match_length = matched < 0 ? 0 : matched;
  return found;
}

}  // namespace

size_t verify_candidate(regex_compiled const *compiled, regex_scratch *scratch,
                        char const *stretch, char const *begin, char const *end,
                        verify_mode mode, size_t *found_length) {
  return verify_pieces(compiled, scratch, stretch, begin, end, mode,
                       found_length, nullptr, 0);
}

size_t verify_pieces(regex_compiled const *compiled, regex_scratch *scratch,
                     char const *stretch, char const *begin, char const *end,
                     verify_mode mode, size_t *found_length,
                     uint32_t const *pieces, size_t count) {
  char const *const S = stretch;
  char const *const B = begin;
  char const *const E = end;
  if (B >= E) return MATCH_NONE;
  // The engine's offsets are ints; a longer string cannot be searched.
  if (E - S - 1 > INT_MAX) xalloc_die();
  regoff_t const L = regoff_t(E - S - 1);
  bool const exact = mode == VERIFY_EXACT;
  char const *best_start = E;
  regoff_t best_length = 0;

  library_patterns *const library = scratch_library(compiled, scratch);
  single_byte_view view(compiled->single_byte_ctype);
  // In a UTF-8 locale no match may start or end inside a character.
  bool const boundaries = utf8_locale;
  std::string &mended_text = scratch->mended_text;
  bool const mended = library->some_piece_mends &&
                      library_mend_text(S, size_t(L), &mended_text);
  if (!pieces) count = library->count;
  for (size_t k = 0; k < count; ++k) {
    pattern_entry *entry =
        library_entry(compiled, library, pieces ? pieces[k] : k);
    re_pattern_buffer *buffer = &entry->buffer;
    // What the engine reads; offsets are the same in S.
    char const *const T = mended && entry->mend_text ? mended_text.data() : S;

    if (entry->bounded) {
      size_t found, found_size;
      if (!backref_piece_match(entry->bounded, S, size_t(L), size_t(B - S),
                               exact, word_regexp, line_regexp, &found,
                               &found_size))
        continue;
      if (!exact) {
        *found_length = size_t(E - B);
        return size_t(B - S);
      }
      if (S + found < best_start ||
          (S + found == best_start && regoff_t(found_size) > best_length)) {
        best_start = S + found;
        best_length = regoff_t(found_size);
      }
      continue;
    }

    if (entry->line_max && size_t(L) > entry->line_max)
      fatal("exceeded back-reference matching limit");
    buffer->not_eol = 0;
    regoff_t length;
    regoff_t start = search_longest(entry, T, L, regoff_t(B - S),
                                    regoff_t(E - B - 1), &length);
    if (start == -1) continue;
    char const *match = S + start;
    if (match > best_start) continue;

    if (line_regexp && !exact) {
      // A whole line is the only acceptable match under -x, with or
      // without -w; the leftmost-longest match from the line start is the
      // whole line whenever one exists.
      if (length != E - B - 1) continue;
    } else if (bool const word_rule =
                   word_regexp && !(line_regexp && length == E - B - 1);
               word_rule || boundaries) {
      // -w, and the character boundaries: retry shorter matches at the
      // same start, then look further. A line is selected by any bounded
      // match, the empty one too, as the wrapped automaton selects it;
      // exact mode takes an empty match only when nothing longer starts
      // there, as the automata's bounds do.
      for (;;) {
        if ((!word_rule || (!is_word_character_before(S, match, S + L) &&
                            !is_word_character_at(match + length, S + L))) &&
            (!boundaries || (utf8_is_boundary(S, match, S + L) &&
                             utf8_is_boundary(S, match + length, S + L))))
          break;
        if (length > 0) {
          buffer->not_eol = 1;
          length = checked(re_match(buffer, T, regoff_t(match - S) + length - 1,
                                    regoff_t(match - S), nullptr));
          if (length > 0 || (length == 0 && (!word_rule || !exact))) continue;
        }
        if (match == E - 1) goto next_entry;
        buffer->not_eol = 0;
        start = search_longest(entry, T, L, regoff_t(match + 1 - S),
                               regoff_t(E - (match + 1) - 1), &length);
        if (start == -1) goto next_entry;
        match = S + start;
        if (match > best_start) goto next_entry;
      }
    }

    // Accept.
    if (!exact) {
      *found_length = size_t(E - B);
      return size_t(B - S);
    }
    if (match < best_start || (match == best_start && length > best_length)) {
      best_start = match;
      best_length = length;
    }
  next_entry:;
  }

  if (exact && best_start < E) {
    *found_length = size_t(best_length);
    return size_t(best_start - S);
  }
  return MATCH_NONE;
}
