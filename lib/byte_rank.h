// How common each byte value is in ordinary text, for choosing the bytes a
// search looks for first. A fixed table built into the program, never
// counted from the input, so that no choice can depend on the data read.
#pragma once

#include <cstdint>

// Entry b: occurrences of b per 65,536 bytes of a generic mix of source code
// and prose; higher is more common, 0 for bytes that mix never holds.
extern uint16_t const byte_rank[256];
