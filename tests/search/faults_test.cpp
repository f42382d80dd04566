// End-to-end cases for the faults the surroundings can present: standard
// output a pipe closed by its reader, standard input closed, FIFO operands
// with a writer, symbolic-link loops and dangling links in a tree, a file
// removed between the listing of its directory and its opening, and names
// that look like options or hold blanks and newlines.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/run_lorq.h"

namespace {

// Standard input closed (stdin_fd -1) or on stdin_fd, in cwd.
lorq_options piped_options(int stdin_fd, std::string const &cwd,
                           bool ignore_sigpipe = false) {
  lorq_options o;
  o.stdin_closed = stdin_fd < 0;
  o.stdin_fd = stdin_fd;
  o.cwd = cwd;
  o.ignore_sigpipe = ignore_sigpipe;
  return o;
}

}  // namespace

TEST(Faults, OutputPipeClosedByItsReader) {
  temp_dir t;
  std::string big;
  for (int i = 0; i < 200000; i++) big += "x line\n";
  t.write("big", big);
  // The reader takes one line and goes away, as head -1 does: the default
  // action of SIGPIPE ends the program without a word.
  lorq_process s = start_lorq({"x", "big"}, piped_options(-1, t.path));
  char first[7];
  ASSERT_EQ(read(s.out, first, sizeof first), ssize_t(sizeof first));
  EXPECT_EQ(std::string(first, sizeof first), "x line\n");
  close(s.out);
  std::string err = read_to_end(s.err);
  EXPECT_EQ(wait_lorq(s), 128 + SIGPIPE);
  EXPECT_EQ(err, "");
  // With the signal ignored the failed write is an output error.
  s = start_lorq({"x", "big"}, piped_options(-1, t.path, true));
  ASSERT_EQ(read(s.out, first, sizeof first), ssize_t(sizeof first));
  close(s.out);
  err = read_to_end(s.err);
  EXPECT_EQ(wait_lorq(s), 2);
  EXPECT_EQ(err, "lorq: write error: Broken pipe\n");
}

TEST(Faults, StandardInputClosed) {
  temp_dir t;
  t.write("f", "x\n");
  struct row {
    char const *name;
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } const rows[] = {
      {"read", {"x"}, "", "lorq: (standard input): Bad file descriptor\n", 2},
      {"among files",
       {"-c", "x", "-", "f"},
       "f:1\n",
       "lorq: (standard input): Bad file descriptor\n",
       2},
      {"not needed", {"x", "f"}, "x\n", "", 0},
      {"labelled",
       {"--label=in", "x"},
       "",
       "lorq: in: Bad file descriptor\n",
       2},
  };
  for (auto const &r : rows) {
    lorq_process s = start_lorq(r.args, piped_options(-1, t.path));
    std::string out = read_to_end(s.out);
    std::string err = read_to_end(s.err);
    EXPECT_EQ(out, r.out) << r.name;
    EXPECT_EQ(err, r.err) << r.name;
    EXPECT_EQ(wait_lorq(s), r.status) << r.name;
  }
}

TEST(Faults, FifoOperandWithAWriter) {
  temp_dir t;
  std::string fifo = t / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  t.write("f", "x in f\n");
  for (bool skip : {false, true}) {
    // The writer blocks in its open until a reader comes.
    lorq_process writer = start_writer(-1, fifo, "x1\nno\nx2\n");
    std::vector<std::string> args = {"x", "fifo", "f"};
    if (skip) args.insert(args.begin(), {"-D", "skip"});
    lorq_options o;
    o.cwd = t.path;
    o.single_run = true;
    lorq_run r = run_lorq(args, "", o);
    if (skip) {
      EXPECT_EQ(r.out, "f:x in f\n");
      // Nobody opened the FIFO: let the writer go.
      int fd = open(fifo.c_str(), O_RDONLY);
      read_to_end(fd);
    } else {
      EXPECT_EQ(r.out, "fifo:x1\nfifo:x2\nf:x in f\n");
    }
    EXPECT_EQ(r.err, "") << skip;
    EXPECT_EQ(r.status, 0) << skip;
    wait_lorq(writer);
  }
}

TEST(Faults, LinksInATree) {
  temp_dir t;
  t.write("d/a", "x in a\n");
  t.write("d/sub/b", "x in b\n");
  ASSERT_EQ(symlink("nowhere", (t / "d/dangling").c_str()), 0);
  ASSERT_EQ(symlink("self", (t / "d/sub/self").c_str()), 0);
  ASSERT_EQ(symlink("b", (t / "d/sub/to_b").c_str()), 0);
  lorq_options o;
  o.cwd = t.path;
  // Each bad link is reported and the walk goes on; a good one is followed.
  lorq_run r = run_lorq({"-r", "x", "d"}, "", o);
  EXPECT_EQ(sorted_lines(r.out),
            "d/a:x in a\nd/sub/b:x in b\nd/sub/to_b:x in b\n");
  EXPECT_EQ(sorted_lines(r.err),
            "lorq: d/dangling: No such file or directory\n"
            "lorq: d/sub/self: Too many levels of symbolic links\n");
  EXPECT_EQ(r.status, 2);
  r = run_lorq({"-r", "-s", "-c", "x", "d"}, "", o);
  EXPECT_EQ(sorted_lines(r.out), "d/a:1\nd/sub/b:1\nd/sub/to_b:1\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 2);
  // As operands.
  r = run_lorq({"x", "d/sub/self", "d/a", "d/dangling"}, "", o);
  EXPECT_EQ(r.out, "d/a:x in a\n");
  EXPECT_EQ(r.err,
            "lorq: d/sub/self: Too many levels of symbolic links\n"
            "lorq: d/dangling: No such file or directory\n");
  EXPECT_EQ(r.status, 2);
}

TEST(Faults, FileRemovedBetweenListingAndOpening) {
  // A directory is listed whole before its first entry is opened. Its two
  // entries are FIFOs, read under -D read; the test reads the listing order
  // itself, and when the program blocks on the first FIFO it removes the
  // second.
  temp_dir t;
  ASSERT_EQ(mkdir((t / "d").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((t / "d/p").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((t / "d/q").c_str(), 0600), 0);
  std::vector<std::string> order;
  DIR *dir = opendir((t / "d").c_str());
  ASSERT_NE(dir, nullptr);
  while (dirent *e = readdir(dir))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
      order.push_back(e->d_name);
  closedir(dir);
  ASSERT_EQ(order.size(), 2u);
  int null_fd = open("/dev/null", O_RDONLY);
  lorq_process s = start_lorq({"-D", "read", "-r", "x", "d"},
                              piped_options(null_fd, t.path));
  close(null_fd);
  int fd =
      open((t / "d/" + order[0]).c_str(), O_WRONLY);  // waits for the reader
  ASSERT_GE(fd, 0);
  ASSERT_EQ(unlink((t / "d/" + order[1]).c_str()), 0);
  ASSERT_EQ(write(fd, "x\n", 2), 2);
  close(fd);
  std::string out = read_to_end(s.out);
  std::string err = read_to_end(s.err);
  EXPECT_EQ(out, "d/" + order[0] + ":x\n");
  EXPECT_EQ(err, "lorq: d/" + order[1] + ": No such file or directory\n");
  EXPECT_EQ(wait_lorq(s), 2);
}

TEST(Faults, AwkwardNames) {
  temp_dir t;
  char const *const names[] = {"-v",        "--count", "a b",
                               "new\nline", " lead",   "-"};
  for (char const *n : names) t.write(std::string("d/") + n, "x\n");
  lorq_options o;
  o.cwd = t.path + "/d";
  // After "--" every word is an operand, "-" still meaning standard input.
  lorq_run r =
      run_lorq({"--", "x", "-v", "--count", "a b", "new\nline", " lead", "./-"},
               "x stdin\n", o);
  EXPECT_EQ(escaped(r.out),
            escaped("-v:x\n--count:x\na b:x\nnew\nline:x\n lead:x\n./-:x\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  r = run_lorq({"-c", "--", "x", "-"}, "x stdin\n", o);
  EXPECT_EQ(r.out, "1\n");
  // Through the walk, names ended by NUL to keep them apart.
  r = run_lorq({"-r", "-l", "-Z", "x"}, "", o);
  EXPECT_EQ(
      escaped(sorted_lines(r.out, '\0')),
      escaped(std::string(" lead\0-\0--count\0-v\0a b\0new\nline\0", 32)));
  EXPECT_EQ(r.status, 0);
  o.cwd = t.path;
  r = run_lorq({"-r", "-l", "-Z", "x", "d"}, "", o);
  EXPECT_EQ(escaped(sorted_lines(r.out, '\0')),
            escaped(std::string(
                "d/ lead\0d/-\0d/--count\0d/-v\0d/a b\0d/new\nline\0", 44)));
}

namespace {

// Runs lorq under the system tracer with the nth write call failing with
// EIO; standard output goes to out_path. n 0 runs /bin/true instead with the
// first write failing, as a probe. A status other than 0 from the probe:
// the tracer cannot run or inject here (ptrace not permitted, tracer
// missing).
lorq_run run_with_failing_write(int n, std::vector<std::string> const &args,
                                std::string const &out_path) {
  std::vector<std::string> full = {
      "/usr/bin/strace",
      "-f",
      "-o",
      "/dev/null",
      "-e",
      "inject=write:error=EIO:when=" + std::to_string(n ? n : 1)};
  full.push_back(n ? LORQ_BINARY : "/bin/true");
  full.insert(full.end(), args.begin(), args.end());
  lorq_options o;
  o.program = full[0];
  o.stdout_path = out_path;
  // The leak checker stops the program with ptrace, which a traced process
  // cannot use.
  if (char const *asan = getenv("ASAN_OPTIONS"))
    o.env = {std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0"};
  lorq_run r = run_lorq({full.begin() + 1, full.end()}, "", o);
  r.out = read_file(out_path);
  return r;
}

}  // namespace

TEST(Faults, OutputStaysAPrefixAfterAFailedWrite) {
  temp_dir t;
  // The probe: the tracer runs a program that writes nothing.
  if (run_with_failing_write(0, {}, t / "probe").status != 0)
    GTEST_SKIP() << "the tracer cannot inject write errors here";
  t.write("short", "one\ntwo\nthree\n");
  // Three lines of 40000 bytes: the second one fills the 64 KiB output
  // buffer, so a block write happens in the middle of a line.
  std::string lines;
  for (char c : {'a', 'b', 'c'}) lines += std::string(39999, c) + "\n";
  t.write("long", lines);
  struct row {
    std::vector<std::string> args;
    int failing_write;
    size_t prefix;  // bytes of the full output expected before the failure
  } const rows[] = {
      {{"--line-buffered", "-e", "o", "-e", "t", "short"}, 1, 0},
      {{"--line-buffered", "-e", "o", "-e", "t", "short"}, 2, 4},
      {{"--line-buffered", "-e", "o", "-e", "t", "short"}, 3, 8},
      {{"--line-buffered", "-c", "o", "short"}, 1, 0},
      {{"-e", "o", "-e", "t", "short"}, 1, 0},
      {{"-e", "[abc]", "long"}, 1, 0},
      {{"-e", "[abc]", "long"}, 2, 65536},
      {{"--color=always", "-o", "[abc]*", "long"}, 1, 0},
  };
  for (auto const &r : rows) {
    std::string what = r.args[r.args.size() - 2] + " write " +
                       std::to_string(r.failing_write) + " " + r.args[0];
    lorq_options o;
    o.cwd = t.path;
    lorq_run full = run_lorq(r.args, "", o);
    ASSERT_EQ(full.status, 0) << what;
    std::vector<std::string> args;
    for (auto const &a : r.args)
      args.push_back(a == "short" || a == "long" ? t / a : a);
    lorq_run failed = run_with_failing_write(r.failing_write, args, t / "out");
    EXPECT_EQ(escaped(failed.out), escaped(full.out.substr(0, r.prefix)))
        << what;
    EXPECT_EQ(failed.err.rfind("lorq: write error", 0), 0u)
        << what << ": " << failed.err;
    EXPECT_EQ(failed.status, 2) << what;
  }
}
