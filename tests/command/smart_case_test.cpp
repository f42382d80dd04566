// -S: case ignored per pattern unless it holds an upper-case letter; the
// last of -i, -y, --no-ignore-case and -S wins. A mixed list is checked
// against its oracle: the lines that -i selects for the patterns without
// upper case together with those the others select as they are.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/command/driver_test_support.h"
#include "tests/support/run_lorq.h"

namespace {

std::string const lines =
    "Foo\nfoo\nFOO\nbar\nBar\n[x]\n\xc5\xbfoo\n\xc3\x89t\xc3\xa9\n"
    "\xc3\xa9t\xc3\xa9\nfoo.bar\n";

std::set<std::string> numbers(std::string const &out) {
  std::set<std::string> found;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    found.insert(out.substr(at, out.find(':', at) - at));
    at = end + 1;
  }
  return found;
}

}  // namespace

TEST(SmartCase, Table) {
  run_rows(
      {
          {{"-S", "foo"}, {"Foo\nfoo\nFOO\nfoo.bar\n", "", 0}},
          {{"--smart-case", "Foo"}, {"Foo\n", "", 0}},
          {{"--sm", "Foo"}, {"Foo\n", "", 0}},
          {{"-S", "-i", "Foo"}, {"Foo\nfoo\nFOO\nfoo.bar\n", "", 0}},
          {{"-i", "-S", "Foo"}, {"Foo\n", "", 0}},
          {{"-y", "-S", "Foo"}, {"Foo\n", "", 0}},
          {{"-S", "--no-ignore-case", "foo"}, {"foo\nfoo.bar\n", "", 0}},
          {{"--no-ignore-case", "-S", "foo"},
           {"Foo\nfoo\nFOO\nfoo.bar\n", "", 0}},
          // A letter after a backslash is syntax.
          {{"-S", "\\Bar"}, {"bar\nBar\nfoo.bar\n", "", 0}},
          {{"-S", "-P", "\\Bar"}, {"bar\nBar\nfoo.bar\n", "", 0}},
          {{"-S", "-P", "(?<Name>bar)"}, {"bar\nBar\nfoo.bar\n", "", 0}},
          {{"-S", "-P", "(?<=o\\.)Bar"}, {"", "", 1}},
          // Mixed lists: the lower-case ones are spelt in both cases.
          {{"-S", "-e", "foo", "-e", "Bar"},
           {"Foo\nfoo\nFOO\nBar\nfoo.bar\n", "", 0}},
          {{"-S", "-F", "-e", "[x]", "-e", "Bar"}, {"Bar\n[x]\n", "", 0}},
          {{"-S", "-F", "-e", "o.b", "-e", "Bar"}, {"Bar\nfoo.bar\n", "", 0}},
          {{"-S", "-x", "-e", "[f]oo", "-e", "Bar"},
           {"Foo\nfoo\nFOO\nBar\n", "", 0}},
          {{"-S", "-x", "-e", "[a-z]oo", "-e", "Bar"},
           {"Foo\nfoo\nFOO\nBar\n", "", 0}},
          {{"-S", "-x", "-e", "[[:alpha:]]oo", "-e", "Bar"},
           {"Foo\nfoo\nFOO\nBar\n", "", 0}},
          {{"-S", "-E", "-x", "-e", "(f|x)o+", "-e", "Bar"},
           {"Foo\nfoo\nFOO\nBar\n", "", 0}},
          {{"-S", "-e", "[[=a=]]r", "-e", "Bar"},
           {"",
            "lorq: --smart-case: a range or class of letters in a pattern "
            "without upper case, among patterns with upper case\n",
            2}},
          // In the C locale only A to Z are upper case.
          {{"-S", "\xc3\x89t"}, {"\xc3\x89t\xc3\xa9\n", "", 0}},
          {{"-S", "\xc3\xa9t"}, {"\xc3\xa9t\xc3\xa9\n", "", 0}},
      },
      lines);
}

TEST(SmartCase, Utf8Letters) {
  lorq_options o;
  o.env = {"LC_ALL=C.UTF-8"};
  struct row {
    std::vector<std::string> args;
    std::string out;
  };
  for (row const &r : std::vector<row>{
           {{"-S", "\xc3\xa9t\xc3\xa9"},
            "\xc3\x89t\xc3\xa9\n\xc3\xa9t\xc3\xa9\n"},
           {{"-S", "\xc3\x89t\xc3\xa9"}, "\xc3\x89t\xc3\xa9\n"},
           // The long s is a case variant of s under -i, and so here.
           {{"-S", "-x", "-e", "[r-t]oo", "-e", "Bar"}, "Bar\n\xc5\xbfoo\n"},
           {{"-S", "-x", "-e", "soo", "-e", "Bar"}, "Bar\n\xc5\xbfoo\n"},
       }) {
    lorq_run run = run_lorq(r.args, lines, o);
    expect_run(run, {r.out, "", 0}, joined(r.args));
  }
}

TEST(SmartCase, FromTheEnvironment) {
  lorq_options o;
  o.env = {"LORQ_OPTIONS=-S"};
  expect_run(run_lorq({"foo"}, lines, o), {"Foo\nfoo\nFOO\nfoo.bar\n", "", 0},
             "LORQ_OPTIONS=-S foo");
}

// A mixed list selects what -i selects for its lower-case patterns and
// what the others select as they are, in every language and both locales.
TEST(SmartCase, MixedListAgreesWithItsParts) {
  std::string const text =
      "Alpha beta\nALPHA\nalpha\nGamma delta\ngamma\nDELTA x\n"
      "\xc3\x89T\xc3\x89 \xc3\xa9t\xc3\xa9\nstra\xc3\x9f"
      "e\nSTRASSE\n"
      "a.b A.B\n[Ab]\nkelvin \xe2\x84\xaa\nK\n";
  struct mix {
    std::string matcher;
    std::string folded, exact;
  };
  std::vector<mix> const mixes = {
      {"-G", "alpha", "DELTA"},
      {"-G", "gam*a", "Alpha"},
      {"-G", "[a-c]\\.", "GAMMA"},
      {"-G", "\\(al\\)pha$", "Gamma"},
      {"-E", "(alpha|delta)", "K"},
      {"-E", "[^x ]lpha", "STRASSE"},
      {"-E", "\xc3\xa9t\xc3\xa9", "A.B"},
      {"-F", "a.b", "Gamma"},
      {"-F", "[ab]", "ALPHA"},
      {"-F", "kelvin", "DELTA"},
      {"-G",
       "stra\xc3\x9f"
       "e",
       "Alpha"},
  };
  for (bool utf8 : {false, true}) {
    lorq_options o;
    if (utf8) o.env = {"LC_ALL=C.UTF-8"};
    for (mix const &m : mixes) {
      std::string const label = m.matcher + " " + m.folded + " " + m.exact +
                                (utf8 ? " in UTF-8" : " in C");
      lorq_run fold =
          run_lorq({m.matcher, "-n", "-i", "-e", m.folded}, text, o);
      lorq_run keep = run_lorq({m.matcher, "-n", "-e", m.exact}, text, o);
      lorq_run both = run_lorq(
          {m.matcher, "-n", "-S", "-e", m.folded, "-e", m.exact}, text, o);
      std::set<std::string> want = numbers(fold.out);
      for (auto const &n : numbers(keep.out)) want.insert(n);
      EXPECT_EQ(numbers(both.out), want) << label << "\n" << both.out;
      EXPECT_EQ(both.err, "") << label;
      EXPECT_EQ(both.status, want.empty() ? 1 : 0) << label;
    }
  }
}
