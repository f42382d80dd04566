// Placeholder table until the matchers land.
#include "src/matchers/matcher.h"

matcher_row const matcher_table[] = {{nullptr, nullptr, nullptr}};
matcher_compile_fn matcher_compile;
matcher_execute_fn matcher_execute;
