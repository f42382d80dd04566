// Character classes and upper cases of the running C library, gathered
// from its own lookup tables where their layout checks out, and else by
// asking the library about every code point.
//
// Asking costs one iswctype or towupper call per code point, milliseconds
// for a class; the library answers those calls from three-level tables that
// the value of wctype() or wctrans() points to, and walking them gives the
// same answers in microseconds. The walk is taken only when the table's
// header is sane and the library's own answers agree with what was read at
// every edge found and at a spread of other code points; otherwise the
// loop runs. Either way the answers are the library's.
#pragma once

#include <cwctype>
#include <utility>
#include <vector>

#include "lib/code_point_set.h"

// The code points c <= last with iswctype(c, type), for a type from
// wctype() under the current LC_CTYPE, as ranges ascending and never
// adjacent (surrogates included, where the library classifies them).
code_point_set class_members(wctype_t type, char32_t last);

// The same by asking iswctype of every code point, and by the table alone
// (false when its layout is not the one expected), for tests.
code_point_set class_members_by_loop(wctype_t type, char32_t last);
bool class_members_by_table(wctype_t type, char32_t last, code_point_set *out);

// (towupper(c), c) for every c < limit whose upper case differs from it,
// sorted, under the current LC_CTYPE; then the same by the loop and by the
// table alone, for tests.
std::vector<std::pair<char32_t, char32_t>> upper_case_pairs(char32_t limit);
std::vector<std::pair<char32_t, char32_t>> upper_case_pairs_by_loop(
    char32_t limit);
bool upper_case_pairs_by_table(char32_t limit,
                               std::vector<std::pair<char32_t, char32_t>> *out);
