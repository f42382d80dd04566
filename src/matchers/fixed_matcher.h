// The "florq" row: newline-separated fixed strings through one keyword set.
#pragma once

#include <cstddef>

void fixed_matcher_compile(char const *pattern, size_t size);
size_t fixed_matcher_execute(char *buffer, size_t size, size_t *found_length,
                             char const *search_from);
