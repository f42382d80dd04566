// The C library's engine in a UTF-8 locale (library_utf8.h): bracket
// expressions it would reject rewritten as members, the validity checks,
// and the mended copy of a line. Functions of their arguments alone;
// nothing is kept between calls.
#include "src/matchers/library_utf8.h"

#include <regex.h>

#include <cstdint>
#include <cstring>

#include "lib/utf8.h"
#include "src/matchers/group_nesting.h"

namespace {

// One element of a bracket expression: [begin, end) of the pattern, and
// for a single character (written as itself or as "[.c.]") its code point.
struct bracket_element {
  size_t begin;
  size_t end;
  bool is_character;
  char32_t code_point;
  bool collating;  // written "[.c.]"
};

// Reads the element at p[j], below limit (the closing "]").
bracket_element read_element(char const *p, size_t j, size_t limit,
                             bool escapes) {
  bracket_element e{j, j + 1, false, 0, false};
  if (p[j] == '[' && j + 1 < limit &&
      (p[j + 1] == ':' || p[j + 1] == '=' || p[j + 1] == '.')) {
    char const kind = p[j + 1];
    size_t k = j + 2;
    while (k + 1 < limit && !(p[k] == kind && p[k + 1] == ']')) ++k;
    if (k + 1 >= limit) {
      e.end = limit;
      return e;
    }
    e.end = k + 2;
    if (kind == '.' && k > j + 2) {
      char32_t c;
      size_t n = utf8_decode(p + j + 2, p + k, &c);
      if (n && j + 2 + n == k) {
        e.is_character = true;
        e.code_point = c;
        e.collating = true;
      }
    }
    return e;
  }
  size_t at = j;
  if (escapes && p[j] == '\\' && j + 1 < limit) at = j + 1;
  char32_t c;
  size_t n = utf8_decode(p + at, p + limit, &c);
  if (n) {
    e.end = at + n;
    e.is_character = true;
    e.code_point = c;
  } else {
    e.end = at + 1;
  }
  return e;
}

void put_code_point(std::string *out, char32_t c) {
  char bytes[4];
  out->append(bytes, utf8_encode(c, bytes));
}

// Writes the bracket [p + i, p + end) for the engine; true when it differs.
bool rewrite_bracket(char const *p, size_t i, size_t end, bool escapes,
                     std::string *out) {
  size_t const limit = end - 1;  // the closing "]"
  std::string written = "[";
  bool changed = false;
  size_t j = i + 1;
  if (j < limit && p[j] == '^') written += p[j++];
  bool first = true;
  while (j < limit) {
    // A "]" first in the list is a member (bracket_expression_end read it
    // so).
    bracket_element a = first && p[j] == ']'
                            ? bracket_element{j, j + 1, true, ']', false}
                            : read_element(p, j, limit, escapes);
    first = false;
    j = a.end;
    if (j + 1 < limit && p[j] == '-') {
      bracket_element b = read_element(p, j + 1, limit, escapes);
      if (a.is_character && b.is_character &&
          (a.code_point >= 0x80 || b.code_point >= 0x80)) {
        changed = true;
        if (a.code_point > b.code_point) {
          written += "z-a";
        } else {
          char32_t from = a.code_point;
          if (from < 0x80) {
            written.append(p + a.begin, a.end - a.begin);
            if (from < 0x7F) written += "-\x7f";
            from = 0x80;
          }
          for (char32_t c = from; c <= b.code_point; ++c)
            if (c < 0xD800 || c > 0xDFFF) put_code_point(&written, c);
        }
        j = b.end;
        continue;
      }
      written.append(p + a.begin, b.end - a.begin);
      j = b.end;
      continue;
    }
    if (a.collating && a.code_point >= 0x80) {
      changed = true;
      put_code_point(&written, a.code_point);
    } else {
      written.append(p + a.begin, a.end - a.begin);
    }
  }
  written += ']';
  if (changed) *out += written;
  return changed;
}

}  // namespace

bool library_rewrite_brackets(char const *p, size_t n, uint32_t syntax_word,
                              std::string *out) {
  bool const escapes = syntax_word & RE_BACKSLASH_ESCAPE_IN_LISTS;
  std::string result;
  bool changed = false;
  size_t copied = 0;
  for (size_t i = 0; i < n;) {
    if (p[i] == '\\') {
      i += 2;
      continue;
    }
    if (p[i] != '[') {
      ++i;
      continue;
    }
    size_t const end = bracket_expression_end(p, n, i, escapes);
    // An unclosed bracket is the engine's error, as written.
    if (end > n || p[end - 1] != ']' || end == i + 1) break;
    size_t const mark = result.size();
    result.append(p + copied, i - copied);
    if (rewrite_bracket(p, i, end, escapes, &result)) {
      changed = true;
      copied = end;
    } else {
      result.resize(mark);
    }
    i = end;
  }
  if (!changed) return false;
  result.append(p + copied, n - copied);
  *out = std::move(result);
  return true;
}

// The first invalid byte of [p, z) in a UTF-8 reading, or z. Runs of ASCII
// are passed eight bytes at a time.
char const *library_first_invalid(char const *p, char const *z) {
  auto const *s = reinterpret_cast<unsigned char const *>(p);
  auto const *const e = reinterpret_cast<unsigned char const *>(z);
  while (s < e) {
    while (e - s >= 8) {
      uint64_t w;
      memcpy(&w, s, 8);
      if (w & 0x8080808080808080u) break;
      s += 8;
    }
    while (s < e && *s < 0x80) ++s;
    if (s == e) break;
    // A valid sequence as lib/utf8.h reads it, decoded in place.
    unsigned const c = *s;
    unsigned low = 0x80, high = 0xBF;
    ptrdiff_t n;
    if (c < 0xC2) {
      break;
    } else if (c < 0xE0) {
      n = 2;
    } else if (c < 0xF0) {
      n = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c < 0xF5) {
      n = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      break;
    }
    if (e - s < n || s[1] < low || s[1] > high) break;
    if (n > 2 && (s[2] & 0xC0) != 0x80) break;
    if (n > 3 && (s[3] & 0xC0) != 0x80) break;
    s += n;
  }
  return reinterpret_cast<char const *>(s);
}

bool library_valid_utf8(char const *p, size_t n) {
  return library_first_invalid(p, p + n) == p + n;
}

namespace {

// Whether the engine would read a character at p that lorq does not: a
// surrogate, or a form of a code point past U+10FFFF.
bool lax_sequence_at(unsigned char const *p, unsigned char const *end) {
  unsigned char const c = p[0];
  if (end - p < 2 || (p[1] & 0xC0) != 0x80) return false;
  if (c == 0xED) return p[1] >= 0xA0;
  if (c == 0xF4) return p[1] >= 0x90;
  return c >= 0xF5 && c <= 0xFD;
}

}  // namespace

bool library_mend_text(char const *text, size_t size, std::string *out) {
  auto const *s = reinterpret_cast<unsigned char const *>(text);
  auto const *const end = s + size;
  bool mended = false;
  for (auto const *p = s; p < end; ++p) {
    if (*p < 0xED || !lax_sequence_at(p, end)) continue;
    if (!mended) out->assign(text, size);
    mended = true;
    (*out)[size_t(p - s)] = char(0xFF);
  }
  return mended;
}
