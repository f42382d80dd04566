// Default options from LORQ_OPTIONS: how the text is split into words and
// how those words combine with the command line.
#include "src/command/env_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/command/driver_test_support.h"
#include "tests/support/run_lorq.h"

namespace {

TEST(SplitOptionWords, Table) {
  struct row {
    char const *text;
    std::vector<std::string> words;
  } const rows[] = {
      {"", {}},
      {" \t\n\v\f\r", {}},
      {"-i --color=auto", {"-i", "--color=auto"}},
      {"  -i\t\t-n \r\n", {"-i", "-n"}},
      {"a\\ b", {"a b"}},
      {"a\\\tb c", {"a\tb", "c"}},
      {"a\\\\b", {"a\\b"}},
      {"a\\\\ b", {"a\\", "b"}},
      {"ab\\", {"ab\\"}},
      {"ab \\", {"ab", "\\"}},
      {"\\a\\b", {"ab"}},
      {"\\\\", {"\\"}},
      // Quotes group nothing.
      {"'-e foo'", {"'-e", "foo'"}},
      {"\"a b\"", {"\"a", "b\""}},
      {"x\\", {"x\\"}},
      {"\\ ", {" "}},
  };
  for (auto const &r : rows) {
    size_t size = strlen(r.text) + 1;
    // The buffer is exactly as large as promised; the guard byte after it
    // must survive.
    std::vector<char> buffer(size + 1, '#');
    size_t count = split_option_words(r.text, buffer.data(), nullptr);
    ASSERT_EQ(count, r.words.size()) << escaped(r.text);
    std::vector<char *> slots(count + 1, nullptr);
    EXPECT_EQ(split_option_words(r.text, buffer.data(), slots.data()), count)
        << escaped(r.text);
    EXPECT_EQ(buffer[size], '#') << escaped(r.text);
    for (size_t i = 0; i < count; i++)
      EXPECT_EQ(std::string(slots[i]), r.words[i]) << escaped(r.text);
    EXPECT_EQ(slots[count], nullptr) << escaped(r.text);
  }
}

lorq_options with_env(std::string const &value, std::string const &cwd = "") {
  lorq_options o;
  o.env = {"LORQ_OPTIONS=" + value};
  o.cwd = cwd;
  return o;
}

struct env_row {
  std::string env;  // LORQ_OPTIONS
  std::vector<std::string> args;
  expected_run want;
};

// Runs every row on the same standard input, with more environment
// entries when given.
void run_env_rows(std::vector<env_row> const &rows, std::string const &input,
                  std::vector<std::string> const &more_env = {}) {
  std::string prefix;
  for (auto const &e : more_env) prefix += e + " ";
  for (auto const &r : rows) {
    lorq_options o = with_env(r.env);
    o.env.insert(o.env.end(), more_env.begin(), more_env.end());
    expect_run(run_lorq(r.args, input, o), r.want,
               prefix + "LORQ_OPTIONS=" + r.env + " " + joined(r.args));
  }
}

TEST(EnvOptions, WordsComeBeforeTheCommandLine) {
  run_env_rows(
      {
          {"-i", {"FOO"}, {"foo\n", "", 0}},
          {"", {"FOO"}, {"", "", 1}},
          {" \t ", {"FOO"}, {"", "", 1}},
          {"-n -i", {"-i", "FOO"}, {"1:foo\n", "", 0}},
          // The command line wins where both set the same thing.
          {"--color=always", {"--color=never", "foo"}, {"foo\n", "", 0}},
          {"-m 1", {"-m", "2", "a"}, {"bar\na b\n", "", 0}},
          {"-m 1", {"a"}, {"bar\n", "", 0}},
          {"-h", {"-H", "o"}, {"(standard input):foo\n", "", 0}},
          // A backslash keeps a blank inside one word.
          {"-e a\\ b", {}, {"a b\n", "", 0}},
          // A bare word is an operand, so it becomes the pattern.
          {"bar", {}, {"bar\n", "", 0}},
          // Quotes are letters: the first word is the pattern, the second a
          // file.
          {"'-e foo'", {}, {"", "lorq: foo': No such file or directory\n", 2}},
          // An error in a word says that it comes from LORQ_OPTIONS, with the
          // status the same error has on the command line.
          {"-k",
           {"x"},
           {"", "lorq: in LORQ_OPTIONS: invalid option -- 'k'\n" + usage_lines,
            2}},
          {"-i --recur",
           {"x"},
           {"",
            "lorq: in LORQ_OPTIONS: option '--recur' is ambiguous; "
            "possibilities: '--recursive'\n" +
                usage_lines,
            2}},
          {"-m x",
           {"a"},
           {"", "lorq: in LORQ_OPTIONS: invalid max count\n", 2}},
          {"-d r",
           {"a"},
           {"",
            "lorq: in LORQ_OPTIONS: ambiguous argument 'r' for "
            "'--directories'\nValid arguments are:\n  - 'read'\n  - "
            "'recurse'\n  - 'skip'\n" +
                usage_lines,
            2}},
          {"-f missing",
           {},
           {"", "lorq: in LORQ_OPTIONS: missing: No such file or directory\n",
            2}},
          // Context digits are read when the next option comes: the word
          // they came from decides.
          {"-99999999999999999999999",
           {"-i", "a"},
           {"",
            "lorq: in LORQ_OPTIONS: 999999999999999999999...: invalid "
            "context length argument\n",
            2}},
          // A type name is looked up after every option is read, and its
          // message still names the place the name came from.
          {"-t nosuch",
           {"a"},
           {"", "lorq: in LORQ_OPTIONS: 'nosuch': unknown file type\n", 2}},
          {"--type-not=nosuch",
           {"-t", "txt", "a"},
           {"", "lorq: in LORQ_OPTIONS: 'nosuch': unknown file type\n", 2}},
          {"-t txt",
           {"-t", "nosuch", "a"},
           {"", "lorq: 'nosuch': unknown file type\n", 2}},
          {"-t foo",
           {"--type-add=foo:*.foo", "a"},
           {"bar\na b\nab\nbaz\n", "", 0}},
          {"-i", {"-m", "x", "a"}, {"", "lorq: invalid max count\n", 2}},
          // The option at fault is the command line's.
          {"-E",
           {"-F", "x"},
           {"", "lorq: conflicting matchers specified\n", 2}},
      },
      "foo\nbar\na b\nab\nbaz\n");
}

// The words go right after the program name, ahead of every command-line
// word: under POSIXLY_CORRECT the options end at the first operand, so
// words put anywhere else would be file names.
TEST(EnvOptions, WordsFollowTheProgramName) {
  run_env_rows(
      {
          {"-i", {"FOO"}, {"foo\n", "", 0}},
          {"-i --color=auto", {"-n", "FOO", "-"}, {"1:foo\n", "", 0}},
          // A bare word ends the options before the command line's.
          {"FOO", {"-i"}, {"", "lorq: -i: No such file or directory\n", 2}},
      },
      "foo\nbar\n", {"POSIXLY_CORRECT=1"});
}

// With no operand, a recursive search of the working directory happens
// only when the recursion option came from the command line; from
// LORQ_OPTIONS alone it leaves standard input as the input.
TEST(EnvOptions, RecursionWithoutOperands) {
  temp_dir dir;
  dir.write("sub/f.txt", "x\n");
  std::string const from_directory = "sub/f.txt:x\n";
  std::string const from_stdin = "x\n";
  struct row {
    std::string env;
    std::vector<std::string> args;
    std::string out;
  } const rows[] = {
      {"", {"-r", "x"}, from_directory},
      {"", {"-R", "x"}, from_directory},
      {"", {"--recursive", "x"}, from_directory},
      {"", {"-d", "recurse", "x"}, from_directory},
      {"", {"--directories=rec", "x"}, from_directory},
      {"", {"-r", "-d", "skip", "x"}, from_stdin},
      {"-r", {"x"}, from_stdin},
      {"-d recurse", {"x"}, from_stdin},
      {"-r", {"-r", "x"}, from_directory},
      {"-i", {"-r", "x"}, from_directory},
      {"-ir", {"x"}, from_stdin},
      // The pattern comes from LORQ_OPTIONS and -r from the command line:
      // the option is still the command line's.
      {"x", {"-r"}, from_directory},
      {"x -i", {"-r"}, from_directory},
  };
  for (auto const &r : rows)
    expect_run(run_lorq(r.args, "x\n", with_env(r.env, dir.path)),
               {r.out, "", 0}, "LORQ_OPTIONS=" + r.env + " " + joined(r.args));
}

}  // namespace
