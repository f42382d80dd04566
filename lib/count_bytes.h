// Counting one byte value over a span, for line numbers: lines are short,
// so a call per line end (memchr in a loop) would cost more than the count.
#pragma once

#include <cstddef>
#include <cstdint>

// The number of bytes equal to c in [p, p + size). Takes the widest of the
// routines below that the processor runs; all give the same count.
uint64_t count_bytes(char const *p, size_t size, unsigned char c);

// The routines count_bytes chooses from, for tests. count_bytes_avx2 may be
// called only where the processor has AVX2 (__builtin_cpu_supports("avx2"))
// and leaves the upper vector state clean; the SSE2 one exists on x86-64
// only (HAVE_COUNT_BYTES_SSE2).
uint64_t count_bytes_plain(char const *p, size_t size, unsigned char c);
#if defined(__x86_64__)
#define HAVE_COUNT_BYTES_SSE2 1
uint64_t count_bytes_sse2(char const *p, size_t size, unsigned char c);
uint64_t count_bytes_avx2(char const *p, size_t size, unsigned char c);
#endif
