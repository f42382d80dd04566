/*
 * Appends arbitrary bytes to a caller's string as JSON text. append_json_data reads its input
 * twice: is_valid_utf8 checks all of it, then append_json_string or append_base64 writes it. The
 * string writer relies on that check, because it looks at bytes without decoding them.
 */
#include "lib/json_text.h"

#include "lib/utf8.h"

bool is_valid_utf8(char const *p, size_t n) {
  char const *end = p + n;
  while (p < end) {
    // Runs of ASCII need no decoding.
    if (static_cast<unsigned char>(*p) < 0x80) {
      p++;
      continue;
    }
    char32_t code_point;
    size_t length = utf8_decode(p, end, &code_point);
    // Zero must end the scan here: added to p it would loop forever.
    if (length == 0) return false;
    p += length;
  }
  return true;
}

void append_base64(std::string *out, char const *p, size_t n) {
  static char const alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto const *s = reinterpret_cast<unsigned char const *>(p);
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    // Three bytes make 24 bits, cut into four 6-bit indexes: "Man" is 0x4D616E, giving 19, 22, 5,
    // 46 and so "TWFu".
    unsigned v = unsigned(s[i]) << 16 | unsigned(s[i + 1]) << 8 | s[i + 2];
    char quad[4] = {alphabet[v >> 18], alphabet[(v >> 12) & 63],
                    alphabet[(v >> 6) & 63], alphabet[v & 63]};
    out->append(quad, 4);
  }
  // One or two bytes remain, and the missing ones count as zero bits: "M" gives "TQ==", "Ma" gives
  // "TWE=".
  if (i < n) {
    unsigned v = unsigned(s[i]) << 16;
    if (i + 1 < n) v |= unsigned(s[i + 1]) << 8;
    char quad[4] = {alphabet[v >> 18], alphabet[(v >> 12) & 63],
                    i + 1 < n ? alphabet[(v >> 6) & 63] : '=', '='};
    out->append(quad, 4);
  }
}

void append_json_string(std::string *out, char const *p, size_t n) {
  static char const hex[] = "0123456789abcdef";
  char const *end = p + n;
  out->push_back('"');
  while (p < end) {
    // Copy the run that needs no escape in one piece.
    char const *run = p;
    while (p < end) {
      // Unsigned, since a negative char would pass the test for control characters.
      auto c = static_cast<unsigned char>(*p);
      if (c < 0x20 || c == '"' || c == '\\') break;
      // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
      if (c == 0xE2 && end - p >= 3 && p[1] == char(0x80) &&
          (p[2] == char(0xA8) || p[2] == char(0xA9)))
        break;
      p++;
    }
    out->append(run, size_t(p - run));
    // Here the run reached the end, so there is no byte at p to escape.
    if (p == end) break;
    auto c = static_cast<unsigned char>(*p);
    char escape[6] = {'\\', 'u', '0', '0', 0, 0};
    size_t length = 2;
    switch (c) {
      case '"':
        escape[1] = '"';
        break;
      case '\\':
        escape[1] = '\\';
        break;
      case '\b':
        escape[1] = 'b';
        break;
      case '\f':
        escape[1] = 'f';
        break;
      case '\n':
        escape[1] = 'n';
        break;
      case '\r':
        escape[1] = 'r';
        break;
      case '\t':
        escape[1] = 't';
        break;
      case 0xE2:
        escape[2] = '2';
        escape[3] = '0';
        escape[4] = '2';
        escape[5] = p[2] == char(0xA8) ? '8' : '9';
        length = 6;
        // Together with the p++ below this skips all three bytes of the character.
        p += 2;
        break;
      default:
        escape[4] = hex[c >> 4];
        escape[5] = hex[c & 15];
        length = 6;
    }
    out->append(escape, length);
    p++;
  }
  out->push_back('"');
}

void append_json_data(std::string *out, char const *p, size_t n) {
  // Empty input counts as valid and gives {"text":""}.
  if (is_valid_utf8(p, n)) {
    out->append("{\"text\":");
    append_json_string(out, p, n);
  } else {
    out->append("{\"bytes\":\"");
    append_base64(out, p, n);
    out->push_back('"');
  }
  out->push_back('}');
}
