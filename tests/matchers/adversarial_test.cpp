// Patterns built to hurt the engines, through the program: an automaton with
// exponentially many states, a hundred thousand fixed strings, a 64 KiB
// pattern, and binary junk read as patterns. The answers are worked out here
// from how the inputs were built.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/run_lorq.h"

namespace {

// A fixed-seed generator, so that every run sees the same text.
struct lcg {
  uint64_t state;
  unsigned next(unsigned bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return unsigned((state >> 33) % bound);
  }
};

}  // namespace

TEST(Adversarial, ExponentialAutomaton) {
  // (a|b)*a(a|b){15} needs a state for every combination of the last 16
  // bytes: 65536 states, far beyond what the cache budget holds at once.
  // Lines of 10 to 40 random a/b bytes; a line matches exactly when an "a"
  // has 15 bytes after it.
  size_t const target = lorq_sanitized_build ? (1 << 20) : (10 << 20);
  lcg random{11};
  std::string text;
  size_t matching = 0;
  while (text.size() < target) {
    unsigned length = 10 + random.next(31);
    std::string line;
    for (unsigned i = 0; i < length; i++) line += random.next(2) ? 'a' : 'b';
    if (length > 15 && line.find('a') < length - 15) matching++;
    text += line + "\n";
  }
  temp_dir t;
  std::string file = t.write("ab", text);
  lorq_run r = run_lorq({"-c", "-E", "(a|b)*a(a|b){15}", file});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, std::to_string(matching) + "\n");
  EXPECT_EQ(r.status, 0);
  // Measured at 52 MiB for 10 MB of text; the cache budget keeps it flat.
  if (!lorq_sanitized_build) {
    EXPECT_LT(r.peak_kib, 64 * 1024);
  }
}

TEST(Adversarial, HundredThousandFixedStrings) {
  // Keys "k<n>z" for n below 100000: distinct, none inside another.
  temp_dir t;
  std::string keys;
  for (int n = 0; n < 100000; n++) keys += "k" + std::to_string(n) + "z\n";
  std::string file = t.write("keys", keys);
  std::string const text =
      "none here\n"
      "has k99999z at the end\n"
      "k100000z is not a key\n"
      "K5Z in capitals\n"
      "k0z\n"
      "k12345\n";
  struct row {
    std::vector<std::string> options;
    std::string out;
  } const rows[] = {
      {{"-F"}, "has k99999z at the end\nk0z\n"},
      {{"-F", "-i"}, "has k99999z at the end\nK5Z in capitals\nk0z\n"},
      {{"-F", "-x"}, "k0z\n"},
      {{"-F", "-w", "-c"}, "2\n"},
  };
  for (auto const &r : rows) {
    std::vector<std::string> args = r.options;
    args.insert(args.end(), {"-f", file});
    lorq_run run = run_lorq(args, text);
    EXPECT_EQ(run.out, r.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}

TEST(Adversarial, PatternOf64KiB) {
  // 65536 bytes of letters, once as a plain string and once with every
  // eighth byte a ".", which leaves the automaton to decide (seconds of
  // compiling, too slow under the sanitizers).
  lcg random{7};
  std::string literal;
  for (int i = 0; i < 65536; i++) literal += char('a' + random.next(26));
  std::string dotted = literal;
  for (size_t i = 7; i < dotted.size(); i += 8) dotted[i] = '.';
  std::string changed = literal;
  changed[40000] = changed[40000] == 'a' ? 'b' : 'a';
  std::string const text = "x" + changed + "\n" + "y" + literal + "z\n";
  std::string const want = "y" + literal + "z\n";
  struct row {
    char const *name;
    std::vector<std::string> options;
    std::string const &pattern;
  } const rows[] = {
      {"basic", {}, literal},         {"extended", {"-E"}, literal},
      {"fixed", {"-F"}, literal},     {"dotted, basic", {}, dotted},
      {"dotted, -i", {"-i"}, dotted},
  };
  temp_dir t;
  for (auto const &r : rows) {
    if (lorq_sanitized_build && &r.pattern == &dotted) continue;
    std::vector<std::string> args = r.options;
    args.insert(args.end(), {"-f", t.write("pattern", r.pattern)});
    lorq_run run = run_lorq(args, text);
    EXPECT_TRUE(run.out == want) << r.name;
    EXPECT_EQ(run.err, "") << r.name;
    EXPECT_EQ(run.status, 0) << r.name;
  }
}

TEST(Adversarial, BinaryJunkAsPatterns) {
  // Random bytes read from /dev/stdin as a pattern list. As fixed strings
  // every piece is a key: a file holding one piece as a line matches it. As
  // regular expressions the list may be refused, but only with one
  // diagnostic and status 2.
  lcg random{3};
  for (int round = 0; round < 20; round++) {
    std::string junk;
    for (int i = 0; i < 600; i++) junk += char(random.next(256));
    std::vector<std::string> pieces;
    for (size_t at = 0; at <= junk.size();) {
      size_t e = junk.find('\n', at);
      if (e == std::string::npos) e = junk.size();
      pieces.push_back(junk.substr(at, e - at));
      at = e + 1;
    }
    temp_dir t;
    std::string const &piece = pieces[pieces.size() / 2];
    std::string file = t.write("f", "-" + piece + "-\n");
    lorq_options o;
    o.stdin_path = t.write("junk", junk);
    lorq_run run = run_lorq({"-c", "-F", "-f", "/dev/stdin", file}, "", o);
    EXPECT_EQ(run.out, "1\n") << round;
    EXPECT_EQ(run.status, 0) << round;
    for (char const *syntax : {"-G", "-E", "-P"}) {
      run = run_lorq({"-c", syntax, "-f", "/dev/stdin", file}, "", o);
      SCOPED_TRACE(std::string(syntax) + " round " + std::to_string(round));
      if (run.status == 2) {
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("lorq: ", 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
      } else {
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status;
        EXPECT_EQ(run.out, run.status == 0 ? "1\n" : "0\n");
        EXPECT_EQ(run.err, "");
      }
    }
  }
}

TEST(Adversarial, PatternsAtTheCompileBudget) {
  // Patterns whose expanded form the compilers would build at a cost far
  // beyond their size: each gives its answer or the budget's refusal, in
  // bounded memory and without a signal (the C library's compiler
  // overflowed its stack on some of them).
  auto repeat = [](std::string const &s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
  };
  std::string words, words_and_regex;
  for (int i = 0; i < 100000; i++)
    words += (i ? "|w" : "w") + std::to_string(i);
  words_and_regex = words + "|x.*y";
  std::string nested(20, '(');
  nested += "a" + std::string(20, ')');
  std::string const too_big = "lorq: Regular expression too big\n";
  struct row {
    char const *name;
    std::vector<std::string> options;
    std::string pattern;
    std::string out;  // of -c on the text below; empty: refused
  } const rows[] = {
      {"interval of a dot star", {"-E"}, "(.*){1,32000}", ""},
      {"a smaller one", {"-E"}, "(.*){1,20000}", ""},
      {"within the budget", {"-E"}, "(.*){1,500}", "4\n"},
      {"long optional run", {"-E"}, "a{1,32767}", ""},
      {"short optional run", {"-E"}, "a{1,2000}", "2\n"},
      {"basic interval", {}, "a\\{1,32767\\}", ""},
      {"nested intervals", {"-E"}, "((a{1,100}){1,100}){1,100}", ""},
      {"nested small intervals", {"-E"}, "((a{1,3}){1,3}){1,3}", "2\n"},
      {"many copies of a group", {"-E"}, "(abc){30000}", "0\n"},
      {"empty groups", {"-E"}, repeat("()", 32768), ""},
      {"repeated empty group", {"-E"}, "(){32767}", ""},
      {"empty alternatives repeated", {"-E"}, "(|a){30000}", ""},
      {"anchors repeated", {"-E"}, "(^|$){30000}", ""},
      {"stacked plus", {"-E"}, "a" + std::string(40, '+'), ""},
      {"stacked plus, few", {"-E"}, "a+++", "2\n"},
      {"nested groups", {"-E"}, nested, "2\n"},
      {"plain alternatives", {"-E"}, words, "2\n"},
      {"plain alternatives, -w", {"-E", "-w"}, words, "1\n"},
      {"plain alternatives, -x", {"-E", "-x"}, words, "0\n"},
      {"alternatives with a regex", {"-E"}, words_and_regex, ""},
  };
  temp_dir t;
  std::string text = t.write("text", "aaa\nw99999 x\nab\nxy w1z\n");
  for (auto const &r : rows) {
    std::vector<std::string> args = r.options;
    args.insert(args.end(), {"-c", "-f", t.write("pattern", r.pattern), text});
    lorq_run run = run_lorq(args);
    EXPECT_EQ(run.out, r.out) << r.name;
    EXPECT_EQ(run.err, r.out.empty() ? too_big : "") << r.name;
    EXPECT_EQ(run.status, r.out.empty() ? 2 : r.out == "0\n" ? 1 : 0) << r.name;
    // Each is far beyond a gigabyte without the budget.
    if (!lorq_sanitized_build) {
      EXPECT_LT(run.peak_kib, 512 * 1024) << r.name;
    }
  }
}

TEST(Adversarial, ClassesAtTheAutomatonBudget) {
  // In a UTF-8 locale the automaton spells [[:alnum:]_] as thousands of
  // tokens: a list of such patterns without literals (one automaton for
  // them all) is refused past the budget, in bounded memory, where the C
  // locale, which spells it as one byte set, answers. A list of as many
  // classes with literals is decided pattern by pattern and answers in both.
  auto list = [](int n, bool literal) {
    std::string out;
    for (int i = 0; i < n; i++) {
      std::string const head = literal ? "word" + std::to_string(i)
                                       : std::string(1, char('a' + i % 26));
      out += head + "[[:alnum:]_]" + char('a' + i / 26 % 26) +
             "[[:alnum:]_][[:alnum:]_]\n";
    }
    return out;
  };
  std::string const too_big = "lorq: Regular expression too big\n";
  struct row {
    char const *name;
    char const *locale;
    int patterns;
    bool literals;
    std::string out;  // of -c on the text below; empty: refused
  } const rows[] = {
      {"open list past the budget", "C.UTF-8", 4000, false, ""},
      {"the same in the C locale", "C", 2000, false, "2\n"},
      {"a short open list", "C.UTF-8", 40, false, "1\n"},
      {"as many classes with literals", "C.UTF-8", 2000, true, "1\n"},
  };
  temp_dir t;
  std::string const text = t.write("text", "xa1a23\nword7_a12\nzz\n");
  for (auto const &r : rows) {
    lorq_options options;
    options.env = {std::string("LC_ALL=") + r.locale};
    std::string const patterns = list(r.patterns, r.literals);
    lorq_run run = run_lorq(
        {"-c", "-f",
         t.write("pattern", patterns.substr(0, patterns.size() - 1)), text},
        "", options);
    EXPECT_EQ(run.out, r.out) << r.name;
    EXPECT_EQ(run.err, r.out.empty() ? too_big : "") << r.name;
    EXPECT_EQ(run.status, r.out.empty() ? 2 : 0) << r.name;
    if (!lorq_sanitized_build) {
      EXPECT_LT(run.peak_kib, 256 * 1024) << r.name;
    }
  }
}
