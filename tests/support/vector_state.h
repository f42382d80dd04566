// Whether the processor's upper vector register state is in use, for tests
// that check a vector routine cleaned up after itself.
#pragma once

#if defined(__x86_64__)
#include <cpuid.h>
#endif
#include <cstdint>

// True where the processor reports the state in use: AVX present and
// enabled by the system (OSXSAVE), and XGETBV taking ECX = 1.
inline bool upper_vector_state_observable() {
#if defined(__x86_64__)
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  bool const osxsave = c & (1u << 27), avx = c & (1u << 28);
  if (!osxsave || !avx) return false;
  if (__get_cpuid_max(0, nullptr) < 0xD) return false;
  __cpuid_count(0xD, 1, a, b, c, d);
  return a & (1u << 2);
#else
  return false;
#endif
}

// Puts the upper halves in their initial state, so that a later check sees
// only what the code under test left. Call only where
// upper_vector_state_observable().
inline void clear_upper_vector_state() {
#if defined(__x86_64__)
  __asm__ volatile("vzeroupper" ::: "memory");
#endif
}

// The AVX bit (2) of XGETBV(1): set while the upper halves of the ymm
// registers may hold anything but zeros. Call only where
// upper_vector_state_observable().
inline bool upper_vector_state_dirty() {
#if defined(__x86_64__)
  uint32_t low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
  return low & (1u << 2);
#else
  return false;
#endif
}
