// Placeholder until the fixed-string matcher lands.
#include "src/matchers/fixed_matcher.h"

#include "lib/diag.h"
#include "src/matchers/matcher.h"

void fixed_matcher_compile(char const *, size_t) {
  fatal("the fixed-string matcher is not available in this build");
}
size_t fixed_matcher_execute(char *, size_t, size_t *, char const *) {
  return MATCH_NONE;
}
