// One compile per run, whatever the thread count: the test builds'
// LORQ_TEST_ONLY_COMPILES names a file the run writes its compile counts to
// as it ends (the chosen row's compiles, and the automata compiled). For
// every row, a search of a tree with -j 8 and of a large file in parts must
// count what the same search with -j 1 counts, one row compile each, and
// print the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/run_lorq.h"

namespace {

struct counted_run {
  lorq_run run;
  std::string counts;  // "compiles N automata M\n"
};

counted_run run_counted(temp_dir const &t, std::vector<std::string> args,
                        std::string const &locale, size_t part_size = 0) {
  std::string const file = t / "counts";
  unlink(file.c_str());
  lorq_options o;
  o.cwd = t.path;
  o.single_run = true;
  o.env = {"LC_ALL=" + locale, "LORQ_TEST_ONLY_COMPILES=" + file};
  if (part_size)
    o.env.push_back("LORQ_TEST_ONLY_PART_SIZE=" + std::to_string(part_size));
  counted_run r{run_lorq(args, "", o), ""};
  r.counts = read_file(file);
  return r;
}

TEST(CompileOnce, EveryRowCompilesOncePerRun) {
  temp_dir t;
  // Enough files that the workers start, and one file cut into many parts.
  std::string big;
  for (int i = 0; i < 2000; i++)
    big += "line " + std::to_string(i) + " foo_set abab caf\xc3\xa9 x\n";
  for (int i = 0; i < 120; i++)
    t.write("tree/d" + std::to_string(i % 6) + "/f" + std::to_string(i),
            i % 7 ? "nothing here\n" : "foo_set abab\ncaf\xc3\xa9 done\n");
  t.write("big", big);
  struct row {
    char const *name;
    std::vector<std::string> options;  // before the pattern
    std::string pattern;
    char const *locale;
  } const rows[] = {
      {"basic", {"-G"}, "foo_s[e]t", "C"},
      {"extended", {"-E", "-i"}, "FOO_(set|get)", "C"},
      {"fixed", {"-F"}, "abab\nfoo_set", "C"},
      {"perl", {"-P"}, "foo_\\w+", "C"},
      {"awk", {"-X", "awk"}, "ab(ab)+", "C"},
      {"back-reference", {"-G"}, "\\(ab\\)\\1", "C"},
      {"UTF-8 class", {"-E", "-o"}, "caf[[:alpha:]]", "C.UTF-8"},
      // Counted, -o prints nothing: no thread builds what only exact
      // mode needs.
      {"UTF-8 class, counted", {"-E", "-o", "-c"}, "caf[[:alpha:]]", "C.UTF-8"},
  };
  for (row const &r : rows) {
    std::vector<std::string> tree = r.options;
    tree.insert(tree.end(), {"-rc", "-e", r.pattern, "tree"});
    std::vector<std::string> whole = r.options;
    whole.insert(whole.end(), {"-n", "-e", r.pattern, "big"});
    for (int in_parts = 0; in_parts < 2; in_parts++) {
      std::vector<std::string> const &args = in_parts ? whole : tree;
      std::vector<std::string> one = args;
      one.insert(one.begin(), "-j1");
      counted_run single = run_counted(t, one, r.locale);
      ASSERT_EQ(single.run.status, 0) << r.name << ": " << single.run.err;
      EXPECT_EQ(single.counts.rfind("compiles 1 ", 0), 0u)
          << r.name << ": " << single.counts;
      std::vector<std::string> many = args;
      many.insert(many.begin(), "-j8");
      // Parts of 4 KiB: the big file is cut into some twenty parts.
      counted_run parallel =
          run_counted(t, many, r.locale, in_parts ? 4096 : 0);
      EXPECT_EQ(parallel.counts, single.counts) << r.name;
      EXPECT_EQ(parallel.run.out, single.run.out) << r.name;
      EXPECT_EQ(parallel.run.err, single.run.err) << r.name;
      EXPECT_EQ(parallel.run.status, single.run.status) << r.name;
    }
  }
}

}  // namespace
