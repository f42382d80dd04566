// Shared pieces of the command driver's end-to-end cases.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_lorq.h"

// The two usage lines that follow every usage error.
inline std::string const usage_lines =
    "Usage: lorq [OPTION]... PATTERN [FILE]...\n"
    "Try 'lorq --help' for more information.\n";

// What one run must produce, byte for byte.
struct expected_run {
  std::string out;
  std::string err;
  int status;
};

inline std::string joined(std::vector<std::string> const &args) {
  std::string text;
  for (auto const &a : args) text += (text.empty() ? "" : " ") + a;
  return text;
}

inline void expect_run(lorq_run const &run, expected_run const &want,
                       std::string const &label) {
  EXPECT_EQ(escaped(run.out), escaped(want.out)) << label;
  EXPECT_EQ(escaped(run.err), escaped(want.err)) << label;
  EXPECT_EQ(run.status, want.status) << label;
}

// One run: its arguments and what it must produce.
struct run_row {
  std::vector<std::string> args;
  expected_run want;
};

// Runs every row with the same standard input, in cwd (empty keeps the
// test's working directory).
inline void run_rows(std::vector<run_row> const &rows,
                     std::string const &input = "",
                     std::string const &cwd = "") {
  lorq_options o;
  o.cwd = cwd;
  for (auto const &r : rows)
    expect_run(run_lorq(r.args, input, o), r.want, joined(r.args));
}
