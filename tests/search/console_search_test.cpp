// A real search's colored output through standard output onto the
// in-memory console, with the console's output hook and without.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "src/command/run_settings.h"
#include "src/dos/console.h"
#include "src/dos/console_color.h"
#include "src/matchers/matcher.h"
#include "src/search/file_search.h"
#include "src/search/line_output.h"
#include "src/search/traverse.h"
#include "src/settings/settings.h"
#include "tests/dos/console_rows.h"
#include "tests/support/run_lorq.h"

namespace {

constexpr int columns = 80;

// The bytes a child wrote on descriptor 1 and the screen it left.
struct search_outcome {
  std::string stdout_bytes;
  std::string screen;
  int status;
};

// Runs `-n --color=always foo file` as the program would (the output hook
// installed, the line output started) inside a child, so that stdout and
// the compiled pattern stay the child's.
search_outcome colored_search(std::string const &file, bool console,
                              bool install_hook) {
  temp_dir dir;
  std::string out_path = dir / "out", screen_path = dir / "screen";
  child_result child = run_in_child([&] {
    int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    unsetenv("LORQ_COLOR");
    unsetenv("LORQ_COLORS");
    memory_console_reset(columns, 25, 0x07, true);
    memory_console_attach(console ? STDOUT_FILENO : -1);
    install_console_hook();
    TESTING_ONLY_console_hook_forget_session();
    run_settings.color_mode = 1;
    run_settings.line_number = 1;
    run_settings.before_context = run_settings.after_context = 0;
    // The default colors (LORQ_COLOR and LORQ_COLORS unset) and the
    // default row, as the command layer's start-up leaves them.
    matcher_compile = matcher_table[0].compile;
    matcher_execute = matcher_table[0].execute;
    std::string error;
    search_compiled = matcher_compile("foo", 3, &error);
    file_search_state.scratch = matcher_scratch_create(search_compiled);
    if (install_hook) console_install_output_hook();
    line_output_start();
    ancestry_record root{};
    int status = search_operand(file.c_str(), &root);
    fflush(stdout);
    std::string screen;
    for (int row = 0; row < 3; row++)
      screen += row_text(row) + "|" + row_attributes(row, 12) + "\n";
    int row, column;
    console_cursor_position(&row, &column);
    screen += std::to_string(row) + "," + std::to_string(column);
    int screen_fd = open(screen_path.c_str(), O_WRONLY | O_CREAT, 0600);
    if (write(screen_fd, screen.data(), screen.size()) < 0) _exit(99);
    _exit(status);
  });
  search_outcome outcome;
  outcome.screen = read_file(screen_path);
  outcome.status = child.status;
  outcome.stdout_bytes = read_file(out_path);
  return outcome;
}

TEST(ConsoleColor, RealSearchThroughStandardOutput) {
  temp_dir dir;
  std::string file = dir.write("notes", "a foo b\nxyz\nfoo\n");
  search_outcome shown = colored_search(file, true, true);
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(escaped(shown.stdout_bytes), "");
  // Line number green, separator cyan, match bright red, the rest normal;
  // each line starts at the left edge.
  EXPECT_EQ(shown.screen,
            "1:a foo b|020307070c0c0c0707070707\n"
            "3:foo|02030c0c0c07070707070707\n"
            "|070707070707070707070707\n"
            "2,0");
}

// Where descriptor 1 is not the console the hook declines, and the stream
// it sits in writes exactly what the plain stream would.
TEST(ConsoleColor, OutputUnchangedWhenNotTheConsole) {
  temp_dir dir;
  std::string file = dir.write("notes", "a foo b\nxyz\nfoo\n");
  search_outcome plain = colored_search(file, false, false);
  search_outcome hooked = colored_search(file, false, true);
  EXPECT_EQ(hooked.status, 0);
  EXPECT_NE(plain.stdout_bytes.find("\33[01;31m"), std::string::npos);
  EXPECT_EQ(escaped(hooked.stdout_bytes), escaped(plain.stdout_bytes));
  EXPECT_EQ(hooked.screen, plain.screen);
}

}  // namespace
