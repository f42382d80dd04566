// Running out of memory, end to end: whatever allocation fails, the run
// either prints what it prints with memory to spare, or stops with "lorq:
// memory exhausted" once and status 2 after a prefix of that output made of
// whole lines. Never an abort, a crash, a hang, another message, or a line lost
// in the middle.
//
// The allocation sweep preloads tests/support/failing_allocation.c, which
// makes the Nth allocation of the run fail, and tries every N the run
// reaches. The sanitizer builds cannot preload it (their runtime must come
// first and owns malloc), so the sweep runs in the plain builds only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/run_lorq.h"

#ifdef LORQ_FAILING_ALLOCATION
namespace {

// Empty when out and err are what a run may end with, given what it prints
// with memory to spare; else what is wrong.
std::string judge(lorq_run const &full, std::string const &out,
                  std::string const &err, int status) {
  if (status == full.status && out == full.out && err == full.err) return "";
  if (status != 2) return "status " + std::to_string(status);
  if (err != "lorq: memory exhausted\n") return "stderr " + escaped(err);
  if (full.out.compare(0, out.size(), out) != 0)
    return "output not a prefix: " + escaped(out.substr(0, 400));
  if (!out.empty() && out.back() != '\n') return "output ends inside a line";
  return "";
}

struct sweep_row {
  char const *name;
  std::vector<std::string> args;
};

// A file, a pattern list and a tree small enough that the walk starts no
// worker.
void write_fixtures(temp_dir const &t) {
  t.write("f", "abc line\nxyz\nfoo abd\nabab\n");
  t.write("list", "abc\nx.z\n");
  for (int i = 0; i < 6; i++) {
    std::string const n = std::to_string(i);
    t.write("small/a/f" + n, "abc " + n + "\nno\n");
    t.write("small/b/g" + n, "x abc\n");
  }
}

lorq_options failing_at(temp_dir const &t, long n) {
  lorq_options o;
  o.cwd = t.path;
  o.single_run = true;
  o.env = {std::string("LD_PRELOAD=") + LORQ_FAILING_ALLOCATION,
           "FAILING_ALLOCATION=" + std::to_string(n),
           "FAILING_ALLOCATION_COUNT=" + t / "count"};
  return o;
}

// Runs the row with its Nth allocation failing, for every N from 1 to one
// past the count of a run where none fails; several runs at a time.
void sweep(temp_dir const &t, sweep_row const &r) {
  lorq_options plain;
  plain.cwd = t.path;
  plain.single_run = true;
  lorq_run const full = run_lorq(r.args, "", plain);
  ASSERT_NE(full.out, "") << r.name;
  lorq_run const counted = run_lorq(r.args, "", failing_at(t, 0));
  ASSERT_EQ(judge(full, counted.out, counted.err, counted.status), "")
      << r.name;
  long const calls = atol(read_file(t / "count").c_str());
  ASSERT_GT(calls, 0) << r.name;
  constexpr long batch = 8;
  for (long first = 1; first <= calls + 1; first += batch) {
    std::vector<lorq_process> running;
    for (long n = first; n < first + batch && n <= calls + 1; n++)
      running.push_back(start_lorq(r.args, failing_at(t, n)));
    for (size_t i = 0; i < running.size(); i++) {
      std::string const out = read_to_end(running[i].out);
      std::string const err = read_to_end(running[i].err);
      int const status = wait_lorq(running[i]);
      EXPECT_EQ(judge(full, out, err, status), "")
          << r.name << ", allocation " << first + long(i) << " of " << calls;
    }
  }
}

}  // namespace
#endif

TEST(OutOfMemory, EveryAllocationMayFail) {
#ifndef LORQ_FAILING_ALLOCATION
  GTEST_SKIP() << "no preloaded allocator in a sanitizer build";
#else
  temp_dir t;
  write_fixtures(t);
  // The extended pattern does not grow the C library's node table: when a
  // reallocation of that table fails halfway, the library's own compile
  // frees a block twice and aborts, whatever its caller does.
  sweep_row const rows[] = {
      {"extended", {"-n", "-E", "ab[cd]|x.z", "f"}},
      {"basic, back-reference", {"-o", "\\(ab\\)\\1", "f"}},
      {"perl", {"-c", "-P", "ab\\w", "f"}},
      {"list", {"-f", "list", "f"}},
      {"small tree, -j 4", {"-r", "-j", "4", "abc", "small"}},
  };
  for (auto const &r : rows) sweep(t, r);
#endif
}
