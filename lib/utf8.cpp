#include "lib/utf8.h"

#include <langinfo.h>
#include <strings.h>

#include <cassert>

bool locale_is_utf8() {
  char const *codeset = nl_langinfo(CODESET);
  return codeset && (strcasecmp(codeset, "UTF-8") == 0 ||
                     strcasecmp(codeset, "utf8") == 0);
}

size_t utf8_decode(char const *p, char const *end, char32_t *code_point) {
  assert(p < end);
  auto const *s = reinterpret_cast<unsigned char const *>(p);
  size_t const room = size_t(end - p);
  unsigned char const c = s[0];
  if (c < 0x80) {
    *code_point = c;
    return 1;
  }
  // The second byte's range depends on the first: it rules out overlong
  // forms (E0, F0), surrogates (ED) and code points past U+10FFFF (F4).
  size_t length;
  unsigned char low = 0x80, high = 0xBF;
  char32_t value;
  if (c < 0xC2) return 0;
  if (c < 0xE0) {
    length = 2;
    value = c & 0x1F;
  } else if (c < 0xF0) {
    length = 3;
    value = c & 0x0F;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c < 0xF5) {
    length = 4;
    value = c & 0x07;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (room < length || s[1] < low || s[1] > high) return 0;
  value = value << 6 | (s[1] & 0x3F);
  for (size_t i = 2; i < length; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    value = value << 6 | (s[i] & 0x3F);
  }
  *code_point = value;
  return length;
}

char const *utf8_character_start(char const *begin, char const *p,
                                 char const *end) {
  assert(begin <= p && p < end);
  if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) return p;
  // A valid sequence holding p starts at most three bytes back, with a byte
  // that is not a continuation byte, and then nothing between it and p
  // starts one: the first non-continuation byte found looking back decides.
  for (size_t back = 1; back <= 3 && p - back >= begin; ++back) {
    char const *q = p - back;
    if ((static_cast<unsigned char>(*q) & 0xC0) == 0x80) continue;
    char32_t code_point;
    return utf8_decode(q, end, &code_point) > back ? q : p;
  }
  return p;
}

size_t utf8_encode(char32_t code_point, char *out) {
  assert(code_point < 0x110000 && (code_point < 0xD800 || code_point > 0xDFFF));
  auto *o = reinterpret_cast<unsigned char *>(out);
  if (code_point < 0x80) {
    o[0] = static_cast<unsigned char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    o[0] = static_cast<unsigned char>(0xC0 | code_point >> 6);
    o[1] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    o[0] = static_cast<unsigned char>(0xE0 | code_point >> 12);
    o[1] = static_cast<unsigned char>(0x80 | (code_point >> 6 & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
    return 3;
  }
  o[0] = static_cast<unsigned char>(0xF0 | code_point >> 18);
  o[1] = static_cast<unsigned char>(0x80 | (code_point >> 12 & 0x3F));
  o[2] = static_cast<unsigned char>(0x80 | (code_point >> 6 & 0x3F));
  o[3] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
  return 4;
}
