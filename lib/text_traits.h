// What the classification of new input needs to know about its bytes, found
// in one pass: whether a NUL occurs (the bytes are binary) and whether a
// carriage return is directly followed by a line feed (DOS line ends).
#pragma once

#include <cstddef>

enum : unsigned {
  TEXT_HAS_NUL = 1,    // a byte 0 in the span
  TEXT_HAS_CR_LF = 2,  // "\r\n", both bytes inside the span
};

// The TEXT_* bits that hold for [p, p + size). TEXT_HAS_CR_LF may be left
// out once TEXT_HAS_NUL is found (binary bytes are never DOS text). Takes
// the widest of the routines below that the processor runs.
unsigned text_traits(char const *p, size_t size);

// The routines text_traits chooses from, for tests; they agree on the
// TEXT_HAS_NUL bit always and on TEXT_HAS_CR_LF when there is no NUL.
// text_traits_avx2 may be called only where the processor has AVX2 and
// leaves the upper vector state clean; both vector routines exist on x86-64
// only (HAVE_TEXT_TRAITS_VECTOR).
unsigned text_traits_plain(char const *p, size_t size);
#if defined(__x86_64__)
#define HAVE_TEXT_TRAITS_VECTOR 1
unsigned text_traits_sse2(char const *p, size_t size);
unsigned text_traits_avx2(char const *p, size_t size);
#endif

// The first NUL or carriage return in [p, p + size), or p + size.
char const *text_first_nul_or_cr(char const *p, size_t size);
