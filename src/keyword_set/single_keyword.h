// What the single-keyword search shares with its vector prescan.
#pragma once

#include <cstddef>

// A candidate window ends at end: the byte at end−1 is the keyword's last
// byte (its shift is 0), so compare the rest, right to left. m >= 2.
inline bool keyword_single_candidate(unsigned char const *end,
                                     unsigned char const *keyword, size_t m) {
  if (end[-2] != keyword[m - 2]) return false;
  for (size_t i = 3; i <= m; ++i)
    if (end[-static_cast<ptrdiff_t>(i)] != keyword[m - i]) return false;
  return true;
}

#if defined(__x86_64__)
// How a prescan ended: at the first start not examined (fewer than 16
// windows are left from there), at the start of the first occurrence, or at
// the first watched byte.
enum prescan_outcome { prescan_open, prescan_hit, prescan_stopped };

// The vector prescan of single-keyword mode, for m >= 2
// (single_prescan_x86.cpp), in AVX2 where the processor has it, else in
// SSE2. Window starts from w on are examined in order: the keyword's bytes
// at offsets first and second (both below m) by vector compares, then the
// last byte and keyword_single_candidate where both agree. Returns the
// start of the first occurrence (prescan_hit), or the first start not
// examined (prescan_open; fewer than 16 windows are left from there, the
// last one starts at last_window, for the byte loop to decide). Every load
// stays inside the windows. Leaves the upper vector state clean.
//
// Watching (watch not null; a keyword without NUL and carriage return):
// the bytes from w + first on that the rounds load are also tested for a
// NUL or a carriage return; the first such byte at or after watch ends the
// prescan (prescan_stopped, returning that byte) unless an occurrence
// starts before it. With prescan_open the bytes from the returned start +
// first on are not looked at.
unsigned char const *keyword_prescan(unsigned char const *w,
                                     unsigned char const *last_window,
                                     unsigned char const *keyword, size_t m,
                                     size_t first, size_t second,
                                     unsigned char const *watch,
                                     prescan_outcome *outcome);
#endif
