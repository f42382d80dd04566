#include "lib/quote.h"

#include <langinfo.h>

#include <cstring>
#include <cwchar>
#include <cwctype>

#include "lib/utf8.h"

namespace {

// True when the locale's character set is UTF-8; decided once at start-up.
bool quote_with_marks = false;

void quote_append_escape(std::string &out, unsigned char c) {
  static char const letters[] = "\a\b\f\n\r\t\v";
  static char const names[] = "abfnrtv";
  char const *hit =
      c ? static_cast<char const *>(memchr(letters, c, 7)) : nullptr;
  out.push_back('\\');
  if (hit) {
    out.push_back(names[hit - letters]);
    return;
  }
  out.push_back(static_cast<char>('0' + ((c >> 6) & 7)));
  out.push_back(static_cast<char>('0' + ((c >> 3) & 7)));
  out.push_back(static_cast<char>('0' + (c & 7)));
}

}  // namespace

void quote_init_locale() { quote_with_marks = locale_is_utf8(); }

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  out += quote_with_marks ? "\u2018" : "'";
  mbstate_t state{};
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || (!quote_with_marks && c == '\'')) {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
      i++;
      continue;
    }
    if (c < 0x80) {
      if (c >= 0x20 && c < 0x7f)
        out.push_back(static_cast<char>(c));
      else
        quote_append_escape(out, c);
      i++;
      continue;
    }
    // A byte above 0x7f is shown only when it starts a printable character
    // of the locale; otherwise it is escaped and the scan goes on after it.
    wchar_t wc;
    size_t n = mbrtowc(&wc, text.data() + i, text.size() - i, &state);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) ||
        n == 0 || !iswprint(static_cast<wint_t>(wc))) {
      state = mbstate_t{};
      quote_append_escape(out, c);
      i++;
      continue;
    }
    out.append(text.data() + i, n);
    i += n;
  }
  out += quote_with_marks ? "\u2019" : "'";
  return out;
}
