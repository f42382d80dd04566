// End-to-end cases for the repository view: ignore files against git's own
// answer on random trees and per rule, .ignore files, operands that are
// ignored, hidden names, file types, --max-depth, and a recursion option
// from LORQ_OPTIONS without a FILE. run_lorq repeats every tree case with
// -j8 and requires the same output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/run_lorq.h"

namespace {

// The environment both lorq and git see: a home of the case's own, so
// that the user's global git configuration cannot leak in.
std::vector<std::string> home_env(temp_dir const &home) {
  // Git reads $HOME/.gitconfig, $XDG_CONFIG_HOME/git/config and, by default,
  // $XDG_CONFIG_HOME/git/ignore, so a test sets global rules by writing ".gitconfig" or
  // "config/git/ignore" into `home`. GIT_CONFIG_NOSYSTEM shuts out the machine-wide file as well.
  return {"HOME=" + home.path, "XDG_CONFIG_HOME=" + home.path + "/config",
          "GIT_CONFIG_NOSYSTEM=1"};
}

// Goes through run_lorq with another program name, so git gets the same kind of working directory,
// environment and output capture as lorq.
lorq_run run_git(std::vector<std::string> const &args, std::string const &cwd,
                 std::vector<std::string> const &env) {
  lorq_options o;
  o.program = "git";
  o.cwd = cwd;
  o.env = env;
  return run_lorq(args, "", o);
}

void git_init(std::string const &dir, std::vector<std::string> const &env) {
  // No template: the sample hooks are many files and cost time.
  lorq_run r = run_git({"init", "-q", "--template=", "."}, dir, env);
  // A fatal assertion returns from this helper only; the calling test goes on after a failed init.
  ASSERT_EQ(r.status, 0) << r.err;
}

// The files git counts as part of the work tree: tracked and untracked,
// less what the ignore files exclude.
std::set<std::string> git_files(std::string const &dir,
                                std::vector<std::string> const &env) {
  // No test here adds anything to the index, so the names come from --others. With -z they end in
  // NUL and are not quoted, so spaces and glob characters arrive as they are on disk.
  lorq_run r =
      run_git({"ls-files", "-z", "--cached", "--others", "--exclude-standard"},
              dir, env);
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> files;
  // Each name is ended by a NUL, not separated by one: "a\0b\0" yields "a" at 0 and "b" at 2, and
  // the search from 4 finds nothing and ends the loop.
  for (size_t at = 0, end; (end = r.out.find('\0', at)) != std::string::npos;
       at = end + 1)
    files.insert(r.out.substr(at, end - at));
  return files;
}

// The files `lorq -rl -Z --exclude-ignored '' [extra...]` lists in dir.
std::set<std::string> lorq_files(std::string const &dir,
                                 std::vector<std::string> const &env,
                                 std::vector<std::string> const &extra = {}) {
  lorq_options o;
  o.cwd = dir;
  o.env = env;
  // The empty pattern matches every line, so -l lists each searched file that has at least one.
  // `extra` goes before the pattern and so can hold options only. No FILE is given, which makes
  // the names relative to `dir` without a leading "./", the form git prints.
  std::vector<std::string> args = {"-rlZ", "--exclude-ignored"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("");
  lorq_run r = run_lorq(args, "", o);
  EXPECT_EQ(r.err, "");
  // A rule such as "*" can leave nothing to list, and then the status for no selected line, 1, is
  // the right one.
  EXPECT_EQ(r.status, r.out.empty() ? 1 : 0);
  std::set<std::string> files;
  for (size_t at = 0, end; (end = r.out.find('\0', at)) != std::string::npos;
       at = end + 1)
    files.insert(r.out.substr(at, end - at));
  return files;
}

// One escaped name a line, so that two sets compared as text give a readable difference on
// failure.
std::string shown(std::set<std::string> const &files) {
  std::string text;
  for (auto const &f : files) text += escaped(f) + "\n";
  return text;
}

// --- Random trees -------------------------------------------------------

// Names with spaces, glob characters, hidden names and ignore-file
// syntax characters.
char const *const name_pool[] = {
    "a",  "b",   "ab",  "a b", "x.o", "y.txt", ".h",   ".hid", "d*",
    "q?", "[a]", "c]",  "!n",  "#c",  "s ",    "k.o",  "A",    "bb",
    "m",  "lib", "out", "e-f", "t.c", "u.h",   "a.b.c"};

// A tree and the ignore rules aimed at it, all drawn from one generator. build must run before
// line or ignore_file, which take their names from `paths`. Every draw moves the generator on, so
// adding or reordering one changes all that follows for the same seed.
struct random_tree {
  std::mt19937 rng;
  std::vector<std::string> dirs;   // relative, "" for the top
  std::vector<std::string> paths;  // every entry, relative
  explicit random_tree(uint32_t seed) : rng(seed) {}
  // n must be at least 1: with 0 the upper bound wraps round to the largest size_t.
  size_t pick(size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(rng);
  }
  bool chance(int percent) { return int(pick(100)) < percent; }

  // Makes two to five draws in `dir` and goes down for about 40 in 100 of the new names while
  // depth is under 3, so directories nest three levels below the top at most and the deepest hold
  // only files. The first name drawn in a directory cannot be a duplicate, so no directory stays
  // empty, and writing the files below it is what creates it.
  void build(temp_dir const &t, std::string const &dir, int depth) {
    dirs.push_back(dir);
    size_t count = 2 + pick(4);
    for (size_t i = 0; i < count; i++) {
      std::string name = name_pool[pick(std::size(name_pool))];
      std::string path = dir.empty() ? name : dir + "/" + name;
      // A name drawn twice is dropped. Otherwise a file could be written where a directory already
      // stands, or a directory be filled a second time.
      if (std::find(paths.begin(), paths.end(), path) != paths.end()) continue;
      paths.push_back(path);
      if (depth < 3 && chance(40))
        build(t, path, depth + 1);
      else
        t.write(path, "line\n");
    }
  }

  // A name as a pattern: as it is, or with its special bytes quoted.
  std::string as_pattern(std::string name) {
    // Left as it is, "d*" works as a glob and may match more than the entry it came from. That
    // does no harm, since git's answer is the expected one whatever the pattern means.
    if (chance(50)) return name;
    std::string quoted;
    for (char c : name) {
      if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\' ||
          (c == ' ' && &c == &name.back()))
        quoted += '\\';
      quoted += c;
    }
    // These two bytes are special only at the start of a line, so "!n" becomes "\!n" while "a!n"
    // would stay.
    if (!quoted.empty() && (quoted[0] == '!' || quoted[0] == '#'))
      quoted = "\\" + quoted;
    return quoted;
  }

  // One random line for an ignore file in directory dir.
  std::string line(std::string const &dir) {
    // Patterns are read relative to the directory of their ignore file, so only entries below
    // `dir` are candidates, with that prefix cut off: for "lib", the path "lib/out/m" gives
    // "out/m". Comparing the slash too keeps a sibling such as "lib2/m" out.
    std::vector<std::string> below;
    for (auto const &p : paths)
      if (dir.empty() || p.compare(0, dir.size() + 1, dir + "/") == 0)
        below.push_back(dir.empty() ? p : p.substr(dir.size() + 1));
    // The fallback name keeps pick from being called with 0.
    std::string rel = below.empty() ? "a" : below[pick(below.size())];
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is taken.
    std::string base = rel.substr(rel.rfind('/') + 1);
    std::string p;
    // Eleven equally likely shapes, the last one under default. None of them records what it
    // should match, so a new shape needs no expected result.
    switch (pick(11)) {
      case 0:
        p = as_pattern(base);
        break;
      case 1:
        p = "/" + as_pattern(rel);
        break;
      case 2:
        p = as_pattern(rel);
        break;
      case 3:
        // The second half of the name after a star: "y.txt" gives "*txt", and a single letter such
        // as "m" gives "*m".
        p = "*" + base.substr(base.size() / 2);
        break;
      case 4:
        p = base;
        // One byte becomes a wildcard, as "lib" to "l?b". The name is not quoted here, so its own
        // glob characters stay active.
        p[pick(p.size())] = '?';
        break;
      case 5:
        p = "**/" + as_pattern(base);
        break;
      case 6:
        p = rel.substr(0, rel.find('/')) + "/**";
        break;
      case 7: {
        size_t slash = rel.find('/');
        p = slash == std::string::npos ? "**/" + rel
                                       : rel.substr(0, slash) + "/**/" + base;
        break;
      }
      case 8: {
        p = base;
        size_t i = pick(p.size());
        // Puts a set in place of one byte: "lib" at 1 gives "l[ix-z]b", which still matches it, or
        // "l[!i]b", which does not. Special bytes are let through on purpose of the draw: a "!"
        // turns the first form into the negated "[!x-z]", and a "]" placed first stands for
        // itself.
        std::string set = chance(50) ? std::string("[") + p[i] + "x-z]"
                                     : std::string("[!") + p[i] + "]";
        p = p.substr(0, i) + set + p.substr(i + 1);
        break;
      }
      case 9:
        p = chance(50) ? "*" : "*/" + as_pattern(base);
        break;
      default:
        p = chance(50) ? "# " + base : "";
        break;
    }
    // The three additions are independent and combine, as in "!lib/  ". They also fall on the
    // comment and blank lines of the default shape, which gives odd rules such as "!" or "/"
    // alone.
    if (chance(25)) p = "!" + p;
    if (chance(20)) p += "/";
    if (chance(10)) p += "  ";
    return p;
  }

  std::string ignore_file(std::string const &dir) {
    std::string text;
    size_t lines = 1 + pick(4);
    for (size_t i = 0; i < lines; i++) text += line(dir) + "\n";
    return text + "# end\n";  // never empty: lorq lists only files with a line
  }
};

TEST(Repository, RandomTreesAgreeWithGit) {
  // The seed is the loop counter, so a sanitizer build covers the first 40 of the same trees.
  int const trees = lorq_sanitized_build ? 40 : 120;
  for (int seed = 1; seed <= trees; seed++) {
    temp_dir home;
    temp_dir t;
    random_tree tree{uint32_t(seed)};
    tree.build(t, "", 0);
    auto env = home_env(home);
    git_init(t.path, env);
    // The pool holds neither ".git" nor ".gitignore", so these writes cannot overwrite an entry of
    // the tree. The ignore files are listed like other files, and a rule such as "*" can exclude
    // them too.
    for (auto const &dir : tree.dirs)
      if (tree.chance(50))
        t.write(dir.empty() ? ".gitignore" : dir + "/.gitignore",
                tree.ignore_file(dir));
    // Rules in info/exclude are relative to the top of the work tree, hence the empty directory;
    // the global files below work the same way.
    if (tree.chance(50)) t.write(".git/info/exclude", tree.ignore_file(""));
    // At most one global file is in force: 30 in 100 trees have it at the default place, 21 (30 of
    // the remaining 70) have it named by core.excludesFile, and the other 49 have none.
    if (tree.chance(30)) {
      home.write("config/git/ignore", tree.ignore_file(""));
    } else if (tree.chance(30)) {
      home.write("global ignore", tree.ignore_file(""));
      home.write(".gitconfig",
                 "[user]\n\tname = x\n[core]\n"
                 "\texcludesFile = \"~/global ignore\"\n");
    }
    std::set<std::string> expected = git_files(t.path, env);
    std::set<std::string> got = lorq_files(t.path, env);
    // The report holds the seed and the ignore files next to both listings, so that a differing
    // rule can be found by reading.
    if (got != expected) {
      std::string files;
      for (auto const &d : tree.dirs) {
        std::string g =
            read_file(t / (d.empty() ? "" : d + "/") + ".gitignore");
        if (!g.empty()) files += "[" + d + "/.gitignore]\n" + g;
      }
      files += "[info/exclude]\n" + read_file(t / ".git/info/exclude");
      ADD_FAILURE() << "seed " << seed << "\n"
                    << files << "git:\n"
                    << shown(expected) << "lorq:\n"
                    << shown(got);
      // One differing tree is enough; the later seeds would bury its report.
      break;
    }
  }
}

// --- One rule at a time -------------------------------------------------

struct rule_case {
  char const *name;
  std::string gitignore;  // the top .gitignore
  std::vector<std::string> files;
  std::set<std::string> listed;  // by lorq and git alike
  // Written after the top .gitignore, for rules that live elsewhere: a deeper .gitignore or
  // .git/info/exclude.
  std::vector<std::pair<std::string, std::string>> more = {};  // other files
};

// Each expected list is worked out by hand and checked against both programs, so a mistake in a
// row shows as a failure of git too.
TEST(Repository, EachRuleAgreesWithGit) {
  // "a.o" and "build" each occur at the top and one level down, which tells an anchored pattern
  // from one that applies at every depth.
  std::vector<std::string> const tree = {"a.o",     "b.c",     "d/a.o",
                                         "d/e/f.c", "build/x", "src/build/y"};
  // The .gitignore itself is in every expected list, since no row excludes it. Two rows differ
  // only in what is excluded: after "*.o" the line "!d/a.o" brings the file back, but after "d/"
  // it cannot, because the directory itself is out and nothing below it is looked at.
  std::vector<rule_case> cases = {
      {"blank lines and comments",
       "\n# a.o\n\n",
       tree,
       {".gitignore", "a.o", "b.c", "d/a.o", "d/e/f.c", "build/x",
        "src/build/y"}},
      {"a name at every depth",
       "a.o\n",
       tree,
       {".gitignore", "b.c", "d/e/f.c", "build/x", "src/build/y"}},
      {"a leading slash anchors",
       "/a.o\n",
       tree,
       {".gitignore", "b.c", "d/a.o", "d/e/f.c", "build/x", "src/build/y"}},
      {"a middle slash anchors",
       "d/a.o\ne/f.c\n",
       tree,
       {".gitignore", "a.o", "b.c", "d/e/f.c", "build/x", "src/build/y"}},
      {"a trailing slash: directories only",
       "build/\nb.c/\n",
       {"b.c", "build/x", "src/build/y", "x/build"},
       {".gitignore", "b.c", "x/build"}},
      {"negation re-includes",
       "*.o\n!d/a.o\n",
       tree,
       {".gitignore", "b.c", "d/a.o", "d/e/f.c", "build/x", "src/build/y"}},
      {"the last matching line wins",
       "!a.o\na.o\n",
       tree,
       {".gitignore", "b.c", "d/e/f.c", "build/x", "src/build/y"}},
      {"no re-inclusion below an excluded directory",
       "d/\n!d/a.o\n",
       tree,
       {".gitignore", "a.o", "b.c", "build/x", "src/build/y"}},
      {"star and question mark stop at a slash",
       "d/*.c\n*/f.c\n?/a.o\n",
       tree,
       {".gitignore", "a.o", "b.c", "d/e/f.c", "build/x", "src/build/y"}},
      {"brackets: ranges, negation, classes",
       "[a-b].[!c]\n[[:alpha:]].c\n",
       tree,
       {".gitignore", "build/x", "src/build/y"}},
      {"leading **/",
       "**/build/y\n**/e\n",
       tree,
       {".gitignore", "a.o", "b.c", "d/a.o", "build/x"}},
      {"trailing /**",
       "d/**\n",
       tree,
       {".gitignore", "a.o", "b.c", "build/x", "src/build/y"}},
      {"middle /**/",
       "d/**/f.c\nsrc/**/y\n",
       tree,
       {".gitignore", "a.o", "b.c", "d/a.o", "build/x"}},
      {"escapes of # ! and trailing spaces",
       "\\#h\n\\!n\nsp\\ \nb.c  \n",
       {"#h", "!n", "sp ", "sp", "b.c"},
       {".gitignore", "sp"}},
      {"case matters",
       "A.O\nB.C\n",
       {"a.o", "b.c"},
       {".gitignore", "a.o", "b.c"}},
      {"carriage returns end lines",
       "a.o\r\nb.c\r\n",
       tree,
       {".gitignore", "d/e/f.c", "build/x", "src/build/y"}},
      {"a deeper file wins",
       "*.o\n",
       tree,
       {".gitignore", "b.c", "d/.gitignore", "d/a.o", "d/e/f.c", "build/x",
        "src/build/y"},
       {{"d/.gitignore", "!a.o\n"}}},
      {"info/exclude below every .gitignore",
       "!b.c\n",
       tree,
       {".gitignore", "a.o", "b.c", "d/a.o", "build/x", "src/build/y"},
       {{".git/info/exclude", "b.c\nf.c\n"}}},
  };
  // Paths of 511 to 513 bytes below the top, around where the path of an
  // entry no longer fits the stack; the longest named whole by a negation.
  std::string const d(100, 'd');
  // Four components of 100 bytes and their slashes make 404 bytes. The names add 107, 108 and 109,
  // for 511, 512 and 513. The length is spread over directories because a single name is limited
  // to 255 bytes on common file systems.
  std::string const deep = d + "/" + d + "/" + d + "/" + d + "/";
  std::string const name_513 = std::string(107, 'n') + ".o";
  // "*.o" drops the paths of 511 and 512 bytes, and the negation must match all 513 bytes to bring
  // the last one back, so a path cut short on the way would lose it.
  cases.push_back(
      {"long paths",
       "*.o\n!/" + deep + name_513 + "\n",
       {deep + std::string(105, 'n') + ".o",
        deep + std::string(106, 'n') + ".o", deep + name_513, deep + "c"},
       {".gitignore", deep + name_513, deep + "c"}});
  for (auto const &c : cases) {
    temp_dir home;
    temp_dir t;
    auto env = home_env(home);
    git_init(t.path, env);
    for (auto const &f : c.files) t.write(f, "line\n");
    // The added comment line changes no rule.
    t.write(".gitignore", c.gitignore + "#\n");
    for (auto const &[name, text] : c.more) t.write(name, text);
    EXPECT_EQ(shown(lorq_files(t.path, env)), shown(c.listed)) << c.name;
    EXPECT_EQ(shown(git_files(t.path, env)), shown(c.listed)) << c.name;
  }
}

// The global excludes file, named by the configuration files read as text
// (the later one winning) or found at its default place, applies inside a
// work tree only.
TEST(Repository, GlobalExcludesFile) {
  struct global_case {
    char const *name;
    std::vector<std::pair<std::string, std::string>> home;
    std::set<std::string> listed;
  };
  // "~/" stands for the HOME of the case, "; note" is a comment, and section and key names ignore
  // case. The user's .gitconfig is read after config/git/config, so g2 replaces g1 instead of
  // adding to it: "c" goes and "a" stays. A subsection, [core "x"], is not [core], so its key has
  // no effect.
  std::vector<global_case> const cases = {
      {"default place", {{"config/git/ignore", "a\n"}}, {"b", "c"}},
      {"named in the user configuration",
       {{".gitconfig", "[core]\n  excludesfile = ~/g ; note\n"}, {"g", "b\n"}},
       {"a", "c"}},
      {"the later configuration wins",
       {{"config/git/config", "[core]\nexcludesFile=~/g1\n"},
        {".gitconfig", "[Core]\n\tExcludesFile = ~/g2\n"},
        {"g1", "a\n"},
        {"g2", "c\n"}},
       {"a", "b"}},
      {"other sections do not count",
       {{".gitconfig",
         "[core \"x\"]\nexcludesfile = ~/g\n[user]\n"
         "excludesfile = ~/g\n"},
        {"g", "a\n"}},
       {"a", "b", "c"}},
  };
  for (auto const &c : cases) {
    temp_dir home;
    temp_dir t;
    auto env = home_env(home);
    for (auto const &[name, text] : c.home) home.write(name, text);
    for (char const *f : {"a", "b", "c"}) t.write(f, "line\n");
    // Must come before git_init, which turns this same directory into a work tree. The global file
    // is already in place and must change nothing yet.
    EXPECT_EQ(shown(lorq_files(t.path, env)), shown({"a", "b", "c"}))
        << c.name << ": outside a work tree";
    git_init(t.path, env);
    EXPECT_EQ(shown(lorq_files(t.path, env)), shown(c.listed)) << c.name;
    EXPECT_EQ(shown(git_files(t.path, env)), shown(c.listed)) << c.name;
  }
}

// --- Scopes, operands, .ignore ------------------------------------------

struct view_case {
  char const *name;
  std::vector<std::string> args;  // after "-rl -e ''"
  std::string out;                // sorted
  int status = 0;
  std::string err = "";
  std::vector<std::string> env = {};
};

// Runs each row from the top of `t`. The order in which a walk meets files is not part of the
// check: the output is sorted, so `out` must be written in byte order, with "Makefile" before
// "m.c".
void run_view_cases(temp_dir const &t, std::vector<view_case> const &cases) {
  for (auto const &c : cases) {
    lorq_options o;
    o.cwd = t.path;
    o.env = c.env;
    // The pattern is given with -e, so that whatever a row adds after it is read as options and
    // operands.
    std::vector<std::string> args = {"-rl", "-e", ""};
    args.insert(args.end(), c.args.begin(), c.args.end());
    lorq_run r = run_lorq(args, "", o);
    EXPECT_EQ(sorted_lines(r.out), c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
}

TEST(Repository, ScopesOperandsAndDotIgnore) {
  temp_dir home;
  temp_dir t;
  auto env = home_env(home);
  // w/ is a work tree holding a nested one, n/; plain/ is no work tree.
  t.write("w/.gitignore", "*.log\nbuild/\n/top\n");
  // Overrides the .gitignore beside it: keep.log comes back despite "*.log". "secret" has no slash
  // and so also drops w/src/secret.
  t.write("w/.ignore", "!keep.log\nsecret\n");
  t.write("w/a.log", "x\n");
  t.write("w/keep.log", "x\n");
  t.write("w/top", "x\n");
  t.write("w/build/out", "x\n");
  t.write("w/src/top", "x\n");
  t.write("w/src/secret", "x\n");
  t.write("w/src/b.log", "x\n");
  t.write("w/src/c", "x\n");
  // The nested work tree goes by its own .gitignore: n/c is dropped, while n/d.log is listed
  // although the outer file excludes "*.log".
  t.write("w/n/.gitignore", "c\n");
  t.write("w/n/c", "x\n");
  t.write("w/n/d.log", "x\n");
  t.write("plain/.gitignore", "a\n");
  t.write("plain/.ignore", "b\n");
  t.write("plain/a", "x\n");
  t.write("plain/b", "x\n");
  // Takes back the "b" of the .ignore above it for this directory and excludes "c" here, so
  // plain/b is dropped and plain/sub/b is listed.
  t.write("plain/sub/.ignore", "!b\nc\n");
  t.write("plain/sub/b", "x\n");
  t.write("plain/sub/c", "x\n");
  git_init(t / "w", env);
  git_init(t / "w/n", env);
  std::vector<view_case> cases = {
      {"a work tree, with .ignore above .gitignore",
       {"--exclude-ignored", "w"},
       "w/.gitignore\nw/.ignore\nw/keep.log\nw/n/.gitignore\nw/n/d.log\n"
       "w/src/c\nw/src/top\n"},
      {"an operand below the root sees the rules above it",
       {"--exclude-ignored", "w/src"},
       "w/src/c\nw/src/top\n"},
      {"operands are searched even when ignored",
       {"--exclude-ignored", "w/a.log", "w/build", "w/src/secret"},
       "w/a.log\nw/build/out\nw/src/secret\n"},
      {".gitignore outside a work tree does not apply, .ignore does",
       {"--exclude-ignored", "plain"},
       "plain/.gitignore\nplain/.ignore\nplain/a\nplain/sub/.ignore\n"
       "plain/sub/b\n"},
      {"without the option everything is searched",
       {"plain/sub", "w/n/c"},
       "plain/sub/.ignore\nplain/sub/b\nplain/sub/c\nw/n/c\n"},
      {"hidden names",
       {"--exclude-hidden", "plain", "w/.ignore"},
       "plain/a\nplain/b\nplain/sub/b\nplain/sub/c\nw/.ignore\n"},
      {"a hidden operand is searched",
       {"--exclude-hidden", "w/.gitignore"},
       "w/.gitignore\n"},
      {"both, and .git skipped",
       {"--exclude-ignored", "--exclude-hidden"},
       "plain/a\nplain/sub/b\nw/keep.log\nw/n/d.log\nw/src/c\nw/src/top\n"},
  };
  // The rows leave `env` empty; all of them need the private home.
  for (auto &c : cases) c.env = env;
  run_view_cases(t, cases);
  // The same from inside the work tree, with "." and no operand.
  lorq_options o;
  // The rules of w/ must be found by looking upwards from the working directory: b.log is dropped
  // by w/.gitignore and secret by w/.ignore.
  o.cwd = t / "w/src";
  o.env = env;
  lorq_run r = run_lorq({"-rl", "--exclude-ignored", ""}, "", o);
  EXPECT_EQ(sorted_lines(r.out), "c\ntop\n");
  r = run_lorq({"-rl", "--exclude-ignored", "", "."}, "", o);
  EXPECT_EQ(sorted_lines(r.out), "./c\n./top\n");
}

// A work tree whose ".git" is a file naming the administrative directory
// (a linked work tree): its info/exclude is that of the common directory.
TEST(Repository, GitFileNamesTheAdministrativeDirectory) {
  // The layout is written by hand and git is not run. "gitdir: ../store" is taken from tree/, and
  // the "../common" in store/commondir from store/, which leads to common/info/exclude. Its "a"
  // drops tree/a and tree/d/a. The pattern "x" occurs in neither .git nor .gitignore, so those two
  // do not appear in the output.
  temp_dir t;
  t.write("store/commondir", "../common\n");
  t.write("common/info/exclude", "a\n");
  t.write("tree/.git", "gitdir: ../store\n");
  t.write("tree/.gitignore", "b\n");
  for (char const *f : {"tree/a", "tree/b", "tree/c", "tree/d/a"})
    t.write(f, "x\n");
  lorq_options o;
  o.cwd = t.path;
  lorq_run r = run_lorq({"-rl", "--exclude-ignored", "x", "tree"}, "", o);
  EXPECT_EQ(sorted_lines(r.out), "tree/c\n");
  EXPECT_EQ(r.err, "");
}

// An ignore file that cannot be read (here a link to itself) is reported
// and left out; the rest of the walk goes on.
TEST(Repository, UnreadableIgnoreFile) {
  temp_dir t;
  t.write("d/a", "x\n");
  t.write("d/b", "x\n");
  // The target is relative to d/, so the link leads back to itself and opening it fails with
  // ELOOP.
  ASSERT_EQ(symlink(".ignore", (t / "d/.ignore").c_str()), 0);
  lorq_options o;
  o.cwd = t.path;
  lorq_run r = run_lorq({"-rl", "--exclude-ignored", "x", "d"}, "", o);
  EXPECT_EQ(sorted_lines(r.out), "d/a\nd/b\n");
  // Once as an ignore file, once as a file of the walk.
  EXPECT_EQ(r.err,
            "lorq: d/.ignore: Too many levels of symbolic links\n"
            "lorq: d/.ignore: Too many levels of symbolic links\n");
  // The error decides the status even though two files were selected.
  EXPECT_EQ(r.status, 2);
}

// --- Types and depth ----------------------------------------------------

TEST(Repository, TypesAndDepth) {
  // "t.c.txt" shows that a type's pattern must match the whole name: it is not listed for type c.
  // "q.foo" has a type only when a row defines one.
  temp_dir t;
  for (char const *f :
       {"m.c", "m.h", "p.py", "Makefile", "notes.txt", "src/x.c", "src/x.rs",
        "src/deep/y.c", "src/deep/z.md", "t.c.txt", "q.foo"})
    t.write(f, "line\n");
  // Only the row with a missing argument expects this hint; a bad value gets the one-line message
  // alone.
  std::string const usage =
      "Usage: lorq [OPTION]... PATTERN [FILE]...\n"
      "Try 'lorq --help' for more information.\n";
  // Types and --include must both accept a file: *.md is included but is not type c, so only m.h
  // is left. --type-not takes away what its type claims even if -t asked for it, as m.h, which cpp
  // shares with c. Several --type-add for one name add up, and commas separate patterns. Depth
  // counts from each operand: with 1, "src" alone leaves out src/deep/y.c, but naming src/deep as
  // well brings it in. At 0 a directory yields nothing and a file operand is still searched.
  run_view_cases(
      t,
      {
          {"one type", {"-t", "c"}, "m.c\nm.h\nsrc/deep/y.c\nsrc/x.c\n"},
          {"several types: the union",
           {"-tpython", "--type=make", "-t", "rust"},
           "Makefile\np.py\nsrc/x.rs\n"},
          {"--type-not",
           {"--type-not=c", "--type-not", "txt"},
           "Makefile\np.py\nq.foo\nsrc/deep/z.md\nsrc/x.rs\n"},
          {"-t and --type-not",
           {"-t", "c", "--type-not=cpp"},
           "m.c\nsrc/deep/y.c\nsrc/x.c\n"},
          {"types and --include",
           {"-t", "c", "--include=*.h", "--include=*.md"},
           "m.h\n"},
          {"operands are not tested",
           {"-t", "rust", "p.py", "src"},
           "p.py\nsrc/x.rs\n"},
          {"--type-add, before or after its use",
           {"-t", "foo", "--type-add=foo:*.foo,Make*", "--type-add", "foo:y.*"},
           "Makefile\nq.foo\nsrc/deep/y.c\n"},
          {"--type-add from LORQ_OPTIONS",
           {"-t", "foo"},
           "q.foo\n",
           0,
           "",
           {"LORQ_OPTIONS=--type-add=foo:*.foo"}},
          {"an unknown type",
           {"-t", "nosuch"},
           "",
           2,
           "lorq: 'nosuch': unknown file type\n"},
          {"a bad definition",
           {"--type-add=c"},
           "",
           2,
           "lorq: 'c': invalid file type definition\n"},
          {"a bad definition: empty pattern",
           {"--type-add=x:*.x,"},
           "",
           2,
           "lorq: 'x:*.x,': invalid file type definition\n"},
          {"depth 0: the operand alone",
           {"--max-depth=0", "src", "m.c"},
           "m.c\n"},
          {"depth 1", {"--max-depth", "1", "src"}, "src/x.c\nsrc/x.rs\n"},
          {"depth 2 below each operand",
           {"--max-depth=1", "src", "src/deep"},
           "src/deep/y.c\nsrc/deep/z.md\nsrc/x.c\nsrc/x.rs\n"},
          {"depth and type", {"--max-depth=1", "-t", "c"}, "m.c\nm.h\n"},
          {"a bad depth",
           {"--max-depth=-1"},
           "",
           2,
           "lorq: -1: invalid max depth\n"},
          {"a missing depth",
           {"--max-depth"},
           "",
           2,
           "lorq: option '--max-depth' requires an argument\n" + usage},
      });
}

TEST(Repository, TypeList) {
  lorq_run r =
      run_lorq({"--type-list", "--type-add=zz:*.zz,ZZ", "--type-add=c:*.inc"});
  std::string const list = r.out;
  // The newline in front lets every search below begin with "\n", so that "c: " is found only at
  // the start of a line, the first line included.
  r.out = "\n" + list;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Sorted, one type a line, each with its patterns in order.
  EXPECT_EQ(sorted_lines(list), list);
  // Patterns added to a built-in type go after its own.
  EXPECT_NE(r.out.find("\nc: *.c, *.h, *.inc\n"), std::string::npos) << r.out;
  EXPECT_NE(
      r.out.find("\nmake: GNUmakefile, Makefile, makefile, *.mak, *.mk\n"),
      std::string::npos);
  // The expected text is 13 bytes long, so this checks that the new type is the last line.
  EXPECT_EQ(list.substr(list.size() - 13), "zz: *.zz, ZZ\n");
  // Only the presence of these types is checked, so their patterns can grow without a change here.
  for (char const *type :
       {"cpp",   "python",   "rust", "go",   "java", "js",   "ts",  "shell",
        "cmake", "markdown", "json", "yaml", "toml", "html", "css", "sql",
        "perl",  "ruby",     "php",  "lua",  "asm",  "tex",  "txt", "xml"})
    EXPECT_NE(r.out.find(std::string("\n") + type + ": "), std::string::npos)
        << type;
}

// A recursion option from LORQ_OPTIONS without a FILE searches "." when
// standard input is a terminal, and reads standard input otherwise.
TEST(Repository, RecursionFromLorqOptionsWithoutFile) {
  temp_dir t;
  t.write("d/f", "hit\n");
  t.write("g", "hit\n");
  for (char const *threads : {"-j1", "-j8"}) {
    lorq_options o;
    o.cwd = t.path;
    // The thread count travels in the variable too, so both options come from there and the
    // command line holds only the pattern.
    o.env = {"LORQ_OPTIONS=-r " + std::string(threads)};
    o.terminal = true;
    lorq_run r = run_lorq({"hit"}, "", o);
    EXPECT_EQ(sorted_lines(r.out), "d/f:hit\ng:hit\n") << threads;
    EXPECT_EQ(r.status, 0);
    // The same options serve all three runs, so the terminal has to be switched off again before
    // input is supplied.
    o.terminal = false;
    r = run_lorq({"hit"}, "a hit\nno\n", o);
    // No file name in front and no hit from the tree: -r from the variable did not start a walk.
    EXPECT_EQ(r.out, "a hit\n") << threads;
    EXPECT_EQ(r.status, 0);
    // Standard input is now a regular file. It must be read as standard input all the same: the
    // label is not "g", and d/f is not searched.
    o.stdin_path = t / "g";
    r = run_lorq({"-H", "hit"}, "", o);
    EXPECT_EQ(r.out, "(standard input):hit\n") << threads;
  }
}

}  // namespace
