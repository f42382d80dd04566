/*
 * Wraps the C allocators so that callers need no null check: failures end in xalloc_die.
 */
#include "lib/xalloc.h"

#include <regex.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "lib/diag.h"

void xalloc_die() { fatal_error(2, 0, "memory exhausted"); }

void *xmalloc(size_t size) {
  void *p = malloc(size ? size : 1);
  if (!p) xalloc_die();
  return p;
}

void *xcalloc(size_t count, size_t size) {
  void *p = calloc(count ? count : 1, size ? size : 1);
  if (!p) xalloc_die();
  return p;
}

void *xrealloc(void *block, size_t size) {
  // A size of 0 could free the block and return null, which would look like failure.
  void *p = realloc(block, size ? size : 1);
  if (!p) xalloc_die();
  return p;
}

void *xnmalloc(size_t count, size_t size) {
  // Dividing avoids the overflow being tested for; a zero size must skip the division.
  if (size && count > SIZE_MAX / size) xalloc_die();
  return xmalloc(count * size);
}

char *xmemdup0(void const *bytes, size_t size) {
  // Here size + 1 would wrap to 0, leaving a one-byte block for the copy.
  if (size == SIZE_MAX) xalloc_die();
  char *p = static_cast<char *>(xmalloc(size + 1));
  memcpy(p, bytes, size);
  p[size] = '\0';
  return p;
}

char *xstrdup(char const *text) { return xmemdup0(text, strlen(text)); }

void xalloc_check_regex_message(char const *message) {
  if (!message) return;
  // The engine answers with the translated text of its error code.
  char exhausted[128];
  regerror(REG_ESPACE, nullptr, exhausted, sizeof exhausted);
  if (strcmp(message, exhausted) == 0) xalloc_die();
}

// operator new retries whenever its handler returns; xalloc_die never does.
void xalloc_install_new_handler() { std::set_new_handler(xalloc_die); }
