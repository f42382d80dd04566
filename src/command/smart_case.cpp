#include "src/command/smart_case.h"

#include <cctype>
#include <cstring>
#include <cwctype>
#include <vector>

#include "lib/case_fold.h"
#include "lib/utf8.h"
#include "src/command/run_settings.h"
#include "src/settings/settings.h"

namespace {

// The character at p (p < end): its length and code point; an invalid byte
// (or any byte outside a UTF-8 locale) is itself.
size_t read_character(char const *p, char const *end, char32_t *c) {
  if (utf8_locale) {
    size_t n = utf8_decode(p, end, c);
    if (n) return n;
  }
  *c = static_cast<unsigned char>(*p);
  return 1;
}

bool is_upper_case(char32_t c, size_t length) {
  if (utf8_locale)
    return length > 1 || c < 0x80 ? wint_t(towlower(wint_t(c))) != wint_t(c)
                                  : false;
  return tolower(int(c)) != int(c);
}

// The case variants of a character (itself first), in the locale's sense.
size_t variants_of(char32_t c, size_t length, char32_t *out) {
  if (utf8_locale && (length > 1 || c < 0x80)) return case_variants(c, out);
  out[0] = c;
  size_t n = 1;
  int upper = toupper(int(c)), lower = tolower(int(c));
  if (upper != int(c)) out[n++] = char32_t(upper);
  if (lower != int(c) && lower != upper) out[n++] = char32_t(lower);
  return n;
}

void append_character(std::string *out, char32_t c) {
  if (utf8_locale && c >= 0x80) {
    char bytes[4];
    out->append(bytes, utf8_encode(c, bytes));
  } else {
    out->push_back(char(c));
  }
}

// Past a syntax element that starts with the backslash at p: the character
// after it, and under PERL a braced argument ("\p{Lu}", "\x{41}").
char const *past_escape(char const *p, char const *end,
                        smart_case_language language) {
  p++;
  if (p == end) return p;
  char32_t c;
  p += read_character(p, end, &c);
  if (language == SMART_PERL && p < end && *p == '{')
    while (p < end && *p++ != '}') {
    }
  return p;
}

// Past a group name under PERL at p, which follows "(?": "<name>",
// "P<name>", "'name'"; p itself when there is none.
char const *past_group_name(char const *p, char const *end) {
  if (p < end && *p == 'P') p++;
  if (p == end || (*p != '<' && *p != '\'')) return p;
  // "(?<=" and "(?<!" are look-behinds, not names.
  if (*p == '<' && p + 1 < end && (p[1] == '=' || p[1] == '!')) return p;
  char close = *p == '<' ? '>' : '\'';
  while (p < end && *p != close) p++;
  return p;
}

// The end of the bracket expression that starts at p ('['), or null when
// it does not end.
char const *bracket_end(char const *p, char const *end) {
  p++;
  if (p < end && *p == '^') p++;
  if (p < end && *p == ']') p++;
  while (p < end && *p != ']') {
    if (*p == '[' && p + 1 < end &&
        (p[1] == ':' || p[1] == '=' || p[1] == '.')) {
      char kind = p[1];
      p += 2;
      while (p + 1 < end && !(p[0] == kind && p[1] == ']')) p++;
      if (p + 1 >= end) return nullptr;
      p += 2;
      continue;
    }
    p++;
  }
  return p < end ? p + 1 : nullptr;
}

// Whether [p, end) holds a character with more than one case variant.
bool has_letters(char const *p, char const *end) {
  char32_t variants[CASE_VARIANTS_MAX];
  while (p < end) {
    char32_t c;
    size_t n = read_character(p, end, &c);
    if (variants_of(c, n, variants) > 1) return true;
    p += n;
  }
  return false;
}

// A range of ASCII letters of one case ("a-z", "C-K"): appends the same
// range in the other case and the other variants of its letters. False,
// appending nothing, for any other range.
bool fold_range(char32_t low, char32_t high, std::string *extra) {
  bool lower = low >= 'a' && high <= 'z';
  bool upper = low >= 'A' && high <= 'Z';
  if (low > high || (!lower && !upper)) return false;
  int shift = lower ? 'A' - 'a' : 'a' - 'A';
  extra->push_back(char(int(low) + shift));
  extra->push_back('-');
  extra->push_back(char(int(high) + shift));
  char32_t variants[CASE_VARIANTS_MAX];
  for (char32_t c = low; c <= high; c++) {
    size_t count = variants_of(c, 1, variants);
    for (size_t i = 1; i < count; i++)
      if (variants[i] >= 0x80) append_character(extra, variants[i]);
  }
  return true;
}

// Appends the bracket expression [p, close) (close just after its "]")
// with the case variants of its letters added after the "[" or "[^". False
// when a range, an equivalence class or a collating element holds a letter,
// which have no such spelling.
bool fold_bracket(char const *p, char const *close, std::string *out) {
  char32_t variants[CASE_VARIANTS_MAX];
  char const *last = close - 1;  // the closing "]"
  char const *items = p + 1;
  if (items < last && *items == '^') items++;
  char const *q = items;
  if (q < last && *q == ']') {
    // A leading "]" is literal; the variants go after it, unless it starts
    // a range.
    if (q + 1 < last && q[1] == '-') return false;
    items = ++q;
  }
  std::string extra;
  while (q < last) {
    if (*q == '[' && q + 1 < last &&
        (q[1] == ':' || q[1] == '=' || q[1] == '.')) {
      char kind = q[1];
      char const *e = q + 2;
      while (!(e[0] == kind && e[1] == ']')) e++;
      if (kind != ':' && has_letters(q + 2, e)) return false;
      q = e + 2;
      continue;
    }
    char32_t c;
    size_t n = read_character(q, last, &c);
    if (q + n + 1 < last && q[n] == '-') {
      char32_t c2;
      size_t n2 = read_character(q + n + 1, last, &c2);
      if (!fold_range(c, c2, &extra) &&
          (has_letters(q, q + n) || has_letters(q + n + 1, q + n + 1 + n2)))
        return false;
      q += n + 1 + n2;
      continue;
    }
    size_t count = variants_of(c, n, variants);
    for (size_t i = 1; i < count; i++) append_character(&extra, variants[i]);
    q += n;
  }
  out->append(p, size_t(items - p));
  out->append(extra);
  out->append(items, size_t(close - items));
  return true;
}

// Appends the pattern [p, end) with each letter a bracket of its variants
// (fold) or as it is, as a basic expression when it is a fixed string.
// False when a bracket expression cannot be folded (fold_bracket).
bool rewrite(char const *p, char const *end, bool fold,
             smart_case_language language, std::string *out) {
  char32_t variants[CASE_VARIANTS_MAX];
  while (p < end) {
    if (language == SMART_FIXED) {
      if (*p == '\\' || *p == '.' || *p == '[' || *p == '*' || *p == '^' ||
          *p == '$')
        out->push_back('\\');
    } else if (*p == '\\') {
      char const *next = past_escape(p, end, language);
      out->append(p, size_t(next - p));
      p = next;
      continue;
    } else if (*p == '[') {
      char const *close = bracket_end(p, end);
      if (!close) {
        // Not a bracket expression: the compile reports it.
        out->append(p, size_t(end - p));
        return true;
      }
      if (fold) {
        if (!fold_bracket(p, close, out)) return false;
      } else {
        out->append(p, size_t(close - p));
      }
      p = close;
      continue;
    }
    char32_t c;
    size_t n = read_character(p, end, &c);
    size_t count = fold ? variants_of(c, n, variants) : 1;
    if (count > 1) {
      out->push_back('[');
      for (size_t i = 0; i < count; i++) append_character(out, variants[i]);
      out->push_back(']');
    } else {
      out->append(p, n);
    }
    p += n;
  }
  return true;
}

}  // namespace

bool pattern_has_upper_case(char const *p, size_t n,
                            smart_case_language language) {
  char const *end = p + n;
  while (p < end) {
    if (language != SMART_FIXED && *p == '\\') {
      p = past_escape(p, end, language);
      continue;
    }
    if (language == SMART_PERL && *p == '(' && end - p >= 2 && p[1] == '?') {
      p = past_group_name(p + 2, end);
      continue;
    }
    char32_t c;
    size_t length = read_character(p, end, &c);
    if (is_upper_case(c, length)) return true;
    p += length;
  }
  return false;
}

bool resolve_smart_case(std::string const &patterns, size_t length,
                        smart_case_language language, std::string *rewritten,
                        bool *to_basic, char const **problem) {
  *to_basic = false;
  rewritten->clear();
  // Which patterns fold: each line of the text.
  std::vector<bool> folds;
  char const *text = patterns.data();
  char const *end = text + length;
  for (char const *p = text;;) {
    char const *line_end =
        static_cast<char const *>(memchr(p, '\n', size_t(end - p)));
    if (!line_end) line_end = end;
    folds.push_back(!pattern_has_upper_case(p, size_t(line_end - p), language));
    if (line_end == end) break;
    p = line_end + 1;
  }
  bool any_fold = false, all_fold = true;
  for (bool f : folds) {
    any_fold = any_fold || f;
    all_fold = all_fold && f;
  }
  if (all_fold) run_settings.ignore_case = 1;
  if (all_fold || !any_fold) return true;
  size_t index = 0;
  for (char const *p = text;; index++) {
    char const *line_end =
        static_cast<char const *>(memchr(p, '\n', size_t(end - p)));
    if (!line_end) line_end = end;
    if (index > 0) rewritten->push_back('\n');
    if (!rewrite(p, line_end, folds[index], language, rewritten)) {
      *problem =
          "a range or class of letters in a pattern without upper case, "
          "among patterns with upper case";
      return false;
    }
    if (line_end == end) break;
    p = line_end + 1;
  }
  *to_basic = language == SMART_FIXED;
  return true;
}
