// Placeholder until the Perl-compatible matcher lands.
#include "src/matchers/perl_matcher.h"

#include "lib/diag.h"
#include "src/matchers/matcher.h"

void perl_matcher_compile(char const *, size_t) {
  fatal("the Perl-compatible matcher is not available in this build");
}
size_t perl_matcher_execute(char *, size_t, size_t *, char const *) {
  return MATCH_NONE;
}
