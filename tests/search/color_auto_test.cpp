// --color=auto colors a terminal that can show colors: standard output must
// be a terminal, NO_COLOR unset or empty, and TERM set, not empty and not
// "dumb". --color=always asks nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_lorq.h"

TEST(ColorAuto, TerminalAndEnvironment) {
  temp_dir t;
  std::string file = t.write("f", "a\nx1\n");
  std::string const colored = "\33[01;31m\33[Kx\33[m\33[K1\n";
  std::string const plain = "x1\n";
  struct row {
    char const *when;
    std::vector<std::string> env;
    std::string const &out;
  } const rows[] = {
      {"auto", {"TERM=xterm"}, colored},
      {"auto", {"TERM=xterm", "NO_COLOR="}, colored},
      {"auto", {}, plain},
      {"auto", {"TERM="}, plain},
      {"auto", {"TERM=dumb"}, plain},
      {"auto", {"TERM=xterm", "NO_COLOR=1"}, plain},
      {"always", {"TERM=dumb", "NO_COLOR=1"}, colored},
  };
  for (auto const &r : rows) {
    std::string label = std::string(r.when);
    for (auto const &e : r.env) label += " " + e;
    // TERM only as the row sets it.
    lorq_options o;
    o.terminal = true;
    o.unset = {"TERM"};
    o.env = r.env;
    lorq_run run =
        run_lorq({"--color=" + std::string(r.when), "x", file}, "", o);
    EXPECT_EQ(escaped(run.out), escaped(r.out)) << label;
    EXPECT_EQ(run.status, 0) << label;
  }
  // On a pipe the terminal test alone says no.
  lorq_options o;
  o.env = {"TERM=xterm"};
  lorq_run piped = run_lorq({"--color=auto", "x", file}, "", o);
  EXPECT_EQ(piped.out, plain);
  EXPECT_EQ(piped.status, 0);
}
