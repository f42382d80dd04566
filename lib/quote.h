// Quoting of names inside diagnostics.
//
// A quoted name is enclosed in apostrophes ('name'), or in U+2018 and U+2019
// when the character set of the start-up locale is UTF-8. Bytes that cannot be
// shown (control characters, bytes that do not form a printable character in
// the locale, the backslash itself and the closing quotation mark) are written
// as backslash escapes: \n, \t and the other C escapes, or \ooo in octal.
#pragma once

#include <string>
#include <string_view>

// Reads the start-up locale's character set; call once after setlocale().
// Until it is called apostrophes are used.
void quote_init_locale();

// The quoted form of text.
std::string quote(std::string_view text);
