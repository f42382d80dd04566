// The "perl" row: one Perl-compatible regular expression, run line by line.
#pragma once

#include <cstddef>

void perl_matcher_compile(char const *pattern, size_t size);
size_t perl_matcher_execute(char *buffer, size_t size, size_t *found_length,
                            char const *search_from);
