// Decimal number parsing for option arguments.
#pragma once

#include <cstdint>

enum xstrtol_result {
  XSTRTOL_OK,
  XSTRTOL_OVERFLOW,  // out of range; *value holds the nearest bound
  XSTRTOL_INVALID,   // no digits, or characters after the number
};

// Parses text as a signed 64-bit decimal number without any suffix. Leading
// white space and one sign are accepted, as by strtoll. On overflow *value is
// INT64_MAX (or INT64_MIN) and the result is XSTRTOL_OVERFLOW; on
// XSTRTOL_INVALID *value is left unchanged.
xstrtol_result xstrtoint64(char const *text, int64_t *value);
