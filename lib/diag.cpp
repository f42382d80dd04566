#include "lib/diag.h"

#include <stdio_ext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

char const *invocation_name = "lorq";

void diag_vprint(int errnum, char const *format, va_list args) {
  // After a failed write the buffered rest would land behind a hole.
  if (ferror(stdout))
    __fpurge(stdout);
  else
    fflush(stdout);
  fprintf(stderr, "%s: ", invocation_name);
  vfprintf(stderr, format, args);
  if (errnum) {
    // The C library spells numbers it does not know as "Unknown error N".
    char const *text = strerror(errnum);
    if (!text || !*text || strncmp(text, "Unknown error", 13) == 0)
      text = "Unknown system error";
    fprintf(stderr, ": %s", text);
  }
  putc('\n', stderr);
  fflush(stderr);
}

void diag_print(int errnum, char const *format, ...) {
  va_list args;
  va_start(args, format);
  diag_vprint(errnum, format, args);
  va_end(args);
}

void fatal_error(int status, int errnum, char const *format, ...) {
  va_list args;
  va_start(args, format);
  diag_vprint(errnum, format, args);
  va_end(args);
  exit(status);
}

void fatal(char const *format, ...) {
  va_list args;
  va_start(args, format);
  diag_vprint(0, format, args);
  va_end(args);
  exit(2);
}
