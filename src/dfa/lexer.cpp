// The lexer cuts a pattern into the tokens of dfa_internal.h. Which bytes
// are operators depends on the syntax bits and, for a few of them, on what
// came before: a `*` where an operand is expected is an ordinary byte unless
// the operators are context-independent, a `^` is an anchor only at the
// start of a pattern, group or alternative, and a `$` only before its end.
// Every construct that matches one byte out of several (`.`, a bracket
// expression, \w \W \s \S, and under case folding every letter) becomes a
// byte set, interned in the automaton so that equal sets share one token
// code. Outside a UTF-8 locale one byte is one character, and only ranges
// under a collation other than "C" or "POSIX" ask the C library which bytes
// they hold. Collating symbols and equivalence classes of one byte are that
// byte; those the automaton cannot represent leave the bracket to the C
// library's engine, as back-references do. In a UTF-8 locale the pattern is
// read as characters and each character construct becomes a character set
// and then its byte sequences (characters.cpp), a SUBEXPRESSION when that
// takes more than one token; ranges go by code point. The lexer's state is
// in the compile's record (dfa_compile_state); lex_start sets it up and
// next_token is called once per token by the parser. An error is recorded
// there (lex_fail) and ends the pattern: the lexer gives END from then on.
#include <regex.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "lib/case_fold.h"
#include "lib/utf8.h"
#include "lib/xalloc.h"
#include "src/dfa/dfa_internal.h"
#include "src/settings/settings.h"

// The largest repeat count; a larger one is not an interval (unescaped form)
// or malformed (escaped form, which the C library rejects first anyway).
static constexpr int REPEAT_COUNT_MAX = 32767;

// True when LC_COLLATE is neither "C" nor "POSIX" (the C library names
// both "C"). The name is only read: the category must not be switched while
// other threads compile or search. A category that cannot be queried counts
// as complex.
static int lex_collation_is_complex() {
  char const *current = setlocale(LC_COLLATE, nullptr);
  return !current ||
         (strcmp(current, "C") != 0 && strcmp(current, "POSIX") != 0);
}

void lex_start(dfa_compile_state *cs, char const *pattern, size_t length) {
  cs->cursor = reinterpret_cast<unsigned char const *>(pattern);
  cs->remaining = length;
  cs->last_token = END;
  cs->operand_expected = 1;
  cs->open_groups = 0;
  cs->repeat_min = 0;
  cs->repeat_max = 0;
  cs->error = nullptr;
  cs->numbered_form = nullptr;
  cs->numbers.clear();
  cs->collation_is_complex = lex_collation_is_complex();
}

void lex_fail(dfa_compile_state *cs, char const *message) {
  if (!cs->error) cs->error = message;
  cs->remaining = 0;
}

// A construct the engine only warns about: an error unless warnings are
// allowed.
static void lex_warn(dfa_compile_state *cs, char const *message) {
  if (cs->warnings_are_errors) lex_fail(cs, message);
}

// The token of a set built by the caller; a set is an operand.
static int lex_set_token(dfa_compile_state *cs, byte_set const *set) {
  cs->operand_expected = 0;
  return CSET_BASE + intern_byte_set(cs, set);
}

// Takes the next pattern byte; the pattern ending here fails with message.
// After a failure it gives `]`, which ends every loop over a bracket, and
// is no digit, `,` or `}`, which ends an interval.
static unsigned lex_fetch(dfa_compile_state *cs, char const *message) {
  if (cs->remaining == 0) {
    lex_fail(cs, message);
    return ']';
  }
  cs->remaining--;
  return *cs->cursor++;
}

static bool lex_is_digit(unsigned c) { return c >= '0' && c <= '9'; }

// Decides, without consuming anything, whether the bytes after an
// unescaped `{` form an interval: {m}, {m,}, {m,n} or {,n} with
// m <= n <= 32767. A missing lower count before the comma is 0, as in the
// C library's engine, which compiles every pattern before the automaton
// sees it; were {,n} ordinary bytes here, the two would disagree on which
// lines match.
static bool lex_interval_ahead(dfa_compile_state *cs) {
  unsigned char const *p = cs->cursor;
  unsigned char const *end = cs->cursor + cs->remaining;
  if (p == end) return false;
  int low = -1;
  for (; p != end && lex_is_digit(*p); p++) {
    low = (low < 0 ? 0 : low * 10) + (*p - '0');
    if (low > REPEAT_COUNT_MAX) return false;
  }
  int high = low;
  if (p != end && *p == ',') {
    if (low < 0) low = 0;
    high = -1;
    for (p++; p != end && lex_is_digit(*p); p++) {
      high = (high < 0 ? 0 : high * 10) + (*p - '0');
      if (high > REPEAT_COUNT_MAX) return false;
    }
  }
  if (p == end || *p != '}') return false;
  if (low < 0) return false;
  return high < 0 || high >= low;
}

// Reads the counts after `{` or `\{` into repeat_min and repeat_max; a
// missing lower count before the comma is 0, for either form.
static int lex_interval(dfa_compile_state *cs, bool escaped) {
  char const *const unfinished = "unfinished repeat count";
  char const *const malformed = "malformed repeat count";
  unsigned c = lex_fetch(cs, unfinished);
  if (!lex_is_digit(c) && c != ',') lex_fail(cs, malformed);
  cs->repeat_min = 0;
  for (; lex_is_digit(c); c = lex_fetch(cs, unfinished)) {
    cs->repeat_min = cs->repeat_min * 10 + int(c - '0');
    if (cs->repeat_min > REPEAT_COUNT_MAX) lex_fail(cs, malformed);
  }
  if (c == ',') {
    c = lex_fetch(cs, unfinished);
    if (!lex_is_digit(c)) {
      cs->repeat_max = -1;
    } else {
      cs->repeat_max = 0;
      for (; lex_is_digit(c); c = lex_fetch(cs, unfinished)) {
        cs->repeat_max = cs->repeat_max * 10 + int(c - '0');
        if (cs->repeat_max > REPEAT_COUNT_MAX) lex_fail(cs, malformed);
      }
      if (cs->repeat_max < cs->repeat_min) lex_fail(cs, malformed);
    }
  } else {
    cs->repeat_max = cs->repeat_min;
  }
  if (escaped) {
    if (c != '\\') lex_fail(cs, malformed);
    c = lex_fetch(cs, unfinished);
  }
  if (c != '}') lex_fail(cs, malformed);
  cs->operand_expected = 0;
  return REPEAT_RANGE;
}

// Whether the `$` just read ends the pattern or an alternative or group.
static bool lex_dollar_is_anchor(dfa_compile_state *cs) {
  if (cs->syntax->syntax_flags & RE_CONTEXT_INDEP_ANCHORS) return true;
  if (cs->remaining == 0) return true;
  unsigned char const *p = cs->cursor;
  bool two = cs->remaining > 1 && p[0] == '\\';
  if (cs->syntax->syntax_flags & RE_NO_BK_PARENS ? p[0] == ')'
                                                 : two && p[1] == ')')
    return true;
  if (cs->syntax->syntax_flags & RE_NO_BK_VBAR ? p[0] == '|'
                                               : two && p[1] == '|')
    return true;
  return (cs->syntax->syntax_flags & RE_NEWLINE_ALT) && p[0] == '\n';
}

// Adds the bytes of the range lo..hi under a collation the C library has to
// decide: every byte the one-range bracket matches. A `^` at the start or a
// `]` at the end would change what the bracket says, so those two ends are
// written as collating symbols. When the C library refuses the expression
// (a NUL end cuts it short), the range falls back to byte order.
static void lex_collated_range(dfa_compile_state *cs, unsigned lo, unsigned hi,
                               byte_set *set) {
  char expression[16];
  size_t n = 0;
  // One end: the byte, or [.c.] where the bare byte would be read otherwise.
  auto put_end = [&](unsigned c, unsigned awkward) {
    if (c == awkward) {
      char const symbol[5] = {'[', '.', char(c), '.', ']'};
      memcpy(expression + n, symbol, sizeof symbol);
      n += sizeof symbol;
    } else {
      expression[n++] = char(c);
    }
  };
  expression[n++] = '[';
  put_end(lo, '^');
  expression[n++] = '-';
  put_end(hi, ']');
  expression[n++] = ']';
  expression[n] = '\0';
  regex_t compiled;
  int const refused = regcomp(&compiled, expression, REG_NOSUB);
  if (refused == REG_ESPACE) xalloc_die();
  if (refused != 0) {
    for (unsigned b = lo; b <= hi; b++) set_byte_folded(cs, b, set);
    return;
  }
  for (unsigned b = 0; b < 256; b++) {
    if (cs->syntax->fold_case && isupper(int(b))) continue;
    // Byte 0 is tested as the empty string, which the bracket never matches.
    char one[2] = {char(b), '\0'};
    if (regexec(&compiled, one, 0, nullptr, 0) != REG_NOMATCH)
      set_byte_folded(cs, b, set);
  }
  regfree(&compiled);
}

// Adds the bytes of the range lo..hi under case folding. The C library's
// engine, which compiles every pattern first and decides exact matches,
// compares the range's ends and each byte in upper case, so [--a] holds `A`
// and `a` but no other letter; folding each member instead would let the
// automaton select lines that engine rejects.
static void lex_folded_range(unsigned lo, unsigned hi, byte_set *set) {
  unsigned const first = static_cast<unsigned char>(toupper(int(lo)));
  unsigned const last = static_cast<unsigned char>(toupper(int(hi)));
  for (unsigned b = 0; b < 256; b++) {
    unsigned const upper = static_cast<unsigned char>(toupper(int(b)));
    if (upper >= first && upper <= last) byte_set_add(set, b);
  }
}

// Adds the members of the class named `name` (NUL-terminated).
static void lex_class(dfa_compile_state *cs, char const *name, byte_set *set) {
  if (cs->syntax->fold_case &&
      (strcmp(name, "upper") == 0 || strcmp(name, "lower") == 0))
    name = "alpha";
  for (char_class const &entry : class_table) {
    if (strcmp(entry.name, name) != 0) continue;
    for (unsigned b = 0; b < 256; b++)
      if (entry.predicate(int(b))) set_byte_folded(cs, b, set);
    return;
  }
  // The C library compiles every pattern first and rejects unknown names,
  // so only a direct caller of the engine gets here.
  lex_fail(cs, "invalid character class");
}

// The colon-warning flags of a bracket expression.
enum {
  COLON_FIRST = 1,  // the first item is a `:`
  COLON_LAST = 2,   // the last single-byte item was a `:`
  COLON_OTHER = 4,  // some single-byte item was not a `:`
  COLON_RANGE = 8,  // a range, a class or a bracket symbol occurred
};

// What one element of a bracket expression is to the automaton.
enum bracket_element_kind {
  ELEMENT_SINGLE,   // one member (a byte, or a character in a UTF-8
                    // locale), which may start or end a range
  ELEMENT_SET,      // a class or an equivalence class, already added
  ELEMENT_COMPLEX,  // beyond the automaton: the C library's engine decides
};

// Reads the bracket element that starts with the fetched byte c: a byte
// (escaped where the syntax allows), [:class:], [=x=] or [.x.]. A class and
// a one-byte equivalence class go into *set (folded); a one-byte collating
// symbol is that byte, in *byte. The name of a symbol runs to the first
// delimiter followed by `]`, so [.].] is `]` and [...] is `.`. A symbol of
// several bytes, and any symbol under a complex collation, is complex: the
// locale may give it other members or let it match several bytes.
// The name of a bracket symbol ([:name:], [=name=] or [.name.]), NUL-ended.
// Names longer than any the C library takes are kept only as far as needed
// to fail.
struct symbol_name {
  unsigned delimiter;  // `:`, `=` or `.`
  char text[32];
  size_t length;  // of text
  bool too_long;  // the name went on past text
};

// Reads a bracket symbol when the fetched byte c is a `[` that opens one,
// and returns true; else reads nothing.
static bool lex_symbol_name(dfa_compile_state *cs, unsigned c,
                            symbol_name *name) {
  char const *const unbalanced = "unbalanced [";
  unsigned delimiter = cs->remaining > 0 ? *cs->cursor : 0;
  if (c != '[' ||
      !(delimiter == '.' || delimiter == '=' ||
        (delimiter == ':' && (cs->syntax->syntax_flags & RE_CHAR_CLASSES))))
    return false;
  lex_fetch(cs, unbalanced);
  name->delimiter = delimiter;
  name->length = 0;
  name->too_long = false;
  for (;;) {
    unsigned b = lex_fetch(cs, unbalanced);
    if (cs->error) break;
    if (b == delimiter && cs->remaining > 0 && *cs->cursor == ']') break;
    if (name->length < sizeof name->text - 1)
      name->text[name->length++] = char(b);
    else
      name->too_long = true;
  }
  name->text[name->length] = '\0';
  lex_fetch(cs, unbalanced);  // the `]` after the delimiter
  return true;
}

static bracket_element_kind lex_bracket_element(dfa_compile_state *cs,
                                                unsigned c, byte_set *set,
                                                unsigned *byte) {
  char const *const unbalanced = "unbalanced [";
  symbol_name symbol;
  if (lex_symbol_name(cs, c, &symbol)) {
    unsigned const delimiter = symbol.delimiter;
    char const *const name = symbol.text;
    size_t const length = symbol.length;
    bool const too_long = symbol.too_long;
    if (delimiter == ':') {
      if (too_long) lex_fail(cs, "invalid character class");
      lex_class(cs, name, set);
      return ELEMENT_SET;
    }
    if (length != 1 || cs->collation_is_complex) return ELEMENT_COMPLEX;
    if (delimiter == '=') {
      set_byte_folded(cs, static_cast<unsigned char>(name[0]), set);
      return ELEMENT_SET;
    }
    *byte = static_cast<unsigned char>(name[0]);
    return ELEMENT_SINGLE;
  }
  if (c == '\\' && (cs->syntax->syntax_flags & RE_BACKSLASH_ESCAPE_IN_LISTS))
    c = lex_fetch(cs, unbalanced);
  *byte = c;
  return ELEMENT_SINGLE;
}

// Reads the members of a bracket expression after its `[`, in either
// locale: `element(c, &value)` reads the element that starts with the
// fetched byte c and gives its kind (a set is already added),
// `range(lo, hi)` adds a range between two single members, and
// `single(value)` adds one single member and tells whether it is a `:`, for
// the colon warning. Sets *negated; returns false when an element is
// complex.
template <class Value, class Element, class Range, class Single>
static bool lex_bracket_members(dfa_compile_state *cs, bool *negated,
                                Element element, Range range, Single single) {
  char const *const unbalanced = "unbalanced [";
  unsigned c = lex_fetch(cs, unbalanced);
  *negated = false;
  if (c == '^') {
    *negated = true;
    c = lex_fetch(cs, unbalanced);
  }
  int colon_state = c == ':' ? COLON_FIRST : 0;
  bool complex = false;
  for (;;) {
    colon_state &= ~COLON_LAST;
    Value lo;
    bracket_element_kind kind = element(c, &lo);
    unsigned c1 = lex_fetch(cs, unbalanced);
    if (kind == ELEMENT_SINGLE && c1 == '-') {
      unsigned c2 = lex_fetch(cs, unbalanced);
      if (c2 == ']' && !cs->error) {
        // [x-]: the `-` stays the look-ahead and is a member of its own.
        cs->cursor--;
        cs->remaining++;
      } else {
        Value hi;
        bracket_element_kind end = element(c2, &hi);
        // The C library's engine refuses a class as a range end first.
        if (end == ELEMENT_SET)
          lex_fail(cs, "invalid range end");
        else if (end == ELEMENT_COMPLEX)
          complex = true;
        else
          range(lo, hi);
        colon_state |= COLON_RANGE;
        c1 = lex_fetch(cs, unbalanced);
        if (c1 == ']') break;
        c = c1;
        continue;
      }
    }
    if (kind == ELEMENT_SINGLE) {
      colon_state |= single(lo) ? COLON_LAST : COLON_OTHER;
    } else {
      colon_state |= COLON_RANGE;
      if (kind == ELEMENT_COMPLEX) complex = true;
    }
    if (c1 == ']') break;
    c = c1;
  }
  if (colon_state == (COLON_FIRST | COLON_LAST | COLON_OTHER))
    lex_warn(cs, "character class syntax is [[:space:]], not [:space:]");
  return !complex;
}

// Reads a bracket expression after its `[`. One that holds a complex
// element becomes a BACKREF_TOKEN: like a back-reference it may match
// anything as far as the automaton knows, and the lines it lets through
// are decided by the C library's engine.
static int lex_bracket(dfa_compile_state *cs) {
  byte_set set;
  byte_set_clear(&set);
  bool negated;
  bool const simple = lex_bracket_members<unsigned>(
      cs, &negated,
      [&](unsigned c, unsigned *byte) {
        return lex_bracket_element(cs, c, &set, byte);
      },
      [&](unsigned lo, unsigned hi) {
        if (cs->collation_is_complex) {
          if (cs->syntax->fold_case) {
            lo = static_cast<unsigned char>(tolower(int(lo)));
            hi = static_cast<unsigned char>(tolower(int(hi)));
          }
          lex_collated_range(cs, lo, hi, &set);
        } else if (cs->syntax->fold_case) {
          lex_folded_range(lo, hi, &set);
        } else {
          for (unsigned b = lo; b <= hi; b++) byte_set_add(&set, b);
        }
      },
      [&](unsigned lo) {
        set_byte_folded(cs, lo, &set);
        return lo == ':';
      });
  if (!simple) {
    cs->operand_expected = 0;
    return BACKREF_TOKEN;
  }
  if (negated) {
    byte_set_complement(&set);
    if (cs->syntax->syntax_flags & RE_HAT_LISTS_NOT_NEWLINE)
      byte_set_remove(&set, cs->syntax->line_end_byte);
  }
  return lex_set_token(cs, &set);
}

// The token of an ordinary byte: the byte, or under case folding the set of
// a letter's two cases.
static int lex_ordinary(dfa_compile_state *cs, unsigned c) {
  cs->operand_expected = 0;
  if (cs->syntax->fold_case && isalpha(int(c))) {
    byte_set set;
    byte_set_clear(&set);
    set_byte_folded(cs, c, &set);
    return CSET_BASE + intern_byte_set(cs, &set);
  }
  return int(c);
}

// ---------------------------------------------------------------------------
// Characters in a UTF-8 locale. Each construct becomes a character_set and
// then the byte-range form of characters.cpp; the parser takes a form of
// more than one token as a SUBEXPRESSION. The single-byte paths above stay
// what they are in every other locale.

// The token of the set's form: its only token, or SUBEXPRESSION with the
// tokens in lex_subexpression. The set is an operand.
static int lex_character_set_token(dfa_compile_state *cs, character_set *set) {
  cs->operand_expected = 0;
  cs->subexpression.clear();
  emit_character_set(cs, set, &cs->subexpression);
  if (cs->subexpression.size() == 1) return cs->subexpression[0];
  return SUBEXPRESSION;
}

static void character_set_clear(character_set *set) {
  set->ranges.clear();
  byte_set_clear(&set->invalid_bytes);
}

// Reads the character that starts with the fetched byte c: true with its
// code point in *code_point, its other bytes consumed; false when c is an
// invalid byte.
static bool lex_utf8_character(dfa_compile_state *cs, unsigned c,
                               char32_t *code_point) {
  if (c < 0x80) {
    *code_point = c;
    return true;
  }
  char const *at = reinterpret_cast<char const *>(cs->cursor) - 1;
  size_t n = utf8_decode(at, at + 1 + cs->remaining, code_point);
  if (n == 0) return false;
  cs->cursor += n - 1;
  cs->remaining -= n - 1;
  return true;
}

// The token of an ordinary character that starts with the fetched byte c:
// an ASCII character as lex_ordinary makes it unless folding gives it a
// variant beyond ASCII (i and s do), an invalid byte as itself.
static int lex_utf8_ordinary(dfa_compile_state *cs, unsigned c) {
  char32_t code_point;
  if (!lex_utf8_character(cs, c, &code_point)) {
    // It may match the first byte of a valid character of the text, or one
    // inside it; the verifier decides.
    cs->automaton->verify_answers = 1;
    cs->operand_expected = 0;
    return int(c);
  }
  char32_t variants[CASE_VARIANTS_MAX];
  size_t n = cs->syntax->fold_case ? case_variants(code_point, variants) : 1;
  if (code_point < 0x80) {
    bool ascii = true;
    for (size_t k = 1; k < n; k++) ascii = ascii && variants[k] < 0x80;
    if (ascii) return lex_ordinary(cs, code_point);
  }
  character_set set;
  character_set_clear(&set);
  character_set_add(&set, code_point, code_point);
  if (cs->syntax->fold_case) character_set_fold(&set);
  return lex_character_set_token(cs, &set);
}

// `.`: any character but the line-end byte (unless RE_DOT_NEWLINE) and NUL
// under RE_DOT_NOT_NULL; never an invalid byte.
static int lex_utf8_dot(dfa_compile_state *cs) {
  character_set set;
  character_set_clear(&set);
  if (!(cs->syntax->syntax_flags & RE_DOT_NEWLINE))
    character_set_add(&set, cs->syntax->line_end_byte,
                      cs->syntax->line_end_byte);
  if (cs->syntax->syntax_flags & RE_DOT_NOT_NULL) character_set_add(&set, 0, 0);
  character_set_complement(&set);
  return lex_character_set_token(cs, &set);
}

// \w (word characters: `_` and the alphanumeric ones), \s (white space),
// and under `negated` \W and \S: every other character, no invalid byte.
// Not folded.
static int lex_utf8_escape_class(dfa_compile_state *cs, bool word,
                                 bool negated) {
  character_set set;
  character_set_clear(&set);
  if (word) {
    character_set_add_class(&set, "alnum");
    character_set_add(&set, '_', '_');
  } else {
    character_set_add_class(&set, "space");
  }
  if (negated) character_set_complement(&set);
  return lex_character_set_token(cs, &set);
}

// A single member of a bracket expression in a UTF-8 locale.
struct utf8_member {
  bool invalid;    // an invalid byte, else a character
  char32_t value;  // the byte or the code point
};

// lex_bracket_element for a UTF-8 locale: the element is read as
// characters, a one-character collating symbol is that character, an
// equivalence class of one character is the character itself, and a class
// is the wide-character class. *value is the code point or the byte.
static bracket_element_kind lex_utf8_bracket_element(dfa_compile_state *cs,
                                                     unsigned c,
                                                     character_set *set,
                                                     utf8_member *member) {
  char const *const unbalanced = "unbalanced [";
  symbol_name symbol;
  if (lex_symbol_name(cs, c, &symbol)) {
    char const *const name = symbol.text;
    size_t const length = symbol.length;
    if (symbol.delimiter == ':') {
      if (symbol.too_long) lex_fail(cs, "invalid character class");
      bool known;
      if (cs->syntax->fold_case &&
          (strcmp(name, "upper") == 0 || strcmp(name, "lower") == 0))
        known = character_set_add_class(set, "upper") &&
                character_set_add_class(set, "lower");
      else
        known = character_set_add_class(set, name);
      if (!known) lex_fail(cs, "invalid character class");
      return ELEMENT_SET;
    }
    if (symbol.too_long || length == 0) return ELEMENT_COMPLEX;
    member->invalid = false;
    if (utf8_decode(name, name + length, &member->value) != length) {
      if (length != 1) return ELEMENT_COMPLEX;
      member->invalid = true;
      member->value = static_cast<unsigned char>(name[0]);
    }
    if (symbol.delimiter == '.') return ELEMENT_SINGLE;
    if (member->invalid)
      byte_set_add(&set->invalid_bytes, member->value);
    else
      character_set_add(set, member->value, member->value);
    return ELEMENT_SET;
  }
  if (c == '\\' && (cs->syntax->syntax_flags & RE_BACKSLASH_ESCAPE_IN_LISTS))
    c = lex_fetch(cs, unbalanced);
  member->invalid = !lex_utf8_character(cs, c, &member->value);
  if (member->invalid) member->value = c;
  return ELEMENT_SINGLE;
}

// lex_bracket for a UTF-8 locale: members are characters, ranges go by
// code point (a reversed one is an error), and under folding every member
// brings its case variants. A negated bracket matches any other character,
// never an invalid byte; a literal invalid byte matches itself, and makes
// the automaton's answers need verification.
static int lex_utf8_bracket(dfa_compile_state *cs) {
  character_set set;
  character_set_clear(&set);
  bool negated;
  bool const simple = lex_bracket_members<utf8_member>(
      cs, &negated,
      [&](unsigned c, utf8_member *member) {
        return lex_utf8_bracket_element(cs, c, &set, member);
      },
      [&](utf8_member lo, utf8_member hi) {
        if (lo.invalid != hi.invalid || hi.value < lo.value) {
          lex_fail(cs, "Invalid range end");
          return;
        }
        if (!lo.invalid)
          character_set_add(&set, lo.value, hi.value);
        else
          for (char32_t b = lo.value; b <= hi.value; b++)
            byte_set_add(&set.invalid_bytes, b);
      },
      [&](utf8_member lo) {
        if (lo.invalid) {
          byte_set_add(&set.invalid_bytes, lo.value);
          return false;
        }
        character_set_add(&set, lo.value, lo.value);
        return lo.value == ':';
      });
  if (!simple) {
    cs->operand_expected = 0;
    return BACKREF_TOKEN;
  }
  if (cs->syntax->fold_case) character_set_fold(&set);
  if (negated) {
    if (cs->syntax->syntax_flags & RE_HAT_LISTS_NOT_NEWLINE)
      character_set_add(&set, cs->syntax->line_end_byte,
                        cs->syntax->line_end_byte);
    character_set_complement(&set);
  } else if (!byte_set_is_empty(&set.invalid_bytes)) {
    cs->automaton->verify_answers = 1;
  }
  return lex_character_set_token(cs, &set);
}

// An anchor is empty and cannot be repeated: what follows it starts a new
// operand, so a `*` after it is an ordinary byte, or under
// RE_CONTEXT_INDEP_OPS an operator with nothing to repeat, which is
// dropped. The C library's engine reads `a\>*` and `^*a` so, and it
// compiles every pattern before the automaton sees it.
static int lex_anchor(dfa_compile_state *cs, int token) {
  cs->operand_expected = 1;
  return token;
}

static int lex_token(dfa_compile_state *cs) {
again:
  if (cs->remaining == 0) return END;
  unsigned c = lex_fetch(cs, "");
  bool escaped = false;
  if (c == '\\') {
    c = lex_fetch(cs, "unfinished \\ escape");
    escaped = true;
  }
  uint32_t const bits = cs->syntax->syntax_flags;
  bool const extensions = !(bits & DFA_NO_EXTENSION_OPS);
  bool const operator_allowed =
      (bits & RE_CONTEXT_INDEP_OPS) || !cs->operand_expected;
  byte_set set;
  switch (c) {
    case '(':
      if (escaped != !(bits & RE_NO_BK_PARENS)) break;
      cs->open_groups++;
      cs->operand_expected = 1;
      return LPAREN;
    case ')':
      if (escaped != !(bits & RE_NO_BK_PARENS)) break;
      if (cs->open_groups == 0 && (bits & RE_UNMATCHED_RIGHT_PAREN_ORD)) break;
      cs->open_groups--;
      cs->operand_expected = 0;
      return RPAREN;
    case '|':
      if ((bits & RE_LIMITED_OPS) || escaped != !(bits & RE_NO_BK_VBAR)) break;
      cs->operand_expected = 1;
      return ALTERNATE;
    case '\n':
      if (escaped || (bits & RE_LIMITED_OPS) || !(bits & RE_NEWLINE_ALT)) break;
      cs->operand_expected = 1;
      return ALTERNATE;
    case '*':
      if (escaped || !operator_allowed) break;
      if (token_is_anchor(cs->last_token)) goto again;
      return ZERO_OR_MORE;
    case '+':
    case '?':
      if ((bits & RE_LIMITED_OPS) || escaped != bool(bits & RE_BK_PLUS_QM) ||
          !operator_allowed)
        break;
      if (token_is_anchor(cs->last_token)) goto again;
      return c == '+' ? ONE_OR_MORE : ZERO_OR_ONE;
    case '{':
      if (!(bits & RE_INTERVALS) || escaped != !(bits & RE_NO_BK_BRACES)) break;
      if (cs->operand_expected) {
        // With nothing to repeat, the C library's engine drops the opening
        // brace of an independent interval and reads the rest as bytes:
        // `{1}a` matches "1}a". Otherwise the brace is an ordinary byte.
        if (bits & RE_CONTEXT_INDEP_OPS) goto again;
        break;
      }
      if (!escaped && !lex_interval_ahead(cs)) break;
      return lex_interval(cs, escaped);
    case '^':
      if (escaped) break;
      if ((bits & RE_CONTEXT_INDEP_ANCHORS) || cs->last_token == END ||
          cs->last_token == LPAREN || cs->last_token == ALTERNATE)
        return lex_anchor(cs, LINE_START);
      break;
    case '$':
      if (escaped || !lex_dollar_is_anchor(cs)) break;
      return lex_anchor(cs, LINE_END);
    case '.':
      if (escaped) break;
      if (utf8_locale) return lex_utf8_dot(cs);
      byte_set_fill(&set);
      if (!(bits & RE_DOT_NEWLINE))
        byte_set_remove(&set, cs->syntax->line_end_byte);
      if (bits & RE_DOT_NOT_NULL) byte_set_remove(&set, 0);
      return lex_set_token(cs, &set);
    case '[':
      if (escaped) break;
      return utf8_locale ? lex_utf8_bracket(cs) : lex_bracket(cs);
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      if (!escaped || (bits & RE_NO_BK_REFS)) break;
      cs->operand_expected = 0;
      return BACKREF_TOKEN;
    case '`':
    case '\'':
    case '<':
    case '>':
    case 'b':
    case 'B':
      if (!escaped || !extensions) break;
      return lex_anchor(cs, c == '`'    ? LINE_START
                            : c == '\'' ? LINE_END
                            : c == '<'  ? WORD_START
                            : c == '>'  ? WORD_END
                            : c == 'b'  ? WORD_BOUNDARY
                                        : NOT_WORD_BOUNDARY);
    case 'w':
    case 'W':
    case 's':
    case 'S': {
      if (!escaped || !extensions) break;
      // Word bytes or white space, not case-folded; the capital letter
      // stands for all other bytes.
      bool const word = c == 'w' || c == 'W';
      if (utf8_locale)
        return lex_utf8_escape_class(cs, word, c == 'W' || c == 'S');
      byte_set_clear(&set);
      for (unsigned b = 0; b < 256; b++)
        if (word ? is_word_byte(static_cast<unsigned char>(b))
                 : isspace(int(b)))
          byte_set_add(&set, b);
      if (c == 'W' || c == 'S') byte_set_complement(&set);
      return lex_set_token(cs, &set);
    }
    default:
      break;
  }
  return utf8_locale ? lex_utf8_ordinary(cs, c) : lex_ordinary(cs, c);
}

int next_token(dfa_compile_state *cs) { return cs->last_token = lex_token(cs); }
