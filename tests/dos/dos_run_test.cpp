// DOS text input through the built program: CR LF files are searched
// without their carriage returns and reported with true file offsets.
//
// The fixtures under tests/fixtures/dos/ hold CR LF as data:
//   lines.txt   "alpha foo\r\n" "beta\r\n" "\r\n" "gamma foo delta foo\r\n"
//               "last\r\n"; lines at file offsets 0, 11, 17, 19, 40
//   mixed.txt   "x\r\r\n" "y foo\r\n" "z\rfoo\r\n": two CRs before a line
//               feed, a lone CR inside a line; lines at 0, 4, 11
//   tail.txt    "a\r\n" "b\r\n" "c\n" "foo\n": lines after the last CR
//   lone_cr.txt "one\rfoo\n" "two\n": CRs but no CR LF pair
//   nul_first.bin "a\0b\r\n" "foo\r\n"
//   resume.txt  "a foo\r\n" "b\r\n" "foo c\r\n" "d foo\r\n"
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/run_lorq.h"

namespace {

std::string const fixtures = std::string(LORQ_FIXTURES) + "/dos/";

struct run_case {
  std::vector<std::string> args;  // the fixture name is the last argument
  std::string out;
  int status;
};

void run_cases(std::vector<run_case> const &cases) {
  for (auto const &c : cases) {
    std::vector<std::string> args = c.args;
    args.back() = fixtures + args.back();
    lorq_options o;
    o.cwd = fixtures;
    lorq_run run = run_lorq(args, "", o);
    std::string label;
    for (auto const &a : c.args) label += a + " ";
    EXPECT_EQ(escaped(run.out), escaped(c.out)) << label;
    EXPECT_EQ(escaped(run.err), "") << label;
    EXPECT_EQ(run.status, c.status) << label;
  }
}

TEST(DosRun, CrLfLines) {
  run_cases({
      {{"-n", "foo", "lines.txt"}, "1:alpha foo\n4:gamma foo delta foo\n", 0},
      {{"-b", "foo", "lines.txt"}, "0:alpha foo\n19:gamma foo delta foo\n", 0},
      {{"-b", "-u", "foo", "lines.txt"},
       "0:alpha foo\n16:gamma foo delta foo\n",
       0},
      {{"-o", "-b", "foo", "lines.txt"}, "6:foo\n25:foo\n35:foo\n", 0},
      {{"-o", "-b", "-u", "foo", "lines.txt"}, "6:foo\n22:foo\n32:foo\n", 0},
      {{"-n", "-b", "-x", "", "lines.txt"}, "3:17:\n", 0},
      {{"-b", "-A1", "beta", "lines.txt"}, "11:beta\n17-\n", 0},
      // The line end is the line feed alone: $ matches before it.
      {{"-c", "foo$", "lines.txt"}, "2\n", 0},
      {{"-b", "last", "lines.txt"}, "40:last\n", 0},
  });
}

TEST(DosRun, BinaryIoKeepsCarriageReturns) {
  run_cases({
      {{"-U", "foo", "lines.txt"}, "alpha foo\r\ngamma foo delta foo\r\n", 0},
      {{"-U", "-c", "foo$", "lines.txt"}, "0\n", 1},
      {{"-U", "-b", "gamma", "lines.txt"}, "19:gamma foo delta foo\r\n", 0},
      {{"-U", "-b", "-u", "gamma", "lines.txt"},
       "19:gamma foo delta foo\r\n",
       0},
  });
}

TEST(DosRun, CarriageReturnRuns) {
  run_cases({
      // Both CRs before the line feed go.
      {{"-n", "-x", "x", "mixed.txt"}, "1:x\n", 0},
      {{"-b", "foo", "mixed.txt"}, "4:y foo\n11:zfoo\n", 0},
      // A lone CR inside a line goes too; the match after it keeps its
      // file offset.
      {{"-o", "-b", "foo", "mixed.txt"}, "6:foo\n13:foo\n", 0},
      {{"-o", "-b", "-u", "foo", "mixed.txt"}, "4:foo\n9:foo\n", 0},
      // After the last CR the offset is shifted by all of them.
      {{"-b", "foo", "tail.txt"}, "8:foo\n", 0},
      {{"-b", "-u", "foo", "tail.txt"}, "6:foo\n", 0},
  });
}

TEST(DosRun, FilesThatAreNotDosText) {
  run_cases({
      // No CR LF pair: the CR stays and "." matches it.
      {{"-c", "one.foo", "lone_cr.txt"}, "1\n", 0},
      {{"-b", "two", "lone_cr.txt"}, "8:two\n", 0},
      // A NUL in the first fill: nothing is removed.
      {{"-a", "foo", "nul_first.bin"}, "foo\r\n", 0},
      {{"-a", "-c", "foo$", "nul_first.bin"}, "0\n", 1},
  });
}

// Only the first classification piece decides under -b; without it every
// piece is judged by its own bytes. The first piece of a large file is its
// first 32 KiB (classification_span).
TEST(DosRun, ClassificationPerFill) {
  if (sysconf(_SC_PAGESIZE) != 4096) GTEST_SKIP() << "fill size differs";
  temp_dir dir;
  std::string text;
  while (text.size() < 32768) text += "abc\rdef\n";
  text += "foo\r\nfoo\r\n";
  std::string path = dir.write("late_pairs", text);
  lorq_run plain = run_lorq({"-c", "foo$", path});
  EXPECT_EQ(plain.out, "2\n");
  EXPECT_EQ(plain.status, 0);
  lorq_run offsets = run_lorq({"-b", "-c", "foo$", path});
  EXPECT_EQ(offsets.out, "0\n");
  EXPECT_EQ(offsets.status, 1);
}

// An empty line whose carriage return ends a classification piece and
// whose line feed starts the next: the line's offset is still its carriage
// return's, the offset of its start in the file.
TEST(DosRun, EmptyLineAcrossPieces) {
  temp_dir dir;
  std::string const path =
      dir.write("split", "x\r\n" + std::string(32762, 'a') + "\r\n\r\nb\r\n");
  struct row {
    std::vector<std::string> args;
    std::string out;
  } const rows[] = {
      {{"-b", "-n", "^$"}, "3:32767:\n"},
      {{"-b", "-B1", "^b"}, "32767-\n32769:b\n"},
      {{"-b", "-o", "b"}, "32769:b\n"},
  };
  for (auto const &r : rows) {
    std::vector<std::string> args = r.args;
    args.push_back(path);
    lorq_run run = run_lorq(args);
    EXPECT_EQ(escaped(run.out), escaped(r.out)) << r.args[1];
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}

// However large a read, its new bytes are classified in 32 KiB pieces as
// fills of 32 KiB were: each piece by its own bytes without -b, the whole
// file by its first piece under -b; and the binary test sees only what the
// first piece became, after its carriage returns went.
TEST(DosRun, ClassificationPiecesOfALargeRead) {
  if (sysconf(_SC_PAGESIZE) != 4096) GTEST_SKIP() << "fill size differs";
  auto lines = [](std::string const &line, size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += line;
    return s;
  };
  std::string const nul("\0", 1);
  // Unix text, then a piece with a NUL and CR LF pairs, then DOS text.
  std::string const three_kinds = lines("abc\rdef\n", 32768) +
                                  lines("bar" + nul + "zz\r\n", 32768) +
                                  lines("foo\r\n", 500);
  // DOS text up to the edge of the first piece, a NUL right after it.
  std::string const dos_then_nul = lines("abcdef\r\n", 32768) + nul + "x\n";
  // A pair split by the edge of the first piece, none inside it.
  std::string const split_pair =
      lines("abc\rdef\n", 32760) + "1234567\r\nfoo\r\n";
  struct row {
    char const *name;
    std::string text;
    std::vector<std::string> args;
    std::string out;
    int status;
  } const rows[] = {
      {"DOS piece after a binary one", three_kinds, {"-c", "foo$"}, "100\n", 0},
      {"binary piece keeps its CRs", three_kinds, {"-c", "zz.$"}, "4096\n", 0},
      {"-b: the first piece decides",
       three_kinds,
       {"-b", "-c", "foo$"},
       "0\n",
       1},
      {"NUL after a shrunk first piece: binary from its line",
       dos_then_nul,
       {"x"},
       "Binary file f matches\n",
       0},
      {"NUL after a shrunk first piece under -a",
       dos_then_nul,
       {"-a", "x"},
       nul + "x\n",
       0},
      {"NUL as the last byte of the first piece",
       lines("abcdefg\n", 32760) + "abcdef" + nul + "\n" + "abc\n",
       {"abc"},
       "Binary file f matches\n",
       0},
      {"NUL as the first byte after it",
       lines("abcdefg\n", 32768) + nul + "bc\n",
       {"-c", "bc"},
       "4097\n",
       0},
      {"-z: 0x80 as the last byte of the first piece",
       std::string(32767, 'a') + "\x80" + nul,
       {"-z", "-c", "a"},
       "1\n",
       0},
      {"-z: 0x80 in the first piece prints no line",
       std::string(32767, 'a') + "\x80" + nul,
       {"-z", "a"},
       "Binary file f matches\n",
       0},
      {"-z: 0x80 just after it",
       std::string(32768, 'a') + "\x80" + nul,
       {"-z", "-c", "\x80"},
       "1\n",
       0},
      {"split pair: the first piece stays Unix text",
       split_pair,
       {"-c", "7.$"},
       "1\n",
       0},
      {"split pair: the next piece is DOS text",
       split_pair,
       {"-c", "foo$"},
       "1\n",
       0},
  };
  for (auto const &r : rows) {
    temp_dir dir;
    dir.write("f", r.text);
    std::vector<std::string> args = r.args;
    args.push_back("f");
    lorq_options o;
    o.cwd = dir.path;
    lorq_run run = run_lorq(args, "", o);
    EXPECT_EQ(escaped(run.out), escaped(r.out)) << r.name;
    EXPECT_EQ(run.err, "") << r.name;
    EXPECT_EQ(run.status, r.status) << r.name;
  }
}

// Lines held for -B keep the file's first byte in the buffer across the
// next fill; that fill still belongs to the same file, so its offsets
// count every carriage return removed before it.
TEST(DosRun, LeadingContextAcrossFills) {
  temp_dir dir;
  std::string text, expected;
  char line[16];
  for (int i = 0; i < 5000; i++) {
    snprintf(line, sizeof line, "n%04d\r\n", i);
    text += line;
    snprintf(line, sizeof line, "%d%cn%04d\n", i * 7, i == 4999 ? ':' : '-', i);
    expected += line;
  }
  std::string path = dir.write("long", text);
  lorq_run run = run_lorq({"-b", "-B", "10000", "n4999", path});
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

// After -m standard input is left right after the last selected line, in
// file terms: a second "-" operand reads on from there.
TEST(DosRun, StandardInputResumesAfterLastSelectedLine) {
  struct row {
    std::vector<std::string> args;
    std::string out;
  } const rows[] = {
      {{"-m1", "foo", "-", "-"},
       "(standard input):a foo\n(standard input):foo c\n"},
      {{"-m1", "-n", "foo", "-", "-", "-"},
       "(standard input):1:a foo\n(standard input):2:foo c\n"
       "(standard input):1:d foo\n"},
      {{"-m1", "-b", "-u", "foo", "-", "-"},
       "(standard input):0:a foo\n(standard input):2:foo c\n"},
      {{"-m1", "-v", "foo", "-", "-"}, "(standard input):b\n"},
      {{"-m2", "-c", "foo", "-", "-"},
       "(standard input):2\n(standard input):1\n"},
  };
  for (auto const &r : rows) {
    lorq_options o;
    o.stdin_path = fixtures + "resume.txt";
    lorq_run run = run_lorq(r.args, "", o);
    std::string label;
    for (auto const &a : r.args) label += a + " ";
    EXPECT_EQ(escaped(run.out), escaped(r.out)) << label;
    EXPECT_EQ(run.err, "") << label;
    EXPECT_EQ(run.status, 0) << label;
  }
}

}  // namespace
