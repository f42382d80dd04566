// The parallel search against the one-thread search: random small trees,
// random option sets, and -j 1, 2 and 8 must give the same standard output,
// standard error and exit status, byte for byte.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/run_lorq.h"

namespace {

// Lines the files are made of: words the patterns look for, blank lines, a
// carriage return before the line end, a NUL (a binary file), long lines.
std::string random_line(std::mt19937 &rng) {
  static char const *const words[] = {"alpha",     "beta", "Gamma",    "delta",
                                      "x1",        "x_2",  "ALPHA",    "",
                                      "beta beta", "a.b",  "tab\there"};
  std::string line;
  int n = int(rng() % 4);
  for (int i = 0; i < n; i++) {
    if (i) line += ' ';
    line += words[rng() % (sizeof words / sizeof *words)];
  }
  if (rng() % 40 == 0) line += std::string(5000, 'z');
  return line;
}

std::string random_file(std::mt19937 &rng) {
  int kind = int(rng() % 8);
  if (kind == 0) return "";  // empty
  int lines = int(rng() % 30);
  std::string text;
  for (int i = 0; i < lines; i++) {
    text += random_line(rng);
    if (kind == 1 && i == lines / 2) text += '\0';  // binary
    text += kind == 2 ? "\r\n" : "\n";              // CR LF
  }
  if (kind == 3 && !text.empty()) text.pop_back();  // no final line end
  return text;
}

// A tree under t/root: nested directories, names with spaces, and (from
// the seed) a symbolic-link loop and a dangling link.
void random_tree(std::mt19937 &rng, temp_dir const &t) {
  static char const *const names[] = {"a",       "b.txt", "c d",   "e.c",
                                      "f g.txt", "h",     "i.txt", "j"};
  std::vector<std::string> dirs = {"root"};
  mkdir((t / "root").c_str(), 0755);
  int count = 3 + int(rng() % 25);
  for (int i = 0; i < count; i++) {
    std::string dir = dirs[rng() % dirs.size()];
    std::string name = dir + "/" +
                       names[rng() % (sizeof names / sizeof *names)] +
                       std::to_string(i);
    if (rng() % 4 == 0 && dirs.size() < 8) {
      mkdir((t / name).c_str(), 0755);
      dirs.push_back(name);
    } else {
      t.write(name, random_file(rng));
    }
  }
  if (rng() % 3 == 0) {
    std::string loop = t / (dirs[rng() % dirs.size()] + "/loop");
    EXPECT_EQ(0, symlink("..", loop.c_str()));
  }
  if (rng() % 4 == 0) {
    std::string dangling = t / (dirs[rng() % dirs.size()] + "/dangling");
    EXPECT_EQ(0, symlink("nowhere", dangling.c_str()));
  }
}

// Options drawn from the whole table, each with its own chance.
std::vector<std::string> random_options(std::mt19937 &rng) {
  static std::vector<std::vector<std::string>> const table = {
      {"-n"},
      {"-b"},
      {"-c"},
      {"-l"},
      {"-L"},
      {"-o"},
      {"-v"},
      {"-i"},
      {"-w"},
      {"-x"},
      {"-H"},
      {"-h"},
      {"-Z"},
      {"-T"},
      {"-s"},
      {"-q"},
      {"-a"},
      {"-I"},
      {"-U"},
      {"-u"},
      {"-z"},
      {"-E"},
      {"-F"},
      {"-P"},
      {"-m", "2"},
      {"-m", "1"},
      {"-A", "1"},
      {"-B", "2"},
      {"-C", "1"},
      {"--color=always"},
      {"--no-group-separator"},
      {"--group-separator=::"},
      {"--line-buffered"},
      {"--binary-files=without-match"},
      {"--include=*.txt"},
      {"--exclude=*.c"},
      {"--exclude-dir=h*"},
      {"--label=in"},
      {"-d", "skip"},
      {"-D", "skip"},
  };
  std::vector<std::string> options;
  for (auto const &entry : table)
    if (rng() % 9 == 0)
      options.insert(options.end(), entry.begin(), entry.end());
  return options;
}

std::string pattern(std::mt19937 &rng) {
  static char const *const patterns[] = {"alpha",  "beta|x1", "a",     "^$",
                                         "[a-z]_", "z",       "Gamma", "x"};
  return patterns[rng() % (sizeof patterns / sizeof *patterns)];
}

std::string shown(std::vector<std::string> const &args) {
  std::string line = "lorq";
  for (auto const &a : args) line += " '" + a + "'";
  return line;
}

TEST(Parallel, SameResultsAsOneThread) {
#if defined(__SANITIZE_THREAD__)
  int const cases = 12;  // each run takes a good part of a second
#else
  int const cases = lorq_sanitized_build ? 40 : 150;
#endif
  for (int seed = 1; seed <= cases; seed++) {
    std::mt19937 rng(seed);
    temp_dir t;
    random_tree(rng, t);
    std::vector<std::string> args = random_options(rng);
    args.push_back("-e");
    args.push_back(pattern(rng));
    int operands = int(rng() % 4);
    if (operands == 0) {
      args.insert(args.begin(), "-r");
      args.push_back("root");
    } else if (operands == 1) {
      args.insert(args.begin(), "-r");  // the working directory
    } else {
      args.push_back("-r");
      args.push_back("root");
      args.push_back("-");
      args.push_back("root");
    }
    lorq_options o;
    o.cwd = operands == 1 ? t / "root" : t.path;
    std::string input = "alpha from input\nbeta\n";
    std::vector<std::string> one = {"-j1"};
    one.insert(one.end(), args.begin(), args.end());
    lorq_run expected = run_lorq(one, input, o);
    for (char const *threads : {"-j2", "-j8"}) {
      std::vector<std::string> many = {threads};
      many.insert(many.end(), args.begin(), args.end());
      lorq_run got = run_lorq(many, input, o);
      std::string where =
          "seed " + std::to_string(seed) + ", in " + o.cwd + ": " + shown(many);
      ASSERT_EQ(escaped(got.out), escaped(expected.out)) << where;
      ASSERT_EQ(escaped(got.err), escaped(expected.err)) << where;
      ASSERT_EQ(got.status, expected.status) << where;
    }
  }
}

// The group separator between files depends on whether an earlier file
// printed anything: the first group of a later file gets one only then.
TEST(Parallel, GroupSeparatorBetweenFiles) {
  temp_dir t;
  t.write("d/1", "none\n");
  t.write("d/2", "x\nctx\n");
  t.write("d/3", "ctx\nx\n");
  t.write("d/4", std::string("binary\0x\n", 9));
  for (std::string a : {"-A1", "-B1", "-C1", "-c"}) {
    lorq_options o;
    o.cwd = t.path;
    lorq_run one = run_lorq({"-j1", a, "x", "d/1", "d/2", "d/3", "d/4"}, "", o);
    lorq_run many =
        run_lorq({"-j4", a, "x", "d/1", "d/2", "d/3", "d/4"}, "", o);
    EXPECT_EQ(escaped(many.out), escaped(one.out)) << a;
    EXPECT_EQ(many.status, one.status) << a;
  }
}

// True when every thread of the process is asleep.
bool all_asleep(pid_t pid) {
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR *tasks = opendir(dir.c_str());
  if (!tasks) return false;
  bool asleep = true;
  while (dirent *e = readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    std::string stat = read_file(dir + "/" + e->d_name + "/stat");
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size() ||
        stat[paren + 2] != 'S')
      asleep = false;
  }
  closedir(tasks);
  return asleep;
}

// Runs lorq on the FIFO `fifo` and then the rest of args. With `behind`,
// the FIFO gets its writer only once every thread of the run sleeps (three
// looks in a row, 10 ms apart, within 5 s), so that the workers have gone
// as far past the blocked head as the output budget and the unit window
// let them.
lorq_run run_on_fifo(std::vector<std::string> const &args,
                     std::string const &fifo, std::string const &input,
                     lorq_options const &o, bool behind) {
  lorq_process p = start_lorq(args, o);
  for (int look = 0, calm = 0; behind && look < 500 && calm < 3; look++) {
    usleep(10000);
    calm = all_asleep(p.pid) ? calm + 1 : 0;
  }
  lorq_process writer = start_writer(-1, fifo, input);
  lorq_run r;
  r.out = read_to_end(p.out);
  r.err = read_to_end(p.err);
  r.status = wait_lorq(p);
  wait_lorq(writer);
  return r;
}

// A head unit that blocks (a FIFO named first, without a writer yet) while
// the files after it all print: the workers fill the output budget (with
// -j 2, files whose records stay under a unit's cap) or the unit window
// (with -j 8, more small files than it holds), and stop there; then the
// head goes on, and the output must be -j 1's, whatever ends the run early
// (-l, -c, -m 1, -q at the first file).
TEST(Parallel, BlockedHeadWithTheWindowAndTheBudgetFull) {
  temp_dir t;
  for (int i = 0; i < 4200; i++) {
    char name[32];
    snprintf(name, sizeof name, "small/%d/%04d", i % 10, i);
    t.write(name, i % 7 ? "hit\n" : "miss\n");
  }
  std::string line = "a hit on a line of about forty bytes\n";
  std::string big;
  while (big.size() < (size_t(600) << 10)) big += line;
  for (char const *name : {"big/a", "big/b", "big/c", "big/d", "big/e"})
    t.write(name, big);
  std::string fifo = t / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct row {
    std::vector<std::string> args;
    std::string input;  // what the FIFO gets
  } const rows[] = {
      {{"-r", "hit"}, "hit in the fifo\n"},
      {{"-r", "-l", "hit"}, "hit\n"},
      {{"-r", "-c", "hit"}, "no\n"},
      {{"-r", "-m", "1", "hit"}, "hit\nhit\n"},
      {{"-r", "-q", "hit"}, "hit\n"},   // the head ends the run
      {{"-r", "-q", "hit"}, "none\n"},  // the first small file does
  };
  lorq_options o;
  o.cwd = t.path;
  o.single_run = true;
  for (auto const &r : rows) {
    std::vector<std::string> args = {"-j1"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    args.insert(args.end(), {"fifo", "big", "small"});
    lorq_run one = run_on_fifo(args, fifo, r.input, o, false);
    for (char const *threads : {"-j2", "-j8"}) {
      args[0] = threads;
      lorq_run many = run_on_fifo(args, fifo, r.input, o, true);
      EXPECT_EQ(many.out.size(), one.out.size()) << shown(args);
      EXPECT_TRUE(many.out == one.out) << shown(args);
      EXPECT_EQ(many.err, one.err) << shown(args);
      EXPECT_EQ(many.status, one.status) << shown(args);
    }
  }
}

// Runs lorq as run_on_fifo does, but gives up on a run that has not ended
// after a minute (killed, status -1): the early ends below must not wait
// for a worker that cannot go on.
lorq_run run_unless_stuck(std::vector<std::string> const &args,
                          lorq_options const &o) {
  lorq_process p = start_lorq(args, o);
  int status = 0;
  pid_t ended = 0;
  for (int look = 0; look < 6000 && ended == 0; look++) {
    ended = waitpid(p.pid, &status, WNOHANG);
    if (ended == 0) usleep(10000);
  }
  lorq_run r;
  if (ended == 0) {
    kill(p.pid, SIGKILL);
    waitpid(p.pid, &status, 0);
  } else if (WIFEXITED(status)) {
    r.status = WEXITSTATUS(status);
  }
  if (p.out >= 0) r.out = read_to_end(p.out);
  r.err = read_to_end(p.err);
  return r;
}

// Runs that end before their last unit (-q at a selection, a write error)
// end once, with -j 1's output, messages and status, whatever the threads:
// with many workers busy behind the unit that ends it, with a FIFO nobody
// writes to or a standard input held open after it (a worker waits there,
// and the end must not wait for that worker), and with standard output on a
// full device (one "write error", from whichever thread writes).
TEST(Parallel, EarlyEndsEndOnce) {
  temp_dir t;
  std::vector<std::string> files;
  for (int i = 0; i < 300; i++) {
    char name[32];
    snprintf(name, sizeof name, "tree/%d/%03d", i % 3, i);
    files.push_back(t.write(name, "a hit\n" + std::string(i % 5, '\n')));
  }
  std::string fifo = t / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct row {
    std::vector<std::string> args;  // files are appended with `all`
    bool all;
    bool full;        // standard output on /dev/full
    bool stdin_held;  // standard input a pipe nobody writes to or closes
  } const rows[] = {
      {{"-q", "hit"}, true, false, false},
      {{"-rq", "hit", "tree"}, false, false, false},
      {{"-q", "hit", "missing"}, true, false, false},
      {{"-q", "hit", files[0], "fifo"}, false, false, false},
      {{"-q", "hit", files[0], "-", files[1]}, false, false, true},
      {{"-r", "hit", "tree"}, false, true, false},
      {{"-c", "hit"}, true, true, false},
      {{"-rl", "hit", "missing", "tree"}, false, true, false},
  };
  for (auto const &r : rows) {
    std::vector<std::string> args = {"-j1"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    if (r.all) args.insert(args.end(), files.begin(), files.end());
    lorq_options o;
    o.cwd = t.path;
    if (r.full) o.stdout_path = "/dev/full";
    int held[2] = {-1, -1};
    if (r.stdin_held) {
      ASSERT_EQ(pipe(held), 0);
      o.stdin_fd = held[0];
    }
    lorq_run one = run_unless_stuck(args, o);
    std::string what = shown(std::vector<std::string>(
        args.begin(), args.begin() + std::min<size_t>(args.size(), 6)));
    EXPECT_NE(one.status, -1) << what;
    for (char const *threads : {"-j2", "-j8", "-j15"}) {
      args[0] = threads;
      lorq_run many = run_unless_stuck(args, o);
      EXPECT_EQ(escaped(many.out), escaped(one.out)) << threads << what;
      EXPECT_EQ(many.err, one.err) << threads << what;
      EXPECT_EQ(many.status, one.status) << threads << what;
    }
    if (r.stdin_held) {
      close(held[0]);
      close(held[1]);
    }
  }
}

// -j values: numbers, 0 for one per processor, anything else refused.
// Long directories of regular files, which workers take several at a time:
// a taken batch holds files whose output is over a record's cap (they wait
// for the head), files cut into parts (their units insert the parts), and
// the one file with the needle, where -q, -l and -m end in the middle of a
// batch; subdirectories come between. "wide" starts the workers at once;
// "narrow" is searched by the main thread alone for a while, so that a
// file waiting for its turn there waits for what that thread holds. Every
// row at -j2 and -j8 against -j1, with and without parts.
TEST(Parallel, BatchesOfFilesKeepTheOrder) {
  temp_dir t;
  std::string line = "a hit on a line of about forty bytes\n";
  // Long lines: over the cap in few lines, cheap in the sanitizer builds.
  std::string over_cap;
  while (over_cap.size() < (size_t(1100) << 10))
    over_cap += "hit " + std::string(100000, 'x') + "\n";
  std::string cut;
  while (cut.size() < 20000) cut += line;
  for (int i = 0; i < 400; i++) {
    char name[32];
    snprintf(name, sizeof name, "wide/%03d", i);
    std::string text = i % 3 ? "hit\n" : "miss\n";
    if (i == 150 || i == 260) text = over_cap;
    if (i % 50 == 7) text = cut;
    if (i == 211) text = "the needle\nhit\n";
    t.write(name, text);
    if (i % 90 == 5) t.write(std::string(name) + ".d/inner", "hit inside\n");
  }
  for (int i = 0; i < 100; i++) {
    char name[32];
    snprintf(name, sizeof name, "narrow/%03d", i);
    t.write(name, i == 55 ? "the needle\n" : i == 70 ? over_cap : "hit\n");
    if (i % 10 == 3) t.write(std::string(name) + ".d/inner", "hit inside\n");
  }
  struct row {
    std::vector<std::string> args;
    bool in_parts_too;  // again with the files cut into parts
  } const rows[] = {
      {{"-r", "-n", "hit", "wide"}, true},
      {{"-r", "-q", "needle", "wide"}, true},
      {{"-r", "-l", "needle", "wide"}, true},
      {{"-r", "-m1", "-H", "needle|inside", "-E", "wide"}, true},
      {{"-r", "-q", "needle", "narrow"}, false},
      {{"-r", "-n", "hit", "narrow"}, false},
  };
  for (char const *part_size : {"", "4096"}) {
    lorq_options o;
    o.cwd = t.path;
    o.single_run = true;  // the -j8 run is one of the rows' own
    if (*part_size)
      o.env = {std::string("LORQ_TEST_ONLY_PART_SIZE=") + part_size};
    for (auto const &r : rows) {
      if (*part_size && !r.in_parts_too) continue;
      std::vector<std::string> args = {"-j1"};
      args.insert(args.end(), r.args.begin(), r.args.end());
      lorq_run one = run_lorq(args, "", o);
      for (char const *threads : {"-j2", "-j8"}) {
        args[0] = threads;
        lorq_run many = run_lorq(args, "", o);
        std::string where = shown(args) + " parts " + part_size;
        EXPECT_EQ(many.out.size(), one.out.size()) << where;
        EXPECT_TRUE(many.out == one.out) << where;
        EXPECT_EQ(many.err, one.err) << where;
        EXPECT_EQ(many.status, one.status) << where;
      }
    }
  }
}

TEST(Parallel, ThreadCountOption) {
  temp_dir t;
  t.write("a", "x\n");
  t.write("b", "x\n");
  lorq_options o;
  o.cwd = t.path;
  for (std::string good : {"-j0", "-j1", "-j3", "--threads=2", "-j100000"}) {
    lorq_run r = run_lorq({good, "x", "a", "b"}, "", o);
    EXPECT_EQ(r.out, "a:x\nb:x\n") << good;
    EXPECT_EQ(r.status, 0) << good;
  }
  for (std::string bad : {"-1", "x", "2k", ""}) {
    lorq_run r = run_lorq({"-j", bad, "x", "a"}, "", o);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "lorq: " + bad + ": invalid number of threads\n");
    EXPECT_EQ(r.status, 2);
  }
  o.env = {"LORQ_OPTIONS=-j 2"};
  lorq_run r = run_lorq({"x", "a", "b"}, "", o);
  EXPECT_EQ(r.out, "a:x\nb:x\n");
}

}  // namespace
