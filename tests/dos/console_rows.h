// What the in-memory console shows, row by row, for the cases that check
// colors cell by cell.
#pragma once

#include <cstdio>
#include <string>

#include "src/dos/console.h"

// The row's characters, without trailing blanks.
inline std::string row_text(int row) {
  std::string text;
  for (int i = 0; i < the_memory_console.columns; i++)
    text += char(memory_console_cell(row, i).character);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Two hex digits per cell, for the first count cells of the row.
inline std::string row_attributes(int row, size_t count) {
  std::string hex;
  char digits[3];
  for (size_t i = 0; i < count; i++) {
    snprintf(digits, sizeof digits, "%02x",
             memory_console_cell(row, int(i)).attribute);
    hex += digits;
  }
  return hex;
}
