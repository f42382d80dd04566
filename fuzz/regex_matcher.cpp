// Fuzz target for the regular-expression rows: a pattern compiled as the
// program compiles it (C library, DFA with the -w or -x wrapping, must
// strings into a keyword set), then searched over a small text.
//
// Input: an options byte (bits 0-1: the basic, extended or awk syntax word;
// bit 2: -i; bit 3: -w; bit 4: -x; bit 5: -z), a pattern length byte, the
// pattern, then the text; the text gets a final line end when it lacks one.
// Inputs the C library refuses are dropped (fuzz/pattern_gate.h), since the
// program would end the run on them before searching.
//
// Checked beyond memory safety, with the C library's engine alone
// (verify_candidate on each line) as the reference:
// - the line-mode execute reports exactly the first line the reference
//   selects, or none when it selects none;
// - exact mode on that line finds a match inside it;
// - without -w and -x, dfa_execute over the unwrapped pattern answers for
//   every line the reference selects, exactly when no back-reference is
//   involved, and leaves the byte at the end as it found it. A list of
//   plain strings takes the fixed-string route, which builds no automaton
//   and sets up none of its syntax: the DFA is checked only on the route
//   that builds one (a plain list the fixed-string search then refuses
//   falls back to that route unchecked).
// Two bytes mean different things to the two engines, so texts that hold
// them inside a line are searched but not compared: the DFA gives a NUL the
// context of a line end (anchors and word operators match beside it), while
// the C library's engine does not; and under -z the C library's engine takes
// a "$" followed by an operand (b$.) for a match before a 0x0A, even with
// its newline anchor off, while to the DFA a 0x0A is then an ordinary byte.
// Under -w a pattern that
// can match the empty string is not compared either: the wrapped DFA takes
// an empty match between two non-word bytes, while the retry loop of
// verify_candidate never tries the empty match left when it shortens a
// longer one at the same start. Under -i a pattern with a backslash before
// a letter is not compared: the C library's engine, which folds the text to
// upper case, keeps the escaped letter as written, so that \k matches
// nothing at all, while the DFA folds it like any letter. Nor is one with
// a "-" under -i: the DFA lowers both ends of a range first, so [E-z] loses
// the bytes between Z and a, which the C library's engine keeps.
#include "src/matchers/regex_matcher.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/pattern_gate.h"
#include "src/command/run_settings.h"
#include "src/dfa/dfa.h"
#include "src/matchers/fixed_matcher.h"
#include "src/matchers/group_nesting.h"
#include "src/matchers/literal_patterns.h"
#include "src/matchers/matcher.h"
#include "src/settings/settings.h"

namespace {

// One byte of length: enough for every operator, bracket and interval form
// to meet the others; longer patterns mostly add slow C library compiles.
constexpr size_t PATTERN_MAX = 255;

// The C library's engine backtracks through back-references in time that
// grows exponentially with the line, so the text stays a few short lines;
// the DFA reaches all its states on texts this short as well.
constexpr size_t TEXT_MAX = 256;

constexpr uint32_t SYNTAX_WORDS[3] = {BASIC_SYNTAX_WORD, EXTENDED_SYNTAX_WORD,
                                      AWK_SYNTAX_WORD};

// The compiled search of the current input and a scratch over it.
matcher_compiled compiled;
matcher_scratch *scratch;

size_t verify(char const *stretch, char const *begin, char const *end,
              verify_mode mode, size_t *found_length) {
  return verify_candidate(compiled.regex, scratch->regex, stretch, begin, end,
                          mode, found_length);
}

size_t execute(char *buffer, size_t size, size_t *found_length,
               char const *search_from) {
  return regex_matcher_execute(&compiled, scratch, buffer, size, found_length,
                               search_from);
}

void release() {
  matcher_scratch_free(scratch);
  scratch = nullptr;
  regex_compiled_free(compiled.regex);
  fixed_compiled_free(compiled.fixed);
  compiled = {};
}

[[noreturn]] void breach(char const *what, size_t line) {
  fprintf(stderr, "regex_matcher: %s (line starting at byte %zu)\n", what,
          line);
  abort();
}

// The first line of [text, text + size) that verify_candidate selects, as an
// offset, or MATCH_NONE.
size_t reference_line(char const *text, size_t size, size_t *line_length) {
  for (char const *b = text; b < text + size;) {
    char const *e = static_cast<char const *>(
                        memchr(b, line_end_byte, size_t(text + size - b))) +
                    1;
    size_t length;
    if (verify(b, b, e, VERIFY_LINE, &length) != MATCH_NONE) {
      *line_length = length;
      return size_t(b - text);
    }
    b = e;
  }
  return MATCH_NONE;
}

// Without -w and -x the DFA of the plain pattern must take every line the
// reference takes, and exactly those when no back-reference is involved.
void check_dfa(char const *pattern, size_t length, uint32_t word,
               std::vector<char> &text, size_t size) {
  dfa_automaton *d = dfa_allocate();
  // The matcher's settings: pieces joined by 0x0A are alternatives.
  if (dfa_compile(pattern, length,
                  dfa_syntax{uint32_t(word | RE_NEWLINE_ALT), ignore_case,
                             line_end_byte, 1},
                  d, 1))
    breach("the DFA refused what the matcher compiled", 0);
  char *const begin = text.data();
  for (char *b = begin; b < begin + size;) {
    char *e = static_cast<char *>(
                  memchr(b, line_end_byte, size_t(begin + size - b))) +
              1;
    size_t ignored;
    bool const selected = verify(b, b, e, VERIFY_LINE, &ignored) != MATCH_NONE;
    char const saved = *e;
    int backref = 0;
    char *answer = dfa_execute(d, b, e, 0, nullptr, &backref);
    if (*e != saved)
      breach("dfa_execute left the byte at the end changed", size_t(b - begin));
    if (selected && !answer) breach("the DFA missed a line", size_t(b - begin));
    if (answer && (answer < b || answer > e))
      breach("dfa_execute answered outside the text", size_t(b - begin));
    if (answer && !backref && !selected)
      breach("the DFA took a line without a back-reference flag",
             size_t(b - begin));
    b = e;
  }
  dfa_free(d);
  free(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
  static bool posix_warnings = false;
  if (!posix_warnings) {
    // The DFA's warning then returns instead of ending the run.
    setenv("POSIXLY_CORRECT", "1", 1);
    posix_warnings = true;
  }
  if (size < 2) return 0;
  unsigned const options = data[0];
  size_t const pattern_length = data[1];
  if (pattern_length > size - 2 || pattern_length > PATTERN_MAX) return 0;
  char const *pattern = reinterpret_cast<char const *>(data + 2);
  size_t text_size = size - 2 - pattern_length;
  if (text_size > TEXT_MAX) return 0;

  uint32_t const word = SYNTAX_WORDS[(options & 3) % 3];
  run_settings.ignore_case = (options >> 2) & 1;
  run_settings.word_regexp = (options >> 3) & 1;
  run_settings.line_regexp = (options >> 4) & 1;
  run_settings.line_end_byte = (options >> 5) & 1 ? '\0' : '\n';

  if (fuzz_expansion_estimate(pattern, pattern_length) > FUZZ_EXPANSION_MAX)
    return 0;
  if (group_nesting_depth(pattern, pattern_length, word) > MAX_GROUP_NESTING)
    return 0;
  if (!fuzz_c_library_accepts(pattern, pattern_length,
                              word | (ignore_case ? RE_ICASE : 0)))
    return 0;

  std::vector<char> text(pattern + pattern_length,
                         pattern + pattern_length + text_size);
  if (text.empty() || text.back() != char(line_end_byte))
    text.push_back(char(line_end_byte));
  text_size = text.size();
  text.push_back('\x7f');  // the writable byte after the stretch

  std::string error;
  if (!regex_matcher_compile(pattern, pattern_length, word, &compiled,
                             &error)) {
    release();
    return 0;
  }
  scratch = matcher_scratch_create(&compiled);
  char empty_line[2] = {char(line_end_byte), '\x7f'};
  size_t ignored;
  bool escaped_letter = false;
  for (size_t i = 0; i + 1 < pattern_length; i++)
    if (pattern[i] == '\\' &&
        isalpha(static_cast<unsigned char>(pattern[i + 1])))
      escaped_letter = true;
  bool const comparable =
      !(ignore_case &&
        (escaped_letter || memchr(pattern, '-', pattern_length))) &&
      !memchr(text.data(), line_end_byte == '\0' ? '\n' : '\0', text_size) &&
      !(word_regexp && !line_regexp &&
        verify(empty_line, empty_line, empty_line + 1, VERIFY_LINE, &ignored) !=
            MATCH_NONE);

  size_t want_length = 0;
  size_t const want = reference_line(text.data(), text_size, &want_length);
  size_t got_length = 0;
  size_t const got = execute(text.data(), text_size, &got_length, nullptr);
  if (text[text_size] != '\x7f')
    breach("execute left the byte after the stretch changed", 0);
  if (!comparable) {
    release();
    return 0;
  }
  if (got != want) fprintf(stderr, "want %zu got %zu\n", want, got);
  if (got != want)
    breach("line mode and the reference disagree",
           want == MATCH_NONE ? got : want);
  if (got != MATCH_NONE) {
    if (got_length != want_length)
      breach("line mode reported a wrong length", got);
    size_t match_length = 0;
    char *line = text.data() + got;
    size_t const at = execute(line, got_length, &match_length, line);
    if (at == MATCH_NONE)
      breach("exact mode found nothing on a selected line", got);
    if (at + match_length > got_length - 1)
      breach("exact mode match outside its line", got);
  }

  std::vector<std::string_view> strings;
  bool const plain_list = split_literal_patterns(
      pattern, pattern_length, word | (ignore_case ? RE_ICASE : 0), &strings);
  if (!word_regexp && !line_regexp && !plain_list) {
    // The matcher has set the DFA up for this pattern; a second automaton
    // compiled under the same settings sees the plain pattern (a final 0x0A
    // included: it adds the empty pattern).
    check_dfa(pattern, pattern_length, word, text, text_size);
  }

  release();
  return 0;
}
