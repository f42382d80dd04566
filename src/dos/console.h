// The console text services the color translation draws with: a text
// attribute, string and character output at the cursor, clearing to the end
// of the line, the cursor position, and the adapter's choice between
// blinking and bright backgrounds with the BIOS byte that records it.
//
// On this platform no descriptor is such a console (terminals interpret
// escape sequences themselves), so the services drive an in-memory console:
// a grid of character and attribute cells with a cursor. It stands for a
// descriptor only when one is attached to it, which is how the translation
// is exercised.
#pragma once

// The BIOS data byte (segment 0x40, offset 0x65) whose bit 5 is set while
// the adapter shows bit 7 of an attribute as blinking rather than as a
// bright background.
inline constexpr unsigned BIOS_MODE_CONTROL_ADDRESS = 0x465;
inline constexpr unsigned char BIOS_BLINK_BIT = 0x20;

// The current text attribute: bits 0-3 foreground (bit 3 intensity), bits
// 4-7 background (bit 7 blink or bright background).
unsigned char console_text_attribute();
// Later string, character and clear operations use the attribute.
void console_set_text_attribute(unsigned char attribute);
// Draws each byte up to the NUL with the current attribute and advances the
// cursor, wrapping at the right edge and scrolling at the bottom. Carriage
// return goes to the left edge, line feed one row down in the same column,
// backspace one column back; bell draws nothing.
void console_write_string(char const *text);
// The same for one byte (a NUL is drawn like any other byte).
void console_write_char(unsigned char c);
// Blanks from the cursor to the right edge in the current attribute; the
// cursor stays.
void console_clear_to_line_end();
// Row and column of the cursor, both from 0.
void console_cursor_position(int *row, int *column);
// Video service 10h, function 1003h: BL = 1 selects blinking, BL = 0 bright
// backgrounds. Updates the BIOS byte.
void console_select_blink(bool blink);
// A byte of the BIOS data area, by linear address; 0 for bytes not modelled.
unsigned char console_bios_byte(unsigned linear_address);
// True when the descriptor is this console.
bool console_is_terminal(int descriptor);

// The in-memory console behind the services.
struct console_cell {
  unsigned char character;
  unsigned char attribute;
};

struct memory_console {
  int columns, rows;             // > 0 once reset; 0 before
  console_cell *cells;           // rows × columns, row by row
  int cursor_row;                // 0 <= cursor_row < rows
  int cursor_column;             // 0 <= cursor_column < columns
  unsigned char attribute;       // the current text attribute
  unsigned char bios_mode_byte;  // the BIOS byte at BIOS_MODE_CONTROL_ADDRESS
  int descriptor;                // the descriptor that is this console; -1 none
  int bells;                     // bell bytes written
  int mode_switches;             // calls of console_select_blink
};
extern memory_console the_memory_console;

// A blank screen of blanks in the attribute, the cursor at the top left,
// blinking or bright backgrounds. The attached descriptor is kept. The
// console starts as 80 × 25, attribute 0x07, blinking, no descriptor.
void memory_console_reset(int columns, int rows, unsigned char attribute,
                          bool blink);
// Makes the descriptor (or none, -1) this console.
void memory_console_attach(int descriptor);
// The cell at row and column, inside the grid.
console_cell memory_console_cell(int row, int column);
