/*
 * Converts with strtoll, but checks the syntax itself.
 */
#include "lib/xstrtol.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

xstrtol_result xstrtoint64(char const *text, int64_t *value) {
  char *end;
  // strtoll sets errno only on failure, so an earlier ERANGE must be cleared.
  errno = 0;
  long long v = strtoll(text, &end, 10);
  char const *p = text;
  while (isspace(static_cast<unsigned char>(*p))) p++;
  if (*p == '+' || *p == '-') p++;
  if (!isdigit(static_cast<unsigned char>(*p)) || *end != '\0')
    return XSTRTOL_INVALID;
  *value = v;
  return errno == ERANGE ? XSTRTOL_OVERFLOW : XSTRTOL_OK;
}
