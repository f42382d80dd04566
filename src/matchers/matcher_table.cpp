// The matcher table: the one place where pattern languages are dispatched.
// Every row runs the route its compile chose (strategy.h).
#include <cstdlib>

#include "src/matchers/fixed_matcher.h"
#include "src/matchers/matcher.h"
#include "src/matchers/perl_matcher.h"
#include "src/matchers/regex_matcher.h"
#include "src/matchers/strategy.h"

// The rows differ only in their compile: all five share one execute, which must tell the engines
// apart by the compiled value it is given, not by the row. A walk over the table stops at the null
// name, so a new row goes before it.
matcher_row const matcher_table[] = {
    {"lorq", basic_syntax_compile, strategy_execute},
    {"elorq", extended_syntax_compile, strategy_execute},
    {"awk", awk_syntax_compile, strategy_execute},
    {"florq", fixed_matcher_compile, strategy_execute},
    {"perl", perl_matcher_compile, strategy_execute},
    {nullptr, nullptr, nullptr},
};

// Both are null until a row is installed, so neither may be called before that.
matcher_compile_fn matcher_compile;
matcher_execute_fn matcher_execute;

int TESTING_ONLY_matcher_compiles;

matcher_scratch *matcher_scratch_create(matcher_compiled const *compiled) {
  // The braces null both members, so an engine the search does not use keeps a null scratch.
  auto *scratch = new matcher_scratch{};
  if (compiled->regex) scratch->regex = regex_scratch_create(compiled->regex);
  if (compiled->perl) scratch->perl = perl_scratch_create(compiled->perl);
  return scratch;
}

void matcher_scratch_free(matcher_scratch *scratch) {
  if (!scratch) return;
  // Either member may be null here, and is passed on unchecked.
  regex_scratch_free(scratch->regex);
  perl_scratch_free(scratch->perl);
  delete scratch;
}

void matcher_prepare_shared(matcher_compiled const *compiled,
                            bool exact_wanted) {
  if (compiled->regex) regex_prepare_shared(compiled->regex, exact_wanted);
}

void matcher_compiled_free(matcher_compiled *compiled) {
  if (!compiled) return;
  // As with the scratch, members of unused engines arrive here as null.
  regex_compiled_free(compiled->regex);
  fixed_compiled_free(compiled->fixed);
  perl_compiled_free(compiled->perl);
  delete compiled;
}
