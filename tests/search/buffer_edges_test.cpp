// Lines that meet the edges of pages and of fills, read from files and from
// pipes (which deliver them in arbitrary pieces): nothing at an edge may be
// split, lost, or numbered or offset wrongly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "src/dos/dos_text.h"
#include "src/search/input_buffer.h"
#include "tests/support/run_lorq.h"

namespace {

std::string const fixtures = std::string(LORQ_FIXTURES) + "/search/";

void expect_run(std::vector<std::string> const &args, std::string const &input,
                std::string const &out, int status, std::string const &what) {
  lorq_run r = run_lorq(args, input);
  EXPECT_EQ(escaped(r.out), escaped(out)) << what;
  EXPECT_EQ(r.err, "") << what;
  EXPECT_EQ(r.status, status) << what;
}

// Lines "l1\n", "l2\n", ... up to an all-nines number, over more than two
// reads' worth of bytes: the borders of the first classification piece and of
// the first two reads of a file fall inside lines, whose starts are kept.
struct numbered_lines {
  std::string text;
  std::vector<size_t> starts;  // starts[k]: offset of line k; starts[0] == 0
  long last = 0;               // number of the last line: 9, 99, 999, ...
};

numbered_lines make_numbered_lines() {
  numbered_lines n;
  n.starts.push_back(0);
  for (long k = 1;; k++) {
    std::string const number = std::to_string(k);
    n.starts.push_back(n.text.size());
    n.text += "l" + number + "\n";
    n.last = k;
    if (n.text.size() > 2 * initial_data_size + initial_data_size / 2 &&
        number.find_first_not_of('9') == std::string::npos)
      return n;
  }
}

// "k:l<k>" (or "k-" for context), with the offset when asked.
std::string numbered_line(numbered_lines const &n, long k, char sep,
                          bool offset) {
  std::string s = std::to_string(k) + sep;
  if (offset) s += std::to_string(n.starts[size_t(k)]) + sep;
  return s + "l" + std::to_string(k) + "\n";
}

}  // namespace

TEST(BufferEdges, PageSizedLines) {
  // Lines of 4095, 4096 and 4097 bytes, then an unterminated one.
  std::string const file = fixtures + "page_edges.txt";
  std::string const bytes = read_file(file);
  ASSERT_EQ(bytes.size(), 4095u + 4096u + 4097u + 15u);
  std::string const whole = bytes.substr(4095, 4096);
  for (bool piped : {false, true}) {
    std::vector<std::string> operand;
    if (!piped) operand = {file};
    std::string input = piped ? bytes : "";
    std::string how = piped ? " (pipe)" : " (file)";
    auto args = [&](std::vector<std::string> a) {
      a.insert(a.end(), operand.begin(), operand.end());
      return a;
    };
    expect_run(args({"-n", "-b", "-o", "x[0-9]*"}), input,
               "1:0:x4095\n2:4095:x4096\n3:8191:x4097\n4:12288:x9999\n", 0,
               "offsets" + how);
    expect_run(args({"-c", "\\.$"}), input, "4\n", 0, "count" + how);
    expect_run(args({"x4096"}), input, whole, 0, "whole line" + how);
    expect_run(args({"x9999"}), input, bytes.substr(12288) + "\n", 0,
               "unterminated last line gets its line end" + how);
    expect_run(args({"-v", "-c", "x"}), input, "0\n", 1, "-v" + how);
  }
}

TEST(BufferEdges, AcrossFills) {
  numbered_lines const n = make_numbered_lines();
  std::string const last = "l" + std::to_string(n.last);
  std::string nines;
  for (long k = 9; k <= n.last; k = 10 * k + 9)
    nines += numbered_line(n, k, ':', false);
  for (bool piped : {false, true}) {
    temp_dir t;
    std::string file = t.write("n", n.text);
    std::vector<std::string> operand;
    if (!piped) operand = {file};
    std::string input = piped ? n.text : "";
    std::string how = piped ? " (pipe)" : " (file)";
    auto args = [&](std::vector<std::string> a) {
      a.insert(a.end(), operand.begin(), operand.end());
      return a;
    };
    for (size_t border :
         {classification_span, initial_data_size, 2 * initial_data_size}) {
      // Line k holds the border's byte and at least one byte before it.
      long const k =
          std::upper_bound(n.starts.begin() + 1, n.starts.end(), border) -
          n.starts.begin() - 1;
      ASSERT_LT(n.starts[size_t(k)], border);
      std::string const at = " at " + std::to_string(border) + how;
      std::string context;
      for (long j = k - 3; j <= k + 2; j++)
        context += numbered_line(n, j, j == k ? ':' : '-', true);
      expect_run(
          args({"-n", "-b", "-B3", "-A2", "-x", "l" + std::to_string(k)}),
          input, context, 0, "context around the border" + at);
      expect_run(
          args({"-n", "-m1", "-A3",
                "^l" + std::to_string(k) + "$\\|^l" + std::to_string(k + 2) +
                    "$"}),
          input,
          numbered_line(n, k, ':', false) + numbered_line(n, k + 1, '-', false),
          0, "-m: trailing context stops before a selected line" + at);
    }
    expect_run(args({"-c", "l"}), input, std::to_string(n.last) + "\n", 0,
               "count" + how);
    expect_run(args({"-n", "-x", last}), input,
               numbered_line(n, n.last, ':', false), 0, "last line" + how);
    expect_run(args({"-n", "-v", "[0-8]"}), input, nines, 0, "-v" + how);
  }
}

TEST(BufferEdges, LineOfOneHundredMegabytes) {
  // One line that forces the buffer to double many times, then a short one.
  temp_dir t;
  std::string const file = t.path + "/long";
  {
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_TRUE(f);
    std::string chunk(1 << 20, 'a');
    for (int i = 0; i < 100; i++) fwrite(chunk.data(), 1, chunk.size(), f);
    fputs("needle\nx\n", f);
    fclose(f);
  }
  expect_run({"-n", "-b", "^x", file}, "", "2:104857607:x\n", 0, "line after");
  expect_run({"-c", "needle", file}, "", "1\n", 0,
             "match at the end of the line");
  expect_run({"-o", "-b", "needle", file}, "", "104857600:needle\n", 0,
             "-o offset");
}

TEST(BufferEdges, SmallFiles) {
  std::string const nul = fixtures + "nul_in_first_fill.bin";
  struct row {
    char const *name;
    std::string input;
    std::vector<std::string> args;
    std::string out;
    int status;
  } const rows[] = {
      {"empty", "", {"-c", "x"}, "0\n", 1},
      {"empty, -v", "", {"-v", "x"}, "", 1},
      {"empty, -L", "", {"-L", "x"}, "(standard input)\n", 1},
      {"one byte, no line end", "x", {"x"}, "x\n", 0},
      {"no final line end, -v", "a\nb", {"-v", "a"}, "b\n", 0},
      {"no final line end, -c", "a\nb", {"-c", ""}, "2\n", 0},
      {"no final line end, -b", "a\nb", {"-b", "b"}, "2:b\n", 0},
      {"only line ends", "\n\n", {"-n", "^$"}, "1:\n2:\n", 0},
      {"NUL in the first fill",
       read_file(nul),
       {"x"},
       "Binary file (standard input) matches\n",
       0},
      {"NUL in the first fill, -c", read_file(nul), {"-c", "x"}, "1\n", 0},
  };
  for (auto const &r : rows)
    expect_run(r.args, r.input, r.out, r.status, r.name);
}

// A NUL after the bytes the binary test sees makes the file binary from the
// line that holds it: the lines selected before it are printed, nothing
// after it is, and the notice follows when a line at or after it is
// selected. A NUL the test sees makes the whole file binary. The NUL is put
// just before and just after several borders a fill or a piece may end at:
// the test's span, pages after it, a read's size, and far in.
TEST(BufferEdges, NulAfterTheFirstFill) {
  // 16-byte lines "hay 00000000000\n", with "needle" lines just before the
  // NUL's line, two lines after it, and last.
  size_t const first = classification_span;
  std::vector<size_t> const borders = {
      first,   first + 4096, 2 * first, first + 65536, initial_data_size,
      1 << 20, 2000006};
  size_t const size = 2200000 / 16 * 16;
  for (size_t border : borders) {
    for (size_t nul : {border - 2, border - 1, border, border + 1}) {
      std::string text;
      text.reserve(size);
      size_t const nul_line = nul / 16 * 16;
      std::string expected;
      char line[32];
      for (size_t at = 0; at < size; at += 16) {
        bool needle =
            at + 16 == nul_line || at == nul_line + 32 || at == size - 16;
        snprintf(line, sizeof line, needle ? "needle %08zu\n" : "hay %011zu\n",
                 at);
        text += line;
        if (needle && at < nul_line) expected += line;
      }
      // Never the line end: the NUL goes inside a line.
      if (text[nul] == '\n') continue;
      text[nul] = '\0';
      if (nul < first) expected.clear();
      expected += "Binary file f matches\n";
      temp_dir t;
      std::string file = t.write("f", text);
      lorq_options o;
      o.cwd = t.path;
      std::string what = "NUL at " + std::to_string(nul);
      lorq_run r = run_lorq({"needle", "f"}, "", o);
      EXPECT_EQ(escaped(r.out), escaped(expected)) << what;
      EXPECT_EQ(r.err, "") << what;
      EXPECT_EQ(r.status, 0) << what;
      if (nul < first) continue;
      // The options that print no lines keep their results, as -a does; -I
      // stops before the NUL's line.
      struct row {
        std::vector<std::string> args;
        std::string out;
        int status;
      } const rows[] = {
          {{"-c", "needle", "f"}, "3\n", 0},
          {{"-l", "needle", "f"}, "f\n", 0},
          {{"-L", "needle", "f"}, "", 0},
          {{"-q", "needle", "f"}, "", 0},
          {{"-a", "-c", "needle", "f"}, "3\n", 0},
          {{"-I", "-c", "needle", "f"}, "3\n", 0},
          {{"-I", "needle", "f"}, text.substr(nul_line - 16, 16), 0},
          // Where the pieces are not classified by their own bytes (under
          // -b only the first is, under -U none) the NUL is still found.
          {{"-b", "needle", "f"},
           std::to_string(nul_line - 16) + ":" +
               text.substr(nul_line - 16, 16) + "Binary file f matches\n",
           0},
          {{"-U", "needle", "f"},
           text.substr(nul_line - 16, 16) + "Binary file f matches\n",
           0},
          // Context owed by the line before the NUL's stops at that line,
          // and a later selection shows no leading context.
          {{"-A", "3", "-B", "2", "needle", "f"},
           text.substr(nul_line - 48, 48) + "Binary file f matches\n",
           0},
      };
      for (auto const &row : rows) {
        lorq_run run = run_lorq(row.args, "", o);
        EXPECT_EQ(escaped(run.out), escaped(row.out))
            << what << " " << row.args[0];
        EXPECT_EQ(run.status, row.status) << what << " " << row.args[0];
      }
    }
  }
}
