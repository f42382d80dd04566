// JSON text for the records of --json: a string of arbitrary bytes as
// {"text":"..."} when it is valid UTF-8 and {"bytes":"BASE64"} otherwise,
// so that no byte is lost or replaced.
//
// Escapes in "text": the quotation mark and the backslash are escaped; of
// the control characters (U+0000..U+001F), backspace, form feed, line feed,
// carriage return and tab get their short escapes and the others \u00XX;
// U+2028 and U+2029 are escaped as \u2028 and \u2029, so that a consumer
// that reads records as script text does not see a line end inside a
// string. Every other character is copied as it is, DEL included.
//
// "bytes" holds the standard base64 alphabet with "=" padding.
#pragma once

#include <cstddef>
#include <string>

// Whether [p, p + n) is valid UTF-8: shortest forms, no surrogates, nothing
// above U+10FFFF. The locale plays no part: JSON text is UTF-8.
bool is_valid_utf8(char const *p, size_t n);

// Appends {"text":"..."} or {"bytes":"..."} for [p, p + n) to out.
void append_json_data(std::string *out, char const *p, size_t n);

// Appends the base64 form of [p, p + n) to out.
void append_base64(std::string *out, char const *p, size_t n);

// Appends [p, p + n), valid UTF-8, as a JSON string with its quotation
// marks.
void append_json_string(std::string *out, char const *p, size_t n);
