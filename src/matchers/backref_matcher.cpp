// Bounded matching of back-reference pieces (backref_matcher.h). The
// compiled form of a translation (backref_translate.cpp) is
// "(?:translation)(?C1)": the callout sits where a match ends, records that
// end and fails, so one call walks every (start, end) pair in order of
// start, and the walk decides the leftmost-longest answer under -w and -x.
// A piece owns its two PCRE2 codes, their character tables, and the match
// data and context every call reuses, so a piece serves one thread.
#include "src/matchers/backref_matcher.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <regex.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/diag.h"
#include "lib/utf8.h"
#include "lib/xalloc.h"
#include "src/matchers/library_utf8.h"
#include "src/settings/settings.h"

struct backref_piece {
  pcre2_code *search;  // the translation alone, with every optimization
  pcre2_code *code;    // the translation and the callout, for the walks
  pcre2_match_data *match_data;
  pcre2_match_context *context;
  uint8_t const *tables;
  // The copy of a line holding an invalid byte that PCRE2 is given (see
  // backref_piece_match); xmalloc'd, grown as needed, or null.
  char *mended;
  size_t mended_capacity;
};

namespace {

// The walk over (start, end) pairs of one call, and what it decides.
struct pair_walk {
  char const *subject;
  size_t length;
  size_t from;
  bool word;           // the -w rules
  bool whole_line_ok;  // exact mode under -w and -x: the rest of the line
  bool whole_only;     // line mode under -x: only the whole line
  bool exact;
  long anchor = -1;  // the start the current anchored walk was asked for
  long start = -1;   // the start whose ends are being collected
  long max_end = -1;
  long word_end = -1;  // the longest nonempty end passing -w
  bool decided = false;
  long answer_start = -1, answer_end = -1;

  bool bounded(long s, long e) const {
    return !is_word_character_before(subject, subject + s, subject + length) &&
           !is_word_character_at(subject + e, subject + length);
  }
  void decide(long s, long e) {
    decided = true;
    answer_start = s;
    answer_end = e;
  }
  // Settles the start whose ends are all known.
  void finish() {
    if (start < 0) return;
    long const s = start;
    start = -1;
    if (whole_only) {
      if (size_t(max_end) == length) decide(s, max_end);
      return;
    }
    if (whole_line_ok && size_t(s) == from && size_t(max_end) == length)
      decide(s, max_end);
    else if (!word)
      decide(s, max_end);
    else if (word_end >= 0)
      decide(s, word_end);
    else if (max_end == s && bounded(s, s))
      decide(s, s);
  }
};

int on_match_end(pcre2_callout_block *block, void *data) {
  pair_walk &w = *static_cast<pair_walk *>(data);
  long const s = long(block->start_match);
  long const e = long(block->current_position);
  // In UTF mode an anchored match that fails before an invalid byte goes
  // on from the next valid one: that start was not asked for, and the
  // starts between were never tried.
  if (s != w.anchor) {
    w.finish();
    return PCRE2_ERROR_CALLOUT;
  }
  if (s != w.start) {
    w.finish();
    if (w.decided) return PCRE2_ERROR_CALLOUT;
    w.start = s;
    w.max_end = -1;
    w.word_end = -1;
  }
  w.max_end = std::max(w.max_end, e);
  if (w.word && w.bounded(s, e)) {
    // A line is selected by the first such pair, the empty one too (as the
    // wrapped automaton selects it); exact mode takes an empty match only
    // when nothing longer starts there (finish).
    if (!w.exact) {
      w.decide(s, e);
      return PCRE2_ERROR_CALLOUT;
    }
    if (e > s) w.word_end = std::max(w.word_end, e);
  }
  return 1;  // fail here, so that every other way is tried
}

void check_limits(int rc) {
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
      rc == PCRE2_ERROR_HEAPLIMIT)
    fatal("exceeded back-reference matching limit");
  if (rc == PCRE2_ERROR_NOMEMORY) xalloc_die();
}

}  // namespace

namespace {
// The translation compiled for the walks and the plain search; null when
// PCRE2 refuses it.
backref_piece *compile_translation(std::string const &translated, bool fold,
                                   bool newline_anchor);
}  // namespace

backref_piece *backref_piece_compile(char const *piece, size_t length,
                                     uint32_t syntax_word, bool fold,
                                     bool newline_anchor,
                                     size_t *unbounded_line_max) {
  std::string translated;
  bool has_backref;
  *unbounded_line_max = 0;
  if (!piece_has_backref(piece, length, syntax_word)) return nullptr;
  if (!translate_posix_piece(piece, length, syntax_word, fold, &translated,
                             &has_backref)) {
    *unbounded_line_max = UNBOUNDED_BACKREF_LINE_MAX;
    return nullptr;
  }
  if (!has_backref) return nullptr;
  backref_piece *result = compile_translation(translated, fold, newline_anchor);
  if (!result) *unbounded_line_max = UNBOUNDED_BACKREF_LINE_MAX;
  return result;
}

backref_piece *word_piece_compile(char const *piece, size_t length,
                                  uint32_t syntax_word, bool fold,
                                  bool newline_anchor) {
  std::string translated;
  bool has_backref;
  if (!utf8_locale ||
      !piece_has_word_operator_only(piece, length, syntax_word) ||
      !translate_posix_piece(piece, length, syntax_word, fold, &translated,
                             &has_backref))
    return nullptr;
  return compile_translation(translated, fold, newline_anchor);
}

namespace {

backref_piece *compile_translation(std::string const &translated, bool fold,
                                   bool newline_anchor) {
  std::string const walked = "(?:" + translated + ")(?C1)";
  uint8_t const *tables = pcre2_maketables(nullptr);
  if (!tables) xalloc_die();
  pcre2_compile_context *cc = pcre2_compile_context_create(nullptr);
  if (!cc) xalloc_die();
  pcre2_set_character_tables(cc, tables);
  uint32_t options = PCRE2_DOLLAR_ENDONLY;
  if (fold) options |= PCRE2_CASELESS;
  if (utf8_locale) options |= PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (newline_anchor) options |= PCRE2_MULTILINE;
  int error;
  PCRE2_SIZE offset;
  pcre2_code *search =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()),
                    translated.size(), options, &error, &offset, cc);
  // The walks must reach the callout by every way there is: no shortcut
  // may skip a start or a backtracking point.
  options |=
      PCRE2_NO_AUTO_POSSESS | PCRE2_NO_START_OPTIMIZE | PCRE2_NO_DOTSTAR_ANCHOR;
  pcre2_code *code =
      search ? pcre2_compile(reinterpret_cast<PCRE2_SPTR>(walked.data()),
                             walked.size(), options, &error, &offset, cc)
             : nullptr;
  pcre2_compile_context_free(cc);
  if (!code && error == PCRE2_ERROR_HEAP_FAILED) xalloc_die();
  if (!code) {
    pcre2_code_free(search);
    pcre2_maketables_free(nullptr, tables);
    return nullptr;
  }
  auto *result = static_cast<backref_piece *>(xmalloc(sizeof(backref_piece)));
  result->search = search;
  result->code = code;
  result->tables = tables;
  result->mended = nullptr;
  result->mended_capacity = 0;
  result->match_data = pcre2_match_data_create_from_pattern(code, nullptr);
  result->context = pcre2_match_context_create(nullptr);
  if (!result->match_data || !result->context) xalloc_die();
  return result;
}

}  // namespace

bool backref_piece_match(backref_piece *piece, char const *subject,
                         size_t length, size_t from, bool exact, bool word,
                         bool line, size_t *start, size_t *match_length) {
  // The budget of the line, shared out over the starts a call may try: the
  // limit counts afresh at every start.
  uint64_t const starts = length - from + 1;
  uint64_t limit = BACKREF_LINE_BUDGET / starts;
  if (limit < BACKREF_START_BUDGET) limit = BACKREF_START_BUDGET;
  pcre2_set_match_limit(piece->context,
                        uint32_t(std::min<uint64_t>(limit, UINT32_MAX)));
  auto const *s = reinterpret_cast<PCRE2_SPTR>(subject);
  // PCRE2 reads a lone continuation byte together with what follows it
  // ((?!\w) fails before "\x80b"), and reads 0xFF alone: it is given a copy
  // of a line holding an invalid byte with every invalid byte made 0xFF.
  // No answer changes by that, offsets stay, and the word rules read the
  // line itself: nothing the translation matches is an invalid byte (a
  // piece that is not valid UTF-8 is not translated).
  char const *const first_invalid =
      utf8_locale ? library_first_invalid(subject, subject + length)
                  : subject + length;
  if (first_invalid < subject + length) {
    if (piece->mended_capacity < length) {
      piece->mended = static_cast<char *>(xrealloc(piece->mended, length));
      piece->mended_capacity = length;
    }
    memcpy(piece->mended, subject, length);
    for (char const *p = first_invalid; p < subject + length;
         p = library_first_invalid(p + 1, subject + length))
      piece->mended[p - subject] = '\xFF';
    s = reinterpret_cast<PCRE2_SPTR>(piece->mended);
  }

  pair_walk w;
  w.subject = subject;
  w.length = length;
  w.from = from;
  w.exact = exact;
  w.word = word && !(line && !exact);
  w.whole_only = line && !exact;
  w.whole_line_ok = exact && word && line;
  // The walk of every end from one start, anchored there.
  auto walk_from = [&](size_t at) {
    w.anchor = long(at);
    pcre2_set_callout(piece->context, on_match_end, &w);
    int rc = pcre2_match(piece->code, s, length, at, PCRE2_ANCHORED,
                         piece->match_data, piece->context);
    if (rc != PCRE2_ERROR_CALLOUT) {
      check_limits(rc);
      w.finish();
    }
  };
  if (w.whole_only) {
    walk_from(from);
  } else {
    // Each start that has a match, leftmost first, found by the plain
    // search; a line without -w needs no more than that. The library's
    // search tries no start beside an invalid byte ('\B' is not found at
    // the end of "a\xff" from 0, only from 2): a line holding one is tried
    // start by start, anchored.
    bool const start_by_start = first_invalid < subject + length;
    for (size_t at = from; at <= length && !w.decided;) {
      pcre2_set_callout(piece->context, nullptr, nullptr);
      int rc = pcre2_match(piece->search, s, length, at,
                           start_by_start ? PCRE2_ANCHORED : 0,
                           piece->match_data, piece->context);
      if (rc == PCRE2_ERROR_NOMATCH && !start_by_start) break;
      size_t found = at;
      if (rc != PCRE2_ERROR_NOMATCH) {
        check_limits(rc);
        if (rc < 0) xalloc_die();
        size_t const match = pcre2_get_ovector_pointer(piece->match_data)[0];
        // An anchored match found past `at` went on over an invalid byte
        // (see on_match_end): `at` has none, and the next start is next.
        if (!start_by_start || match == at) {
          found = match;
          if (!exact && !word) return true;
          walk_from(found);
        }
      }
      at = found + 1;
      // In UTF mode a start lies between characters.
      while (utf8_locale && at < length &&
             !utf8_is_boundary(subject, subject + at, subject + length))
        ++at;
    }
  }
  if (!w.decided) return false;
  *start = size_t(w.answer_start);
  *match_length = size_t(w.answer_end - w.answer_start);
  return true;
}

void backref_piece_free(backref_piece *piece) {
  if (!piece) return;
  pcre2_code_free(piece->search);
  pcre2_code_free(piece->code);
  pcre2_match_data_free(piece->match_data);
  pcre2_match_context_free(piece->context);
  pcre2_maketables_free(nullptr, piece->tables);
  free(piece->mended);
  free(piece);
}
