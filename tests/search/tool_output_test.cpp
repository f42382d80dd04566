// End-to-end tables for the output that tools read: --column and the
// per-match lines, in the C locale (columns in bytes) and in C.UTF-8 (columns
// in characters), with the other prefixes, context, -v, -o and colors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/search/output_table.h"
#include "tests/support/run_lorq.h"

namespace {

// The case's environment for the UTF-8 locale.
std::vector<std::string> const in_utf8 = {"LC_ALL=C.UTF-8"};

// "foo" at bytes 2 and 10 of line 1 (offset 0) and at byte 2 of line 3
// (offset 22).
std::string const lines = "a foo bar foo\nnothing\n  foo\n";

// "rld" at characters 8 and 14, bytes 10 and 17; "foo" after an invalid
// byte and a two-byte character.
std::vector<file_entry> const files = {
    {"f", lines},
    {"u", "h\xc3\xa9llo w\xc3\xb6rld w\xc3\xb6rld\n"},
    {"bad",
     "\xc3\xa9\xff"
     "foo\n"},
};

// The option of the per-match format.
std::string const per_match = "--quickfix";

std::string const u_line = "h\xc3\xa9llo w\xc3\xb6rld w\xc3\xb6rld\n";

}  // namespace

TEST(ToolOutput, Column) {
  std::string const nul(1, '\0');
  run_table(
      files,
      {
          {"first match of each line",
           {"--column", "foo", "f"},
           "1:3:a foo bar foo\n3:3:  foo\n"},
          {"-o: each match its own",
           {"--column", "-o", "foo", "f"},
           "1:3:foo\n1:11:foo\n3:3:foo\n"},
          {"-b is the line's offset",
           {"--column", "-b", "-H", "foo", "f"},
           "f:1:3:0:a foo bar foo\nf:3:3:22:  foo\n"},
          {"-o -b is the match's offset",
           {"--column", "-o", "-b", "foo", "f"},
           "1:3:2:foo\n1:11:10:foo\n3:3:24:foo\n"},
          {"-T aligns the column as the number",
           {"--column", "-T", "-H", "foo", "f"},
           "f:   1:   3\t\b:a foo bar foo\nf:   3:   3\t\b:  foo\n"},
          {"-Z ends the name",
           {"--column", "-Z", "-H", "foo", "f"},
           "f" + nul + "1:3:a foo bar foo\nf" + nul + "3:3:  foo\n"},
          {"context lines get none",
           {"--column", "-C1", "bar", "f"},
           "1:7:a foo bar foo\n2-nothing\n"},
          {"-v: selected lines hold no match",
           {"--column", "-v", "foo", "f"},
           "2:nothing\n"},
          {"-v -o prints nothing", {"--column", "-v", "-o", "foo", "f"}, "", 0},
          {"an empty match is a column",
           {"--column", "x*", "f"},
           "1:1:a foo bar foo\n2:1:nothing\n3:1:  foo\n"},
          {"the first non-empty match wins",
           {"--column", "-E", "o*", "f"},
           "1:4:a foo bar foo\n2:2:nothing\n3:4:  foo\n"},
          {"-c is unchanged", {"--column", "-c", "foo", "f"}, "2\n"},
          {"bytes in the C locale", {"--column", "rld", "u"}, "1:11:" + u_line},
          {"characters in UTF-8",
           {"--column", "rld", "u"},
           "1:9:" + u_line,
           0,
           "",
           "",
           in_utf8},
          {"-o in UTF-8",
           {"--column", "-o", "\xc3\xb6r", "u"},
           "1:8:\xc3\xb6r\n1:14:\xc3\xb6r\n",
           0,
           "",
           "",
           in_utf8},
          {"an invalid byte in the C locale",
           {"--column", "foo", "bad"},
           "1:4:\xc3\xa9\xff"
           "foo\n"},
          {"an invalid byte is one character",
           {"--column", "foo", "bad"},
           "1:3:\xc3\xa9\xff"
           "foo\n",
           0,
           "",
           "",
           in_utf8},
          {"the line's only match is a multibyte one",
           {"--column", "-o", "\xc3\xa9", "bad"},
           "1:1:\xc3\xa9\n",
           0,
           "",
           "",
           in_utf8},
      });
}

TEST(ToolOutput, PerMatch) {
  run_table(
      files,
      {
          {"one line per match, names always",
           {per_match, "foo", "f"},
           "f:1:3:a foo bar foo\nf:1:11:a foo bar foo\nf:3:3:  foo\n"},
          {"-h does not drop the name",
           {per_match, "-h", "foo", "f"},
           "f:1:3:a foo bar foo\nf:1:11:a foo bar foo\nf:3:3:  foo\n"},
          {"-o: the match as text",
           {per_match, "-o", "foo", "f"},
           "f:1:3:foo\nf:1:11:foo\nf:3:3:foo\n"},
          {"standard input is named",
           {per_match, "foo"},
           "(standard input):1:5:a b foo\n",
           0,
           "",
           "a b foo\n"},
          {"--label names it",
           {per_match, "--label=in", "b"},
           "in:1:3:a b foo\n",
           0,
           "",
           "a b foo\n"},
          {"context lines once, without a column",
           {per_match, "-A1", "bar", "f"},
           "f:1:7:a foo bar foo\nf-2-nothing\n"},
          {"-v: selected lines once",
           {per_match, "-v", "foo", "f"},
           "f:2:nothing\n"},
          {"all matches empty: once",
           {per_match, "x*", "f"},
           "f:1:1:a foo bar foo\nf:2:1:nothing\nf:3:1:  foo\n"},
          {"empty and non-empty matches",
           {per_match, "-E", "o*", "f"},
           "f:1:4:a foo bar foo\nf:1:12:a foo bar foo\nf:2:2:nothing\n"
           "f:3:4:  foo\n"},
          {"-m counts lines, not matches",
           {per_match, "-m1", "foo", "f"},
           "f:1:3:a foo bar foo\nf:1:11:a foo bar foo\n"},
          {"-b with the line's offset",
           {per_match, "-b", "foo", "f"},
           "f:1:3:0:a foo bar foo\nf:1:11:0:a foo bar foo\nf:3:3:22:  foo\n"},
          {"columns in bytes",
           {per_match, "rld", "u"},
           "u:1:11:" + u_line + "u:1:18:" + u_line},
          {"columns in characters",
           {per_match, "rld", "u"},
           "u:1:9:" + u_line + "u:1:15:" + u_line,
           0,
           "",
           "",
           in_utf8},
          {"no selected line", {per_match, "zzz", "f"}, "", 1},
      });
}

// Every output line marks all of its line's matches; the prefix is colored
// as the others are.
TEST(ToolOutput, PerMatchColors) {
  std::string const fn = "\33[35m\33[Kf\33[m\33[K";
  std::string const se = "\33[36m\33[K:\33[m\33[K";
  auto ln = [](char const *n) {
    return "\33[32m\33[K" + std::string(n) + "\33[m\33[K";
  };
  std::string const ms = "\33[01;31m\33[Kfoo\33[m\33[K";
  std::string const line1 = "a " + ms + " bar " + ms + "\n";
  run_table(files,
            {
                {"colors",
                 {per_match, "--color=always", "foo", "f"},
                 fn + se + ln("1") + se + ln("3") + se + line1 + fn + se +
                     ln("1") + se + ln("11") + se + line1 + fn + se + ln("3") +
                     se + ln("3") + se + "  " + ms + "\n"},
            });
}

// Output order over a tree is the one-thread order at every thread count
// (run_lorq runs -j8 too and compares); the traversal's order within a
// directory is the file system's, so the lines are compared sorted.
TEST(ToolOutput, PerMatchOverATree) {
  temp_dir t;
  t.write("a", "x foo\n");
  t.write("b", "foo 1\n");
  t.write("d/c", "foofoo\n");
  lorq_options o;
  o.cwd = t.path;
  lorq_run r = run_lorq({per_match, "-r", "foo", "."}, "", o);
  EXPECT_EQ(sorted_lines(r.out),
            "./a:1:3:x foo\n./b:1:1:foo 1\n./d/c:1:1:foofoo\n"
            "./d/c:1:4:foofoo\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// A large file searched in parts by several threads prints what one thread
// prints of the whole: columns, per-match lines and replacements included
// (the test builds cut files into parts of the size the case sets).
TEST(ToolOutput, PartsOfAFileAgreeWithOneThread) {
  temp_dir t;
  t.write("big", lines_with_matches(300));
  for (std::vector<std::string> args :
       {std::vector<std::string>{per_match, "foo"},
        {"--column", "-o", "-b", "foo"},
        {"--column", "-C1", "foo"},
        {"-E", "--replace=[\\1]", "(f)oo"}}) {
    args.push_back("big");
    lorq_options whole;
    whole.cwd = t.path;
    lorq_run one = run_lorq(args, "", whole);
    lorq_options cut = whole;
    cut.env = {"LORQ_TEST_ONLY_PART_SIZE=64"};
    args.insert(args.begin(), "-j4");
    lorq_run parts = run_lorq(args, "", cut);
    EXPECT_EQ(parts.out, one.out) << args[1];
    EXPECT_NE(one.out, "") << args[1];
    EXPECT_EQ(parts.status, 0);
  }
}

// Each new option works from LORQ_OPTIONS as on the command line.
TEST(ToolOutput, OptionsFromTheEnvironment) {
  temp_dir t;
  t.write("f", lines);
  std::vector<std::string> const options = {
      "--column", per_match, "--replace=X", "--json", "-S", "--smart-case"};
  for (std::string const &option : options) {
    lorq_options o;
    o.cwd = t.path;
    lorq_run given = run_lorq({option, "foo", "f"}, "", o);
    o.env = {"LORQ_OPTIONS=" + option};
    lorq_run from_env = run_lorq({"foo", "f"}, "", o);
    // Records carry times: their first line has none.
    if (option == "--json") {
      given.out = given.out.substr(0, given.out.find('\n'));
      from_env.out = from_env.out.substr(0, from_env.out.find('\n'));
    }
    EXPECT_EQ(from_env.out, given.out) << option;
    EXPECT_EQ(from_env.status, given.status) << option;
  }
}
