// The in-memory console: this platform's implementation of the console text
// services. It behaves as the DOS console does for the operations the color
// translation uses, so the translation can be checked cell by cell.
#include "src/dos/console.h"

#include <cstdlib>
#include <cstring>

#include "lib/xalloc.h"

namespace {

// 0x29: 80 × 25 colour text, video on, blinking.
constexpr unsigned char bios_mode_text_blink = 0x29;

// A null grid pointer marks a console that has not been reset yet, so the default screen is
// allocated on first use. The functions that touch cells call this first; put_byte and line_down
// rely on their callers having done so.
void ensure_screen() {
  if (!the_memory_console.cells) memory_console_reset(80, 25, 0x07, true);
}

// Keeps the column, so a bare line feed continues below the same position. Only on the last row
// does the grid scroll, and the cursor then stays on that row.
void line_down() {
  auto &c = the_memory_console;
  if (c.cursor_row + 1 < c.rows) {
    c.cursor_row++;
    return;
  }
  // Scroll: every row moves up one, the new last row is blank.
  memmove(c.cells, c.cells + c.columns,
          size_t(c.rows - 1) * c.columns * sizeof(console_cell));
  // At 80 × 25 this is cell 24 * 80 = 1920, the first one the move left stale.
  console_cell *last = c.cells + size_t(c.rows - 1) * c.columns;
  for (int i = 0; i < c.columns; i++) last[i] = console_cell{' ', c.attribute};
}

void put_byte(unsigned char byte) {
  auto &c = the_memory_console;
  switch (byte) {
    case '\r':
      c.cursor_column = 0;
      return;
    case '\n':
      line_down();
      return;
    case '\b':
      // At the left edge the cursor stays put; it does not go back to the row above.
      if (c.cursor_column > 0) c.cursor_column--;
      return;
    case '\a':
      c.bells++;
      return;
  }
  c.cells[size_t(c.cursor_row) * c.columns + c.cursor_column] =
      console_cell{byte, c.attribute};
  // Wrapping happens as soon as the last column is filled, which keeps cursor_column below columns
  // for the next store. A byte drawn in the bottom right cell therefore scrolls at once.
  if (++c.cursor_column == c.columns) {
    c.cursor_column = 0;
    line_down();
  }
}

}  // namespace

memory_console the_memory_console = {
    0, 0, nullptr, 0, 0, 0x07, bios_mode_text_blink, -1, 0, 0};

void memory_console_reset(int columns, int rows, unsigned char attribute,
                          bool blink) {
  auto &c = the_memory_console;
  // On the first call the pointer is null, which free accepts. Later calls release the old grid
  // here, before its size changes.
  free(c.cells);
  c.columns = columns;
  c.rows = rows;
  c.cells = static_cast<console_cell *>(
      xnmalloc(size_t(columns) * rows, sizeof(console_cell)));
  for (size_t i = 0; i < size_t(columns) * rows; i++)
    c.cells[i] = console_cell{' ', attribute};
  c.cursor_row = c.cursor_column = 0;
  c.attribute = attribute;
  // Without blinking the byte is 0x29 & ~0x20 = 0x09.
  c.bios_mode_byte =
      blink ? bios_mode_text_blink : bios_mode_text_blink & ~BIOS_BLINK_BIT;
  c.bells = 0;
  c.mode_switches = 0;
}

void memory_console_attach(int descriptor) {
  the_memory_console.descriptor = descriptor;
}

console_cell memory_console_cell(int row, int column) {
  ensure_screen();
  auto const &c = the_memory_console;
  return c.cells[size_t(row) * c.columns + column];
}

unsigned char console_text_attribute() { return the_memory_console.attribute; }

void console_set_text_attribute(unsigned char attribute) {
  the_memory_console.attribute = attribute;
}

void console_write_string(char const *text) {
  ensure_screen();
  for (; *text; text++) put_byte(static_cast<unsigned char>(*text));
}

void console_write_char(unsigned char c) {
  ensure_screen();
  put_byte(c);
}

void console_clear_to_line_end() {
  ensure_screen();
  auto &c = the_memory_console;
  console_cell *row = c.cells + size_t(c.cursor_row) * c.columns;
  for (int i = c.cursor_column; i < c.columns; i++)
    row[i] = console_cell{' ', c.attribute};
}

void console_cursor_position(int *row, int *column) {
  *row = the_memory_console.cursor_row;
  *column = the_memory_console.cursor_column;
}

void console_select_blink(bool blink) {
  auto &c = the_memory_console;
  // Counts calls, not changes: selecting the mode already in force adds one too.
  c.mode_switches++;
  if (blink)
    c.bios_mode_byte |= BIOS_BLINK_BIT;
  else
    c.bios_mode_byte &= ~BIOS_BLINK_BIT;
}

unsigned char console_bios_byte(unsigned linear_address) {
  return linear_address == BIOS_MODE_CONTROL_ADDRESS
             ? the_memory_console.bios_mode_byte
             : 0;
}

// The sign test keeps -1 from matching the -1 that means nothing is attached.
bool console_is_terminal(int descriptor) {
  return descriptor >= 0 && descriptor == the_memory_console.descriptor;
}
