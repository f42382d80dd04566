// Console color translation, checked cell by cell on the in-memory console:
// the hook is driven directly with the bytes a flush would hand it (a real
// search's colored output through stdout is in
// tests/search/console_search_test.cpp).
#include "src/dos/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "src/command/run_settings.h"
#include "src/dos/console_color.h"
#include "src/settings/settings.h"
#include "tests/dos/console_rows.h"
#include "tests/support/run_lorq.h"

namespace {

constexpr int columns = 80;

// A fresh screen of blanks in screen_attribute; the console's attribute at
// the first hooked write (the normal attribute) is normal.
void start_session(unsigned char normal = 0x07, bool blink = true,
                   unsigned char screen_attribute = 0x07) {
  memory_console_reset(columns, 25, screen_attribute, blink);
  console_set_text_attribute(normal);
  memory_console_attach(STDOUT_FILENO);
  install_console_hook();
  TESTING_ONLY_console_hook_forget_session();
  run_settings.color_mode = 1;
}

void hook(std::string const &bytes) {
  ssize_t result = 0;
  ASSERT_TRUE(console_color_writer(CONSOLE_WRITE, &result, STDOUT_FILENO,
                                   bytes.data(), bytes.size()))
      << escaped(bytes);
  // Also when bytes are carried over to the next write.
  EXPECT_EQ(result, ssize_t(bytes.size())) << escaped(bytes);
}

std::string repeat(std::string const &unit, size_t times) {
  std::string s;
  while (times--) s += unit;
  return s;
}

struct sequence_case {
  char const *what;
  unsigned char normal;
  std::vector<std::string> writes;
  std::string text;        // row 0, trailing blanks dropped
  std::string attributes;  // of the first cells of row 0
  int last_cell;           // attribute of the row's last cell, or -1
};

TEST(ConsoleColor, Sequences) {
  std::vector<sequence_case> const cases = {
      {"bright red match, then the normal attribute and a cleared line",
       0x1E,
       {"\33[01;31m\33[Kfoo\33[m\33[K"},
       "foo",
       "1c1c1c1e",
       0x1E},
      {"a sequence split across two writes",
       0x07,
       {"a\33[01;3", "1mfoo"},
       "afoo",
       "070c0c0c",
       -1},
      {"split right after the escape character",
       0x07,
       {"a\33", "[31mb"},
       "ab",
       "0704",
       -1},
      {"split after the bracket", 0x07, {"\33[", "32mx"}, "x", "02", -1},
      {"split after a semicolon", 0x07, {"\33[1;", "34mx"}, "x", "09", -1},
      {"magenta without intensity after a bright match and reset",
       0x07,
       {"\33[01;31mx\33[m\33[35my"},
       "xy",
       "0c05",
       -1},
      {"black on black becomes dark gray on black",
       0x07,
       {"\33[30;40mz"},
       "z",
       "08",
       -1},
      {"foreground equal to the background gets intensity",
       0x17,
       {"\33[34mz"},
       "z",
       "19",
       -1},
      {"a list ending in an ignored parameter is malformed",
       0x07,
       {"\33[2mq"},
       "^[[2mq",
       "070707070707",
       -1},
      {"also after a supported one",
       0x07,
       {"\33[1;2mq"},
       "^[[1;2mq",
       "0707070707070707",
       -1},
      {"an ignored parameter before a supported one is fine",
       0x07,
       {"\33[2;1mq"},
       "q",
       "0f",
       -1},
      {"a value above 49: the rest of the write is text",
       0x07,
       {"\33[38;5;196mred\33[m!"},
       "^[[38;5;196mred^[[m!",
       repeat("07", 20),
       -1},
      {"the next write is translated again",
       0x07,
       {"\33[99mx", "\33[32my"},
       "^[[99mxy",
       "0707070707070702",
       -1},
      {"an empty parameter is malformed",
       0x07,
       {"\33[;1mx"},
       "^[[;1mx",
       "07070707070707",
       -1},
      {"a semicolon before the final m", 0x07, {"\33[1;mx"}, "x", "0f", -1},
      {"a sign is read with the number", 0x07, {"\33[+1mx"}, "x", "0f", -1},
      {"a negative number is malformed",
       0x07,
       {"\33[-1mx"},
       "^[[-1mx",
       "07070707070707",
       -1},
      {"an unknown final byte is malformed",
       0x07,
       {"\33[1Hx"},
       "^[[1Hx",
       "070707070707",
       -1},
      {"bare m restores the normal attribute",
       0x07,
       {"\33[31ma\33[mb"},
       "ab",
       "0407",
       -1},
      {"39 and 49 restore one half each; 31 keeps intensity",
       0x1E,
       {"\33[31;42ma\33[39mb\33[49mc"},
       "abc",
       "2c2e1e",
       -1},
      {"7 without a bright foreground swaps the colors",
       0x07,
       {"\33[7mr"},
       "r",
       "70",
       -1},
      {"8 hides the text in the background, made visible",
       0x17,
       {"\33[8mh"},
       "h",
       "19",
       -1},
      {"bright background colors keep bit 3",
       0x07,
       {"\33[5m\33[42mg"},
       "g",
       "a7",
       -1},
      {"tab at column 5 is 3 blanks", 0x07, {"abcde\tX"}, "abcde   X", "", -1},
      {"tab at column 8 is 8 blanks",
       0x07,
       {"abcdefgh\tX"},
       "abcdefgh        X",
       "",
       -1},
      {"tab in the normal attribute of the moment",
       0x07,
       {"\33[44m\tX"},
       "        X",
       "171717171717171717",
       -1},
      {"control bytes in caret notation",
       0x07,
       {std::string("\x01|\33x|\0|\x1f", 8)},
       "^A|^[x|^@|^_",
       "",
       -1},
      {"bytes from 0x7f up are the console's own",
       0x07,
       {"\x7f\x80\xff"},
       "\x7f\x80\xff",
       "",
       -1},
      {"backspace moves back one column", 0x07, {"ab\bc"}, "ac", "", -1},
      // An open sequence is carried while it is short enough to be one of
      // the color output's; a longer one is text.
      {"a long open sequence is carried",
       0x07,
       {"\33[" + repeat("1;", 100), "32mx"},
       "x",
       "0a",
       -1},
      {"an open sequence beyond 256 bytes is text",
       0x07,
       {"\33[" + repeat("1;", 150), "32mx"},
       ("^[[" + repeat("1;", 150)).substr(0, columns),
       repeat("07", columns),
       -1},
  };
  for (auto const &c : cases) {
    start_session(c.normal);
    for (auto const &w : c.writes) hook(w);
    std::string label = std::string(c.what) + ": " + escaped(c.writes[0]);
    EXPECT_EQ(escaped(row_text(0)), escaped(c.text)) << label;
    EXPECT_EQ(row_attributes(0, c.attributes.size() / 2), c.attributes)
        << label;
    if (c.last_cell >= 0) {
      EXPECT_EQ(memory_console_cell(0, columns - 1).attribute, c.last_cell)
          << label;
    }
  }
}

// However a flush cuts a line of colored output, the screen ends the same.
TEST(ConsoleColor, EverySplitRendersTheSame) {
  std::string const line =
      "\33[35m\33[Kdir/file.c\33[m\33[K\33[36m\33[K:\33[m\33[K"
      "\33[32m\33[K12\33[m\33[K\33[36m\33[K:\33[m\33[K"
      "int \33[01;31m\33[Kfoo\33[m\33[K = 1;\tx\r\n"
      "\33[7mrev\33[m\33[Kend";
  auto screen = [] {
    std::string s;
    for (int row = 0; row < 3; row++)
      s += row_text(row) + "|" + row_attributes(row, columns) + "\n";
    int row, column;
    console_cursor_position(&row, &column);
    return s + std::to_string(row) + "," + std::to_string(column) + "," +
           std::to_string(console_text_attribute());
  };
  start_session(0x07);
  hook(line);
  std::string const whole = screen();
  for (size_t i = 1; i < line.size(); i++) {
    for (size_t j = i; j < line.size(); j++) {
      start_session(0x07);
      hook(line.substr(0, i));
      if (j > i) hook(line.substr(i, j - i));
      hook(line.substr(j));
      ASSERT_EQ(screen(), whole) << "cut at " << i << " and " << j;
    }
  }
}

TEST(ConsoleColor, LinesWrapAndScroll) {
  start_session(0x07);
  memory_console_reset(4, 2, 0x07, true);
  hook("abcdef\r\n\33[31mgh");
  // abcd wrapped, ef on row 1, then a line feed scrolled everything up.
  EXPECT_EQ(row_text(0), "ef");
  EXPECT_EQ(row_text(1), "gh");
  EXPECT_EQ(row_attributes(1, 3), "040407");
}

TEST(ConsoleColor, ReverseWithBrightForegroundSelectsBrightBackgrounds) {
  start_session(0x07, true);
  hook("\33[1;7mX");
  EXPECT_EQ(row_attributes(0, 1), "f0");
  EXPECT_FALSE(console_bios_byte(BIOS_MODE_CONTROL_ADDRESS) & BIOS_BLINK_BIT);
  // Already in that mode: no second switch.
  hook("\33[m\33[1;7mY");
  EXPECT_EQ(the_memory_console.mode_switches, 1);
  restore_blink_mode();
  EXPECT_TRUE(console_bios_byte(BIOS_MODE_CONTROL_ADDRESS) & BIOS_BLINK_BIT);
  EXPECT_EQ(the_memory_console.mode_switches, 2);
}

TEST(ConsoleColor, BlinkSelectsBlinkingAndIsRestored) {
  start_session(0x07, false);
  hook("\33[5mY");
  EXPECT_EQ(row_attributes(0, 1), "87");
  EXPECT_TRUE(console_bios_byte(BIOS_MODE_CONTROL_ADDRESS) & BIOS_BLINK_BIT);
  restore_blink_mode();
  EXPECT_FALSE(console_bios_byte(BIOS_MODE_CONTROL_ADDRESS) & BIOS_BLINK_BIT);
}

// Blink and reverse ask for a mode; only a list that is applied switches
// the adapter, so a sequence shown as text leaves the screen's mode alone.
TEST(ConsoleColor, MalformedSequencesSwitchNoMode) {
  struct row {
    char const *bytes;
    bool blink_at_start;
    int switches;
  } const rows[] = {
      {"\33[38;5;196mx", false, 0},
      {"\33[5;2mx", false, 0},
      {"\33[1;7;99mx", true, 0},
      // An open sequence waits; it switches when it is completed.
      {"\33[5;4", false, 0},
      {"\33[5;4mx", false, 1},
      // Within one accepted list only the last request counts.
      {"\33[5;1;7mx", false, 0},
      {"\33[1;7;5mx", false, 1},
  };
  for (auto const &r : rows) {
    start_session(0x07, r.blink_at_start);
    hook(r.bytes);
    EXPECT_EQ(the_memory_console.mode_switches, r.switches) << escaped(r.bytes);
    bool blinking =
        console_bios_byte(BIOS_MODE_CONTROL_ADDRESS) & BIOS_BLINK_BIT;
    EXPECT_EQ(blinking, r.blink_at_start != (r.switches > 0))
        << escaped(r.bytes);
  }
}

TEST(ConsoleColor, RestoreWithoutHookedWriteDoesNothing) {
  start_session(0x07, true);
  restore_blink_mode();
  EXPECT_EQ(the_memory_console.mode_switches, 0);
  // The mode was not changed: nothing to put back either.
  hook("\33[31mx");
  restore_blink_mode();
  EXPECT_EQ(the_memory_console.mode_switches, 0);
}

TEST(ConsoleColor, HookDeclines) {
  ssize_t result = 12345;
  char const text[] = "\33[31mx";
  start_session();
  EXPECT_FALSE(
      console_color_writer(CONSOLE_READ, &result, STDOUT_FILENO, text, 6));
  run_settings.color_mode = 0;
  EXPECT_FALSE(
      console_color_writer(CONSOLE_WRITE, &result, STDOUT_FILENO, text, 6));
  run_settings.color_mode = 1;
  // Descriptor 1 is not the console: the terminal test decides at start-up.
  memory_console_attach(-1);
  install_console_hook();
  EXPECT_FALSE(
      console_color_writer(CONSOLE_WRITE, &result, STDOUT_FILENO, text, 6));
  EXPECT_FALSE(console_color_writer(CONSOLE_WRITE, &result, 7, text, 6));
  // Another descriptor that is the console is handled.
  memory_console_attach(7);
  EXPECT_TRUE(console_color_writer(CONSOLE_WRITE, &result, 7, text, 6));
  EXPECT_EQ(result, 6);
  EXPECT_EQ(row_attributes(0, 1), "04");
  EXPECT_EQ(row_text(0), "x");
  errno = 0;
  EXPECT_TRUE(console_color_writer(CONSOLE_WRITE, &result, 7, nullptr, 6));
  EXPECT_EQ(result, -1);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
