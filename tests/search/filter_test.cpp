// File-name filters: pattern kinds, suffix retries, options and the lines
// of an exclusion file.
#include "src/search/filter.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/run_lorq.h"

namespace {

// Filters live for the whole run and are never released; the tests keep
// theirs reachable in the same way.
// A plain array: it outlives the static destructors, as the run's own
// filters do.
name_filter *test_filters[256];
// Number of slots in use, and also the index of the next free one.
size_t test_filter_count;

// Creates an empty filter and records it in the array. The bound is checked before the slot is
// written, and running out ends the whole test program rather than failing one test, so the array
// must grow if the tests ever need more than 256 filters.
name_filter *new_filter() {
  if (test_filter_count == std::size(test_filters)) abort();
  return test_filters[test_filter_count++] = filter_create();
}

// With these options a name that matches is rejected. Adding FILTER_INCLUDE turns the sense round:
// a matching name is kept and one that matches nothing is rejected.
constexpr int exclude_options = FILTER_WILDCARDS;
constexpr int include_options = FILTER_WILDCARDS | FILTER_INCLUDE;

// Adds the patterns in the order given, all with the same options. Tests that need different
// options within one filter call filter_add themselves.
name_filter *filter_of(std::vector<char const *> const &patterns, int options) {
  name_filter *filter = new_filter();
  for (char const *p : patterns) filter_add(filter, p, options);
  return filter;
}

// The answer depends on whether a special character is still live after quoting. In the pattern
// a\\* the first backslash quotes the second, which leaves the star live; in a\* the star itself
// is quoted. FNM_NOESCAPE takes the quoting away, so the same a\* then counts as a wildcard. A
// lone closing bracket counts too.
TEST(HasWildcards, QuotingAndNoEscape) {
  struct row {
    char const *pattern;
    int options;
    bool expected;
  } const rows[] = {
      {"main.c", 0, false},
      {"*.c", 0, true},
      {"a?c", 0, true},
      {"[ab]", 0, true},
      {"x]", 0, true},
      {"a\\*b", 0, false},  // quoted star
      {"a\\\\*", 0, true},  // quoted backslash, then a real star
      {"a\\", 0, false},    // backslash at the very end
      {"a\\*", FNM_NOESCAPE, true},
      {"a\\b", FNM_NOESCAPE, false},
      {"", 0, false},
  };
  for (auto const &r : rows)
    EXPECT_EQ(has_wildcards(r.pattern, r.options), r.expected) << r.pattern;
}

// Each row: the patterns of one filter, its options, and names with the
// expected verdict of filter_excludes.
struct filter_case {
  // Printed with the name when a check fails, since many names share one expectation line.
  char const *what;
  std::vector<char const *> patterns;
  // Applies to every pattern of the case.
  int options;
  // True means the filter rejects the name. For an include filter that is the name no pattern
  // matches, such as notes.txt.
  std::vector<std::pair<char const *, bool>> names;
};

// Several verdicts rest on which tails of a name are tried. For the literal main.c, the name
// src/main.c fails whole and then matches from the byte after the slash, while main.c/ leaves only
// an empty tail and fails. For /b, the name a//b offers /b after its first slash, but a/b offers
// only b. FILTER_ANCHORED removes these retries, yet *.h still takes src/x.h because a star may
// cross a slash.
TEST(FilterExcludes, Table) {
  std::vector<filter_case> const cases = {
      {"a literal also matches after each slash",
       {"main.c"},
       exclude_options,
       {{"main.c", true},
        {"src/main.c", true},
        {"a//main.c", true},
        {"main.cc", false},
        {"xmain.c", false},
        {"main.c/", false}}},
      {"a literal with a slash matches a deeper path",
       {"src/main.c"},
       exclude_options,
       {{"src/main.c", true}, {"lib/src/main.c", true}, {"main.c", false}}},
      {"a//b tries /b and then b",
       {"/b"},
       exclude_options,
       {{"a//b", true}, {"a/b", false}}},
      {"a quoted literal is unquoted",
       {"a\\b"},
       exclude_options,
       {{"ab", true}, {"a\\b", false}}},
      {"a quoted star is a literal star",
       {"x\\*"},
       exclude_options,
       {{"x*", true}, {"xy", false}}},
      {"without wildcards every pattern is a literal",
       {"*.c"},
       0,
       {{"*.c", true}, {"main.c", false}}},
      {"a star matches slashes",
       {"*.c"},
       exclude_options,
       {{"main.c", true}, {"dir/file.c", true}, {"file.h", false}}},
      {"dot star: leading dots and dots after slashes",
       {".*"},
       exclude_options,
       {{".git", true},
        {"./main.c", true},
        {"../src/main.c", true},
        {"src/.hidden", true},
        {"src//.hidden", true},
        {"main.c", false},
        {"src/x.y", false}}},
      {"a wildcard is retried after each run of slashes",
       {"b*"},
       exclude_options,
       {{"a/b", true}, {"a//bc", true}, {"ab", false}, {"a/cb", false}}},
      {"brackets and question marks",
       {"[xy]?.o"},
       exclude_options,
       {{"xa.o", true}, {"d/ya.o", true}, {"za.o", false}, {"x.o", false}}},
      {"an include filter rejects what no pattern names",
       {"*.c", "*.h", "Makefile"},
       include_options,
       {{"main.c", false},
        {"main.h", false},
        {"Makefile", false},
        {"d/Makefile", false},
        {"notes.txt", true}}},
      {"literals and wildcards mixed keep their order and sense",
       {"a", "*.o", "b"},
       exclude_options,
       {{"a", true}, {"x.o", true}, {"b", true}, {"c", false}}},
      {"equal names are stored once and still found",
       {"same", "same", "other"},
       exclude_options,
       {{"same", true}, {"other", true}, {"sam", false}}},
      {"anchored: no retry after slashes",
       {"main.c", "*.h"},
       exclude_options | FILTER_ANCHORED,
       {{"main.c", true},
        {"src/main.c", false},
        {"x.h", true},
        {"src/x.h", true}}},  // the star itself crosses the slash
      {"leading dir: a literal names everything below it",
       {"build"},
       exclude_options | FNM_LEADING_DIR,
       {{"build/x/y.o", true}, {"src/build/z", true}, {"builds/x", false}}},
      {"case folding for literals and wildcards",
       {"README", "*.TXT"},
       exclude_options | FNM_CASEFOLD,
       {{"readme", true},
        {"a/ReadMe", true},
        {"notes.txt", true},
        {"readm", false}}},
      {"no escape: a backslash is an ordinary byte",
       {"a\\b"},
       exclude_options | FNM_NOESCAPE,
       {{"a\\b", true}, {"ab", false}}},
  };
  for (auto const &c : cases) {
    // One filter serves all names of the case, so the lookups must not change what later lookups
    // find.
    name_filter *filter = filter_of(c.patterns, c.options);
    for (auto const &[name, expected] : c.names)
      EXPECT_EQ(filter_excludes(filter, name), expected)
          << c.what << ": " << name;
  }
}

// Patterns added with options of their own. Segments join only where the
// options agree, and the first segment whose verdict differs from the
// first segment's sense decides.
TEST(FilterExcludes, SegmentsAndSenses) {
  // One filter_add call: the pattern with the options given to it alone.
  struct added {
    char const *pattern;
    int options;
  };
  struct row {
    char const *what;
    std::vector<added> patterns;
    std::vector<std::pair<char const *, bool>> names;
  } const rows[] = {
      {"exclude, then include",
       {{"main.c", exclude_options}, {"*.c", include_options}},
       {{"main.c", true}, {"x.c", false}, {"a.h", true}}},
      {"include, then exclude: the include segment decides every name",
       {{"*.c", include_options}, {"main.c", exclude_options}},
       {{"main.c", false}, {"x.c", false}, {"a.h", false}}},
      {"a literal of other anchoring starts its own set",
       {{"a", exclude_options}, {"b", exclude_options | FILTER_ANCHORED}},
       {{"d/a", true}, {"d/b", false}, {"b", true}}},
      {"an anchored literal set takes no unanchored literal",
       {{"b", exclude_options | FILTER_ANCHORED}, {"a", exclude_options}},
       {{"d/a", true}, {"d/b", false}, {"b", true}}},
      {"a wildcard list keeps each entry's own options",
       {{"x*", exclude_options}, {"y*", exclude_options | FILTER_ANCHORED}},
       {{"d/x1", true}, {"d/y1", false}, {"y1", true}}},
      {"a literal between wildcards keeps them in order",
       {{"*.o", exclude_options},
        {"core", exclude_options},
        {"*.tmp", exclude_options}},
       {{"a.o", true}, {"d/core", true}, {"b.tmp", true}, {"cor", false}}},
  };
  // The order of the patterns is part of what is tested. In the first row main.c stays rejected
  // although the include pattern *.c, added later, matches it as well. In the anchoring rows d/a
  // is found by a retry after the slash while d/b is not, which would fail if the two literals
  // shared one set of options.
  for (auto const &r : rows) {
    name_filter *filter = new_filter();
    for (auto const &a : r.patterns) filter_add(filter, a.pattern, a.options);
    for (auto const &[name, expected] : r.names)
      EXPECT_EQ(filter_excludes(filter, name), expected)
          << r.what << ": " << name;
  }
}

// With no pattern there is no sense to apply, so the verdict is false for every name, the empty
// one included.
TEST(FilterExcludes, EmptyFilterRejectsNothing) {
  name_filter *filter = new_filter();
  EXPECT_FALSE(filter_excludes(filter, "anything"));
  EXPECT_FALSE(filter_excludes(filter, ""));
}

// Many literals force the hash table to grow several times; every name must
// still be found after the rehashing and no near miss may be.
TEST(FilterExcludes, ManyLiteralsSurviveGrowth) {
  name_filter *filter = new_filter();
  std::vector<std::string> names;
  // The vector is filled before the first c_str() is passed on, so no later growth can move a
  // string whose address the filter was given.
  for (int i = 0; i < 3000; i++) names.push_back("f" + std::to_string(i));
  for (auto const &n : names) filter_add(filter, n.c_str(), exclude_options);
  for (auto const &n : names) {
    EXPECT_TRUE(filter_excludes(filter, n.c_str())) << n;
    // The whole name misses first and the tail after the slash must then be found, so this looks
    // up the grown table more than once.
    EXPECT_TRUE(filter_excludes(filter, ("d/" + n).c_str())) << n;
    // A letter is appended because a digit could produce another stored name: f1 followed by 0 is
    // f10.
    EXPECT_FALSE(filter_excludes(filter, (n + "x").c_str())) << n;
  }
  // The common prefix of all the stored names is not itself stored, so a lookup must compare
  // complete names.
  EXPECT_FALSE(filter_excludes(filter, "f"));
}

// Trailing white space is cut from each line and a line left empty adds no pattern. The CR of a CR
// LF pair goes the same way: "*.tmp \r" loses both the CR and the blank before it. If either
// stayed, the pattern would demand it at the end of the name and d/y.tmp would not match.
TEST(FilterAddFile, BlankLinesTrailingBlanksAndCrLf) {
  temp_dir dir;
  struct row {
    char const *what;
    std::string bytes;
  } const rows[] = {
      {"newline lines", "*.o\n\n   \n*.tmp   \n"},
      {"last line without a newline", "*.o\n\n \t\n*.tmp"},
      {"CR LF lines", "*.o\r\n\r\n  \r\n*.tmp \r\n"},
  };
  for (auto const &r : rows) {
    std::string path = dir.write("list", r.bytes);
    name_filter *filter = new_filter();
    // The return value is asserted because the checks below say nothing useful about a list that
    // was not read.
    ASSERT_EQ(filter_add_file(filter, path.c_str(), exclude_options, '\n'), 0)
        << r.what;
    EXPECT_TRUE(filter_excludes(filter, "x.o")) << r.what;
    EXPECT_TRUE(filter_excludes(filter, "d/y.tmp")) << r.what;
    EXPECT_FALSE(filter_excludes(filter, "x.c")) << r.what;
    // No empty or blank pattern was added: it would match the name "".
    EXPECT_FALSE(filter_excludes(filter, "")) << r.what;
    // Three blanks are exactly the blank line in the first row, so this catches a line that was
    // added without trimming.
    EXPECT_FALSE(filter_excludes(filter, "   ")) << r.what;
  }
}

// Only the end of a line is trimmed. A file name may begin with blanks, so "  lead" must match in
// full and must not turn into the pattern lead.
TEST(FilterAddFile, LeadingBlanksStay) {
  temp_dir dir;
  std::string path = dir.write("list", "  lead\n");
  name_filter *filter = new_filter();
  ASSERT_EQ(filter_add_file(filter, path.c_str(), exclude_options, '\n'), 0);
  EXPECT_TRUE(filter_excludes(filter, "  lead"));
  EXPECT_FALSE(filter_excludes(filter, "lead"));
}

TEST(FilterAddFile, MissingFileSetsErrno) {
  temp_dir dir;
  name_filter *filter = new_filter();
  // Cleared so that the ENOENT checked below can only have been set after this point.
  errno = 0;
  EXPECT_EQ(
      filter_add_file(filter, (dir / "absent").c_str(), exclude_options, '\n'),
      -1);
  EXPECT_EQ(errno, ENOENT);
  // The failed call must leave the filter as it was, here still empty.
  EXPECT_FALSE(filter_excludes(filter, "absent"));
}

// A read that fails must not pass for the end of the file, which would return 0 and quietly drop
// the patterns. The error number also has to survive any cleanup done before the call returns.
TEST(FilterAddFile, ReadErrorAfterOpenFails) {
  temp_dir dir;
  // Reading a directory fails with EISDIR after a successful open.
  name_filter *filter = new_filter();
  errno = 0;
  EXPECT_EQ(filter_add_file(filter, dir.path.c_str(), exclude_options, '\n'),
            -1);
  EXPECT_EQ(errno, EISDIR);
}

TEST(FilterAddFile, StandardInputIsReadAndLeftOpen) {
  temp_dir dir;
  std::string path = dir.write("list", "*.o\n");
  // Keeps a second descriptor for the real standard input, because freopen closes the one it
  // replaces. The assertion comes before the switch, so a failure here leaves nothing to restore.
  int saved = dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  // The name "-" stands for standard input, so the stream itself is pointed at the list file.
  FILE *f = freopen(path.c_str(), "r", stdin);
  ASSERT_NE(f, nullptr);
  name_filter *filter = new_filter();
  EXPECT_EQ(filter_add_file(filter, "-", exclude_options, '\n'), 0);
  EXPECT_TRUE(filter_excludes(filter, "a.o"));
  // F_GETFD changes nothing and fails only if the descriptor is not open, which makes it a plain
  // test that the call left standard input alone.
  EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1) << "standard input was closed";
  // Puts the real standard input back on its own number, closing the list file there; the spare
  // copy is then no longer needed.
  dup2(saved, STDIN_FILENO);
  close(saved);
}

// With a line end that is not white space nothing is trimmed.
TEST(FilterAddFile, NulSeparatedLinesKeepBlanks) {
  // The length is given because the text holds a NUL, at which a plain C string would end. The
  // four bytes are two lines, "a " and "b", the last one without an ending NUL.
  temp_dir dir;
  std::string path = dir.write("list", std::string("a \0b", 4));
  name_filter *filter = new_filter();
  ASSERT_EQ(filter_add_file(filter, path.c_str(), exclude_options, '\0'), 0);
  EXPECT_TRUE(filter_excludes(filter, "a "));
  EXPECT_TRUE(filter_excludes(filter, "b"));
  // If the blank had been trimmed the pattern would be a and this name would match.
  EXPECT_FALSE(filter_excludes(filter, "a"));
}

}  // namespace
