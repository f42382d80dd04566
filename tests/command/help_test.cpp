// Usage, help and version texts, the program name they show, and the
// exit-time check of standard output that covers them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/diag.h"
#include "src/command/startup.h"
#include "tests/command/driver_test_support.h"
#include "tests/support/run_lorq.h"

namespace {

std::string const help_text = read_file(LORQ_FIXTURES "/command/help.txt");
std::string const version_text =
    read_file(LORQ_FIXTURES "/command/version.txt");

TEST(HelpAndVersion, WhichTextAndWhere) {
  ASSERT_FALSE(help_text.empty());
  ASSERT_FALSE(version_text.empty());
  run_rows({
      {{}, {"", usage_lines, 2}},
      {{"--help"}, {help_text, "", 0}},
      {{"--he"}, {help_text, "", 0}},
      {{"-V"}, {version_text, "", 0}},
      {{"--version"}, {version_text, "", 0}},
      // Version wins over help whatever their order.
      {{"-V", "--help"}, {version_text, "", 0}},
      {{"--help", "-V"}, {version_text, "", 0}},
      // Help is shown only after parsing, so errors found while parsing
      // come first.
      {{"--help", "-X", "bogus"}, {"", "lorq: invalid matcher bogus\n", 2}},
      {{"--help", "-k"},
       {"", "lorq: invalid option -- 'k'\n" + usage_lines, 2}},
      // Help and version end the run before any input is read.
      {{"--help", "x", "/nonexistent"}, {help_text, "", 0}},
  });
}

TEST(HelpAndVersion, ProgramNameFromArgv0) {
  struct row {
    std::string argv0;
    std::string name;
  } const rows[] = {
      {"C:/TOOLS/LORQ.EXE", "LORQ"},
      {"A:\\BIN\\LORQ.EXE", "LORQ"},
      {"C:LORQ.EXE", "LORQ"},
      {"./build/lorq", "lorq"},
      {"/usr/bin/lorq", "lorq"},
      // The last dot is not in the file name: nothing is cut.
      {"../lorq-2.11/lorq", "lorq"},
      {"lorq.exe", "lorq"},
      {"lorq", "lorq"},
  };
  for (auto const &r : rows) {
    lorq_options o;
    o.argv0 = r.argv0;
    std::string usage = "Usage: " + r.name +
                        " [OPTION]... PATTERN [FILE]...\nTry '" + r.name +
                        " --help' for more information.\n";
    expect_run(run_lorq({}, "", o), {"", usage, 2}, r.argv0);
    // The name is changed in place, so the option parser's own message
    // agrees with the program's.
    expect_run(run_lorq({"-k"}, "", o),
               {"", r.name + ": invalid option -- 'k'\n" + usage, 2},
               r.argv0 + " -k");
    std::string version = run_lorq({"-V"}, "", o).out;
    EXPECT_EQ(version.substr(0, version.find('\n')), r.name + " (lorq) 2.11")
        << r.argv0;
  }
}

// Invoked as elorq or florq the program is lorq -E or -F, after a warning;
// a name that only looks alike changes nothing.
TEST(HelpAndVersion, InvokedNameChoosesTheMatcher) {
  std::string const elorq_warning =
      "elorq: warning: elorq is deprecated; use lorq -E\n";
  std::string const florq_warning =
      "florq: warning: florq is deprecated; use lorq -F\n";
  struct row {
    std::string argv0;
    std::vector<std::string> args;
    expected_run want;
  } const rows[] = {
      {"elorq", {"x|z"}, {"bxc\n", elorq_warning, 0}},
      {"/usr/bin/elorq", {"-c", "a|x"}, {"2\n", elorq_warning, 0}},
      {"florq", {"a|b"}, {"a|b\n", florq_warning, 0}},
      {"florq.exe", {"."}, {"b.c\n", florq_warning, 0}},
      {"florq", {"-F", "a|b"}, {"a|b\n", florq_warning, 0}},
      {"florq",
       {"-E", "a"},
       {"", florq_warning + "florq: conflicting matchers specified\n", 2}},
      {"ELORQ", {"x|z"}, {"", "", 1}},
      {"elorqx", {"b.c"}, {"b.c\nbxc\n", "", 0}},
  };
  for (auto const &r : rows) {
    lorq_options o;
    o.argv0 = r.argv0;
    expect_run(run_lorq(r.args, "b.c\nbxc\na|b\n", o), r.want,
               r.argv0 + " " + joined(r.args));
  }
}

TEST(HelpAndVersion, ProgramNameRuleEdges) {
  struct row {
    char const *argv0;
    char const *name;
  } const rows[] = {
      {"C:/TOOLS/LORQ.EXE", "LORQ"},
      {"dir.d/lorq", "lorq"},
      {"a.b.c", "a.b"},
      {"/lorq", "lorq"},
      // Nothing would be left: the text is kept whole.
      {"/usr/bin/", "/usr/bin/"},
      {"C:", "C:"},
      // A leading dot starts a name rather than an extension.
      {"./.lorq", ".lorq"},
  };
  char const *saved_name = invocation_name;
  for (auto const &r : rows) {
    std::string text = r.argv0;
    set_program_name(text.data());
    EXPECT_STREQ(text.c_str(), r.name) << r.argv0;
    EXPECT_STREQ(invocation_name, r.name) << r.argv0;
  }
  invocation_name = saved_name;
}

// Writes that fail on a full device. The help text is larger than the
// stream's buffer, so its failure shows up at a write before the close; the
// version text is still buffered when the stream is closed. Either way the
// message names the system's reason. -q makes the status of this check 0.
TEST(HelpAndVersion, WriteErrorAtExit) {
  run_row const rows[] = {
      {{"--help"}, {"", "lorq: write error: No space left on device\n", 2}},
      {{"-V"}, {"", "lorq: write error: No space left on device\n", 2}},
      {{"-q", "-V"}, {"", "lorq: write error: No space left on device\n", 0}},
      {{"-q", "--help"},
       {"", "lorq: write error: No space left on device\n", 0}},
      {{"y"}, {"", "lorq: write error: No space left on device\n", 2}},
      {{"x"}, {"", "", 1}},
  };
  lorq_options o;
  o.stdout_path = "/dev/full";
  for (auto const &r : rows)
    expect_run(run_lorq(r.args, "y\n", o), r.want, joined(r.args));
}

// Runs the program with the given argv[0] and descriptor 1 closed,
// feeding input on standard input; out stays empty.
lorq_run run_without_stdout(std::vector<std::string> const &args,
                            std::string const &input,
                            std::string const &argv0 = LORQ_BINARY) {
  lorq_options o;
  o.stdout_closed = true;
  o.argv0 = argv0;
  return run_lorq(args, input, o);
}

// A closed standard output: closing it fails for a bad descriptor, which
// is a loss only when something was left to write.
TEST(HelpAndVersion, ClosedStandardOutputAtExit) {
  std::string const lost = "lorq: write error: Bad file descriptor\n";
  run_row const rows[] = {
      {{"y"}, {"", lost, 2}},
      {{"-V"}, {"", lost, 2}},
      {{"-q", "-V"}, {"", lost, 0}},
      {{"--color=always", "y"}, {"", lost, 2}},
      // Nothing to write: no message, the status of the search.
      {{"x"}, {"", "", 1}},
      {{"-q", "y"}, {"", "", 0}},
      {{"--color=always", "-q", "y"}, {"", "", 0}},
  };
  for (auto const &r : rows)
    expect_run(run_without_stdout(r.args, "y\n"), r.want, joined(r.args));
}

// An empty argv[0] names nothing: the messages use the default name. (The
// usage lines go to standard error, so a closed standard output loses
// nothing.)
TEST(HelpAndVersion, EmptyArgv0) {
  expect_run(run_without_stdout({}, "", ""), {"", usage_lines, 2}, "no name");
  expect_run(run_without_stdout({"-k"}, "", ""),
             {"", "lorq: invalid option -- 'k'\n" + usage_lines, 2},
             "no name, -k");
}

}  // namespace
