// Counting one byte value over a span, for line numbers: lines are short,
// so a call per line end (memchr in a loop) would cost more than the count.
#pragma once

#include <cstddef>
#include <cstdint>

// The number of bytes equal to c in [p, p + size).
uint64_t count_bytes(char const *p, size_t size, unsigned char c);
