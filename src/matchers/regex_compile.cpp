// The regular-expression engine's compile (regex_matcher.h): the C
// library's patterns, each piece with its bounded matcher where it has a
// back-reference (backref_matcher.h); the automaton of the whole list,
// wrapped for -w or -x; and the keyword sets of its must strings, cut and
// respelt in a UTF-8 locale under -i. Everything here runs before any
// search, except scratch_library, which a scratch's first verification
// runs: the shared pattern buffers lock and are written while matching, so
// each scratch matches with copies of its own.
#include <locale.h>
#include <regex.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "lib/diag.h"
#include "lib/utf8.h"
#include "lib/xalloc.h"
#include "src/dfa/dfa.h"
#include "src/keyword_set/keyword_set.h"
#include "src/matchers/backref_matcher.h"
#include "src/matchers/group_nesting.h"
#include "src/matchers/library_utf8.h"
#include "src/matchers/literal_prefilter.h"
#include "src/matchers/matcher_keywords.h"
#include "src/matchers/pattern_budget.h"
#include "src/matchers/regex_internal.h"
#include "src/matchers/regex_matcher.h"
#include "src/settings/settings.h"

namespace {

locale_t make_single_byte_ctype() {
  if (MB_CUR_MAX <= 1 || utf8_locale) return nullptr;
  locale_t base = duplocale(LC_GLOBAL_LOCALE);
  if (!base) xalloc_die();
  locale_t ctype = newlocale(LC_CTYPE_MASK, "C", base);
  if (!ctype) xalloc_die();
  return ctype;
}

// Releases what the engine and the bounded matcher hold for an entry,
// which keeps its piece and links.
void release_entry(pattern_entry *entry) {
  if (!entry->compiled) return;
  regfree(&entry->buffer);
  backref_piece_free(entry->bounded);
  free(entry->registers.start);
  free(entry->registers.end);
  memset(&entry->buffer, 0, sizeof entry->buffer);
  memset(&entry->registers, 0, sizeof entry->registers);
  entry->bounded = nullptr;
  entry->line_max = 0;
  entry->compiled = false;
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
  entry->newer = entry->older = NO_ENTRY;
  return entry;
}

void free_library_patterns(library_patterns *set) {
  if (!set) return;
  for (size_t i = 0; i < set->count; ++i) release_entry(&set->entries[i]);
  free(set->entries);
  delete set;
}

// TESTING_ONLY_regex_matcher_library_budget's budget, 0 for the program's.
size_t library_budget;

// TESTING_ONLY_regex_matcher_unbounded_backrefs: pieces with
// back-references keep to the C library's matcher.
bool unbounded_backrefs;

// Compiles a piece into entry, whose piece and length are set; false with
// the engine's message in *error. word_rows: the basic or extended row,
// whose pieces with word operators the bounded translation reads in a
// UTF-8 locale (word_piece_compile). A check only asks the engine: a piece
// that does not translate keeps to the engine, so the translation rejects
// nothing, and it costs PCRE2 compiles of thousands of code-point ranges.
bool compile_entry(pattern_entry *entry, locale_t ctype, uint32_t engine_word,
                   bool word_rows, std::string *error, bool check = false) {
  char const *const piece = entry->piece;
  size_t const length = entry->length;
  entry->compiled = true;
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
  xalloc_check_regex_message(message);
  if (message) {
    *error = message;
    return false;
  }
  // The engine's newline anchor lets ^ and $ match beside a 0x0A inside the
  // searched string. Records ended by NUL (-z) may hold 0x0A bytes that are
  // not line ends, so there the anchors keep to the ends of the string.
  entry->buffer.newline_anchor = line_end_byte == '\n';
  if (check) return true;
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

// Adds an entry for a piece to set: compiled, or with set->bounded left
// uncompiled, after a compile that only checks the piece when `check`;
// false with the engine's message in *error.
bool add_piece(library_patterns *set, locale_t ctype, char const *piece,
               size_t length, uint32_t engine_word, bool word_rows, bool check,
               std::string *error) {
  pattern_entry *entry = new_pattern_entry(set);
  entry->piece = piece;
  entry->length = length;
  ++set->count;
  entry->mend_text = utf8_locale && library_valid_utf8(piece, length);
  if (entry->mend_text) set->some_piece_mends = true;
  if (set->bounded && !check) return true;
  if (!compile_entry(entry, ctype, engine_word, word_rows, error, set->bounded))
    return false;
  if (set->bounded) release_entry(entry);
  return true;
}

// Compiles every piece of the compiled record's text with the C library's
// engine; null, with the first rejected piece's message in *error, when
// the engine refuses one. For a list decided piece by piece the library is
// a bounded one with nothing compiled, after a compile of each piece in
// turn when `check`.
library_patterns *compile_library(regex_compiled const *c, std::string *error,
                                  bool check) {
  // The engine's one global setting; the compile stored it before any
  // thread started, and only a test can have changed it since.
  if (re_syntax_options != c->engine_word) re_set_syntax(c->engine_word);
  auto *set = new library_patterns{};
  set->bounded = c->pieces != nullptr;
  set->budget =
      library_budget
          ? library_budget
          : std::max(LIBRARY_CACHE_FLOOR,
                     LIBRARY_CACHE_BYTES / size_t(std::max(thread_count, 1)));
  set->newest = set->oldest = NO_ENTRY;
  char const *rest = c->library_text;
  size_t remaining = c->library_size;
  for (;;) {
    char const *newline = static_cast<char const *>(
        remaining ? memchr(rest, '\n', remaining) : nullptr);
    size_t length = newline ? size_t(newline - rest) : remaining;
    if (!add_piece(set, c->single_byte_ctype, rest, length, c->engine_word,
                   c->word_rows, check, error)) {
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

void unlink_entry(library_patterns *set, uint32_t k) {
  pattern_entry &e = set->entries[k];
  (e.newer == NO_ENTRY ? set->newest : set->entries[e.newer].older) = e.older;
  (e.older == NO_ENTRY ? set->oldest : set->entries[e.older].newer) = e.newer;
  e.newer = e.older = NO_ENTRY;
}

void link_newest(library_patterns *set, uint32_t k) {
  pattern_entry &e = set->entries[k];
  e.older = set->newest;
  e.newer = NO_ENTRY;
  (set->newest == NO_ENTRY ? set->oldest : set->entries[set->newest].newer) = k;
  set->newest = k;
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

// Compiles the DFA of the whole pattern text under dfa_word and loads its
// must strings; false with the DFA's message in *error.
bool compile_dfa(regex_compiled *c, char const *pattern, size_t size,
                 uint32_t syntax_word, uint32_t dfa_word, std::string *error) {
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
  char const *message = nullptr;
  if (ignore_case) {
    unfolded = dfa_allocate();
    message =
        dfa_compile(pattern, size, dfa_syntax_of(dfa_word, false), unfolded, 1);
    if (message) {
      free(unfolded);
      unfolded = nullptr;
    }
  }
  if (!message) {
    c->pattern_dfa = dfa_allocate();
    message = dfa_compile(pattern, size, dfa_syntax_of(dfa_word, ignore_case),
                          c->pattern_dfa, 1);
    if (message) {
      free(c->pattern_dfa);
      c->pattern_dfa = nullptr;
    }
  }
  free(wrapped);
  free(escaped);
  if (message) {
    if (unfolded) {
      dfa_free(unfolded);
      free(unfolded);
    }
    *error = message;
    return false;
  }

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
    if (char const *failure = keyword_set_prepare(*set)) fatal("%s", failure);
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
  return true;
}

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

}  // namespace

pattern_entry *library_entry(regex_compiled const *c, library_patterns *set,
                             size_t k) {
  pattern_entry *entry = &set->entries[k];
  if (!set->bounded) return entry;
  auto const index = uint32_t(k);
  if (entry->compiled) {
    unlink_entry(set, index);
  } else {
    std::string error;
    if (re_syntax_options != c->engine_word) re_set_syntax(c->engine_word);
    if (!compile_entry(entry, c->single_byte_ctype, c->engine_word,
                       c->word_rows, &error))
      fatal("%s", error.c_str());
    set->cost += library_entry_cost(entry->length);
  }
  link_newest(set, index);
  while (set->cost > set->budget && set->oldest != index) {
    uint32_t const old = set->oldest;
    unlink_entry(set, old);
    release_entry(&set->entries[old]);
    set->cost -= library_entry_cost(set->entries[old].length);
  }
  return entry;
}

// The scratch's C library patterns, made on the first call.
library_patterns *scratch_library(regex_compiled const *c, regex_scratch *s) {
  if (!s->library) {
    s->library = c->spare.exchange(nullptr);
    if (!s->library) {
      std::string error;
      s->library = compile_library(c, &error, false);
      // The same text compiled at start-up, unless it is a list of plain
      // strings, which the engine takes as they are.
      if (!s->library) fatal("%s", error.c_str());
    }
  }
  return s->library;
}

namespace {

// The pieces numbered in `pieces` (ascending) of the 0x0A-separated
// pattern, joined as a list of their own.
std::string pieces_text(char const *pattern, size_t size,
                        std::vector<uint32_t> const &pieces) {
  std::string text;
  std::string_view rest(pattern, size);
  size_t next = 0;
  for (uint32_t piece = 0; next < pieces.size(); ++piece) {
    size_t const cut = std::min(rest.find('\n'), rest.size());
    if (pieces[next] == piece) {
      if (next++ > 0) text += '\n';
      text.append(rest.data(), cut);
    }
    rest.remove_prefix(std::min(cut + 1, rest.size()));
  }
  return text;
}

// regex_engine_compile; with `split`, a list whose pieces mostly have
// literals is decided piece by piece, its open pieces by an engine of
// their own.
regex_compiled *compile_engine(char const *pattern, size_t size,
                               uint32_t syntax_word, bool library_only,
                               bool split, std::string *error) {
  uint32_t const row_word = syntax_word;
  uint32_t const dfa_word = syntax_word | RE_NEWLINE_ALT;
  if (ignore_case) syntax_word |= RE_ICASE;
  auto *c = new regex_compiled{};
  c->row_word = row_word;
  c->library_text = static_cast<char *>(xmemdup0(pattern, size));
  c->library_size = size;
  uint32_t const row = syntax_word & ~RE_ICASE;
  c->word_rows = row == BASIC_SYNTAX_WORD || row == EXTENDED_SYNTAX_WORD;
  c->single_byte_ctype = make_single_byte_ctype();
  if (library_only) {
    c->engine_word = set_engine_syntax(syntax_word);
    return c;
  }
  c->recheck_invalid = utf8_locale && word_regexp && !line_regexp;
  // The open pieces of a list passed its budget as part of it.
  if (split && !check_pattern_budget(pattern, size, syntax_word, error)) {
    regex_compiled_free(c);
    return nullptr;
  }
  c->engine_word = set_engine_syntax(syntax_word);
  // A pattern's top-level alternatives are decided as the patterns of a
  // list are, each on its own (group_nesting.h), when that gives the
  // pieces' form; the split text then replaces the pattern's as the C
  // library's. A split that the library rejects is undone, so that the
  // message is the whole pattern's.
  std::string alternatives;
  if (split) {
    // The DFA gets all patterns as one text, so a newline in it must
    // separate alternatives, as the split does for the C library's engine;
    // the "awk" word alone lacks that bit.
    dfa_syntax const syntax = dfa_syntax_of(dfa_word, ignore_case);
    if (split_top_alternatives(pattern, size, syntax_word, &alternatives))
      c->pieces = literal_pieces_create(
          alternatives.data(), alternatives.size(), syntax, &c->open_pieces);
    else
      c->pieces = literal_pieces_create(pattern, size, syntax, &c->open_pieces);
    if (!c->pieces) alternatives.clear();
    if (!alternatives.empty()) {
      free(c->library_text);
      c->library_text = static_cast<char *>(
          xmemdup0(alternatives.data(), alternatives.size()));
      c->library_size = alternatives.size();
    }
  }
  // The automaton spells a UTF-8 class as thousands of tokens; a list
  // decided piece by piece builds none of the whole list. Checked before
  // any engine compiles, as the budget above is.
  auto const automaton_too_big = [&] {
    return !c->pieces && utf8_locale &&
           !check_automaton_budget(pattern, size, syntax_word,
                                   dfa_syntax_of(dfa_word, ignore_case), error);
  };
  if (automaton_too_big()) {
    regex_compiled_free(c);
    return nullptr;
  }
  // Every piece is compiled here to report a rejected one before any
  // search; a bounded library keeps none of them.
  library_patterns *library = compile_library(c, error, true);
  if (!library && !alternatives.empty()) {
    literal_pieces_free(c->pieces);
    c->pieces = nullptr;
    c->open_pieces.clear();
    free(c->library_text);
    c->library_text = static_cast<char *>(xmemdup0(pattern, size));
    c->library_size = size;
    library = automaton_too_big() ? nullptr : compile_library(c, error, true);
  }
  if (!library) {
    regex_compiled_free(c);
    return nullptr;
  }
  c->spare.store(library, std::memory_order_relaxed);
  if (!c->open_pieces.empty()) {
    std::string const text =
        pieces_text(c->library_text, c->library_size, c->open_pieces);
    c->open =
        compile_engine(text.data(), text.size(), row_word, false, false, error);
    // Only the automaton can refuse them now, as it would the whole list.
    if (!c->open) {
      regex_compiled_free(c);
      return nullptr;
    }
  }
  if (!c->pieces &&
      !compile_dfa(c, pattern, size, syntax_word, dfa_word, error)) {
    regex_compiled_free(c);
    return nullptr;
  }
  c->bounds_dfa_word = dfa_word;
  return c;
}

}  // namespace

regex_compiled *regex_pieces_compile(regex_compiled const *c,
                                     uint32_t const *pieces, size_t count) {
  assert(count > 0);
  std::string const text =
      pieces_text(c->library_text, c->library_size,
                  std::vector<uint32_t>(pieces, pieces + count));
  std::string error;
  regex_compiled *engine = compile_engine(text.data(), text.size(), c->row_word,
                                          false, false, &error);
  if (!engine) fatal("%s", error.c_str());
  return engine;
}

regex_compiled *regex_engine_compile(char const *pattern, size_t size,
                                     uint32_t syntax_word, bool library_only,
                                     std::string *error) {
  return compile_engine(pattern, size, syntax_word, library_only, true, error);
}

regex_scratch *regex_scratch_create(regex_compiled const *compiled) {
  auto *s = new regex_scratch{};
  if (compiled->pattern_dfa) s->dfa = dfa_instance(compiled->pattern_dfa);
  if (compiled->open) s->open = regex_scratch_create(compiled->open);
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
  regex_scratch_free(scratch->open);
  regex_scratch_free(scratch->line_scratch);
  regex_compiled_free(scratch->line_engine);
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
  regex_compiled_free(c->open);
  if (c->bounds_prototype) dfa_bounds_free(c->bounds_prototype);
  if (c->bounds_dfa) {
    dfa_free(c->bounds_dfa);
    free(c->bounds_dfa);
  }
  if (c->single_byte_ctype) freelocale(c->single_byte_ctype);
  delete c;
}

void TESTING_ONLY_regex_matcher_library_budget(size_t bytes) {
  library_budget = bytes;
}

void TESTING_ONLY_regex_matcher_unbounded_backrefs(bool on) {
  unbounded_backrefs = on;
}

dfa_syntax dfa_syntax_of(uint32_t dfa_word, bool fold) {
  return {dfa_word, fold ? 1 : 0, line_end_byte,
          getenv("POSIXLY_CORRECT") != nullptr};
}
