// The option loop: argument checks and their messages, matcher choices,
// abbreviations, -NUM, and the options whose effect the driver decides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/command/driver_test_support.h"
#include "tests/support/run_lorq.h"

namespace {

std::string const context_error = ": invalid context length argument\n";

TEST(OptionArguments, ContextLengths) {
  run_rows({
      {{"-A", "-1", "x"}, {"", "lorq: -1" + context_error, 2}},
      {{"-B", "x", "x"}, {"", "lorq: x" + context_error, 2}},
      {{"-C", "1k", "x"}, {"", "lorq: 1k" + context_error, 2}},
      {{"--context=", "x"}, {"", "lorq: " + context_error, 2}},
      {{"-A", "2 ", "x"}, {"", "lorq: 2 " + context_error, 2}},
      {{"-B", "-99999999999999999999", "x"},
       {"", "lorq: -99999999999999999999" + context_error, 2}},
      // Too large for 64 bits is the largest length, not an error.
      {{"-C", "99999999999999999999", "-m", "0", "x"}, {"", "", 1}},
      {{"-A", " +3", "-B", "-0", "-m", "0", "x"}, {"", "", 1}},
      // -NUM keeps 21 digits; the 22nd is an error that shows the 21.
      {{"-123456789012345678901", "-m", "0", "x"}, {"", "", 1}},
      {{"-1234567890123456789012", "x"},
       {"", "lorq: 123456789012345678901..." + context_error, 2}},
  });
}

TEST(OptionArguments, MaxCountAndTypes) {
  run_rows({
      {{"-m", "x", "x"}, {"", "lorq: invalid max count\n", 2}},
      {{"-m", "1k", "x"}, {"", "lorq: invalid max count\n", 2}},
      {{"--max-count=", "x"}, {"", "lorq: invalid max count\n", 2}},
      {{"--binary-files=Text", "x"},
       {"", "lorq: unknown binary-files type\n", 2}},
      {{"--binary-files=bin", "x"},
       {"", "lorq: unknown binary-files type\n", 2}},
      {{"-D", "READ", "x"}, {"", "lorq: unknown devices method\n", 2}},
      {{"--devices=sk", "x"}, {"", "lorq: unknown devices method\n", 2}},
      {{"--binary-files=without-match", "-D", "skip", "-m", "0", "x"},
       {"", "", 1}},
  });
}

TEST(OptionArguments, DirectoriesWords) {
  std::string const list =
      "Valid arguments are:\n  - 'read'\n  - 'recurse'\n  - 'skip'\n";
  run_rows({
      {{"-d", "r", "x"},
       {"",
        "lorq: ambiguous argument 'r' for '--directories'\n" + list +
            usage_lines,
        2}},
      {{"--directories=", "x"},
       {"",
        "lorq: ambiguous argument '' for '--directories'\n" + list +
            usage_lines,
        2}},
      {{"-d", "bogus", "x"},
       {"",
        "lorq: invalid argument 'bogus' for '--directories'\n" + list +
            usage_lines,
        2}},
      {{"-d", "Read", "x"},
       {"",
        "lorq: invalid argument 'Read' for '--directories'\n" + list +
            usage_lines,
        2}},
      {{"-d", "rec", "-m", "0", "x"}, {"", "", 1}},
      {{"-d", "s", "-m", "0", "x"}, {"", "", 1}},
  });
}

// Under a UTF-8 locale the quotation marks are U+2018 and U+2019.
TEST(OptionArguments, DirectoriesWordsQuotedForUtf8) {
  lorq_options utf8;
  utf8.env = {"LC_ALL=C.UTF-8"};
  expect_run(run_lorq({"-d", "r", "x"}, "", utf8),
             {"",
              "lorq: ambiguous argument \u2018r\u2019 for "
              "\u2018--directories\u2019\n"
              "Valid arguments are:\n  - \u2018read\u2019\n"
              "  - \u2018recurse\u2019\n  - \u2018skip\u2019\n" +
                  usage_lines,
              2},
             "-d r under C.UTF-8");
}

TEST(OptionArguments, PatternFiles) {
  temp_dir dir;
  run_rows(
      {
          {{"-f", dir / "missing"},
           {"", "lorq: " + dir / "missing" + ": No such file or directory\n",
            2}},
          // A pattern file that opens but cannot be read is as fatal as one
          // that cannot be opened: the patterns must not be cut short.
          {{"-f", dir.path},
           {"", "lorq: " + dir.path + ": Is a directory\n", 2}},
          {{"--exclude-from=" + dir / "missing", "x"},
           {"", "lorq: " + dir / "missing" + ": No such file or directory\n",
            2}},
      },
      "x\n");
}

TEST(OptionParser, ItsOwnMessages) {
  run_rows({
      {{"-k", "x"}, {"", "lorq: invalid option -- 'k'\n" + usage_lines, 2}},
      {{"--bogus", "x"},
       {"", "lorq: unrecognized option '--bogus'\n" + usage_lines, 2}},
      {{"x", "-A"},
       {"", "lorq: option requires an argument -- 'A'\n" + usage_lines, 2}},
      {{"x", "--regexp"},
       {"", "lorq: option '--regexp' requires an argument\n" + usage_lines, 2}},
      {{"--mmap=yes", "x"},
       {"", "lorq: option '--mmap' doesn't allow an argument\n" + usage_lines,
        2}},
      // Every abbreviation of "recursive" is ambiguous; the full name is not.
      {{"--recur", "x"},
       {"",
        "lorq: option '--recur' is ambiguous; possibilities: "
        "'--recursive'\n" +
            usage_lines,
        2}},
      // The argument part of the word is shown as given.
      {{"--rec=1", "x"},
       {"",
        "lorq: option '--rec=1' is ambiguous; possibilities: "
        "'--recursive'\n" +
            usage_lines,
        2}},
      {{"--bogus=1", "x"},
       {"", "lorq: unrecognized option '--bogus=1'\n" + usage_lines, 2}},
      {{"--max-c=0", "x"}, {"", "", 1}},
      {{"--cou=", "x"},
       {"", "lorq: option '--count' doesn't allow an argument\n" + usage_lines,
        2}},
      {{"-ci", "x", "-e"},
       {"", "lorq: option requires an argument -- 'e'\n" + usage_lines, 2}},
      {{"--recursive", "-m", "0", "x"}, {"", "", 1}},
      {{"--line", "x"},
       {"",
        "lorq: option '--line' is ambiguous; possibilities: "
        "'--line-buffered' '--line-number' '--line-regexp'\n" +
            usage_lines,
        2}},
      // -K is accepted by the parser and refused by the program.
      {{"-K", "x"}, {"", usage_lines, 2}},
      {{"-iK", "x"}, {"", usage_lines, 2}},
  });
}

// Abbreviations that meant one option before a newer name shared them keep
// that meaning; one letter more reaches the newer option.
TEST(OptionParser, OldAbbreviationsKeepTheirMeaning) {
  std::string const input = "a foo\n";
  std::string const colored = run_lorq({"--color=always", "foo"}, input).out;
  std::string const version = run_lorq({"--version"}).out;
  ASSERT_NE(colored, input);
  run_rows(
      {
          {{"--col=always", "foo"}, {colored, "", 0}},
          {{"--col", "foo"}, {input, "", 0}},
          {{"--colo=always", "foo"}, {colored, "", 0}},
          {{"--colu", "foo"}, {"1:3:a foo\n", "", 0}},
          {{"--v"}, {version, "", 0}},
          {{"--q", "foo"}, {"", "", 0}},
          {{"--qu", "foo"}, {"", "", 0}},
          {{"--qui", "foo"}, {"", "", 0}},
          {{"--qui", "zzz"}, {"", "", 1}},
          {{"--quie", "foo"}, {"", "", 0}},
          {{"--quic", "foo"}, {"(standard input):1:3:a foo\n", "", 0}},
          // "--s" was --silent before --smart-case.
          {{"--s", "foo"}, {"", "", 0}},
          {{"--si", "foo"}, {"", "", 0}},
          {{"--sm", "FOO"}, {"", "", 1}},
          {{"--ma=0", "foo"}, {"", "", 1}},
          {{"--max=0", "foo"}, {"", "", 1}},
          {{"--max-", "0", "foo"}, {"", "", 1}},
          {{"--max-c=0", "foo"}, {"", "", 1}},
          {{"--max-d=0", "foo"}, {input, "", 0}},
          {{"--exclude-d=x", "foo"}, {input, "", 0}},
          {{"--exclude-f=/dev/null", "foo"}, {input, "", 0}},
          {{"--exclude-i", "--exclude-h", "foo"}, {input, "", 0}},
          {{"--type=c", "foo"}, {input, "", 0}},
          {{"--type-n=c", "foo"}, {input, "", 0}},
      },
      input);
}

TEST(OptionParser, MatcherChoices) {
  run_rows({
      {{"-E", "-F", "x"}, {"", "lorq: conflicting matchers specified\n", 2}},
      {{"-G", "-P", "x"}, {"", "lorq: conflicting matchers specified\n", 2}},
      {{"-X", "florq", "-E", "x"},
       {"", "lorq: conflicting matchers specified\n", 2}},
      {{"-X", "bogus", "x"}, {"", "lorq: invalid matcher bogus\n", 2}},
      {{"-X", "LORQ", "x"}, {"", "lorq: invalid matcher LORQ\n", 2}},
      // An unknown name is refused even after a valid choice.
      {{"-E", "-X", "bogus", "x"},
       {"", "lorq: conflicting matchers specified\n", 2}},
      {{"-E", "-E", "-m", "0", "x"}, {"", "", 1}},
      {{"-X", "lorq", "-G", "-m", "0", "x"}, {"", "", 1}},
      {{"-X", "awk", "-m", "0", "x"}, {"", "", 1}},
      // The two long names of -F share every prefix.
      {{"--fixed", "-F", "-m", "0", "x"}, {"", "", 1}},
  });
}

// The matcher decides which lines match; the choice of row shows in what
// a pattern means.
TEST(OptionParser, MatcherRowsReachTheSearch) {
  std::string const input = "a+b\naab\n";
  run_rows(
      {
          {{"a+b"}, {"a+b\n", "", 0}},
          {{"-E", "a+b"}, {"aab\n", "", 0}},
          {{"-X", "elorq", "a+b"}, {"aab\n", "", 0}},
          {{"--fixed", "a+b"}, {"a+b\n", "", 0}},
          {{"-F", "-X", "florq", "a+b"}, {"a+b\n", "", 0}},
      },
      input);
}

TEST(OptionParser, MaxCountZeroReadsNothing) {
  temp_dir dir;
  std::string file = dir.write("f", "x\n");
  run_rows(
      {
          {{"-m", "0", "x"}, {"", "", 1}},
          {{"-m", "0", "x", file, "/nonexistent"}, {"", "", 1}},
          {{"-m", "1", "-m", "0", "-c", "x", file}, {"", "", 1}},
          // The patterns are compiled before: a bad one is still reported.
          {{"-E", "-m", "0", "a("}, {"", "lorq: Unmatched ( or \\(\n", 2}},
          // Negative counts are accepted.
          {{"-m", "-1", "-m", "0", "x"}, {"", "", 1}},
          {{"-m", "-99999999999999999999", "-m", "0", "x"}, {"", "", 1}},
      },
      "x\n");
}

// Standard input that fails at its first read shows whether it was read.
TEST(OptionParser, MaxCountZeroLeavesStandardInputUnread) {
  temp_dir dir;
  lorq_options o;
  o.stdin_path = dir.path;
  expect_run(run_lorq({"x"}, "", o),
             {"", "lorq: (standard input): Is a directory\n", 2}, "x");
  expect_run(run_lorq({"-m", "0", "x"}, "", o), {"", "", 1}, "-m 0 x");
  expect_run(run_lorq({"-m", "0", "-r", "x"}, "", o), {"", "", 1}, "-m 0 -r x");
}

TEST(OptionParser, MaxCountValues) {
  std::string const input = "x1\nx2\nx3\n";
  run_rows(
      {
          {{"-m", "1", "x"}, {"x1\n", "", 0}},
          {{"-m", "99999999999999999999", "x"}, {"x1\nx2\nx3\n", "", 0}},
          {{"-m", " +2", "x"}, {"x1\nx2\n", "", 0}},
          {{"-m", "1", "--max-count=2", "x"}, {"x1\nx2\n", "", 0}},
          // A negative count sets no limit.
          {{"-m", "-1", "x"}, {"x1\nx2\nx3\n", "", 0}},
          {{"-m", "-99999999999999999999", "-c", "x"}, {"3\n", "", 0}},
      },
      input);
}

// -NUM: digits run together within one word only; a lone leading zero is
// replaced by the next digit; -A and -B win over -NUM and -C.
TEST(OptionParser, DigitContext) {
  std::string const input = "a\nb\nc\nd\ne\n";
  std::string const one = "b\nc\nd\n";
  std::string const all = "a\nb\nc\nd\ne\n";
  run_rows(
      {
          {{"-1", "c"}, {one, "", 0}},
          {{"-12", "c"}, {all, "", 0}},
          {{"-10", "c"}, {all, "", 0}},
          {{"-1", "-0", "c"}, {"c\n", "", 0}},
          {{"-0", "-1", "c"}, {one, "", 0}},
          {{"-2", "-1", "c"}, {one, "", 0}},
          // An operand between digit words: still two words, -10 would be all.
          {{"-1", "c", "-0"}, {"c\n", "", 0}},
          {{"c", "-1", "-", "-0"}, {"c\n", "", 0}},
          // One word after an operand is still one number.
          {{"c", "-10"}, {all, "", 0}},
          {{"-007", "c"}, {all, "", 0}},
          {{"-01", "c"}, {one, "", 0}},
          {{"-00", "c"}, {"c\n", "", 0}},
          {{"-1i2", "C"}, {all, "", 0}},
          {{"-2i1", "C"}, {one, "", 0}},
          {{"-5", "-C", "1", "c"}, {one, "", 0}},
          {{"-C", "1", "-5", "c"}, {all, "", 0}},
          {{"-2", "-A", "0", "c"}, {"a\nb\nc\n", "", 0}},
          {{"-B", "0", "-1", "c"}, {"c\nd\n", "", 0}},
          {{"-0000000000000000000000001", "c"}, {one, "", 0}},
          {{"-C", "99999999999999999999", "c"}, {all, "", 0}},
          {{"-C", " +1", "c"}, {one, "", 0}},
      },
      input);
}

TEST(OptionParser, ColorWords) {
  std::string const input = "always\n";
  lorq_run plain = run_lorq({"al"}, input);
  lorq_run colored = run_lorq({"--color=always", "al"}, input);
  ASSERT_EQ(plain.out, "always\n");
  ASSERT_NE(colored.out.find('\033'), std::string::npos);
  EXPECT_EQ(colored.status, 0);
  run_rows(
      {
          {{"--col=always", "al"}, {colored.out, "", 0}},
          {{"--colour=Yes", "al"}, {colored.out, "", 0}},
          {{"--color=FORCE", "al"}, {colored.out, "", 0}},
          {{"--color=never", "--color=always", "al"}, {colored.out, "", 0}},
          {{"--color=always", "--color=NEVER", "al"}, {plain.out, "", 0}},
          {{"--color=no", "al"}, {plain.out, "", 0}},
          {{"--color=none", "al"}, {plain.out, "", 0}},
          // Standard output is a pipe here, so the terminal test says no.
          {{"--color", "al"}, {plain.out, "", 0}},
          {{"--color=auto", "al"}, {plain.out, "", 0}},
          {{"--color=if-tty", "al"}, {plain.out, "", 0}},
          {{"--color=TTY", "al"}, {plain.out, "", 0}},
          // The argument is optional: a second word is an operand, here the
          // pattern.
          {{"--color", "always"}, {plain.out, "", 0}},
          {{"--color", "nope"}, {"", "", 1}},
      },
      input);
  // A misspelt word is a usage error, not a request for help.
  std::string const list =
      "Valid arguments are:\n  - 'always', 'yes', 'force'\n"
      "  - 'never', 'no', 'none'\n  - 'auto', 'tty', 'if-tty'\n";
  run_rows(
      {
          {{"--color=allways", "al"},
           {"",
            "lorq: invalid argument 'allways' for '--color'\n" + list +
                usage_lines,
            2}},
          {{"--colour=", "al"},
           {"",
            "lorq: invalid argument '' for '--color'\n" + list + usage_lines,
            2}},
          // A prefix is not a word here.
          {{"--color=al", "al"},
           {"",
            "lorq: invalid argument 'al' for '--color'\n" + list + usage_lines,
            2}},
      },
      input);
}

// --no-ignore-case undoes -i and -y given before it, as from LORQ_OPTIONS;
// the last one wins.
TEST(OptionParser, NoIgnoreCase) {
  std::string const input = "Abc\nabc\n";
  run_rows(
      {
          {{"-i", "--no-ignore-case", "A"}, {"Abc\n", "", 0}},
          {{"-y", "--no-ignore-case", "a"}, {"abc\n", "", 0}},
          {{"--no-ignore-case", "-i", "a"}, {input, "", 0}},
          {{"-i", "--no-ig", "B"}, {"", "", 1}},
      },
      input);
  lorq_options o;
  o.env = {"LORQ_OPTIONS=-i"};
  expect_run(run_lorq({"--no-ignore-case", "A"}, input, o), {"Abc\n", "", 0},
             "-i from LORQ_OPTIONS");
}

TEST(OptionParser, MmapWarnsAndGoesOn) {
  run_rows(
      {
          {{"--mmap", "x"},
           {"x\n", "lorq: the --mmap option has been a no-op since 2010\n", 0}},
      },
      "x\n");
}

}  // namespace
