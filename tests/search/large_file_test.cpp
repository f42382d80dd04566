// A large file searched in parts by several threads against the same file
// searched whole by one: the test builds' LORQ_TEST_ONLY_PART_SIZE cuts
// small files into many parts, and every run with -j 3 or -j 8 must give
// the -j 1 output and status byte for byte.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/run_lorq.h"

namespace {

// Runs args (operands included) with -j 1 (whole) and with each of
// `threads` (in parts of part_size bytes); a failure shows what to paste
// into a case.
void expect_same_threads(std::vector<std::string> const &args, size_t part_size,
                         std::vector<char const *> const &threads,
                         std::string const &what) {
  lorq_options o;
  o.env = {"LORQ_TEST_ONLY_PART_SIZE=" + std::to_string(part_size)};
  std::vector<std::string> one = args;
  one.insert(one.begin(), "-j1");
  lorq_run whole = run_lorq(one, "", o);
  std::string shown;
  for (auto const &a : args) shown += " " + a;
  for (char const *threads : threads) {
    std::vector<std::string> many = args;
    many.insert(many.begin(), threads);
    lorq_run parts = run_lorq(many, "", o);
    EXPECT_EQ(escaped(parts.out), escaped(whole.out))
        << what << " parts of " << part_size << ": " << threads << shown;
    EXPECT_EQ(parts.err, whole.err) << what << shown;
    EXPECT_EQ(parts.status, whole.status) << what << shown;
  }
}

// The same on one file, with -j 3 and -j 8.
void expect_same(std::vector<std::string> args, std::string const &path,
                 size_t part_size, std::string const &what) {
  args.push_back(path);
  expect_same_threads(args, part_size, {"-j3", "-j8"}, what);
}

// Random text of `lines` lines from a small vocabulary, with line_end after
// each (the last one only when terminated); now and then a line longer than
// a part.
std::string random_text(std::mt19937 &rng, size_t lines,
                        std::string const &line_end, bool terminated) {
  static char const *const words[] = {"alpha", "beta", "needle", "foo",
                                      "bar",   "x",    "",       "zz"};
  std::string text;
  for (size_t i = 0; i < lines; i++) {
    size_t n = rng() % 7;
    if (rng() % 50 == 0) n = 100 + rng() % 400;
    for (size_t w = 0; w < n; w++) {
      if (w) text += ' ';
      text += words[rng() % 8];
    }
    if (i + 1 < lines || terminated) text += line_end;
  }
  return text;
}

// The bytes that the calls named `call` (say "read(") returned in a trace
// written by the tracer: "read(3, "..."..., 262144) = 262144" and the like.
size_t traced_bytes(std::string const &trace, std::string const &call) {
  size_t bytes = 0;
  for (size_t at = trace.find(call); at != std::string::npos;
       at = trace.find(call, at + 1)) {
    size_t eq = trace.find(") = ", at);
    size_t line_end = trace.find('\n', at);
    if (eq < line_end) bytes += size_t(atoll(trace.c_str() + eq + 4));
  }
  return bytes;
}

// The options of a run of lorq under the tracer, with parts of part_size
// bytes (the leak check of the sanitizer build cannot run under it); false
// when the tracer cannot run here.
bool traced_run_options(char const *part_size, lorq_options *o) {
  o->program = "/usr/bin/strace";
  if (run_lorq({"-f", "-o", "/dev/null", "/bin/true"}, "", *o).status != 0)
    return false;
  o->env = {std::string("LORQ_TEST_ONLY_PART_SIZE=") + part_size};
  if (char const *asan = getenv("ASAN_OPTIONS"))
    o->env.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
  return true;
}

}  // namespace

TEST(LargeFile, BordersAtAwkwardPlaces) {
  temp_dir t;
  struct row {
    char const *what;
    std::string text;
    size_t part_size;
    std::vector<std::string> args;
  } const rows[] = {
      // The nominal border falls between "\r" and "\n".
      {"border in CR LF",
       "ab\r\nneedle\r\ncd\r\nneedle x\r\n",
       3,
       {"-n", "-b", "needle"}},
      {"border in CR LF, counted",
       std::string(4094, 'a') + "\r\nneedle\r\n",
       4095,
       {"-c", "needle$"}},
      // The file name comes from the traversal, whichever thread searches.
      {"file names",
       "needle\nx\nneedle\nneedle x\n",
       3,
       {"-H", "-n", "needle"}},
      // A line longer than several parts leaves parts empty.
      {"long line",
       "needle\n" + std::string(100, 'y') + "needle\nneedle\n",
       8,
       {"-n", "-b", "-C", "1", "needle"}},
      // The border is exactly a line start.
      {"border at line end",
       "1234567\nneedle\n1234567\nneedle\n",
       8,
       {"-n", "-A", "1", "needle"}},
      // -m is reached in the first part; later parts match too, and the
      // trailing context after the last counted line is printed.
      {"-m in first part",
       "needle\nx\nneedle\nx\nx\nneedle\nneedle\n",
       4,
       {"-n", "-m", "2", "-A", "3", "needle"}},
      // Leading context reaching back over three parts.
      {"-B over three parts",
       "a\nb\nc\nd\ne\nf\ng\nneedle\nh\nneedle\n",
       2,
       {"-n", "-B", "6", "needle"}},
      // Former faults.
      // A part's read ends between the carriage return and the line feed
      // of an empty line: its offset was one byte late.
      {"CR LF of an empty line split by a part's read",
       "x\r\n" + std::string(39995, 'a') + "\r\n" + std::string(32765, 'b') +
           "\r\n\r\nc\r\n",
       40000,
       {"-n", "-b", "-A1", "^b"}},
      // The line after the last one printed from a part begins with a lone
      // carriage return: the next part printed a group separator there.
      {"lone CR at the start of a part's first line",
       "x needle\r\nbeta\r\n\rfoo\r\nalpha needle\r\nz\r\n",
       16,
       {"-C1", "needle"}},
      // A record handed to the join while a line was half printed, then a
      // NUL later in the part: the join's end of what it wrote lagged
      // behind, and the whole-file search printed that line again.
      {"late NUL after a part's record was written",
       [] {
         std::string s;
         for (int i = 0; s.size() < 2500000; i++)
           s += "e " + std::to_string(i) + "\n";
         s.insert(1100000, 1, '\0');
         return s;
       }(),
       1200000,
       {"-n", "-b", "-A1", "e"}},
      {"no final newline",
       "x\nneedle\nx\nneedle",
       3,
       {"-n", "-C", "2", "needle"}},
  };
  for (auto const &r : rows) {
    std::string path = t.write("f", r.text);
    expect_same(r.args, path, r.part_size, r.what);
  }
}

// Random texts and options. Some texts open with more than the first
// classification piece, so that what a part must check for itself comes
// late: a NUL, stray carriage returns, lines that begin with one.
TEST(LargeFile, RandomTextsAndOptions) {
  std::mt19937 rng(19);
  temp_dir t;
  static char const *const flags[] = {
      "-n", "-b", "-c", "-v", "-o", "-i", "-w", "-l", "-L",
      "-x", "-a", "-U", "-u", "-q", "-H", "-Z", "-T", "--color=always"};
  static char const *const patterns[] = {
      "needle", "alpha|beta", "^$", "a$", "x", "^", "foo bar", "[ab]"};
  // The thread sanitizer build runs fewer: every run starts eight workers.
#if defined(__SANITIZE_THREAD__)
  int const cases = 30;
#else
  int const cases = lorq_sanitized_build ? 120 : 400;
#endif
  for (int c = 0; c < cases; c++) {
    // Unix, CR LF, NUL-separated, binary (a NUL past the first bytes, or
    // at the start), stray carriage returns, and CR LF with lone carriage
    // returns at line starts.
    int kind = int(rng() % 7);
    std::string line_end = kind == 1 || kind == 6 ? "\r\n"
                           : kind == 2            ? std::string(1, '\0')
                                                  : "\n";
    bool late = rng() % 4 == 0;
    std::string text;
    if (late)
      while (text.size() < 36000) text += random_text(rng, 100, line_end, true);
    size_t const early = text.size();
    text += random_text(rng, 50 + rng() % 400, line_end, rng() % 4 != 0);
    auto somewhere_late = [&] { return early + rng() % (text.size() - early); };
    if (kind == 3) text.insert(somewhere_late(), 1, '\0');
    if (kind == 4) text.insert(0, std::string("\0", 1));
    if (kind == 5)
      for (int i = 0; i < 3; i++) text.insert(somewhere_late(), "\r");
    if (kind == 6)
      for (int i = 0; i < 5; i++) {
        size_t at = text.find('\n', somewhere_late());
        if (at != std::string::npos) text.insert(at + 1, "\r");
      }
    std::vector<std::string> args = {"-E"};
    for (char const *f : flags)
      if (rng() % 6 == 0) args.push_back(f);
    if (kind == 2) args.push_back("-z");
    if (rng() % 3 == 0)
      args.insert(args.end(), {"-m", std::to_string(1 + rng() % 20)});
    for (char const *c : {"-A", "-B", "-C"})
      if (rng() % 4 == 0)
        args.insert(args.end(), {c, std::to_string(rng() % 7)});
    args.insert(args.end(), {"--", patterns[rng() % 8]});
    // Small parts make many of them; a long text gets larger ones.
    static size_t const part_sizes[] = {1, 7, 50, 300, 1000, 4096, 16384};
    size_t part_size = part_sizes[rng() % 7];
    if (late && part_size < 300) part_size = 300;
    std::string path = t.write("f", text);
    // Now and then the file is met in a tree, under its directory's name.
    bool tree = rng() % 8 == 0;
    if (tree) args.insert(args.begin(), "-r");
    expect_same(args, tree ? t.path : path, part_size,
                "case " + std::to_string(c));
    if (HasFailure()) break;
  }
}

// Printing every line of a file cut into many parts holds the output of
// the parts within the window only: a part's record goes once it is
// written, not when the whole file is done. The test's own text is gone
// before the run, since a child's peak counts what it was forked with.
TEST(LargeFile, WrittenPartsReleaseTheirOutput) {
  if (lorq_sanitized_build) GTEST_SKIP() << "a sanitizer's own memory";
  temp_dir t;
  std::string const line = "a line of some forty bytes, printed\n";
  int const lines = 1000000;
  size_t expected_size = 0;
  std::string path;
  {
    std::string text;
    for (int i = 1; i <= lines; i++) {
      text += line;
      expected_size += std::to_string(i).size() + 1 + line.size();
    }
    path = t.write("f", text);
  }
  lorq_options o;
  o.env = {"LORQ_TEST_ONLY_PART_SIZE=65536"};
  lorq_run parts = run_lorq({"-j4", "-n", "e", path}, "", o);
  EXPECT_EQ(parts.status, 0);
  EXPECT_EQ(parts.out.size(), expected_size);
  EXPECT_LT(parts.peak_kib, 24 * 1024);
}

// A file truncated to nothing while its parts are joined: what was written
// stays, and so does its status (0: lines were selected). The parts that
// read the shorter file cannot be trusted, and the whole file searched
// again adds nothing.
TEST(LargeFile, FileTruncatedWhileJoined) {
  temp_dir t;
  std::string text;
  for (int i = 0; i < 2000; i++) text += i % 3 ? "needle\n" : "thread\n";
  for (char const *option : {"-n", "-b"}) {
    std::string path = t.write("f", text);
    lorq_run whole = run_lorq({"-j1", option, "needle", path});
    // Parts of 100 bytes, searched in order by the join under the hook:
    // the file is truncated before the third is read.
    lorq_options o;
    o.env = {"LORQ_TEST_ONLY_PART_SIZE=100",
             "LORQ_TEST_ONLY_TRUNCATE_AT_PART=2"};
    lorq_run parts = run_lorq({"-j3", option, "needle", path}, "", o);
    ASSERT_EQ(read_file(path), "") << "the file was not truncated";
    EXPECT_FALSE(parts.out.empty()) << option;
    EXPECT_LT(parts.out.size(), whole.out.size()) << option;
    EXPECT_EQ(whole.out.substr(0, parts.out.size()), parts.out) << option;
    EXPECT_EQ(parts.out.back(), '\n') << option;
    EXPECT_EQ(parts.err, "") << option;
    EXPECT_EQ(parts.status, 0) << option;
  }
}

// A part searched on another thread than the file's opens the file by
// name. A thread once searched such a part with no file at all, so that
// the part was unsure and the whole file was searched again after its
// parts: same output, twice the work. The bytes read with read (not pread)
// show it.
TEST(LargeFile, PartsOnOtherThreadsOpenTheFile) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the tracer and the thread sanitizer";
#endif
  temp_dir t;
  lorq_options o;
  if (!traced_run_options("1000", &o))
    GTEST_SKIP() << "the tracer cannot run here";
  // Parts of uneven cost: one in ten prints long lines, so that the other
  // parts' threads get ahead of the join and wait.
  std::string text;
  for (int i = 0; text.size() < 400000; i++)
    text += i % 100 < 10 ? std::string(300, 'e') + "\n" : "x\n";
  std::string path = t.write("f", text);
  std::string log = t / "trace";
  std::vector<std::string> args = {"-f",        "-o",  log,  "-e", "trace=read",
                                   LORQ_BINARY, "-j3", "-n", "e",  path};
  lorq_run r = run_lorq(args, "", o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LT(traced_bytes(read_file(log), "read("), text.size() / 2);
}

// The cutter looks for the first line start after each nominal offset. In
// a last line longer than many parts, the scan from each offset once read
// on to the end of the file again (quadratic in the line's length): once a
// scan reaches the end, no later offset can start a part. The bytes read
// with pread show it, terminated last line or not.
TEST(LargeFile, ALongLastLineIsScannedOnce) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the tracer and the thread sanitizer";
#endif
  temp_dir t;
  lorq_options o;
  if (!traced_run_options("100", &o))
    GTEST_SKIP() << "the tracer cannot run here";
  for (char const *end : {"", "\n"}) {
    std::string const text = "needle\nx\n" + std::string(200000, 'y') + end;
    std::string const path = t.write("f", text);
    std::string const log = t / "trace";
    lorq_run r = run_lorq({"-f", "-o", log, "-e", "trace=pread64", LORQ_BINARY,
                           "-j3", "-c", "needle", path},
                          "", o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    EXPECT_LT(traced_bytes(read_file(log), "pread64("), 4 * text.size())
        << escaped(end);
  }
}

// A file replaced under its name after it was cut: the threads that open it
// by name for a part must refuse it (a new inode, though size and lines
// agree), and the output is that of the file the join opened, as with -j 1.
TEST(LargeFile, PartsRefuseAFileReplacedAfterTheCut) {
  temp_dir t;
  std::string original, replacement;
  for (int i = 0; i < 40; i++) {
    original += i % 3 ? "needle\n" : "thread\n";
    replacement += i % 3 ? "thread\n" : "needle\n";
  }
  for (char const *option : {"-n", "-c"}) {
    std::string path = t.write("f", original);
    std::string other = t.write("f.new", replacement);
    lorq_options o;
    o.single_run = true;
    lorq_run whole = run_lorq({"-j1", option, "needle", path}, "", o);
    o.env = {"LORQ_TEST_ONLY_PART_SIZE=8",
             "LORQ_TEST_ONLY_REPLACE_AFTER_CUT=" + other};
    lorq_run parts = run_lorq({"-j3", option, "needle", path}, "", o);
    ASSERT_EQ(read_file(path), replacement) << "the file was not replaced";
    EXPECT_EQ(parts.out, whole.out) << option;
    EXPECT_EQ(parts.err, whole.err) << option;
    EXPECT_EQ(parts.status, whole.status) << option;
  }
}

// A file met in a directory comes without its size: it is cut only once its
// first read shows that it may be large. One whose parts turn out unsure
// (a carriage return without a line feed on its page) is searched again
// from its start, wherever that first read left the descriptor.
TEST(LargeFile, FilesMetInATree) {
  temp_dir t;
  std::mt19937 rng(7);
  std::string text = random_text(rng, 300, "\n", true);
  std::string stray = text;
  stray.insert(text.size() / 2, "\r");
  for (auto const &[what, body] :
       {std::pair{"plain", text}, std::pair{"stray carriage return", stray}}) {
    t.write("d/sub/f", body);
    t.write("d/g", "needle\n");
    expect_same({"-r", "-n", "needle"}, t / "d", 50, what);
    expect_same({"-r", "-c", "a"}, t / "d", 50, what);
  }
}

// Parts are units of the workers' one queue, behind their file's unit and
// before what follows it. Several large files at once, with small files
// between them: more parts than workers, early ends while parts are still
// queued (-l, -q, -m 1), and records of parts that fill the output budget
// (each file prints megabytes; -j 2 has a budget of two): every run gives
// the -j 1 output and none waits on a part nobody runs.
TEST(LargeFile, SeveralLargeFilesShareTheWorkers) {
  temp_dir t;
  std::string big;
  for (int i = 0; big.size() < 1500000; i++)
    big += (i % 7 ? "a line with e in it " : "none here ") + std::to_string(i) +
           "\n";
  t.write("d/a/big1", big);
  t.write("d/a/small", "e\nx\n");
  t.write("d/b/big2", "e first\n" + big);
  t.write("d/b/c/small", "nothing\n");
  t.write("d/big3", big + "e last\n");
  std::string const d = t / "d";
  std::string const big1 = t / "d/a/big1";
  std::string const big2 = t / "d/b/big2";
  std::string const small = t / "d/a/small";
  struct row {
    char const *what;
    std::vector<std::string> args;
  } const rows[] = {
      {"a tree, every line", {"-r", "-n", "e", d}},
      {"a tree, context", {"-r", "-b", "-C1", "none here 7[0-9]*$", d}},
      {"a tree, counts", {"-r", "-c", "e", d}},
      {"a tree, -l", {"-r", "-l", "e", d}},
      {"a tree, -q", {"-r", "-q", "e", d}},
      {"a tree, -m 1", {"-r", "-m1", "-n", "e", d}},
      {"two large files", {"-n", "e", big1, big2}},
      {"named with small files, -l", {"-l", "e", small, big1, small}},
      {"named with small files, -q", {"-q", "e", big2, small}},
      {"named with small files, -m 1", {"-m1", "-H", "e", big1, small, big2}},
  };
  for (auto const &r : rows)
    expect_same_threads(r.args, 65536, {"-j2", "-j8"}, r.what);
}

// A fatal error in a part's search, on a worker or in the join itself (here
// the Nth allocation of the run fails, through the preloaded allocator):
// the run prints the parts before it, then "memory exhausted" once, and
// ends with status 2 in the file's turn; or it prints everything. Never a
// hang on a part that will not finish, nor a line lost in the middle. Under
// -m and -q the join stops before the last parts, which workers may still
// be searching: a worker's part that failed there once waited for an end
// that never came. A hung run is killed (status 137).
TEST(LargeFile, AFatalErrorInAPartEndsTheRunInOrder) {
#ifndef LORQ_FAILING_ALLOCATION
  GTEST_SKIP() << "no preloaded allocator in a sanitizer build";
#else
  temp_dir t;
  std::string text;
  for (int i = 0; i < 4000; i++) text += "e line " + std::to_string(i) + "\n";
  std::string const path = t.write("f", text);
  std::vector<std::string> const rows[] = {
      {"-j3", "-n", "-B1", "e"},
      {"-j8", "-n", "-m2", "-B1", "e"},
      {"-j3", "-n", "-m1", "-A2", "e"},
      {"-j3", "-q", "e"},
  };
  for (auto args : rows) {
    args.push_back(path);
    std::string shown;
    for (auto const &a : args) shown += " " + a;
    lorq_options o;
    o.single_run = true;
    o.env = {"LORQ_TEST_ONLY_PART_SIZE=4096"};
    std::vector<std::string> one = args;
    one[0] = "-j1";
    lorq_run const full = run_lorq(one, "", o);
    ASSERT_LE(full.status, 1) << shown;
    // The allocator is preloaded into the program alone, not the timer.
    o.program = "timeout";
    auto failing_run = [&](std::string const &setting) {
      std::vector<std::string> timed = {
          "-s",
          "KILL",
          "20",
          "env",
          std::string("LD_PRELOAD=") + LORQ_FAILING_ALLOCATION,
          setting,
          LORQ_BINARY};
      timed.insert(timed.end(), args.begin(), args.end());
      return run_lorq(timed, "", o);
    };
    ASSERT_EQ(failing_run("FAILING_ALLOCATION_COUNT=" + t / "count").out,
              full.out)
        << shown;
    long const calls = atol(read_file(t / "count").c_str());
    ASSERT_GT(calls, 0);
    // Every allocation up to the parts' first records, then a sample.
    for (long n = 1; n <= calls + 1; n += n < 200 ? 1 : 37) {
      lorq_run const r = failing_run("FAILING_ALLOCATION=" + std::to_string(n));
      if (r.status == full.status && r.out == full.out && r.err.empty())
        continue;
      std::string const where = "allocation " + std::to_string(n) + shown;
      EXPECT_EQ(r.status, 2) << where;
      EXPECT_EQ(r.err, "lorq: memory exhausted\n") << where;
      EXPECT_EQ(full.out.compare(0, r.out.size(), r.out), 0)
          << where << ": " << escaped(r.out.substr(0, 200));
      EXPECT_TRUE(r.out.empty() || r.out.back() == '\n') << where;
      if (HasFailure()) return;
    }
  }
#endif
}

// An error that every search meets at the same line (here the back-reference
// limit, on a long line of a's) ends the run there: the lines selected
// before it, in the same part or an earlier one, are printed as by one
// thread, then the message once.
TEST(LargeFile, AnErrorInAPartKeepsWhatWasSelectedBeforeIt) {
  temp_dir t;
  std::string text;
  for (int i = 0; i < 40; i++) text += "match " + std::to_string(i) + "\n";
  text += std::string(3000, 'a') + "\n";
  for (int i = 0; i < 40; i++) text += "after " + std::to_string(i) + "\n";
  std::string const path = t.write("f", text);
  std::vector<std::string> const rows[] = {
      {"-n"}, {"-n", "-B1"}, {"-A2"}, {"-o", "-b"}, {"-c"},
  };
  for (auto args : rows) {
    for (char const *p : {"-e", "match", "-e", "^(a+)+\\1b", "-E"})
      args.push_back(p);
    for (size_t part : {64, 200}) expect_same(args, path, part, "error");
  }
}

// Where the reads of a file fall decides which stretch of a CR LF file
// around a NUL keeps its carriage returns, so it must depend on the file
// alone: not on where the allocator put the input buffer (the threshold
// moves it from mapped pages to the heap), nor on which thread's buffer
// searches the file again after a part that cannot decide it.
TEST(LargeFile, CarriageReturnsNearANulDoNotDependOnTheBuffersAddress) {
  temp_dir t;
  std::string const line =
      "the quick brown fox jumps over a lazy dog; tone and tender notes\r\n";
  std::string text;
  while (text.size() < 800000) text += line;
  text.resize(800000);
  text[300000] = '\0';
  std::string const path = t.write("f", text);
  lorq_run first;
  bool have_first = false;
  for (char const *threshold : {"131072", "33554432"}) {
    for (char const *threads : {"-j1", "-j8"}) {
      lorq_options o;
      o.env = {"LORQ_TEST_ONLY_PART_SIZE=262144",
               std::string("MALLOC_MMAP_THRESHOLD_=") + threshold};
      lorq_run const r = run_lorq({threads, "-a", "-n", "tone", path}, "", o);
      if (!have_first) {
        first = r;
        have_first = true;
        continue;
      }
      // Compared whole, not printed: the output is most of the file.
      EXPECT_TRUE(r.out == first.out) << threshold << " " << threads;
      EXPECT_EQ(r.status, first.status) << threshold << " " << threads;
    }
  }
}
