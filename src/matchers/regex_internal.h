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

#include "src/dfa/dfa.h"
#include "src/keyword_set/keyword_set.h"
#include "src/matchers/backref_matcher.h"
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
};

// The C library's patterns of one scratch, in pattern order.
struct library_patterns {
  pattern_entry *entries;
  size_t count;
  size_t capacity;
  bool some_piece_mends;  // some entry has mend_text set
};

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

  // Exact bounds by automata (src/dfa/dfa.h), for pattern lists without
  // back-references: the unwrapped pattern compiled anchored, and the
  // bounds record over it that each scratch copies. Built once, by the
  // first exact-mode call of any thread (bounds_once), as most runs never
  // ask; a back-reference leaves exact mode to the C library's engine.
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

// The scratch's C library patterns, compiled on the first call
// (regex_compile.cpp).
library_patterns *scratch_library(regex_compiled const *c, regex_scratch *s);

// The scratch's bounds record, made on its first call; null when exact
// mode is the C library engine's (regex_bounds.cpp).
dfa_bounds *scratch_bounds(regex_compiled const *c, regex_scratch *s);

// Exact mode (regex_bounds.cpp): by automata over the scratch's bounds
// record where the list has one, else by verify_candidate.
size_t regex_exact_mode(regex_compiled const *c, regex_scratch *scratch,
                        char *buffer, size_t size, size_t *found_length,
                        char const *from);
