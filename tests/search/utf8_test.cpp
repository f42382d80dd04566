// End-to-end tables for characters in a UTF-8 locale (LC_ALL=C.UTF-8): a
// character is a valid sequence of one to four bytes, every other byte an
// invalid byte of its own that only a literal byte of the pattern matches.
// Each case checks standard output, standard error and the status exactly;
// cases over several files run again with -j8 and must give the same. The
// C-locale rows show where the byte-wise answer differs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_lorq.h"

namespace {

struct file_entry {
  std::string name;
  std::string bytes;
};

struct utf8_case {
  char const *name;
  std::vector<std::string> args;
  std::string input;  // standard input
  std::string out;
  int status = 0;
  std::string err = "";
  char const *locale = "C.UTF-8";
};

// With several files the order of their lines is the directory's, so the
// output is compared sorted.
void run_table(std::vector<utf8_case> const &cases,
               std::vector<file_entry> const &files = {}) {
  for (auto const &c : cases) {
    temp_dir t;
    for (auto const &f : files) t.write(f.name, f.bytes);
    lorq_options o;
    o.cwd = t.path;
    o.env = {std::string("LC_ALL=") + c.locale};
    lorq_run r = run_lorq(c.args, c.input, o);
    if (files.empty())
      EXPECT_EQ(escaped(r.out), escaped(c.out)) << c.name;
    else
      EXPECT_EQ(escaped(sorted_lines(r.out)), escaped(sorted_lines(c.out)))
          << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
}

// Colors as --color=always writes a match: "\33[01;31m\33[K" TEXT "\33[m\33[K".
std::string red(std::string const &text) {
  return "\33[01;31m\33[K" + text + "\33[m\33[K";
}

std::string repeated(std::string const &s, int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

// é is C3 A9, É C3 89, ï C3 AF; € E2 82 AC; the G clef F0 9D 84 9E.
std::string const words = "café\nCAFÉ\nnaïve\n";

}  // namespace

TEST(Utf8, CharactersOfTwoThreeAndFourBytes) {
  run_table({
      {"dot takes each whole", {"-o", "."}, "é€𝄞\n", "é\n€\n𝄞\n"},
      {"offsets of the characters",
       {"-o", "-b", "."},
       "é€𝄞\n",
       "0:é\n2:€\n5:𝄞\n"},
      {"one character per line", {"-c", "^.$"}, "é\n€\n𝄞\nab\n", "3\n"},
      {"-x with a dot", {"-x", "-c", "."}, "é\n€\n𝄞\nab\n", "3\n"},
      {"bracket keeps é apart from É and ï", {"[é]"}, words, "café\n"},
      {"negated bracket", {"-o", "[^é]"}, "éa€\n", "a\n€\n"},
      {"caf. with -o", {"-o", "caf."}, words, "café\n"},
      {"byte-wise caf. in the C locale",
       {"-o", "caf."},
       words,
       "caf\xC3\n",
       0,
       "",
       "C"},
      {"byte-wise bracket in the C locale", {"[é]"}, words, words, 0, "", "C"},
  });
}

TEST(Utf8, RangesByCodePoint) {
  run_table({
      // À (U+C0), × (U+D7) and Ā (U+100) lie outside, ÷ (U+F7) inside.
      {"Latin-1 letters", {"-o", "[à-ÿ]"}, "À×éÿ÷Āa\n", "é\nÿ\n÷\n"},
      // ς (U+3C2) lies between α and ω; capitals do not.
      {"Greek small letters", {"-o", "[α-ω]*"}, "ΣΑσςωΩ\n", "σςω\n"},
      {"negated range", {"-o", "[^α-ω]"}, "σΣa\n", "Σ\na\n"},
      {"class of letters", {"-o", "[[:alpha:]]*"}, "1naïve2\n", "naïve\n"},
      {"upper case class", {"-o", "[[:upper:]]"}, "aÉé\n", "É\n"},
      {"reversed range", {"[ω-α]"}, "x\n", "", 2, "lorq: Invalid range end\n"},
  });
}

TEST(Utf8, IgnoringCase) {
  // Characters match under -i when their upper cases are the same: all three
  // sigmas (σ, final ς, Σ) match each other, and ſ (long s) matches s and S.
  run_table({
      {"É and é", {"-i", "café"}, words, "café\nCAFÉ\n"},
      {"capital pattern", {"-i", "-o", "É"}, "éÉe\n", "é\nÉ\n"},
      {"sigmas", {"-i", "-o", "σ"}, "Σσςs\n", "Σ\nσ\nς\n"},
      {"final sigma as the pattern", {"-i", "-c", "ς"}, "Σ\nσ\nx\n", "2\n"},
      {"long s", {"-i", "-o", "s"}, "sSſ\n", "s\nS\nſ\n"},
      {"bracket", {"-i", "-o", "[é]"}, "Éé\n", "É\né\n"},
      {"range", {"-i", "-o", "[α-γ]*"}, "ΑΒΓδ\n", "ΑΒΓ\n"},
      {"fixed keys", {"-F", "-i", "CAFÉ"}, words, "café\nCAFÉ\n"},
      {"fixed sigma key", {"-F", "-i", "-o", "ΣΟΦ"}, "σοφία\n", "σοφ\n"},
      {"fixed keys with ASCII s", {"-F", "-i", "-c", "S"}, "ſ\nx\n", "1\n"},
      // Classes are not case forms: under -i both stand for either class.
      {"upper under -i",
       {"-o", "-i", "[[:upper:]]"},
       "\xC3\x9F\xE4\xB8\xAD"
       "a\n",
       "\xC3\x9F\na\n"},
      {"several fixed keys",
       {"-F", "-i", "-e", "ÅNG", "-e", "ÉCOLE"},
       "ångström\nécole\nx\n",
       "ångström\nécole\n"},
      {"byte-wise case in the C locale",
       {"-i", "café"},
       words,
       "café\n",
       0,
       "",
       "C"},
  });
}

TEST(Utf8, WordCharacters) {
  run_table({
      {"-w next to a non-ASCII letter", {"-w", "ngström"}, "Ångström\n", "", 1},
      {"-w at a non-letter",
       {"-w", "-o", "ngström"},
       "«ngström»\n",
       "ngström\n"},
      {"-w after a word", {"-w", "caf"}, "café\n", "", 1},
      {"-x with characters", {"-x", "-c", "café"}, "café\ncafés\n", "1\n"},
      {"\\w takes letters", {"-o", "\\w\\+"}, "naïve café\n", "naïve\ncafé\n"},
      {"\\W", {"-o", "\\W"}, "é€\n", "€\n"},
      {"\\b", {"-o", "\\bé"}, "xé é\n", "é\n"},
      {"\\<", {"-c", "\\<ström"}, "Ångström\n", "0\n", 1},
      {"\\>", {"-o", "ång\\>"}, "ång ångström\n", "ång\n"},
      {"-w byte-wise in the C locale",
       {"-w", "caf"},
       "café\n",
       "café\n",
       0,
       "",
       "C"},
  });
}

TEST(Utf8, InvalidBytes) {
  // A lone C3, an overlong C0 80 and a surrogate ED A0 80: none of them is a
  // character for `.`, a negated bracket or \W; each byte matches itself.
  run_table({
      {"dot skips a lone byte",
       {"-c", "a.b"},
       "a\xC3"
       "b\n",
       "0\n",
       1},
      {"negated bracket skips it",
       {"-c", "a[^x]b"},
       "a\xC3"
       "b\n",
       "0\n",
       1},
      {"\\W skips it",
       {"-c", "a\\Wb"},
       "a\xC3"
       "b\n",
       "0\n",
       1},
      {"dot around it",
       {"-o", "."},
       "a\xC3"
       "b\n",
       "a\nb\n"},
      {"the byte matches itself",
       {"-o", "a\xC3"},
       "a\xC3"
       "b\n",
       "a\xC3\n"},
      {"not inside a character", {"-c", "\xC3"}, "é\n", "0\n", 1},
      {"a trailing byte not inside one", {"-c", "\xA9"}, "é\n", "0\n", 1},
      {"an invalid byte of the text", {"-o", "\xA9"}, "é\xA9\n", "\xA9\n"},
      {"overlong: not one character", {"-c", "^.$"}, "\xC0\x80\n", "0\n", 1},
      {"overlong: not two", {"-c", "^..$"}, "\xC0\x80\n", "0\n", 1},
      {"overlong matched by its bytes",
       {"-c", "^\xC0\x80$"},
       "\xC0\x80\n",
       "1\n"},
      {"surrogate: not a character",
       {"-c", "^.*$"},
       "\xED\xA0\x80\n",
       "0\n",
       1},
      {"surrogate matched by its bytes",
       {"-o", "\xED\xA0\x80"},
       "x\xED\xA0\x80y\n",
       "\xED\xA0\x80\n"},
      {"-x with an invalid byte", {"-x", "-c", "a.*"}, "ab\na\xC3\n", "1\n"},
      {"-w with an invalid neighbour",
       {"-w", "-o", "ab"},
       "\xC3"
       "ab\xC3\n",
       "ab\n"},
      // Under -w a match lies between characters: inside ς neither side is
      // a word character, but the empty key does not match there.
      {"-F -w: no empty match inside a character",
       {"-c", "-F", "-w", ""},
       "\xCF\x82\n",
       "0\n",
       1},
      // The lines the wrapped automaton cannot take for an invalid byte
      // beside a match are looked at again by the automata's own bounds:
      // the empty match after it, the non-lower 中 under -i before it, and
      // no match of the C library's engine alone, which takes "abc" for
      // (^[a-z])+[a-z] (the C locale's answer, and -o's, is none).
      {"-w: an empty match after an invalid byte",
       {"-c", "-w", "-E", ".?"},
       "ab\xFF.cd\n",
       "1\n"},
      // Where the longest match at a start is no word, a shorter one is
      // tried down to the empty match: before an invalid byte that one is
      // bounded, as in the C locale.
      {"-w: the empty match before an invalid byte",
       {"-c", "-w", "-E", "^|\xFF"},
       "\xFF"
       "aabbb\n",
       "1\n"},
      {"-w: an empty retry before an invalid byte",
       {"-c", "-w", "-E", "\xFF?"},
       "\xFF"
       "a\n",
       "1\n"},
      {"-w -i: a character before an invalid byte",
       {"-c", "-w", "-i", "-E", "[^[:lower:]]"},
       "\xE4\xB8\xAD\xFF\n",
       "1\n"},
      // An invalid byte is no word character: \B holds at a line end after
      // one and between two; PCRE2's search tried no start beside one.
      {"\\B at a line end after an invalid byte",
       {"-a", "-c", "-E", "\\B"},
       "\xC3\xA9\xFF\n",
       "1\n"},
      {"\\B between invalid bytes",
       {"-a", "-c", "-E", "\\B"},
       "0\xFF\xFF\n",
       "1\n"},
      // PCRE2 read a lone continuation byte with the letter after it.
      {"\\B before a lone continuation byte",
       {"-a", "-c", "-E", "\\B"},
       "\x80"
       "b\n",
       "1\n"},
      {"-w: only the automata's matches",
       {"-c", "-w", "-E", "^((^[a-z])+[a-z])?"},
       "abc\xFF"
       "d\n",
       "0\n",
       1},
      {"byte-wise dot in the C locale",
       {"-c", "a.b"},
       "a\xC3"
       "b\n",
       "1\n",
       0,
       "",
       "C"},
  });
}

TEST(Utf8, OnlyMatchingAndColors) {
  run_table({
      {"an empty match steps over a character",
       {"-o", "x*\\|\xA9"},
       "é\xA9\n",
       "\xA9\n"},
      {"colors around a character",
       {"--color=always", "é"},
       "aéb\n",
       "a" + red("é") + "b\n"},
      {"each character colored",
       {"--color=always", "."},
       "é€\n",
       red("é") + red("€") + "\n"},
      {"colors after empty matches",
       {"--color=always", "-E", "x*|€"},
       "é€\n",
       "é" + red("€") + "\n"},
      {"-o -b after a character", {"-o", "-b", "€"}, "é€\n", "2:€\n"},
      {"-o -i", {"-o", "-i", "é"}, "ÉaéA\n", "É\né\n"},
      // An invalid byte is no word character, so a word ends before one
      // and starts after one. The anchored search of a line holding one
      // went on past a failed start to the next valid stretch, and the
      // starts between were never tried.
      {"\\> before an invalid byte",
       {"-o", "-b", "[[:lower:]_]\\>"},
       "bb\xC0"
       "a\xC0"
       "cc\n",
       "1:b\n3:a\n6:c\n"},
      {"\\> before an invalid byte, -i",
       {"-o", "-b", "-i", "[[:upper:]_]\\>"},
       "bb\xC0"
       "a\n",
       "1:b\n3:a\n"},
      {"\\< after an invalid byte",
       {"-o", "-b", "\\<[a-z]"},
       "b_-a\xC0"
       "c\n",
       "0:b\n3:a\n5:c\n"},
      {"\\b at a word end before an invalid byte",
       {"-o", "-b", "[[:lower:]_]\\b"},
       "bb\xC0"
       "a\n",
       "1:b\n3:a\n"},
      {"\\b at a word start after an invalid byte",
       {"-o", "-b", "\\b[a-z]"},
       "b_-a\xC0"
       "c\n",
       "0:b\n3:a\n5:c\n"},
      {"colors at a word end before an invalid byte",
       {"--color=always", "-E", "[a-z]\\>"},
       "bb\xC0"
       "a\n",
       "b" + red("b") + "\xC0" + red("a") + "\n"},
  });
}

// Patterns that can match empty and match no byte from 0x80 up in either
// locale, on lines of ASCII and invalid bytes that no neighbour makes
// valid: each byte is then one character and an invalid byte a non-word
// byte in both, so the whole program's answers (selection under -w and -x,
// the walk of -o and colour past empty matches) are those of LC_ALL=C.
TEST(Utf8, EmptyMatchesBesideInvalidBytesAsInTheCLocale) {
  std::string const text =
      "a\xFF\n\xFF"
      "a\na\xFF b\n\xFF\xFF\n\x80_a\nb\xC0"
      "b\n \xFF \nbb\xC0"
      "a\nA\xF8_b\n\n-a\n";
  std::vector<std::string> const patterns = {
      "b*", "\\(a\\)*", "\\<", "\\B", "$", "[ab]*", "_*", "a\\|", "-\\|\\B"};
  std::vector<std::vector<std::string>> const option_sets = {
      {"-c", "-w"},
      {"-o", "-b", "-w"},
      {"--color=always", "-n", "-w"},
      {"--color=always", "-i"},
      {"-c", "-x"},
  };
  for (std::string const &pattern : patterns)
    for (auto const &options : option_sets) {
      std::vector<std::string> args = {"-a"};
      args.insert(args.end(), options.begin(), options.end());
      args.insert(args.end(), {"-e", pattern});
      lorq_run runs[2];
      char const *const locales[] = {"C", "C.UTF-8"};
      for (int i = 0; i < 2; ++i) {
        lorq_options o;
        o.env = {std::string("LC_ALL=") + locales[i]};
        runs[i] = run_lorq(args, text, o);
      }
      std::string what;
      for (std::string const &a : args) what += a + " ";
      EXPECT_EQ(escaped(runs[1].out), escaped(runs[0].out)) << what;
      EXPECT_EQ(runs[1].err, runs[0].err) << what;
      EXPECT_EQ(runs[1].status, runs[0].status) << what;
    }
}

TEST(Utf8, BackReferences) {
  run_table({
      {"repeated character", {"-o", "-E", "(.)\\1"}, "aéé\n", "éé\n"},
      {"not the same character", {"-c", "-E", "(é)\\1"}, "éÉ\n", "0\n", 1},
      {"ignoring case", {"-c", "-i", "-E", "(é)\\1"}, "éÉ\n", "1\n"},
      {"a bracket's character",
       {"-o", "-E", "([α-ω])\\1"},
       "σσςς\n",
       "σσ\nςς\n"},
      {"no invalid byte for the dot",
       {"-c", "-E", "(.)\\1"},
       "\xC3\xC3\n",
       "0\n",
       1},
  });
}

TEST(Utf8, PerlExpressions) {
  run_table({
      {"dot is a character", {"-P", "^.$"}, "é\nab\n", "é\n"},
      {"\\w with Unicode properties",
       {"-P", "-o", "\\w+"},
       "naïve café\n",
       "naïve\ncafé\n"},
      {"\\d", {"-P", "-o", "\\d+"}, "x١٢3\n", "١٢3\n"},
      {"-i", {"-P", "-i", "-o", "σ"}, "Σς\n", "Σ\nς\n"},
      {"invalid text is searched safely",
       {"-P", "-c", "a.b"},
       "a\xC3"
       "b\nacb\n",
       "1\n"},
      {"-w", {"-P", "-w", "-c", "ngström"}, "Ångström\n", "0\n", 1},
      // A leading ".*" once anchored the pattern at the line start, where
      // it stops at the invalid byte: nothing after one was tried.
      {"leading .* after an invalid byte",
       {"-P", "-c", ".*$"},
       "a\xFF"
       "b\n",
       "1\n"},
      {"leading .* matched after an invalid byte",
       {"-P", "-o", ".*b$"},
       "a\xFF"
       "b\n",
       "b\n"},
      // Two faults of the library, avoided as the manual page says by
      // turning off its start-of-match optimizations.
      {"a {0} group holding ^",
       {"-P", "(*NO_START_OPT)(a|^b){0}A"},
       "BA\n",
       "BA\n"},
      {"a repeat before \\b",
       {"-P", "-o", "(*NO_START_OPT)(..|.)a*\\b"},
       "a \n",
       "a\n"},
      {"a pattern that is not UTF-8",
       {"-P", "a\xC3"},
       "x\n",
       "",
       2,
       "lorq: UTF-8 error: 1 byte missing at end\n"},
      {"a surrogate in the pattern",
       {"-P", "\xED\xA0\x80"},
       "x\n",
       "",
       2,
       "lorq: UTF-8 error: code points 0xd800-0xdfff are not defined\n"},
  });
}

TEST(Utf8, CountingCharacters) {
  std::string const long_line = repeated("é", 200) + "\n";   // 400 bytes
  std::string const short_line = repeated("é", 150) + "\n";  // 300 bytes
  run_table({
      {"200 characters or more",
       {"-c", "-E", "^.{200,}$"},
       long_line + short_line,
       "1\n"},
      {"exactly 150",
       {"-c", "-x", "-E", ".{150}"},
       long_line + short_line,
       "1\n"},
      {"200 bytes or more in the C locale",
       {"-c", "-E", "^.{200,}$"},
       long_line + short_line,
       "2\n",
       0,
       "",
       "C"},
  });
}

TEST(Utf8, SeveralFilesAgreeAcrossThreads) {
  // Every case names a directory, so run_lorq runs it with -j8 too.
  std::vector<file_entry> const files = {
      {"d/a", "café\nCAFÉ\nnaïve\n"},
      {"d/b", "Ångström\nσοφία ΣΟΦΊΑ\n"},
      {"d/c",
       "a\xC3"
       "b\n\xED\xA0\x80\n𝄞\n"},
  };
  run_table(
      {
          {"-i", {"-r", "-i", "é"}, "", "d/a:café\nd/a:CAFÉ\n"},
          {"-o .", {"-r", "-o", "-h", "^.$"}, "", "𝄞\n"},
          {"-c", {"-r", "-c", "[α-ω]"}, "", "d/a:0\nd/b:1\nd/c:0\n"},
          {"-w", {"-r", "-w", "-l", "ngström"}, "", "", 1},
          {"invalid bytes",
           {"-r", "-c", "a.b"},
           "",
           "d/a:0\nd/b:0\nd/c:0\n",
           1},
          {"byte-wise in the C locale",
           {"-r", "-c", "a.b"},
           "",
           "d/a:0\nd/b:0\nd/c:1\n",
           0,
           "",
           "C"},
      },
      files);
}

TEST(Utf8, LargeFileInPartsAgreesWithOneThread) {
  // The test builds cut a file into parts of LORQ_TEST_ONLY_PART_SIZE bytes
  // for the workers; every part count must give the one-thread output.
  std::string text;
  for (int i = 0; i < 300; i++) {
    text += i % 3 ? "café ΣΟΦΊΑ σς naïve\n" : "Ångström 𝄞 €uro\n";
    if (i % 7 == 0)
      text +=
          "a\xC3"
          "b \xED\xA0\x80 x\n";
  }
  temp_dir t;
  std::string const path = t.write("big", text);
  std::vector<std::vector<std::string>> const cases = {
      {"-c", "^.*$"},           {"-n", "-o", "-i", "σ"},
      {"-c", "-w", "Ångström"}, {"--color=always", "-i", "É"},
      {"-o", "-b", "[α-ω]\\+"}, {"-c", "-E", "^.{15}$"},
  };
  for (auto const &args : cases) {
    std::string shown;
    for (auto const &a : args) shown += " " + a;
    lorq_options o;
    o.env = {"LC_ALL=C.UTF-8", "LORQ_TEST_ONLY_PART_SIZE=61"};
    std::vector<std::string> one = {"-j1"};
    one.insert(one.end(), args.begin(), args.end());
    one.push_back(path);
    lorq_run whole = run_lorq(one, "", o);
    EXPECT_EQ(whole.status, 0) << shown;
    for (char const *threads : {"-j3", "-j8"}) {
      std::vector<std::string> many = one;
      many[0] = threads;
      lorq_run parts = run_lorq(many, "", o);
      EXPECT_EQ(escaped(parts.out), escaped(whole.out)) << threads << shown;
      EXPECT_EQ(parts.err, whole.err) << threads << shown;
      EXPECT_EQ(parts.status, whole.status) << threads << shown;
    }
  }
}
