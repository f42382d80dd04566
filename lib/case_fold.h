// Letter case of characters in a UTF-8 locale, by the C library's simple
// mappings.
//
// Under -i two characters match when their upper cases (towupper) are the
// same character, as the C library's engine compares them: σ, ς and Σ all
// match each other, as do i, I and the dotless ı, and s, S and the long ſ;
// the Kelvin sign and the dotted İ, whose upper case is themselves, match
// only themselves.
#pragma once

#include <cstddef>
#include <vector>

// The most characters one case class holds.
inline constexpr size_t CASE_VARIANTS_MAX = 8;

// Writes the characters that match code_point under -i, code_point itself
// first, to out and returns how many there are (1 to CASE_VARIANTS_MAX).
// Reads the current LC_CTYPE on the first call, which must come after the
// program's setlocale; safe to call from several threads.
size_t case_variants(char32_t code_point, char32_t *out);

// Every character that matches another under -i (case_variants gives more
// than one), ascending; every one lies below U+20000. Made on the first
// call, like case_variants' table, and kept.
std::vector<char32_t> const &cased_characters();
