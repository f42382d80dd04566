// Fuzz target for the console color translation: the input is cut into
// writes at each 0xFE byte and handed to the hook on a small in-memory
// console, so that wrapping, scrolling, carried sequences and caret notation
// all meet the screen's edges.
//
// Checked beyond memory safety: every write is handled with its full count
// and the cursor stays on the screen.
#include "src/dos/console.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "src/command/run_settings.h"
#include "src/dos/console_color.h"
#include "src/settings/settings.h"

namespace {

// Longer inputs only repeat what shorter ones reach.
constexpr size_t max_input = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
  if (size == 0 || size > max_input) return 0;
  memory_console_reset(7, 3, data[0], data[0] & 1);
  memory_console_attach(STDOUT_FILENO);
  install_console_hook();
  TESTING_ONLY_console_hook_forget_session();
  run_settings.color_mode = 1;
  char const *p = reinterpret_cast<char const *>(data + 1);
  char const *end = reinterpret_cast<char const *>(data + size);
  while (p <= end) {
    char const *cut = static_cast<char const *>(memchr(p, 0xFE, end - p));
    if (!cut) cut = end;
    ssize_t result = -2;
    if (!console_color_writer(CONSOLE_WRITE, &result, STDOUT_FILENO, p,
                              size_t(cut - p)) ||
        result != cut - p)
      abort();
    int row, column;
    console_cursor_position(&row, &column);
    if (row < 0 || row >= 3 || column < 0 || column >= 7) abort();
    p = cut + 1;
  }
  restore_blink_mode();
  if (!(console_bios_byte(BIOS_MODE_CONTROL_ADDRESS) & BIOS_BLINK_BIT) !=
      !(data[0] & 1))
    abort();
  return 0;
}
