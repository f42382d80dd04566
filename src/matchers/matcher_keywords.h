// The matchers' policy for keyword sets: under -i every set compares bytes
// through one case-folding table.
#pragma once

#include "src/keyword_set/keyword_set.h"

// Entry b is the C library's lower-case mapping of byte b in the start-up
// locale. Refilled by every matcher_keyword_set_create call under
// ignore_case.
extern thread_local unsigned char case_fold_table[256];

// Creates a set for a matcher into *out: with case_fold_table (refilled
// first) as translation when ignore_case is set, with none otherwise. Ends
// the run with "memory exhausted" when the set cannot be had.
void matcher_keyword_set_create(keyword_set **out);
