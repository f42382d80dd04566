// Console color translation.
//
// The hook scans each write for the escape character. Text before it goes
// to console_text_writer; "[m" restores the normal attribute, "[K" clears to
// the end of the line, and "[" with a list of decimal parameters ended by
// "m" is applied to working foreground and background colors, which become
// the console attribute at the "m". A list the table below does not fully
// support is malformed: it and the rest of the write are shown as text. A
// sequence still open at the end of a write is moved to the front of
// pending_output and completed by the next write.
#include "src/dos/console_color.h"

#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lib/xalloc.h"
#include "src/dos/console.h"
#include "src/settings/settings.h"

namespace {

// SGR color numbers 0-7 (black, red, green, yellow, blue, magenta, cyan,
// white) as console color numbers.
constexpr unsigned char ansi_to_console_color[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// An open sequence longer than this is not one the color output produces;
// it is shown as text rather than carried on without bound.
constexpr size_t longest_carried_sequence = 256;

bool stdout_is_console;
// Carried bytes of an open sequence, then the current write, then a NUL.
char *pending_output;
size_t pending_capacity;
size_t carried_length;           // carried bytes at the front of pending_output
unsigned char normal_attribute;  // the console's attribute at the first write
unsigned char current_attribute;  // the attribute last set by the hook
// Blink-enable state, 1 blinking, 0 bright backgrounds; -1 until the first
// hooked write.
int blink_at_start = -1;
int blink_now = -1;

bool exit_handler_registered;

void select_blink(int blink) {
  console_select_blink(blink != 0);
  blink_now = blink;
}

enum parameter_class { PARAMETER_APPLIED, PARAMETER_IGNORED };

// Applies SGR parameter n (0 <= n <= 49) to the working colors and to
// *blink, the adapter mode the list asks for. The mode is selected only
// when the whole list is accepted: a sequence shown as text changes
// nothing on the screen.
parameter_class apply_parameter(long n, unsigned *fg, unsigned *bg,
                                int *blink) {
  switch (n) {
    case 0:
      *fg = normal_attribute & 0x0F;
      *bg = normal_attribute >> 4;
      return PARAMETER_APPLIED;
    case 1:
    case 4:  // bold and underline both become intensity
      *fg |= 8;
      return PARAMETER_APPLIED;
    case 5:
      *blink = 1;
      *bg |= 8;
      return PARAMETER_APPLIED;
    case 7: {
      unsigned background = *fg | (*bg & 8);
      // A bright foreground becomes the background: it must not blink.
      if (*fg & 8) *blink = 0;
      *fg = *bg;
      *bg = background;
      return PARAMETER_APPLIED;
    }
    case 8:
      *fg = (*bg & 7) | 8;
      return PARAMETER_APPLIED;
    case 39:
      *fg = normal_attribute & 0x0F;
      return PARAMETER_APPLIED;
    case 49:
      *bg = normal_attribute >> 4;
      return PARAMETER_APPLIED;
  }
  if (30 <= n && n <= 37) {
    *fg = ansi_to_console_color[n - 30] | (*fg & 8);
    return PARAMETER_APPLIED;
  }
  if (40 <= n && n <= 47) {
    *bg = ansi_to_console_color[n - 40] | (*bg & 8);
    return PARAMETER_APPLIED;
  }
  return PARAMETER_IGNORED;
}

void set_attribute(unsigned char attribute) {
  current_attribute = attribute;
  console_set_text_attribute(attribute);
}

void first_write_setup(size_t count) {
  pending_capacity = count + 1;
  pending_output = static_cast<char *>(xmalloc(pending_capacity));
  normal_attribute = current_attribute = console_text_attribute();
  blink_at_start = blink_now =
      (console_bios_byte(BIOS_MODE_CONTROL_ADDRESS) & BIOS_BLINK_BIT) ? 1 : 0;
}

// Translates the data in pending_output, [pending_output, end), *end == 0.
void translate(char *end) {
  unsigned fg = current_attribute & 0x0F;
  unsigned bg = current_attribute >> 4;
  char *seg = pending_output;
  char *scan = pending_output;
  char *carry = nullptr;  // start of an open sequence
  while (char *e = static_cast<char *>(memchr(scan, '\33', end - scan))) {
    if (seg < e) {
      console_text_writer(seg, e);
      seg = e;
    }
    if (e + 1 == end) {
      // Only the escape character has arrived: the rest may follow.
      carry = e;
      break;
    }
    if (e[1] != '[') {
      // Ordinary text, shown as ^[ with the segment it starts.
      scan = e + 1;
      continue;
    }
    if (e[2] == 'm') {
      set_attribute(normal_attribute);
      fg = current_attribute & 0x0F;
      bg = current_attribute >> 4;
      seg = scan = e + 3;
      continue;
    }
    if (e[2] == 'K') {
      console_clear_to_line_end();
      seg = scan = e + 3;
      continue;
    }
    char *p = e + 2;
    int blink = blink_now;
    bool malformed = false;
    bool open = false;
    for (;;) {
      char *t;
      long n = strtol(p, &t, 10);
      if (t == end) {
        open = true;
        break;
      }
      if (t == p || n < 0 || n > 49 || (*t != ';' && *t != 'm')) {
        malformed = true;
        break;
      }
      if (*t == ';') t++;
      parameter_class kind = apply_parameter(n, &fg, &bg, &blink);
      p = t;
      if (*p == 'm') {
        // A list that ends in a parameter without effect is not ours.
        malformed = kind == PARAMETER_IGNORED;
        break;
      }
    }
    if (open) {
      if (size_t(end - e) <= longest_carried_sequence) {
        carry = e;
        break;
      }
      malformed = true;
    }
    if (malformed) {
      console_text_writer(seg, end);
      carried_length = 0;
      return;
    }
    if (blink != blink_now) select_blink(blink);
    // Text in the background color would vanish: make it intense.
    if (fg == (bg & 7)) fg |= 8;
    set_attribute(static_cast<unsigned char>((bg << 4) | fg));
    seg = scan = p + 1;
  }
  if (carry) {
    // An open sequence (or a lone escape character) waits for the next
    // write; everything before it is out already.
    carried_length = end - carry;
    memmove(pending_output, carry, carried_length);
    return;
  }
  if (seg < end) console_text_writer(seg, end);
  carried_length = 0;
}

// Descriptor 1 stays in text mode when it is the console, so there every
// line feed reaches the hook as carriage return and line feed; this
// platform's descriptors have no text mode, so the layer adds them itself.
char *text_mode_bytes;
size_t text_mode_capacity;

size_t text_mode_copy(char const *data, size_t size) {
  size_t line_feeds = 0;
  for (char const *p = data;
       (p = static_cast<char const *>(memchr(p, '\n', data + size - p))); p++)
    line_feeds++;
  if (size > SIZE_MAX - line_feeds) xalloc_die();
  if (size + line_feeds > text_mode_capacity) {
    text_mode_capacity = size + line_feeds;
    text_mode_bytes =
        static_cast<char *>(xrealloc(text_mode_bytes, text_mode_capacity));
  }
  char *out = text_mode_bytes;
  for (char const *p = data, *end = data + size; p < end;) {
    char const *lf = static_cast<char const *>(memchr(p, '\n', end - p));
    char const *stop = lf ? lf : end;
    memcpy(out, p, stop - p);
    out += stop - p;
    if (!lf) break;
    *out++ = '\r';
    *out++ = '\n';
    p = lf + 1;
  }
  return out - text_mode_bytes;
}

// The stream's write: all size bytes, or -1 (the stream counts anything
// short of size as a failed write).
ssize_t hooked_stdout_write(void *, char const *data, size_t size) {
  if (size == 0) return 0;
  char const *bytes = data;
  size_t count = size;
  if (stdout_is_console) {
    count = text_mode_copy(data, size);
    bytes = text_mode_bytes;
  }
  ssize_t result;
  if (console_color_writer(CONSOLE_WRITE, &result, STDOUT_FILENO, bytes, count))
    return result < 0 ? -1 : ssize_t(size);
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(STDOUT_FILENO, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    done += size_t(n);
  }
  return ssize_t(size);
}

int hooked_stdout_close(void *) { return close(STDOUT_FILENO); }

// Before the entry runs, as the hook's installation must be.
struct console_hook_installer {
  console_hook_installer() { install_console_hook(); }
} const console_hook_installer_instance;

}  // namespace

void install_console_hook() {
  stdout_is_console = console_is_terminal(STDOUT_FILENO);
  if (!exit_handler_registered) {
    exit_handler_registered = true;
    atexit(restore_blink_mode);
    at_quick_exit(restore_blink_mode);
  }
}

void console_install_output_hook() {
  fflush(stdout);
  cookie_io_functions_t io = {};
  io.write = hooked_stdout_write;
  io.close = hooked_stdout_close;
  FILE *stream = fopencookie(nullptr, "w", io);
  if (!stream) xalloc_die();
  // A terminal keeps the line buffering the stream it replaces would have.
  if (isatty(STDOUT_FILENO)) setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
  stdout = stream;
}

bool console_color_writer(console_operation operation, ssize_t *result,
                          int descriptor, void const *data, size_t count) {
  if (operation != CONSOLE_WRITE || color_mode == 0) return false;
  if (descriptor == STDOUT_FILENO ? !stdout_is_console
                                  : !console_is_terminal(descriptor))
    return false;
  if (!data) {
    errno = EINVAL;
    *result = -1;
    return true;
  }
  if (!pending_output) first_write_setup(count);
  if (count > SIZE_MAX - carried_length - 1) xalloc_die();
  size_t needed = carried_length + count + 1;
  if (needed > pending_capacity) {
    pending_output = static_cast<char *>(xrealloc(pending_output, needed));
    pending_capacity = needed;
  }
  memcpy(pending_output + carried_length, data, count);
  char *end = pending_output + carried_length + count;
  *end = 0;
  translate(end);
  *result = ssize_t(count);
  return true;
}

void console_text_writer(char *start, char *end) {
  char *run = start;
  for (char *p = start; p < end; p++) {
    unsigned char c = *p;
    if (c >= 0x20 || c == '\n' || c == '\r' || c == '\b') continue;
    if (run < p) {
      *p = 0;
      console_write_string(run);
      *p = static_cast<char>(c);
    }
    if (c == '\t') {
      // Tab stops every 8 columns from the left edge.
      int row, column;
      console_cursor_position(&row, &column);
      int spaces = 0;
      do {
        console_write_char(' ');
        spaces++;
      } while ((column + spaces) % 8 != 0);
    } else {
      console_write_char('^');
      console_write_char(c | 0x40);
    }
    run = p + 1;
  }
  if (run < end) {
    char saved = *end;
    *end = 0;
    console_write_string(run);
    *end = saved;
  }
}

void restore_blink_mode() {
  if (blink_now != blink_at_start) select_blink(blink_at_start > 0);
}

void TESTING_ONLY_console_hook_forget_session() {
  free(pending_output);
  pending_output = nullptr;
  pending_capacity = 0;
  carried_length = 0;
  blink_at_start = blink_now = -1;
}
