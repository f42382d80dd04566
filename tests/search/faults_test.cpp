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

// What the runner cannot set up: a closed descriptor or a pipe the test
// reads itself. stdin_fd or stdout_fd -1 leaves that descriptor closed.
struct spawned {
  pid_t pid;
  int out;  // read end of standard output, or -1
  int err;  // read end of standard error
};

spawned spawn(std::vector<std::string> const &args, int stdin_fd,
              bool stdout_pipe, std::string const &cwd,
              bool ignore_sigpipe = false) {
  int out[2] = {-1, -1}, err[2];
  if (stdout_pipe && pipe(out)) abort();
  if (pipe(err)) abort();
  pid_t pid = fork();
  if (pid == 0) {
    if (stdin_fd >= 0)
      dup2(stdin_fd, 0);
    else
      close(0);
    if (stdout_pipe) dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd = 3; fd < 256; fd++) close(fd);
    if (!cwd.empty() && chdir(cwd.c_str())) _exit(126);
    signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
    std::vector<char *> argv = {const_cast<char *>(LORQ_BINARY)};
    for (auto const &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env = lorq_environment();
    std::vector<char *> envp;
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(LORQ_BINARY, argv.data(), envp.data());
    _exit(127);
  }
  if (stdout_pipe) close(out[1]);
  close(err[1]);
  return {pid, out[0], err[0]};
}

std::string read_all(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
  close(fd);
  return s;
}

int wait_status(pid_t pid) {
  int status;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string sorted_lines(std::string const &text, char end = '\n') {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t e = text.find(end, at);
    if (e == std::string::npos) e = text.size() - 1;
    lines.push_back(text.substr(at, e + 1 - at));
    at = e + 1;
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (auto const &l : lines) out += l;
  return out;
}

}  // namespace

TEST(Faults, OutputPipeClosedByItsReader) {
  temp_dir t;
  std::string big;
  for (int i = 0; i < 200000; i++) big += "x line\n";
  t.write("big", big);
  // The reader takes one line and goes away, as head -1 does: the default
  // action of SIGPIPE ends the program without a word.
  spawned s = spawn({"x", "big"}, -1, true, t.path);
  char first[7];
  ASSERT_EQ(read(s.out, first, sizeof first), ssize_t(sizeof first));
  EXPECT_EQ(std::string(first, sizeof first), "x line\n");
  close(s.out);
  std::string err = read_all(s.err);
  EXPECT_EQ(wait_status(s.pid), 128 + SIGPIPE);
  EXPECT_EQ(err, "");
  // With the signal ignored the failed write is an output error.
  s = spawn({"x", "big"}, -1, true, t.path, true);
  ASSERT_EQ(read(s.out, first, sizeof first), ssize_t(sizeof first));
  close(s.out);
  err = read_all(s.err);
  EXPECT_EQ(wait_status(s.pid), 2);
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
    spawned s = spawn(r.args, -1, true, t.path);
    std::string out = read_all(s.out);
    std::string err = read_all(s.err);
    EXPECT_EQ(out, r.out) << r.name;
    EXPECT_EQ(err, r.err) << r.name;
    EXPECT_EQ(wait_status(s.pid), r.status) << r.name;
  }
}

TEST(Faults, FifoOperandWithAWriter) {
  temp_dir t;
  std::string fifo = t / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  t.write("f", "x in f\n");
  for (bool skip : {false, true}) {
    // The writer blocks in its open until a reader comes.
    pid_t writer = fork();
    if (writer == 0) {
      int fd = open(fifo.c_str(), O_WRONLY);
      ssize_t ignored = write(fd, "x1\nno\nx2\n", 9);
      (void)ignored;
      _exit(0);
    }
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
      read_all(fd);
    } else {
      EXPECT_EQ(r.out, "fifo:x1\nfifo:x2\nf:x in f\n");
    }
    EXPECT_EQ(r.err, "") << skip;
    EXPECT_EQ(r.status, 0) << skip;
    wait_status(writer);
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
  // entries are FIFOs; the test reads the listing order itself, and when
  // the program blocks on the first FIFO it removes the second.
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
  spawned s = spawn({"-r", "x", "d"}, null_fd, true, t.path);
  close(null_fd);
  int fd =
      open((t / "d/" + order[0]).c_str(), O_WRONLY);  // waits for the reader
  ASSERT_GE(fd, 0);
  ASSERT_EQ(unlink((t / "d/" + order[1]).c_str()), 0);
  ASSERT_EQ(write(fd, "x\n", 2), 2);
  close(fd);
  std::string out = read_all(s.out);
  std::string err = read_all(s.err);
  EXPECT_EQ(out, "d/" + order[0] + ":x\n");
  EXPECT_EQ(err, "lorq: d/" + order[1] + ": No such file or directory\n");
  EXPECT_EQ(wait_status(s.pid), 2);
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
