// The matcher table: the one place where pattern languages are dispatched.
#include "src/matchers/fixed_matcher.h"
#include "src/matchers/matcher.h"
#include "src/matchers/perl_matcher.h"
#include "src/matchers/regex_matcher.h"

// The first three rows share one execute and differ only in compile, which must therefore run
// first.
matcher_row const matcher_table[] = {
    {"lorq", basic_syntax_compile, regex_matcher_execute},
    {"elorq", extended_syntax_compile, regex_matcher_execute},
    {"awk", awk_syntax_compile, regex_matcher_execute},
    {"florq", fixed_matcher_compile, fixed_matcher_execute},
    {"perl", perl_matcher_compile, perl_matcher_execute},
    {nullptr, nullptr, nullptr},
};

// Both pointers start out null, so neither may be called before a row is installed.
matcher_compile_fn matcher_compile;
matcher_execute_fn matcher_execute;
