// The regular-expression rows: compiling every pattern with the C library's
// engine and into one DFA, the prefilter that picks candidate lines, and the
// verification step that decides a candidate with the C library's engine.
//
// verify_candidate stands on its own: given any candidate line it decides
// that line completely, so line selection is right whichever lines the
// faster stages offer it. Those stages only narrow the lines it has to see.
// The keyword set over the DFA's must strings finds the next line that can
// hold a match (a hit on an exact must string is a match outright); the DFA
// then decides that line, or, without must strings, scans the rest of the
// stretch for the first line that may match. The C library's engine runs in
// line mode only on lines whose DFA verdict rests on a back-reference.
//
// The C library's engine interprets its input through LC_CTYPE. Under a
// multibyte locale other than UTF-8 it would take sequences for characters
// and disagree with the byte-oriented DFA and keyword set, so there every
// compile, search and match runs under a locale whose LC_CTYPE is "C"
// (single_byte_view). In a UTF-8 locale the DFA reads characters too, and
// the engine runs in the real locale (library_utf8.h). The start-up locale
// stays in force everywhere else, is_word_byte included.
#include "src/matchers/regex_matcher.h"

#include <locale.h>
#include <regex.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/diag.h"
#include "lib/utf8.h"
#include "lib/xalloc.h"
#include "src/dfa/dfa.h"
#include "src/keyword_set/keyword_set.h"
#include "src/matchers/backref_matcher.h"
#include "src/matchers/fixed_matcher.h"
#include "src/matchers/group_nesting.h"
#include "src/matchers/library_utf8.h"
#include "src/matchers/literal_patterns.h"
#include "src/matchers/literal_prefilter.h"
#include "src/matchers/matcher.h"
#include "src/matchers/matcher_keywords.h"
#include "src/matchers/pattern_budget.h"
#include "src/settings/settings.h"

namespace {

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

}  // namespace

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

  // A list of plain strings searched as fixed strings (the compiled
  // search's fixed member): no automaton, no must strings.
  bool plain_list;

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
  // The pieces hit in the line last looked at, for a list decided piece by
  // piece, and that line (or null after a line-mode call), for the
  // exact-mode calls on one line.
  literal_hits hits;
  char const *piece_line;
  size_t piece_line_size;
};

namespace {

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

locale_t make_single_byte_ctype() {
  if (MB_CUR_MAX <= 1 || utf8_locale) return nullptr;
  locale_t base = duplocale(LC_GLOBAL_LOCALE);
  if (!base) xalloc_die();
  locale_t ctype = newlocale(LC_CTYPE_MASK, "C", base);
  if (!ctype) xalloc_die();
  return ctype;
}

pattern_entry *new_pattern_entry(library_patterns *set) {
  if (set->count == set->capacity) {
    size_t capacity = set->capacity ? set->capacity * 2 : 1;
    if (capacity > SIZE_MAX / sizeof(pattern_entry)) xalloc_die();
    set->entries = static_cast<pattern_entry *>(
        xrealloc(set->entries, capacity * sizeof(pattern_entry)));
    set->capacity = capacity;
  }
  pattern_entry *entry = &set->entries[set->count];
  memset(entry, 0, sizeof *entry);
  return entry;
}

void free_library_patterns(library_patterns *set) {
  if (!set) return;
  for (size_t i = 0; i < set->count; ++i) {
    regfree(&set->entries[i].buffer);
    backref_piece_free(set->entries[i].bounded);
    free(set->entries[i].registers.start);
    free(set->entries[i].registers.end);
  }
  free(set->entries);
  delete set;
}

// TESTING_ONLY_regex_matcher_unbounded_backrefs: pieces with
// back-references keep to the C library's matcher.
bool unbounded_backrefs;

// Compiles one piece into set; false with the engine's message in *error.
// word_rows: the basic or extended row, whose pieces with word operators
// the bounded translation reads in a UTF-8 locale (word_piece_compile).
bool compile_piece(library_patterns *set, locale_t ctype, char const *piece,
                   size_t length, uint32_t engine_word, bool word_rows,
                   std::string *error) {
  pattern_entry *entry = new_pattern_entry(set);
  // A fastmap lets the engine skip start positions that cannot begin a
  // match; exact mode searches whole lines with it.
  entry->buffer.fastmap = static_cast<char *>(xmalloc(256));
  char const *message;
  {
    single_byte_view view(ctype);
    std::string rewritten;
    if (utf8_locale &&
        library_rewrite_brackets(piece, length, engine_word, &rewritten))
      message = re_compile_pattern(rewritten.data(), rewritten.size(),
                                   &entry->buffer);
    else
      message = re_compile_pattern(piece, length, &entry->buffer);
  }
  ++set->count;
  if (message) {
    *error = message;
    return false;
  }
  entry->mend_text = utf8_locale && library_valid_utf8(piece, length);
  if (entry->mend_text) set->some_piece_mends = true;
  // The engine's newline anchor lets ^ and $ match beside a 0x0A inside the
  // searched string. Records ended by NUL (-z) may hold 0x0A bytes that are
  // not line ends, so there the anchors keep to the ends of the string.
  entry->buffer.newline_anchor = line_end_byte == '\n';
  if (!(engine_word & RE_NO_BK_REFS) && !unbounded_backrefs) {
    single_byte_view view(ctype);
    entry->bounded = backref_piece_compile(
        piece, length, engine_word & ~RE_ICASE, (engine_word & RE_ICASE) != 0,
        line_end_byte == '\n', &entry->line_max);
  }
  if (!entry->bounded && !entry->line_max && word_rows && !unbounded_backrefs)
    entry->bounded = word_piece_compile(piece, length, engine_word & ~RE_ICASE,
                                        (engine_word & RE_ICASE) != 0,
                                        line_end_byte == '\n');
  return true;
}

// Compiles every piece of the compiled record's text with the C library's
// engine; null, with the first rejected piece's message in *error, when
// the engine refuses one.
library_patterns *compile_library(regex_compiled const *c, std::string *error) {
  // The engine's one global setting; the compile stored it before any
  // thread started, and only a test can have changed it since.
  if (re_syntax_options != c->engine_word) re_set_syntax(c->engine_word);
  auto *set = new library_patterns{};
  char const *rest = c->library_text;
  size_t remaining = c->library_size;
  for (;;) {
    char const *newline = static_cast<char const *>(
        remaining ? memchr(rest, '\n', remaining) : nullptr);
    size_t length = newline ? size_t(newline - rest) : remaining;
    if (!compile_piece(set, c->single_byte_ctype, rest, length, c->engine_word,
                       c->word_rows, error)) {
      free_library_patterns(set);
      return nullptr;
    }
    // A final 0x0A ends a piece and starts an empty one: only an empty last
    // pattern (-e x -e '') puts it there, and that pattern selects every
    // line, wherever it stands in the list.
    if (!newline) break;
    remaining -= length + 1;
    rest = newline + 1;
  }
  return set;
}

// The scratch's C library patterns, made on the first call.
library_patterns *scratch_library(regex_compiled const *c, regex_scratch *s) {
  if (!s->library) {
    s->library = c->spare.exchange(nullptr);
    if (!s->library) {
      std::string error;
      s->library = compile_library(c, &error);
      // The same text compiled at start-up, unless it is a list of plain
      // strings, which the engine takes as they are.
      if (!s->library) fatal("%s", error.c_str());
    }
  }
  return s->library;
}

// Wrapping of the whole pattern text for the DFA, which has no -w or -x of
// its own. The C library's patterns stay unwrapped: verify_candidate applies
// both rules itself. The backslash style is for syntaxes whose groups are
// written \( \).
struct pattern_wrapping {
  char const *prefix;
  char const *suffix;
};
constexpr pattern_wrapping LINE_BACKSLASH = {"^\\(", "\\)$"};
constexpr pattern_wrapping LINE_PLAIN = {"^(", ")$"};
constexpr pattern_wrapping WORD_BACKSLASH = {"\\(^\\|[^[:alnum:]_]\\)\\(",
                                             "\\)\\([^[:alnum:]_]\\|$\\)"};
constexpr pattern_wrapping WORD_PLAIN = {"(^|[^[:alnum:]_])(",
                                         ")([^[:alnum:]_]|$)"};
// The longest prefix and suffix (22 bytes each) and a NUL.
constexpr size_t WRAPPING_ROOM = 45;

// Whether a hit on m settles its line. For a must string of the unfolded
// compile that needs the folding compile to find the same text exact.
bool must_is_exact(must_string const *m, dfa_automaton const *folded,
                   dfa_automaton const *unfolded) {
  if (!m->exact) return false;
  if (!unfolded) return true;
  for (must_string const *f = dfa_must_list(folded); f; f = f->next)
    if (f->exact && strcmp(f->text, m->text) == 0) return true;
  return false;
}

// The longest part of a must string that starts and ends with a whole
// character: leading continuation bytes and a cut sequence at the end are
// left out (both may belong to characters whose variants are spelt with
// other bytes).
std::string_view whole_characters(char const *text) {
  std::string_view s = text;
  while (!s.empty() && (static_cast<unsigned char>(s.front()) & 0xC0) == 0x80)
    s.remove_prefix(1);
  for (size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    auto const c = static_cast<unsigned char>(s[s.size() - back]);
    if ((c & 0xC0) == 0x80) continue;
    char32_t code_point;
    if (c >= 0xC0 && utf8_decode(s.data() + s.size() - back,
                                 s.data() + s.size(), &code_point) != back)
      s.remove_suffix(back);
    break;
  }
  return s;
}

// Compiles the DFA of the whole pattern text under dfa_word, already set up
// with dfa_syntax_setup, and loads its must strings.
void compile_dfa(regex_compiled *c, char const *pattern, size_t size,
                 uint32_t syntax_word, uint32_t dfa_word) {
  char *wrapped = nullptr;
  char *escaped = nullptr;
  if (line_regexp || word_regexp) {
    escaped = escape_unmatched_closes(pattern, &size, syntax_word);
    if (escaped) pattern = escaped;
    bool backslash = !(syntax_word & RE_NO_BK_PARENS);
    pattern_wrapping const &w = line_regexp
                                    ? (backslash ? LINE_BACKSLASH : LINE_PLAIN)
                                    : (backslash ? WORD_BACKSLASH : WORD_PLAIN);
    if (size > SIZE_MAX - WRAPPING_ROOM) xalloc_die();
    wrapped = static_cast<char *>(xmalloc(size + WRAPPING_ROOM));
    size_t prefix_length = strlen(w.prefix);
    size_t suffix_length = strlen(w.suffix);
    memcpy(wrapped, w.prefix, prefix_length);
    memcpy(wrapped + prefix_length, pattern, size);
    memcpy(wrapped + prefix_length + size, w.suffix, suffix_length + 1);
    pattern = wrapped;
    size += prefix_length + suffix_length;
  }
  // Under -i every letter is a byte set to the DFA, so its must strings
  // skip all letters ('ab12' gives '12'), and a pattern of words gives none.
  // The same text compiled without folding gives strings that every match
  // contains up to letter case, and the folding keyword set finds them in
  // any case. They count as exact only where the folding compile agrees.
  dfa_automaton *unfolded = nullptr;
  if (ignore_case) {
    dfa_syntax_setup(dfa_word, 0, line_end_byte);
    unfolded = dfa_allocate();
    dfa_compile(pattern, size, unfolded, 1);
    dfa_syntax_setup(dfa_word, 1, line_end_byte);
  }
  c->pattern_dfa = dfa_allocate();
  dfa_compile(pattern, size, c->pattern_dfa, 1);
  free(wrapped);
  free(escaped);

  must_string *musts = dfa_must_list(unfolded ? unfolded : c->pattern_dfa);
  // In a UTF-8 locale the unfolded compile's strings hold characters whose
  // case variants are more than ASCII case, and may start or end inside a
  // character (where a variant's bytes may differ): each is cut to its
  // whole characters and spelt in all its variants (matcher_keywords.h).
  // Every string must stay, or none: a match may hold only one of them.
  bool const respell = ignore_case && utf8_locale;
  size_t spellings = 0;
  bool beyond_ascii = false;  // some spelling is an ASCII letter's variant
  for (must_string *m = musts; m && respell; m = m->next) {
    std::string_view cut = whole_characters(m->text);
    size_t n = matcher_key_spellings(cut.data(), cut.size());
    if (n != matcher_key_spellings(cut.data(), cut.size(), true))
      beyond_ascii = true;
    spellings += n - 1;
    if (cut.empty() || n > KEY_SPELLINGS_MAX || spellings > EXPANDED_KEYS_MAX)
      musts = nullptr;
  }
  int variant_bytes[2] = {-1, -1};
  if (beyond_ascii) ascii_variant_bytes(variant_bytes);
  for (int plain = 0; musts && plain < (variant_bytes[0] >= 0 ? 2 : 1);
       ++plain) {
    keyword_set **set = plain ? &c->plain_must_keywords : &c->must_keywords;
    int *count = plain ? &c->plain_exact_must_count : &c->exact_must_count;
    matcher_keyword_set_create(set);
    *count = 0;
    for (int exact = 1; exact >= 0; --exact)
      for (must_string *m = musts; m; m = m->next) {
        std::string_view text = m->text;
        if (respell) text = whole_characters(m->text);
        bool const is_exact = must_is_exact(m, c->pattern_dfa, unfolded) &&
                              text.size() == strlen(m->text);
        if (!is_exact != !exact) continue;
        size_t added =
            matcher_keyword_add(*set, text.data(), text.size(), plain != 0);
        // Every spelling of an exact string is a match of the folded
        // pattern: it folds to each of them.
        if (exact) *count += int(added);
      }
    char const *message = keyword_set_prepare(*set);
    if (message) fatal("%s", message);
  }
  if (keyword_set *literals = literal_prefilter_create(c->pattern_dfa, musts)) {
    if (c->must_keywords) keyword_set_destroy(c->must_keywords);
    if (c->plain_must_keywords) keyword_set_destroy(c->plain_must_keywords);
    c->must_keywords = literals;
    c->plain_must_keywords = nullptr;
    c->exact_must_count = c->plain_exact_must_count = 0;
  }
  if (unfolded) {
    dfa_free(unfolded);
    free(unfolded);
  }
}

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

namespace {

// Gives the C library's engine the syntax for syntax_word and returns the
// word it was given. The word is the engine's one global setting: the
// compile stores it before any search, and the scratches' compiles, which
// all want the same word, only read it.
uint32_t set_engine_syntax(uint32_t syntax_word) {
  // The engine's '.' and negated lists refer to 0x0A, the DFA's to the line
  // end. Within NUL-ended records (-z) a 0x0A is an ordinary byte to the
  // DFA, so the engine must let both match it too.
  uint32_t engine_word = syntax_word;
  if (line_end_byte != '\n')
    engine_word = (engine_word | RE_DOT_NEWLINE) & ~RE_HAT_LISTS_NOT_NEWLINE;
  if (re_syntax_options != engine_word) re_set_syntax(engine_word);
  return engine_word;
}

// When every pattern is a plain string (none ending in a carriage return,
// which the fixed-string row would drop before a line feed), compiles the
// strings as fixed strings into *fixed and returns true. The keyword set
// then finds matches, bounds and the -w and -x rules alone; no automaton is
// built, and the C library's engine compiles the patterns only when
// verify_candidate is first called.
bool compile_plain_list(char const *pattern, size_t size, uint32_t syntax_word,
                        fixed_compiled **fixed) {
  std::vector<std::string_view> strings;
  if (!split_literal_patterns(pattern, size, syntax_word, &strings))
    return false;
  size_t joined_size = 0;
  for (std::string_view s : strings) {
    if (s.back() == '\r') return false;
    joined_size += s.size() + 1;
  }
  std::string joined;
  joined.reserve(joined_size);
  for (std::string_view s : strings) {
    if (!joined.empty()) joined += '\n';
    joined += s;
  }
  return fixed_matcher_try_compile(joined.data(), joined.size(), fixed);
}

bool compile_patterns(char const *pattern, size_t size, uint32_t syntax_word,
                      bool listed, matcher_compiled *out, std::string *error) {
  if (!check_group_nesting(pattern, size, syntax_word, error)) return false;
  uint32_t const dfa_word = syntax_word | RE_NEWLINE_ALT;
  if (ignore_case) syntax_word |= RE_ICASE;
  auto *c = new regex_compiled{};
  c->library_text = static_cast<char *>(xmemdup0(pattern, size));
  c->library_size = size;
  uint32_t const row = syntax_word & ~RE_ICASE;
  c->word_rows = row == BASIC_SYNTAX_WORD || row == EXTENDED_SYNTAX_WORD;
  c->single_byte_ctype = make_single_byte_ctype();
  if (listed && compile_plain_list(pattern, size, syntax_word, &out->fixed)) {
    c->plain_list = true;
    c->engine_word = set_engine_syntax(syntax_word);
    out->regex = c;
    return true;
  }
  c->recheck_invalid = utf8_locale && word_regexp && !line_regexp;
  if (!check_pattern_budget(pattern, size, syntax_word, error)) {
    regex_compiled_free(c);
    return false;
  }
  c->engine_word = set_engine_syntax(syntax_word);
  library_patterns *library = compile_library(c, error);
  if (!library) {
    regex_compiled_free(c);
    return false;
  }
  c->spare.store(library, std::memory_order_relaxed);
  // The DFA gets all patterns as one text, so a newline in it must separate
  // alternatives, as the split does for the C library's engine; the "awk"
  // word alone lacks that bit.
  dfa_syntax_setup(dfa_word, ignore_case, line_end_byte);
  c->pieces = literal_pieces_create(pattern, size);
  if (!c->pieces) compile_dfa(c, pattern, size, syntax_word, dfa_word);
  c->bounds_dfa_word = dfa_word;
  out->regex = c;
  return true;
}

// A compiled search for one of the regular-expression rows.
matcher_compiled *compile_row(char const *pattern, size_t size,
                              uint32_t syntax_word, std::string *error) {
  TESTING_ONLY_matcher_compiles++;
  auto *out = new matcher_compiled{};
  if (!regex_matcher_compile(pattern, size, syntax_word, out, error)) {
    delete out;
    return nullptr;
  }
  return out;
}

}  // namespace

bool regex_matcher_compile(char const *pattern, size_t size,
                           uint32_t syntax_word, matcher_compiled *out,
                           std::string *error) {
  return compile_patterns(pattern, size, syntax_word, true, out, error);
}

bool regex_matcher_compile_unlisted(char const *pattern, size_t size,
                                    uint32_t syntax_word, matcher_compiled *out,
                                    std::string *error) {
  return compile_patterns(pattern, size, syntax_word, false, out, error);
}

matcher_compiled *basic_syntax_compile(char const *pattern, size_t size,
                                       std::string *error) {
  return compile_row(pattern, size, BASIC_SYNTAX_WORD, error);
}

matcher_compiled *extended_syntax_compile(char const *pattern, size_t size,
                                          std::string *error) {
  return compile_row(pattern, size, EXTENDED_SYNTAX_WORD, error);
}

matcher_compiled *awk_syntax_compile(char const *pattern, size_t size,
                                     std::string *error) {
  return compile_row(pattern, size, AWK_SYNTAX_WORD, error);
}

regex_scratch *regex_scratch_create(regex_compiled const *compiled) {
  auto *s = new regex_scratch{};
  if (compiled->pattern_dfa) s->dfa = dfa_instance(compiled->pattern_dfa);
  return s;
}

void regex_scratch_free(regex_scratch *scratch) {
  if (!scratch) return;
  free_library_patterns(scratch->library);
  if (scratch->dfa) {
    dfa_free(scratch->dfa);
    free(scratch->dfa);
  }
  if (scratch->bounds) dfa_bounds_free(scratch->bounds);
  delete scratch;
}

void regex_compiled_free(regex_compiled *c) {
  if (!c) return;
  free(c->library_text);
  free_library_patterns(c->spare.load(std::memory_order_relaxed));
  if (c->pattern_dfa) {
    dfa_free(c->pattern_dfa);
    free(c->pattern_dfa);
  }
  if (c->must_keywords) keyword_set_destroy(c->must_keywords);
  if (c->plain_must_keywords) keyword_set_destroy(c->plain_must_keywords);
  literal_pieces_free(c->pieces);
  if (c->bounds_prototype) dfa_bounds_free(c->bounds_prototype);
  if (c->bounds_dfa) {
    dfa_free(c->bounds_dfa);
    free(c->bounds_dfa);
  }
  if (c->single_byte_ctype) freelocale(c->single_byte_ctype);
  delete c;
}

namespace {

// verify_candidate over the pieces numbered in pieces[0 .. count), in
// ascending order, or over every piece when pieces is null.
size_t verify_pieces(regex_compiled const *compiled, regex_scratch *scratch,
                     char const *stretch, char const *begin, char const *end,
                     verify_mode mode, size_t *found_length,
                     uint32_t const *pieces, size_t count);

}  // namespace

size_t verify_candidate(regex_compiled const *compiled, regex_scratch *scratch,
                        char const *stretch, char const *begin, char const *end,
                        verify_mode mode, size_t *found_length) {
  return verify_pieces(compiled, scratch, stretch, begin, end, mode,
                       found_length, nullptr, 0);
}

namespace {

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
    pattern_entry *entry = &library->entries[pieces ? pieces[k] : k];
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
      // same start, then look further.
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
          if (length > 0 || (length == 0 && !word_rule)) continue;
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

// Under -w in a UTF-8 locale the automaton's wrapping takes only a valid
// character for the non-word character beside a match, so it rejects a
// line where an invalid byte is the only one: the lines it rejected are
// looked at again where they hold an invalid byte. Returns the first line
// of [p, z) (p a line start, z a line start or the end) that holds an
// invalid byte and that verify_candidate selects, with its end in *end;
// null when there is none.
char const *recheck_lines(regex_compiled const *c, regex_scratch *scratch,
                          char const *p, char const *z, char const **end) {
  while (p < z) {
    char const *q = library_first_invalid(p, z);
    if (q == z) return nullptr;
    char const *B;
    char const *E;
    line_around(q, p, z, &B, &E);
    size_t length;
    if (verify_candidate(c, scratch, B, B, E, VERIFY_LINE, &length) !=
        MATCH_NONE) {
      *end = E;
      return B;
    }
    p = E;
  }
  return nullptr;
}

// Builds the bounds prototype of the compiled record, once for the run.
void build_bounds(regex_compiled const *c) {
  // The same settings as the line-selecting automaton's compile, without
  // the -w or -x wrapping: exact mode applies those rules itself.
  dfa_syntax_setup(c->bounds_dfa_word, ignore_case, line_end_byte);
  c->bounds_dfa = dfa_allocate();
  dfa_compile(c->library_text, c->library_size, c->bounds_dfa, 0);
  c->bounds_prototype = dfa_bounds_create(c->bounds_dfa);
}

// The scratch's bounds record, made on its first call; null when exact
// mode is the C library engine's.
dfa_bounds *scratch_bounds(regex_compiled const *c, regex_scratch *s) {
  // A plain-string list has no automaton: the fixed-string search gives
  // its bounds.
  if (s->bounds || !c->pattern_dfa) return s->bounds;
  std::call_once(c->bounds_once, build_bounds, c);
  if (c->bounds_prototype) s->bounds = dfa_bounds_copy(c->bounds_prototype);
  return s->bounds;
}

// Exact mode by automata, with the answers of verify_candidate's exact mode
// over the whole list: the leftmost start at or after `from`, the longest
// end there; under -w the longest end that is a word there, else the next
// start, where an empty match counts only when nothing longer starts with
// it, and a match over the rest of the line from `from` counts under -x as
// it is.
size_t exact_bounds(regex_compiled const *c, regex_scratch *scratch,
                    dfa_bounds *bounds, char *buffer, size_t size,
                    size_t *found_length, char const *from) {
  char *const end = buffer + size - 1;  // the terminator
  if (from == buffer || !dfa_bounds_marked(bounds, buffer, end))
    dfa_bounds_mark(bounds, buffer, end);
  for (char *s = dfa_bounds_next_start(bounds, from); s;
       s = dfa_bounds_next_start(bounds, s + 1)) {
    char *longest;
    char *word_end;
    dfa_bounds_ends(bounds, s, &longest, &word_end);
    char *e = longest;
    if (word_regexp && !(line_regexp && s == from && e == end)) {
      if (is_word_character_before(buffer, s, end)) continue;
      if (e == s) {
        if (is_word_character_at(e, end)) continue;
      } else if (word_end) {
        e = word_end;
        // The automata judge the byte after an end, and every byte of a
        // multibyte character is a non-word byte to them: an end before a
        // multibyte letter is no word end, and a shorter one may be. The C
        // library's engine, which reads characters, decides that line.
        if (is_word_character_at(e, end))
          return verify_candidate(c, scratch, buffer, from, buffer + size,
                                  VERIFY_EXACT, found_length);
      } else {
        continue;
      }
    }
    *found_length = size_t(e - s);
    return size_t(s - buffer);
  }
  return MATCH_NONE;
}

// The execute of a list decided piece by piece: a line is handed to
// verify_candidate's pieces of the literals it holds, which are the only
// ones that can match in it.
size_t execute_pieces(regex_compiled const *c, regex_scratch *rs, char *buffer,
                      size_t size, size_t *found_length,
                      char const *search_from) {
  if (search_from) {
    if (search_from == buffer || buffer != rs->piece_line ||
        size != rs->piece_line_size) {
      literal_pieces_in_line(c->pieces, buffer, buffer + size, &rs->hits);
      rs->piece_line = buffer;
      rs->piece_line_size = size;
    }
    return verify_pieces(c, rs, buffer, search_from, buffer + size,
                         VERIFY_EXACT, found_length, rs->hits.pieces.data(),
                         rs->hits.pieces.size());
  }
  rs->piece_line = nullptr;
  char const *P = buffer;
  char const *const Z = buffer + size;
  while (char const *B =
             literal_pieces_next_line(c->pieces, P, Z, &P, &rs->hits)) {
    size_t length;
    if (verify_pieces(c, rs, B, B, P, VERIFY_LINE, &length,
                      rs->hits.pieces.data(),
                      rs->hits.pieces.size()) != MATCH_NONE) {
      *found_length = size_t(P - B);
      return size_t(B - buffer);
    }
  }
  return MATCH_NONE;
}

}  // namespace

size_t regex_matcher_execute(matcher_compiled const *compiled,
                             matcher_scratch *scratch, char *buffer,
                             size_t size, size_t *found_length,
                             char const *search_from) {
  regex_compiled const *const c = compiled->regex;
  regex_scratch *const rs = scratch->regex;
  if (c->plain_list) {
    fixed_compiled const *const fixed = compiled->fixed;
    // Exact mode under both -w and -x takes a match over the rest of the
    // line as it is, and applies the word rule to any other.
    if (search_from && word_regexp && line_regexp) {
      size_t length;
      size_t r = fixed_matcher_search(fixed, buffer, size, &length, search_from,
                                      false, false);
      if (r != MATCH_NONE && buffer + r == search_from &&
          length == size_t(buffer + size - 1 - search_from)) {
        *found_length = length;
        return r;
      }
      return fixed_matcher_search(fixed, buffer, size, found_length,
                                  search_from, true, false);
    }
    return fixed_matcher_search(fixed, buffer, size, found_length, search_from,
                                word_regexp, line_regexp);
  }
  if (size == 0) return MATCH_NONE;
  if (c->pieces)
    return execute_pieces(c, rs, buffer, size, found_length, search_from);
  if (search_from) {
    if (dfa_bounds *bounds = scratch_bounds(c, rs))
      return exact_bounds(c, rs, bounds, buffer, size, found_length,
                          search_from);
    return verify_candidate(c, rs, buffer, search_from, buffer + size,
                            VERIFY_EXACT, found_length);
  }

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
            verify_candidate(c, rs, B, B, E, VERIFY_LINE, &length) !=
                MATCH_NONE)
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

void TESTING_ONLY_regex_matcher_unbounded_backrefs(bool on) {
  unbounded_backrefs = on;
}

void TESTING_ONLY_regex_matcher_force_simulation(regex_compiled const *compiled,
                                                 regex_scratch *scratch,
                                                 int on) {
  if (scratch->dfa) TESTING_ONLY_dfa_force_simulation(scratch->dfa, on);
  if (dfa_bounds *bounds = scratch_bounds(compiled, scratch))
    TESTING_ONLY_dfa_bounds_force_simulation(bounds, on);
}

void dfa_report_error(char const *message) { fatal("%s", message); }

void dfa_report_warning(char const *message) {
  static thread_local int posixly_correct = -1;
  if (posixly_correct < 0)
    posixly_correct = getenv("POSIXLY_CORRECT") != nullptr;
  if (!posixly_correct) dfa_report_error(message);
}
