/*
 * Defines the settings storage and the calling thread's error flag, and classifies word
 * characters: both lookups give ASCII, or any byte outside UTF-8, to is_word_byte and decode the
 * rest.
 */
#include "src/settings/settings.h"

#include <cctype>
#include <cwctype>

#include "lib/diag.h"
#include "lib/utf8.h"

// Set up without code before main.
constinit settings_type settings_storage::run_settings{};

thread_local int error_seen;
int write_error_reported;

void report_file_error(char const *text, int errnum) {
  if (!no_messages) diag_print(errnum, "%s", text);
  error_seen = 1;
}

// The unsigned parameter matters: isalnum is undefined for negative values other than EOF.
bool is_word_byte(unsigned char c) { return c == '_' || isalnum(c); }

namespace {

// Whether a valid sequence starts at p, ends at `until` (when not null) and
// holds an alphanumeric character.
bool is_word_sequence(char const *p, char const *until, char const *end) {
  char32_t code_point;
  size_t length = utf8_decode(p, end, &code_point);
  // Were C3 A9 A9 decoded from C3 with `until` after the third byte, the two-byte character would
  // end one short, giving false.
  return length && (!until || p + length == until) &&
         iswalnum(wint_t(code_point));
}

}  // namespace

bool is_word_character_before(char const *begin, char const *p,
                              char const *end) {
  if (p == begin) return false;
  unsigned char c = static_cast<unsigned char>(p[-1]);
  // Below 0x80 a UTF-8 byte is a whole character, so no backward search is needed.
  if (!utf8_locale || c < 0x80) return is_word_byte(c);
  return is_word_sequence(utf8_character_start(begin, p - 1, end), p, end);
}

bool is_word_character_at(char const *p, char const *end) {
  if (p == end) return false;
  unsigned char c = static_cast<unsigned char>(*p);
  if (!utf8_locale || c < 0x80) return is_word_byte(c);
  return is_word_sequence(p, nullptr, end);
}
