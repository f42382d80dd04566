// Tables of end-to-end output cases: every case runs the built program in a
// fresh directory holding the table's files, and checks standard output,
// standard error and the status exactly.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_lorq.h"

struct file_entry {
  std::string name;
  std::string bytes;
};

struct output_case {
  char const *name;
  std::vector<std::string> args;
  std::string out;
  int status = 0;
  std::string err = "";
  std::string input = "";
  std::vector<std::string> env = {};
};

inline void run_table(std::vector<file_entry> const &files,
                      std::vector<output_case> const &cases) {
  for (auto const &c : cases) {
    temp_dir t;
    for (auto const &f : files) t.write(f.name, f.bytes);
    lorq_options o;
    o.cwd = t.path;
    o.env = c.env;
    lorq_run r = run_lorq(c.args, c.input, o);
    EXPECT_EQ(escaped(r.out), escaped(c.out)) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
}

// count lines, every seventh "x foo N foo" and the others "plain line N":
// a file for the test builds to cut into many small parts.
inline std::string lines_with_matches(int count) {
  std::string text;
  for (int i = 0; i < count; i++)
    text += i % 7 ? "plain line " + std::to_string(i) + "\n"
                  : "x foo " + std::to_string(i) + " foo\n";
  return text;
}
