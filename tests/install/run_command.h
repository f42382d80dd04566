// Runs another program (make, bash, groff or an installed lorq) for the tests
// of installation, the manual page and the completion.
#pragma once

#include <set>
#include <string>
#include <vector>

struct command_run {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

// Runs argv[0] (looked up in /usr/bin:/bin when it has no slash) through the
// tests' one runner (tests/support/run_lorq.h), in its scrubbed environment
// plus `env`. Standard input is empty unless `input` is given; `cwd` empty
// keeps the test's directory.
command_run run_command(std::vector<std::string> const &argv,
                        std::vector<std::string> const &env = {},
                        std::string const &cwd = "",
                        std::string const &input = "");

// The source tree and the build directory of the lorq under test.
std::string source_dir();
std::string build_dir();

// The long option names (without "--") of the option table in
// src/command/*.cpp together with those the --help text names; the table's
// entries that only keep an abbreviation's meaning are left out.
std::set<std::string> program_long_options();
