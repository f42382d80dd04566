// DOS text input: carriage returns before line feeds are removed from text
// files as the bytes arrive, and byte offsets are mapped back to the file.
#pragma once

#include <cstddef>
#include <cstdint>

// Converts the count bytes just read (in place); returns the bytes kept.
size_t strip_carriage_returns(char *bytes, size_t count);

// The file offset of a position in the converted data.
int64_t external_offset(int64_t position);
