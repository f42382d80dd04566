// The examples of the README and of the manual page's EXAMPLES, run as a
// reader pastes them into a shell in the source tree: each must select
// something or nothing (status 0 or 1) without a message. "lorq" and
// "build/lorq" both name the program under test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/install/run_command.h"
#include "tests/support/run_lorq.h"

namespace {

std::string replaced(std::string text, std::string const &from,
                     std::string const &to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos;
       at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The command lines of the README's indented blocks that run lorq, in the
// sections from "## Examples" up to the next section after "## Using lorq".
std::vector<std::string> readme_examples() {
  std::istringstream in(read_file(source_dir() + "/README.md"));
  std::vector<std::string> commands;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0)
      inside = line == "## Examples" || line == "## Using lorq";
    if (!inside || line.rfind("    ", 0) != 0) continue;
    std::string command = line.substr(4);
    if (command.find_first_not_of(' ') == std::string::npos ||
        command[command.find_first_not_of(' ')] == '#')
      continue;
    if (command.find("lorq ") != std::string::npos) commands.push_back(command);
  }
  return commands;
}

// The lines between .EX and .EE in the EXAMPLES section, with the roff
// escapes the page uses turned back into characters.
std::vector<std::string> manual_examples() {
  std::istringstream in(read_file(source_dir() + "/doc/lorq.1"));
  std::vector<std::string> commands;
  bool section = false, block = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".SH", 0) == 0) section = line == ".SH EXAMPLES";
    if (!section) continue;
    if (line == ".EX") {
      block = true;
    } else if (line == ".EE") {
      block = false;
    } else if (block) {
      line = replaced(line, "\\-", "-");
      line = replaced(line, "\\(aq", "'");
      commands.push_back(replaced(line, "\\e", "\\"));
    }
  }
  return commands;
}

void expect_each_runs(std::vector<std::string> const &commands) {
  // A directory holding "lorq", first on PATH.
  temp_dir bin;
  ASSERT_EQ(symlink(LORQ_BINARY, (bin / "lorq").c_str()), 0);
  for (auto const &command : commands) {
    command_run run =
        run_command({"sh", "-c", replaced(command, "build/lorq", "lorq")},
                    {"PATH=" + bin.path + ":/usr/bin:/bin"}, source_dir());
    EXPECT_TRUE(run.status == 0 || run.status == 1)
        << command << ": status " << run.status;
    EXPECT_EQ(run.err, "") << command;
  }
}

TEST(examples, of_the_readme_run_in_the_source_tree) {
  std::vector<std::string> commands = readme_examples();
  ASSERT_GE(commands.size(), 9u);
  expect_each_runs(commands);
}

TEST(examples, of_the_manual_page_run_in_the_source_tree) {
  std::vector<std::string> commands = manual_examples();
  ASSERT_GE(commands.size(), 6u);
  expect_each_runs(commands);
}

}  // namespace
