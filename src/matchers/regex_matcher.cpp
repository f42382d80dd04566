// The regular-expression rows: compiling every pattern with the C library's
// engine, and the verification step that decides a candidate with it.
//
// verify_candidate stands on its own: given any candidate line it decides
// that line completely, so line selection is right whichever lines the
// faster stages offer it. Those stages (keyword set over the DFA's must
// strings, then the DFA) only narrow the lines it has to see.
//
// The C library's engine interprets its input through LC_CTYPE. Under a
// multibyte locale it would take UTF-8 sequences for characters and disagree
// with the byte-oriented DFA and keyword set, so every compile, search and
// match runs under a locale whose LC_CTYPE is "C" (single_byte_view). The
// start-up locale stays in force everywhere else, is_word_byte included.
#include "src/matchers/regex_matcher.h"

#include <locale.h>
#include <regex.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "lib/diag.h"
#include "lib/xalloc.h"
#include "src/command/settings.h"
#include "src/dfa/dfa.h"
#include "src/matchers/matcher.h"

namespace {

// One newline-separated pattern.
struct pattern_entry {
  // All-zero before compiling; afterwards only not_eol is changed, by the
  // -w retry loop.
  re_pattern_buffer buffer;
  // Allocated by the engine on first use and reused; only end[0] is read.
  re_registers registers;
};

pattern_entry *pattern_entries;  // pattern_count entries, in pattern order
size_t pattern_count;
size_t pattern_capacity;

// A copy of the start-up locale with LC_CTYPE "C"; null when the start-up
// LC_CTYPE is single-byte already and the engine can run under it.
locale_t single_byte_ctype;

// Switches the calling thread to single_byte_ctype for its lifetime.
struct single_byte_view {
  locale_t saved = nullptr;
  single_byte_view() {
    if (single_byte_ctype) saved = uselocale(single_byte_ctype);
  }
  ~single_byte_view() {
    if (saved) uselocale(saved);
  }
};

void set_up_single_byte_view() {
  if (MB_CUR_MAX <= 1 || single_byte_ctype) return;
  locale_t base = duplocale(LC_GLOBAL_LOCALE);
  if (!base) xalloc_die();
  single_byte_ctype = newlocale(LC_CTYPE_MASK, "C", base);
  if (!single_byte_ctype) xalloc_die();
}

pattern_entry *new_pattern_entry() {
  if (pattern_count == pattern_capacity) {
    size_t capacity = pattern_capacity ? pattern_capacity * 2 : 1;
    if (capacity > SIZE_MAX / sizeof(pattern_entry)) xalloc_die();
    pattern_entries = static_cast<pattern_entry *>(
        xrealloc(pattern_entries, capacity * sizeof(pattern_entry)));
    pattern_capacity = capacity;
  }
  pattern_entry *entry = &pattern_entries[pattern_count];
  memset(entry, 0, sizeof *entry);
  return entry;
}

void compile_piece(char const *piece, size_t length) {
  pattern_entry *entry = new_pattern_entry();
  // A fastmap lets the engine skip start positions that cannot begin a
  // match; exact mode searches whole lines with it.
  entry->buffer.fastmap = static_cast<char *>(xmalloc(256));
  char const *message;
  {
    single_byte_view view;
    message = re_compile_pattern(piece, length, &entry->buffer);
  }
  if (message) fatal("%s", message);
  // The engine's newline anchor lets ^ and $ match beside a 0x0A inside the
  // searched string. Records ended by NUL (-z) may hold 0x0A bytes that are
  // not line ends, so there the anchors keep to the ends of the string.
  entry->buffer.newline_anchor = line_end_byte == '\n';
  ++pattern_count;
}

// Results of the engine's calls below -1 are internal failures.
regoff_t checked(regoff_t result) {
  if (result < -1) xalloc_die();
  return result;
}

}  // namespace

void regex_matcher_compile(char const *pattern, size_t size,
                           uint32_t syntax_word) {
  if (ignore_case) syntax_word |= RE_ICASE;
  set_up_single_byte_view();
  re_set_syntax(syntax_word);

  char const *rest = pattern;
  size_t remaining = size;
  for (;;) {
    char const *newline =
        static_cast<char const *>(memchr(rest, '\n', remaining));
    size_t length = newline ? size_t(newline - rest) : remaining;
    compile_piece(rest, length);
    if (!newline || size_t(newline - rest) + 1 == remaining) break;
    remaining -= length + 1;
    rest = newline + 1;
  }
}

void basic_syntax_compile(char const *pattern, size_t size) {
  regex_matcher_compile(pattern, size, BASIC_SYNTAX_WORD);
}

void extended_syntax_compile(char const *pattern, size_t size) {
  regex_matcher_compile(pattern, size, EXTENDED_SYNTAX_WORD);
}

void awk_syntax_compile(char const *pattern, size_t size) {
  regex_matcher_compile(pattern, size, AWK_SYNTAX_WORD);
}

size_t verify_candidate(char const *stretch, char const *begin, char const *end,
                        verify_mode mode, size_t *found_length) {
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

  single_byte_view view;
  for (size_t i = 0; i < pattern_count; ++i) {
    re_pattern_buffer *buffer = &pattern_entries[i].buffer;
    re_registers *registers = &pattern_entries[i].registers;

    buffer->not_eol = 0;
    regoff_t start = checked(re_search(buffer, S, L, regoff_t(B - S),
                                       regoff_t(E - B - 1), registers));
    if (start == -1) continue;
    char const *match = S + start;
    regoff_t length = registers->end[0] - start;
    if (match > best_start) continue;

    if (!(exact && !word_regexp)) {
      if (line_regexp && !exact) {
        // A whole line is the only acceptable match under -x, with or
        // without -w; the leftmost-longest match from the line start is
        // the whole line whenever one exists.
        if (length != E - B - 1) continue;
      } else if (word_regexp && !(line_regexp && length == E - B - 1)) {
        // -w: retry shorter matches at the same start, then look further.
        for (;;) {
          if ((match == S || !is_word_byte(match[-1])) &&
              (start + length == L || !is_word_byte(match[length])))
            break;
          if (length > 0) {
            buffer->not_eol = 1;
            length =
                checked(re_match(buffer, S, regoff_t(match - S) + length - 1,
                                 regoff_t(match - S), registers));
            if (length > 0) continue;
          }
          if (match == E - 1) goto next_entry;
          buffer->not_eol = 0;
          start = checked(re_search(buffer, S, L, regoff_t(match + 1 - S),
                                    regoff_t(E - (match + 1) - 1), registers));
          if (start == -1) goto next_entry;
          match = S + start;
          length = registers->end[0] - start;
          if (match > best_start) goto next_entry;
        }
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

size_t regex_matcher_execute(char *buffer, size_t size, size_t *found_length,
                             char const *search_from) {
  if (size == 0) return MATCH_NONE;
  if (search_from)
    return verify_candidate(buffer, search_from, buffer + size, VERIFY_EXACT,
                            found_length);

  // Line mode. Each candidate is searched as a string of its own, from its
  // first byte: the byte before it is a line end, which no anchor or word
  // operator can tell from the start of the string.
  char const *p = buffer;
  char const *const z = buffer + size;
  while (p < z) {
    char const *t =
        static_cast<char const *>(memchr(p, line_end_byte, size_t(z - p)));
    char const *e = t ? t + 1 : z;
    size_t length;
    if (verify_candidate(p, p, e, VERIFY_LINE, &length) != MATCH_NONE) {
      *found_length = length;
      return size_t(p - buffer);
    }
    p = e;
  }
  return MATCH_NONE;
}

void TESTING_ONLY_regex_matcher_reset() {
  for (size_t i = 0; i < pattern_count; ++i) {
    regfree(&pattern_entries[i].buffer);
    free(pattern_entries[i].registers.start);
    free(pattern_entries[i].registers.end);
  }
  pattern_count = 0;
  if (single_byte_ctype) freelocale(single_byte_ctype);
  single_byte_ctype = nullptr;
}

void dfa_report_error(char const *message) { fatal("%s", message); }

void dfa_report_warning(char const *message) {
  static int posixly_correct = -1;
  if (posixly_correct < 0)
    posixly_correct = getenv("POSIXLY_CORRECT") != nullptr;
  if (!posixly_correct) dfa_report_error(message);
}
