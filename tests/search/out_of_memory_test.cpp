// Running out of memory, end to end: whatever allocation fails, and however
// little address space the run gets, it either prints what it prints with
// memory to spare, or stops with "lorq: memory exhausted" once and status 2
// after a prefix of that output made of whole lines. Never an abort, a crash, a
// hang, another message, or a line lost in the middle.
//
// The allocation sweep preloads tests/support/failing_allocation.c, which
// makes the Nth allocation of the run fail, and tries every N the run
// reaches. The sanitizer builds cannot preload it (their runtime must come
// first and owns malloc), nor limit the address space (their shadow memory
// alone is larger), so these cases run in the plain builds only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/run_lorq.h"

namespace {

// The output with the times of --json's records taken out: no two runs
// print the same ones.
std::string untimed(std::string text) {
  std::string const time_start = "{\"secs\":";
  for (size_t at = text.find(time_start); at != std::string::npos;
       at = text.find(time_start, at + 2)) {
    size_t const end = text.find("\"}", at);
    if (end == std::string::npos) break;
    text.replace(at, end + 2 - at, "{}");
  }
  return text;
}

// Empty when out and err are what a run may end with, given what it prints
// with memory to spare; else what is wrong.
std::string judge(lorq_run const &full, std::string const &timed_out,
                  std::string const &err, int status) {
  std::string const whole = untimed(full.out);
  std::string const out = untimed(timed_out);
  if (status == full.status && out == whole && err == full.err) return "";
  if (status != 2) return "status " + std::to_string(status);
  if (err != "lorq: memory exhausted\n") return "stderr " + escaped(err);
  if (whole.compare(0, out.size(), out) != 0)
    return "output not a prefix: " + escaped(out.substr(0, 400));
  if (!out.empty() && out.back() != '\n') return "output ends inside a line";
  return "";
}

#ifdef LORQ_FAILING_ALLOCATION

struct sweep_row {
  char const *name;
  std::vector<std::string> args;
  char const *locale = "C";
  // > 0: large files are cut in parts of this size, and each run is killed
  // after 20 s, so that a hang (a part's thread waiting for another that
  // stopped) fails the row with status 137 rather than stall the suite.
  size_t part_size = 0;
};

// A file, a pattern list, a tree small enough that the walk starts no
// worker and one of 300 files, enough that it does, a work tree with
// ignore files at several levels, and a file of some ten parts of 4 KiB.
void write_fixtures(temp_dir const &t) {
  t.write("f", "abc line\nxyz\nfoo abd\nabab\n");
  std::string parts;
  for (int i = 0; parts.size() < 40000; i++)
    parts += i % 5 ? "some other words\n" : "abc " + std::to_string(i) + "\n";
  t.write("parts", parts);
  t.write("list", "abc\nx.z\n");
  t.write("u", "caf\xc3\xa9 x\nabc\nna\xc3\xafve\n");
  for (int i = 0; i < 300; i++)
    t.write("tree/d" + std::to_string(i % 3) + "/f" + std::to_string(i),
            i % 4 ? "abc " + std::to_string(i) + "\nno\n" : "nothing\n");
  for (int i = 0; i < 6; i++) {
    std::string const n = std::to_string(i);
    t.write("small/a/f" + n, "abc " + n + "\nno\n");
    t.write("small/b/g" + n, "x abc\n");
  }
  t.write("repo/.git/info/exclude", "*.tmp\n");
  t.write("repo/.gitignore", "*.log\nb/x*\n");
  t.write("repo/.ignore", "c*\n");
  t.write("repo/b/.gitignore", "!x2\n");
  for (char const *name : {"a/f.txt", "a/g.log", "a/c2", "a/h.tmp", "b/x1",
                           "b/x2", "b/y1", "d/e/f"})
    t.write(std::string("repo/") + name, "abc\n");
}

lorq_options row_options(temp_dir const &t, sweep_row const &r) {
  lorq_options o;
  o.cwd = t.path;
  o.single_run = true;
  o.env = {std::string("LC_ALL=") + r.locale};
  if (r.part_size)
    o.env.push_back("LORQ_TEST_ONLY_PART_SIZE=" + std::to_string(r.part_size));
  return o;
}

// The row's run with its nth allocation failing (none for n = 0): its
// options, and the arguments that go with them (for a row in parts through
// timeout and env, so that the allocator is preloaded into lorq alone).
lorq_options failing_at(temp_dir const &t, sweep_row const &r, long n) {
  lorq_options o = row_options(t, r);
  if (r.part_size)
    o.program = "timeout";
  else
    o.env.push_back(std::string("LD_PRELOAD=") + LORQ_FAILING_ALLOCATION);
  o.env.push_back("FAILING_ALLOCATION=" + std::to_string(n));
  o.env.push_back("FAILING_ALLOCATION_COUNT=" + t / "count");
  return o;
}

std::vector<std::string> failing_args(sweep_row const &r,
                                      std::vector<std::string> const &args) {
  if (!r.part_size) return args;
  std::vector<std::string> command = {
      "-s",
      "KILL",
      "20",
      "env",
      std::string("LD_PRELOAD=") + LORQ_FAILING_ALLOCATION,
      LORQ_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// The allocations a run makes, none failing.
long allocations(temp_dir const &t, sweep_row const &r,
                 std::vector<std::string> const &args) {
  unlink((t / "count").c_str());
  run_lorq(failing_args(r, args), "", failing_at(t, r, 0));
  return atol(read_file(t / "count").c_str());
}

// At most this many runs per row: beyond it the sweep takes every Kth
// allocation.
constexpr long SWEEP_RUNS = 400;

// Runs the row with its Nth allocation failing, for N from the first the
// row may fail to one past the count of a run where none fails; several
// runs at a time. Outside the C locale the first ones are the C library's
// loading of the locale (as many as -V makes), which answers a failure
// there as a missing locale, and the run goes on in the C locale.
void sweep(temp_dir const &t, sweep_row const &r) {
  lorq_run const full = run_lorq(r.args, "", row_options(t, r));
  ASSERT_NE(full.out, "") << r.name;
  long const calls = allocations(t, r, r.args);
  ASSERT_GT(calls, 0) << r.name;
  long const first =
      std::string(r.locale) == "C" ? 1 : allocations(t, r, {"-V"}) + 1;
  long const step = (calls + 1 - first) / SWEEP_RUNS + 1;
  constexpr long batch = 8;
  for (long n = first; n <= calls + 1;) {
    std::vector<lorq_process> running;
    std::vector<long> failing;
    for (; n <= calls + 1 && running.size() < batch; n += step) {
      running.push_back(
          start_lorq(failing_args(r, r.args), failing_at(t, r, n)));
      failing.push_back(n);
    }
    for (size_t i = 0; i < running.size(); i++) {
      std::string const out = read_to_end(running[i].out);
      std::string const err = read_to_end(running[i].err);
      int const status = wait_lorq(running[i]);
      EXPECT_EQ(judge(full, out, err, status), "")
          << r.name << ", allocation " << failing[i] << " of " << calls;
    }
  }
}

#endif

}  // namespace

TEST(OutOfMemory, EveryAllocationMayFail) {
#ifndef LORQ_FAILING_ALLOCATION
  GTEST_SKIP() << "no preloaded allocator in a sanitizer build";
#else
  temp_dir t;
  write_fixtures(t);
  // The extended pattern does not grow the C library's node table: when a
  // reallocation of that table fails halfway, the library's own compile
  // frees a block twice and aborts, whatever its caller does. The rows of
  // --replace, --json and the ignore files reach state that each thread
  // makes at its first use (one of them in workers).
  sweep_row const rows[] = {
      {"extended", {"-n", "-E", "ab[cd]|x.z", "f"}},
      {"basic, back-reference", {"-o", "\\(ab\\)\\1", "f"}},
      {"perl", {"-c", "-P", "ab\\w", "f"}},
      {"list", {"-f", "list", "f"}},
      {"small tree, -j 4", {"-r", "-j", "4", "abc", "small"}},
      {"tree of 300 files, -j 4", {"-r", "-j", "4", "abc", "tree"}},
      {"perl over that tree", {"-r", "-c", "-j", "4", "-P", "ab\\w", "tree"}},
      {"UTF-8 class", {"-o", "-E", "[[:alpha:]]+.", "u"}, "C.UTF-8"},
      {"--replace, extended", {"-o", "--replace=<\\1>", "-E", "a(b|c)", "f"}},
      {"--replace, perl", {"-o", "--replace=<$1>", "-P", "a(b|c)", "f"}},
      {"--replace after a line number",
       {"-n", "--replace=<\\2\\1>", "-E", "(a)(b|c)", "f"}},
      {"--replace over that tree, -j 4",
       {"-r", "-j", "4", "--replace=<\\1>", "-E", "a(b|c)", "tree"}},
      {"--json", {"--json", "-E", "a(b|c)", "f"}},
      {"--json over that tree, -j 4",
       {"-r", "-j", "4", "--json", "abc", "tree"}},
      {"ignore files", {"-r", "--exclude-ignored", "abc", "repo"}},
      // The automata of exact bounds, shared by the parts' threads: one
      // that ran out of memory building them left the others waiting.
      {"a file in parts, -o, -j 8",
       {"-j", "8", "-o", "-E", "a(b|c)", "parts"},
       "C",
       4096},
  };
  for (auto const &r : rows) sweep(t, r);
#endif
}

TEST(OutOfMemory, LittleAddressSpaceForALargeFileInParts) {
  if (lorq_sanitized_build) GTEST_SKIP() << "shadow memory exceeds any limit";
  temp_dir t;
  std::string text;
  for (int i = 0; text.size() < (size_t(3) << 20); i++)
    text += i % 5 ? "some other words " + std::to_string(i) + "\n"
                  : "abc " + std::to_string(i) + " in line\n";
  t.write("large", text);
  std::vector<std::string> const args = {"-n", "-j", "8", "abc", "large"};
  lorq_options o;
  o.cwd = t.path;
  o.single_run = true;
  o.env = {"LORQ_TEST_ONLY_PART_SIZE=65536"};
  lorq_run const full = run_lorq(args, "", o);
  ASSERT_EQ(full.status, 0);
  // From too little for the threads' stacks (the run goes on alone) to
  // enough for all of them, through limits that fail the parts' buffers.
  // A run that hangs is killed (status 137) rather than stall the suite.
  o.program = "sh";
  for (int mib = 16; mib <= 96; mib += 4) {
    std::vector<std::string> limited = {
        "-c", "ulimit -v \"$0\" && exec timeout -s KILL 20 \"$@\"",
        std::to_string(mib << 10), LORQ_BINARY};
    limited.insert(limited.end(), args.begin(), args.end());
    lorq_run const r = run_lorq(limited, "", o);
    EXPECT_EQ(judge(full, r.out, r.err, r.status), "") << mib << " MiB";
  }
}

// The C library allocates the registration of a thread_local's destructor
// at the thread's first use of it and aborts the run when it cannot: the
// sweep meets only the thread_locals its rows reach, the link all of them.
TEST(OutOfMemory, NoThreadLocalHasADestructor) {
  lorq_options o;
  o.program = "nm";
  o.single_run = true;
  lorq_run const r = run_lorq({"--undefined-only", LORQ_BINARY}, "", o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("__cxa_thread_atexit"), std::string::npos);
}
