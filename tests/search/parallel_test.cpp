// The parallel search against the one-thread search: random small trees,
// random option sets, and -j 1, 2 and 8 must give the same standard output,
// standard error and exit status, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  if (rng() % 3 == 0)
    symlink("..", (t / (dirs[rng() % dirs.size()] + "/loop")).c_str());
  if (rng() % 4 == 0)
    symlink("nowhere", (t / (dirs[rng() % dirs.size()] + "/dangling")).c_str());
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

// -j values: numbers, 0 for one per processor, anything else refused.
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
