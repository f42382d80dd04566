// Translation of the basic and extended syntaxes into PCRE2's, for the
// bounded matcher (backref_matcher.h). The translator walks the piece as the
// C library's parser reads the basic and extended syntaxes of these rows and
// writes an expression PCRE2 reads the same way: every byte that is not a
// letter or digit as \xHH, bracket expressions member by member, groups,
// alternatives, repetitions, intervals, anchors, the word operators and \1
// to \9 as \g{N}. What does not translate exactly is refused, never
// approximated. Pure functions of the piece, the syntax and the locale;
// the only state is the process's code-point sets of the word and space
// characters, made once.
#include <regex.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "lib/code_point_set.h"
#include "lib/utf8.h"
#include "lib/xalloc.h"
#include "src/matchers/backref_matcher.h"
#include "src/matchers/group_nesting.h"
#include "src/matchers/library_utf8.h"
#include "src/settings/settings.h"

namespace {

bool ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

void put_hex(std::string *out, unsigned char c) {
  static char const digits[] = "0123456789abcdef";
  *out += "\\x";
  *out += digits[c >> 4];
  *out += digits[c & 15];
}

void put_literal(std::string *out, unsigned char c) {
  if (ascii_alnum(c))
    *out += char(c);
  else
    put_hex(out, c);
}

// The bracket expression whose "[" is at p[*i]; *i moves past its "]". Its
// members are not translated but asked of the C library's engine itself,
// byte by byte, under the piece's syntax and folding, so that ranges,
// classes, equivalence classes and folding are exactly the engine's; the
// set is written out byte for byte, and kept from PCRE2's own folding.
bool translate_bracket(char const *p, size_t n, size_t *i, uint32_t syntax,
                       bool fold, std::string *out) {
  size_t j = *i + 1;
  if (j < n && p[j] == '^') j++;
  if (j < n && p[j] == ']') j++;
  while (j < n && p[j] != ']') {
    if (p[j] == '[' && j + 1 < n &&
        (p[j + 1] == ':' || p[j + 1] == '=' || p[j + 1] == '.')) {
      char const kind = p[j + 1];
      j += 2;
      while (j + 1 < n && !(p[j] == kind && p[j + 1] == ']')) j++;
      if (j + 1 >= n) return false;
      j += 2;
    } else {
      j++;
    }
  }
  if (j >= n) return false;
  re_pattern_buffer buffer;
  memset(&buffer, 0, sizeof buffer);
  reg_syntax_t saved = re_set_syntax(syntax | (fold ? RE_ICASE : 0));
  char const *message = re_compile_pattern(p + *i, j + 1 - *i, &buffer);
  re_set_syntax(saved);
  xalloc_check_regex_message(message);
  if (message) {
    regfree(&buffer);
    return false;
  }
  bool member[256];
  for (int c = 0; c < 256; c++) {
    char byte = char(c);
    member[c] = re_match(&buffer, &byte, 1, 0, nullptr) == 1;
  }
  regfree(&buffer);
  *out += fold ? "(?-i:[" : "[";
  for (int c = 0; c < 256;) {
    if (!member[c]) {
      c++;
      continue;
    }
    int last = c;
    while (last + 1 < 256 && member[last + 1]) last++;
    put_hex(out, static_cast<unsigned char>(c));
    if (last > c) {
      *out += '-';
      put_hex(out, static_cast<unsigned char>(last));
    }
    c = last + 1;
  }
  *out += fold ? "])" : "]";
  *i = j + 1;
  return true;
}

// In a UTF-8 locale the translation is compiled in PCRE2's UTF mode, where
// invalid bytes of the subject match nothing and no match starts or ends
// inside a character. Sets of characters are then written out by code
// point: brackets from their members (ranges by code point, classes by the
// wide-character classification), \w \W \s \S and the word operators
// from the same classification, and under -i every member and every
// literal letter with its case variants (lib/case_fold.h).

// The word characters: alphanumeric ones and the underscore.
code_point_set const &word_characters() {
  static code_point_set const set = [] {
    code_point_set s;
    code_point_set_add_class(&s, "alnum");
    code_point_set_add(&s, '_', '_');
    code_point_set_normalise(&s);
    return s;
  }();
  return set;
}

code_point_set const &space_characters() {
  static code_point_set const set = [] {
    code_point_set s;
    code_point_set_add_class(&s, "space");
    code_point_set_normalise(&s);
    return s;
  }();
  return set;
}

// The complement of a normalised set, as a new set.
code_point_set complement(code_point_set set) {
  code_point_set_complement(&set);
  return set;
}

void put_code_point(std::string *out, char32_t c) {
  static char const digits[] = "0123456789abcdef";
  char hex[8];
  int n = 0;
  do {
    hex[n++] = digits[c & 15];
    c >>= 4;
  } while (c);
  *out += "\\x{";
  while (n) *out += hex[--n];
  *out += '}';
}

// The set as a PCRE2 class kept from PCRE2's own folding; an empty set as
// a class that matches nothing.
void put_set(std::string *out, code_point_set const &set, bool fold) {
  if (set.empty()) {
    *out += "(?!)";
    return;
  }
  *out += fold ? "(?-i:[" : "[";
  for (auto r : set) {
    put_code_point(out, r.first);
    if (r.last > r.first) {
      *out += '-';
      put_code_point(out, r.last);
    }
  }
  *out += fold ? "])" : "]";
}

// The bracket expression whose "[" is at p[*i], in a UTF-8 locale; *i
// moves past its "]". False for what the set cannot hold: a collating
// element of several characters, an invalid byte, an unknown class.
bool translate_bracket_utf8(char const *p, size_t n, size_t *i, uint32_t syntax,
                            bool fold, std::string *out) {
  bool const escapes = syntax & RE_BACKSLASH_ESCAPE_IN_LISTS;
  size_t const end = bracket_expression_end(p, n, *i, escapes);
  if (end > n || end == *i + 1 || p[end - 1] != ']') return false;
  size_t const limit = end - 1;
  size_t j = *i + 1;
  bool negated = false;
  if (j < limit && p[j] == '^') {
    negated = true;
    ++j;
  }
  code_point_set set;
  // Reads one element at p[j]: a character (*c) or a class (added to set).
  auto element = [&](bool first, char32_t *c, bool *is_class) {
    *is_class = false;
    if (first && p[j] == ']') {
      *c = ']';
      ++j;
      return true;
    }
    if (p[j] == '[' && j + 1 < limit &&
        (p[j + 1] == ':' || p[j + 1] == '=' || p[j + 1] == '.')) {
      char const kind = p[j + 1];
      size_t k = j + 2;
      while (k + 1 < limit && !(p[k] == kind && p[k + 1] == ']')) ++k;
      if (k + 1 >= limit) return false;
      std::string name(p + j + 2, k - j - 2);
      j = k + 2;
      if (kind == ':') {
        if (!code_point_set_add_class(&set, name.c_str())) return false;
        *is_class = true;
        return true;
      }
      size_t len = name.empty()
                       ? 0
                       : utf8_decode(name.data(), name.data() + name.size(), c);
      return len && len == name.size();
    }
    if (escapes && p[j] == '\\' && j + 1 < limit) ++j;
    size_t len = utf8_decode(p + j, p + limit, c);
    if (!len) return false;
    j += len;
    return true;
  };
  for (bool first = true; j < limit; first = false) {
    char32_t a;
    bool is_class;
    if (!element(first, &a, &is_class)) return false;
    if (is_class) continue;
    if (j + 1 < limit && p[j] == '-') {
      ++j;
      char32_t b;
      if (!element(false, &b, &is_class) || is_class || b < a) return false;
      code_point_set_add(&set, a, b);
    } else {
      code_point_set_add(&set, a, a);
    }
  }
  code_point_set_normalise(&set);
  if (fold) code_point_set_fold(&set);
  if (negated) {
    // A negated list leaves out the line end where the syntax says so.
    if (syntax & RE_HAT_LISTS_NOT_NEWLINE) code_point_set_add(&set, '\n', '\n');
    code_point_set_complement(&set);
  }
  put_set(out, set, fold);
  *i = end;
  return true;
}

// The code for a word operator over the word characters, by lookarounds:
// an invalid byte, which matches nothing, is no word character. The set is
// the subpattern WORD_GROUP, written once at the end (put_word_group):
// spelt out it takes thousands of ranges, and a piece's every operator
// repeating it made PCRE2's compile several times dearer.
constexpr char const WORD_CALL[] = "(?&w)";
void put_word_operator(std::string *out, char op) {
  std::string const w = WORD_CALL;
  if (op == 'b')
    *out += "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
  else if (op == 'B')
    *out += "(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))";
  else if (op == '<')
    *out += "(?<!" + w + ")(?=" + w + ")";
  else
    *out += "(?<=" + w + ")(?!" + w + ")";
}

// The definition WORD_CALL calls, which matches nothing where it stands;
// its group comes after every group of the piece, whose numbers stay. Under
// -i the set is kept from PCRE2's folding too: a character is a word
// character by its own class, as everywhere else.
void put_word_group(std::string *out, bool fold) {
  *out += "(?(DEFINE)(?<w>";
  put_set(out, word_characters(), fold);
  *out += "))";
}

// The character at p[*i] (a valid sequence), under fold with its case
// variants; *i moves past it.
void put_character_utf8(char const *p, size_t n, size_t *i, bool fold,
                        std::string *out) {
  char32_t c;
  size_t len = utf8_decode(p + *i, p + n, &c);
  *i += len;
  if (fold) {
    code_point_set set{{c, c}};
    code_point_set_fold(&set);
    if (set.size() > 1 || set[0].first != set[0].last) {
      put_set(out, set, true);
      return;
    }
  }
  if (c < 0x80)
    put_literal(out, static_cast<unsigned char>(c));
  else
    put_code_point(out, c);
}

// Reads "m,n" up to the closing brace (written "\}" under bk_braces) at
// p[*i]; writes "{m,n}" and moves *i past the brace.
bool translate_interval(char const *p, size_t n, size_t *i, bool bk_braces,
                        std::string *out) {
  size_t j = *i;
  std::string low, high;
  while (j < n && p[j] >= '0' && p[j] <= '9') low += p[j++];
  bool comma = j < n && p[j] == ',';
  if (comma) {
    j++;
    while (j < n && p[j] >= '0' && p[j] <= '9') high += p[j++];
  }
  if (low.empty() && !comma) return false;
  if (bk_braces) {
    if (j + 1 >= n || p[j] != '\\' || p[j + 1] != '}') return false;
    j += 2;
  } else {
    if (j >= n || p[j] != '}') return false;
    j++;
  }
  *out += "{" + (low.empty() ? std::string("0") : low);
  if (comma) *out += "," + high;
  *out += "}";
  *i = j;
  return true;
}

}  // namespace

bool translate_posix_piece(char const *p, size_t n, uint32_t syntax, bool fold,
                           std::string *out, bool *has_backref) {
  bool const extended = syntax & RE_NO_BK_PARENS;
  bool const utf8 = utf8_locale;
  out->clear();
  *has_backref = false;
  // PCRE2's UTF mode has no way to write an invalid byte.
  if (utf8 && !library_valid_utf8(p, n)) return false;
  bool operand = false;   // the last item can take a repetition
  bool repeated = false;  // the last item is a repetition
  bool at_start = true;   // basic syntax: start of the piece or a group
  bool group = false;     // the last item is a group
  // Groups by number from 1: the open ones, and for the last one closed its
  // numbers (its own and those inside it) and whether a reference stands in
  // it. A repeated group may neither be referenced nor hold a reference:
  // there the two engines disagree on what the reference sees.
  struct open_group_record {
    int number;
    bool holds_reference;
  };
  std::vector<open_group_record> open_groups;
  int groups_opened = 0;
  int closed_first = 0, closed_last = 0;
  bool closed_holds_reference = false;
  std::vector<std::pair<int, int>> repeated_groups;
  std::vector<int> references;
  bool word_operators = false;  // some WORD_CALL was written
  // Where in *out the last item starts (here: the current one), the open
  // groups' "(" in *out, and whether a repetition was repeated: the engine
  // reads "a+*" as "(a+)*", which PCRE2 spells "(?:a+)*" ("a*?" and "a*+"
  // mean other things there). Only a piece without references takes it.
  size_t here = 0, item_begin = 0;
  std::vector<size_t> open_at;
  bool stacked = false;
  auto item = [&](bool is_operand) {
    item_begin = here;
    operand = is_operand;
    repeated = false;
    at_start = false;
    group = false;
  };
  // A repetition of the last item; false when it cannot be translated.
  auto repeat_last = [&]() {
    if (!operand) return false;
    if (repeated) {
      out->insert(item_begin, "(?:");
      *out += ')';
      stacked = true;
      return true;
    }
    if (group) {
      if (closed_holds_reference) return false;
      repeated_groups.emplace_back(closed_first, closed_last);
    }
    return true;
  };
  auto repetition = [&](char const *text) {
    if (!repeat_last()) return false;
    *out += text;
    repeated = true;
    return true;
  };
  auto open_group = [&]() {
    open_at.push_back(out->size());
    *out += '(';
    open_groups.push_back({++groups_opened, false});
    operand = repeated = group = false;
  };
  auto close_group = [&]() {
    *out += ')';
    item(true);
    group = true;
    if (open_at.empty()) return;
    item_begin = open_at.back();
    open_at.pop_back();
    if (open_groups.empty()) return;
    closed_first = open_groups.back().number;
    closed_last = groups_opened;
    closed_holds_reference = open_groups.back().holds_reference;
    open_groups.pop_back();
    if (closed_holds_reference && !open_groups.empty())
      open_groups.back().holds_reference = true;
  };
  for (size_t i = 0; i < n;) {
    here = out->size();
    unsigned char const c = static_cast<unsigned char>(p[i]);
    if (c == '[') {
      if (!(utf8 ? translate_bracket_utf8(p, n, &i, syntax, fold, out)
                 : translate_bracket(p, n, &i, syntax, fold, out)))
        return false;
      item(true);
      continue;
    }
    if (c == '\\') {
      if (i + 1 >= n) return false;
      unsigned char const d = static_cast<unsigned char>(p[i + 1]);
      if (utf8 && d >= 0x80) {
        i += 1;
        put_character_utf8(p, n, &i, fold, out);
        item(true);
        continue;
      }
      i += 2;
      if (!extended && d == '(') {
        open_group();
        at_start = true;
      } else if (!extended && d == ')') {
        close_group();
      } else if (!extended && d == '|') {
        *out += '|';
        operand = repeated = false;
        at_start = true;
      } else if (!extended && d == '{') {
        if (at_start || !repeat_last()) return false;
        if (!translate_interval(p, n, &i, true, out)) return false;
        repeated = true;
      } else if (!extended && (d == '+' || d == '?')) {
        if (!repetition(d == '+' ? "+" : "?")) return false;
      } else if (d >= '1' && d <= '9') {
        *out += "\\g{";
        *out += char(d);
        *out += '}';
        *has_backref = true;
        references.push_back(d - '0');
        if (!open_groups.empty()) open_groups.back().holds_reference = true;
        item(true);
      } else if (utf8 && (d == '<' || d == '>' || d == 'b' || d == 'B')) {
        put_word_operator(out, char(d));
        word_operators = true;
        item(false);
      } else if (utf8 && (d == 'w' || d == 'W' || d == 's' || d == 'S')) {
        code_point_set const &set =
            d == 'w' || d == 'W' ? word_characters() : space_characters();
        put_set(out, d == 'w' || d == 's' ? set : complement(set), fold);
        item(true);
      } else if (d == '<') {
        *out += "\\b(?=\\w)";
        item(false);
      } else if (d == '>') {
        *out += "\\b(?<=\\w)";
        item(false);
      } else if (d == 'b' || d == 'B') {
        *out += d == 'b' ? "\\b" : "\\B";
        item(false);
      } else if (d == 'w' || d == 'W' || d == 's' || d == 'S') {
        *out += '\\';
        *out += char(d);
        item(true);
      } else if (d == '`' || d == '\'') {
        *out += d == '`' ? "\\A" : "\\z";
        item(false);
      } else {
        put_literal(out, d);
        item(true);
      }
      continue;
    }
    i++;
    if (c == '.') {
      if (utf8)
        *out += syntax & RE_DOT_NEWLINE ? "[\\x{0}-\\x{10ffff}]" : "[^\\x0a]";
      else
        *out += syntax & RE_DOT_NEWLINE ? "[\\x00-\\xff]" : "[^\\x0a]";
      item(true);
    } else if (c == '*') {
      if (!extended && at_start) {
        put_hex(out, c);
        item(true);
      } else if (!repetition("*")) {
        return false;
      }
    } else if (extended && (c == '+' || c == '?')) {
      if (!repetition(c == '+' ? "+" : "?")) return false;
    } else if (extended && c == '{') {
      if (!repeat_last()) return false;
      if (!translate_interval(p, n, &i, false, out)) return false;
      repeated = true;
    } else if (extended && c == '(') {
      open_group();
    } else if (extended && c == ')') {
      close_group();
    } else if (extended && c == '|') {
      *out += '|';
      operand = repeated = false;
    } else if (c == '^' && (extended || at_start)) {
      // A basic "*" right after a leading "^" is still an ordinary byte.
      bool start = at_start;
      *out += '^';
      item(false);
      at_start = start && !extended;
    } else if (c == '$' && (extended || i == n ||
                            (i + 1 < n && p[i] == '\\' &&
                             (p[i + 1] == ')' || p[i + 1] == '|')))) {
      *out += '$';
      item(false);
    } else if (utf8 && (c >= 0x80 || (fold && ascii_alnum(c)))) {
      --i;
      put_character_utf8(p, n, &i, fold, out);
      item(true);
    } else {
      put_literal(out, c);
      item(true);
    }
  }
  if (stacked && *has_backref) return false;
  for (int r : references)
    for (auto const &g : repeated_groups)
      if (r >= g.first && r <= g.second) return false;
  if (word_operators) put_word_group(out, fold);
  return true;
}

bool piece_has_backref(char const *p, size_t n, uint32_t syntax) {
  if (syntax & RE_NO_BK_REFS) return false;
  for (size_t i = 0; i < n; i++) {
    if (p[i] == '[') {
      // To the bracket's last byte, which the loop steps past. No syntax
      // with back-references takes escapes in lists.
      i = bracket_expression_end(p, n, i, false) - 1;
    } else if (p[i] == '\\' && i + 1 < n) {
      if (p[i + 1] >= '1' && p[i + 1] <= '9') return true;
      i++;
    }
  }
  return false;
}

bool piece_has_word_operator_only(char const *p, size_t n,
                                  uint32_t syntax_word) {
  bool const escapes = syntax_word & RE_BACKSLASH_ESCAPE_IN_LISTS;
  bool found = false;
  for (size_t i = 0; i < n; i++) {
    if (p[i] == '[') {
      i = bracket_expression_end(p, n, i, escapes) - 1;
    } else if (p[i] == '\\' && i + 1 < n) {
      char const d = p[i + 1];
      if (d >= '1' && d <= '9') return false;
      found = found || d == '<' || d == '>' || d == 'b' || d == 'B';
      i++;
    }
  }
  return found;
}
