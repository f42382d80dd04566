// What the regular-expression engine's files share (regex_matcher.h is
// the engine's contract): the compiled value, the scratch, and the few
// steps one file hands another. The compile (regex_compile.cpp) makes a
// regex_compiled and nothing else writes it, except the members marked
// mutable, which are built once under a flag or taken once atomically; a
// scratch belongs to one thread, and everything a search writes is in it.
#pragma once

#include <locale.h>
#include <regex.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "src/dfa/dfa.h"
#include "src/keyword_set/keyword_set.h"
#include "src/matchers/backref_matcher.h"
#include "src/matchers/literal_prefilter.h"
#include "src/matchers/regex_matcher.h"

// One newline-separated pattern as one scratch's C library engine has it.
struct pattern_entry {
  // All-zero before compiling; afterwards only not_eol is changed, by the
  // -w retry loop.
  re_pattern_buffer buffer;
  // Allocated by the engine on first use and reused; only end[0] is read,
  // and only for patterns without groups (see search_longest).
  re_registers registers;
  // For a piece with a back-reference, its bounded matcher, which then
  // answers in place of the engine's unbounded one; null otherwise, and
  // for a piece that does not translate (backref_matcher.h).
  backref_piece *bounded;
  // For a piece with a back-reference left to the engine, the longest
  // line it may be given (backref_matcher.h); 0 for every other piece.
  size_t line_max;
  // In a UTF-8 locale, the piece is valid UTF-8 and the engine is given
  // lines mended by library_mend_text (library_utf8.h).
  bool mend_text;
  // The piece's text, in the compiled record's library_text.
  char const *piece;
  size_t length;
  // False while the fields above `mend_text` are all zero: in a bounded
  // library an entry is compiled on first use and released again when it
  // is the least recently used one over the budget.
  bool compiled;
  // Links of a bounded library's compiled entries, most recently used
  // first; NO_ENTRY ends the list.
  uint32_t newer, older;
};

// The estimated bytes the C library holds for a compiled piece of
// `length` bytes once its states are built: each state's transition table
// takes 2 KiB, and a piece rarely has more states than bytes (measured:
// 4000 pieces of 45 bytes, 1690 of them used, took about 94 KiB each).
inline size_t library_entry_cost(size_t length) { return 4096 + 2048 * length; }
// A bounded library's estimate stays within its budget, but for the entry
// in use: the scratches share LIBRARY_CACHE_BYTES, each keeping at least
// LIBRARY_CACHE_FLOOR, unless a test set another budget.
inline constexpr size_t LIBRARY_CACHE_BYTES = size_t{32} << 20;
inline constexpr size_t LIBRARY_CACHE_FLOOR = size_t{4} << 20;
inline constexpr uint32_t NO_ENTRY = UINT32_MAX;

// The C library's patterns of one scratch, in pattern order. A list decided
// piece by piece gets a bounded library: its verifications touch few of its
// pieces, each of which may grow its states to tens of KiB, so only
// recently used pieces stay compiled, within its budget. Every
// other library has every entry compiled.
struct library_patterns {
  pattern_entry *entries;
  size_t count;
  size_t capacity;
  bool some_piece_mends;  // some entry has mend_text set
  bool bounded;
  size_t budget;
  size_t cost;  // library_entry_cost of the compiled entries
  uint32_t newest, oldest;
};

// Entry k of a scratch's library, compiled: in a bounded library it is
// compiled when it is not, made the most recent, and the least recent are
// released while the estimate is over the budget. Ends the run when the
// engine cannot compile it again (it compiled at start-up).
pattern_entry *library_entry(regex_compiled const *c, library_patterns *set,
                             size_t k);

// What compiling made; read-only afterwards except where said.
struct regex_compiled {
  // The pattern text and the C library's syntax word, from which each
  // scratch compiles its copy of the engine's patterns on first use: a
  // shared pattern buffer locks, and its not_eol is written while matching.
  char *library_text;  // owned
  size_t library_size;
  uint32_t engine_word;
  bool word_rows;  // the basic or extended row (word_piece_compile)
  // The copy made while compiling (to report a rejected piece before any
  // search), taken by the first scratch that needs one; null once taken,
  // and for a list of plain strings, which is compiled only when needed.
  mutable std::atomic<library_patterns *> spare;

  // The whole pattern list, wrapped for -w or -x, as one automaton, which
  // every scratch scans through an instance; null for a plain list.
  dfa_automaton *pattern_dfa;
  // The DFA's must strings, exact ones first; null when there are none.
  keyword_set *must_keywords;
  // Keyword indices below this are exact must strings: a hit on one is a
  // match, with no need for the DFA.
  int exact_must_count;
  // Under -i in a UTF-8 locale, when must_keywords holds spellings beyond
  // ASCII of ASCII letters: the same strings in ASCII case alone, for text
  // without the bytes those spellings start with (matcher_spelt_search);
  // null otherwise. Its exact strings come first, plain_exact_must_count of
  // them.
  keyword_set *plain_must_keywords;
  int plain_exact_must_count;

  // utf8_locale with -w and without -x: the lines the automaton rejects are
  // looked at again where they hold an invalid byte (recheck_lines).
  bool recheck_invalid;

  // For a list decided piece by piece (literal_prefilter.h), its literals
  // with their pieces; there is then no automaton and no must string. Null
  // otherwise.
  literal_pieces *pieces;
  // With pieces, the pieces that have no literal (open_pieces, ascending)
  // as an engine of their own, compiled from their text alone: a line is
  // selected when either selects it, and exact mode takes the leftmost,
  // then longest, of both answers. Null when every piece has literals.
  regex_compiled *open;
  std::vector<uint32_t> open_pieces;
  // The row's syntax word as compiled, for the engines of some pieces
  // (regex_pieces_compile).
  uint32_t row_word;

  // Exact bounds by automata (src/dfa/dfa.h), for pattern lists without
  // back-references: the unwrapped pattern compiled anchored, and the
  // bounds record over it that each scratch copies. Built once
  // (bounds_once), by the first exact-mode call, as most runs never ask,
  // or before a run's workers start (regex_prepare_shared); a
  // back-reference leaves exact mode to the C library's engine.
  uint32_t bounds_dfa_word;  // the DFA's syntax word
  mutable std::once_flag bounds_once;
  mutable dfa_automaton *bounds_dfa;     // null until built
  mutable dfa_bounds *bounds_prototype;  // null until built, or unavailable

  // A copy of the start-up locale with LC_CTYPE "C"; null when the start-up
  // LC_CTYPE is single-byte already and the engine can run under it.
  locale_t single_byte_ctype;
};

// What one thread's searches write.
struct regex_scratch {
  library_patterns *library;  // null until verify_candidate first runs
  dfa_automaton *dfa;         // an instance of pattern_dfa, or null
  dfa_bounds *bounds;         // a copy of bounds_prototype, or null
  // The mended copy of the candidate verify_candidate is deciding.
  std::string mended_text;
  // The pieces hit in the line last looked at, for a list decided piece by
  // piece, and that line (or null after a line-mode call), for the
  // exact-mode calls on one line.
  literal_hits hits;
  char const *piece_line;
  size_t piece_line_size;
  // The open engine's scratch, when the compiled record has one, and
  // which side selected the line last returned: it searches first.
  regex_scratch *open;
  bool open_first;
  // For piece_line when it holds a NUL: an engine of its hit pieces and its
  // scratch (execute_pieces), freed when the line changes; else null.
  regex_compiled *line_engine;
  regex_scratch *line_scratch;
};

// Switches the calling thread to `ctype` (when not null) for the scope.
struct single_byte_view {
  locale_t saved = nullptr;
  explicit single_byte_view(locale_t ctype) {
    if (ctype) saved = uselocale(ctype);
  }
  ~single_byte_view() {
    if (saved) uselocale(saved);
  }
  single_byte_view(single_byte_view const &) = delete;
  single_byte_view &operator=(single_byte_view const &) = delete;
};

// An engine of the pieces numbered in pieces[0 .. count) (ascending,
// count > 0) of c's list, by automaton and C library as a list of its own
// with no per-piece form; the pieces compiled before as part of the list,
// so a failure ends the run (regex_compile.cpp).
regex_compiled *regex_pieces_compile(regex_compiled const *c,
                                     uint32_t const *pieces, size_t count);

// The scratch's C library patterns, compiled on the first call
// (regex_compile.cpp).
library_patterns *scratch_library(regex_compiled const *c, regex_scratch *s);

// The scratch's bounds record, made on its first call; null when exact
// mode is the C library engine's (regex_bounds.cpp).
dfa_bounds *scratch_bounds(regex_compiled const *c, regex_scratch *s);

// verify_candidate over the pieces numbered in pieces[0 .. count), in
// ascending order, or over every piece when pieces is null (regex_verify.cpp).
size_t verify_pieces(regex_compiled const *compiled, regex_scratch *scratch,
                     char const *stretch, char const *begin, char const *end,
                     verify_mode mode, size_t *found_length,
                     uint32_t const *pieces, size_t count);

// The DFA's syntax for the run's settings (regex_compile.cpp). A construct
// the DFA only warns about is refused unless POSIXLY_CORRECT is set (to
// anything).
dfa_syntax dfa_syntax_of(uint32_t dfa_word, bool fold);

// Exact mode by automata over the bounds record (regex_bounds.cpp). With
// line_rule, the wrapped automaton's rule for a line instead: under -w any
// match with a non-word character or a line end on each side, the empty
// one too, however long the others are.
size_t exact_bounds(regex_compiled const *c, regex_scratch *scratch,
                    dfa_bounds *bounds, char *buffer, size_t size,
                    size_t *found_length, char const *from,
                    bool line_rule = false);

// Exact mode (regex_bounds.cpp): by automata over the scratch's bounds
// record where the list has one, else by verify_candidate.
size_t regex_exact_mode(regex_compiled const *c, regex_scratch *scratch,
                        char *buffer, size_t size, size_t *found_length,
                        char const *from);
