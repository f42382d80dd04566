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

// Fills after the first are searched before they are classified where one
// keyword answers, and classified from their first NUL or carriage return;
// classifying each fill before searching it (LORQ_TEST_ONLY_TWO_PASSES) is
// the oracle. Lines of 64 bytes make every read exactly one fill of
// initial_data_size, so a fill after the first can hold one case at a
// chosen place around a piece border or a fill border: a NUL, a lone CR, a
// CR LF, a key split by a CR in a DOS piece (found only once the piece loses
// its carriage returns), each with keys on its own line before it and on
// the lines around it. Output, diagnostics and status must be the same.
// Carriage returns change nothing later, so one file holds a case in each
// fill; a NUL makes the rest binary, so under options that print lines
// each NUL has a file of its own.
TEST(BufferEdges, NulAndCarriageReturnsMetByTheSearchAsWhenClassifiedFirst) {
  std::string const key = "a rather tender tone";
  size_t const fill = initial_data_size;
  enum kind { NUL, LONE_CR, CR_LF, SPLIT_KEY, KINDS };
  struct place {
    size_t piece;  // piece border within the fill (0: the fill's start)
    long delta;    // from that border
  };
  std::vector<place> places;
  for (size_t piece : {size_t{0}, size_t{1}, fill / classification_span - 1})
    for (long delta : {-66L, -2L, -1L, 0L, 1L, 2L, 62L})
      places.push_back({piece, delta});
  places.push_back({3, 1000});
  // The sanitizer builds take every other place.
  if (lorq_sanitized_build)
    for (size_t i = 1; i < places.size(); ++i)
      places.erase(places.begin() + long(i));
  // Fill c + 1 holds the case of places[first + c]; a key starts every
  // `every` lines (few enough that the search watches each fill to its
  // case, or enough that it gives up watching first).
  auto text_of = [&](int k, size_t first, size_t cases, size_t every = 601) {
    std::string text;
    for (size_t i = 0; i < (cases + 2) * fill / 64; ++i) {
      std::string l(63, '.');
      if (i % every == 0) l.replace(i % 40, key.size(), key);
      text += l + "\n";
    }
    for (size_t c = 0; c < cases; ++c) {
      place const &p = places[first + c];
      size_t const at = size_t(
          long((c + 1) * fill + p.piece * classification_span) + p.delta);
      text.replace(at - 100, key.size(), key);
      text.replace(at - 25, key.size(), key);
      text.replace(at + 30, key.size(), key);
      switch (k) {
        case NUL:
          text[at] = '\0';
          break;
        case LONE_CR:
          text[at] = '\r';
          break;
        case CR_LF:
          text.replace(at, 2, "\r\n");
          break;
        default:
          text.replace(at - 15, key.size() + 1, "a rather tender\r tone");
          text.replace(at + 200, 2, "\r\n");
          break;
      }
    }
    return text;
  };
  temp_dir t;
  lorq_options two_passes;
  two_passes.env = {"LORQ_TEST_ONLY_TWO_PASSES=1"};
  auto expect_same = [&](std::string const &text,
                         std::vector<std::vector<std::string>> const &options,
                         std::string const &what) {
    std::string const file = t.write("f", text);
    for (auto args : options) {
      args.insert(args.end(), {"-j1", key, file});
      lorq_run want = run_lorq(args, "", two_passes);
      lorq_run got = run_lorq(args, "");
      EXPECT_EQ(got.out, want.out) << what << " " << args[0];
      EXPECT_EQ(got.err, want.err) << what << " " << args[0];
      EXPECT_EQ(got.status, want.status) << what << " " << args[0];
    }
  };
  std::vector<std::vector<std::string>> const printing = {
      {"-n"}, {"-o"}, {"--color=always"}, {"-n", "-B", "1", "-A", "1"}};
  std::vector<std::vector<std::string>> const counting = {
      {"-c"}, {"-l"}, {"-a", "-n"}};
  for (int k = 0; k < KINDS; ++k) {
    std::string const text = text_of(k, 0, places.size());
    expect_same(text, counting, "kind " + std::to_string(k));
    if (k != NUL) expect_same(text, printing, "kind " + std::to_string(k));
  }
  expect_same(text_of(SPLIT_KEY, 0, places.size(), 7), {{"-c"}, {"-n"}},
              "keys on every seventh line");
  for (size_t c = 0; c < places.size(); ++c)
    expect_same(text_of(NUL, c, 1), {{"-n"}, {}},
                "NUL at place " + std::to_string(c));
}
