// End-to-end cases for operands and trees: standard input and its label,
// recursion, directory loops, skipped devices and directories, the output
// file among the inputs, and the faults a file can present.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_lorq.h"

namespace {

struct traverse_case {
  char const *name;
  std::vector<std::string> args;
  std::string out;
  int status;
  std::string err = "";
  std::string input = "";
  std::vector<std::string> env = {};
};

// A tree with one entry per directory level where the order of entries
// would otherwise show: d/s/b, plus e/{p,q} for cases that sort.
void build_tree(temp_dir const &t) {
  t.write("d/s/b", "x in b\n");
  t.write("e/p", "x in p\n");
  t.write("e/q", "x in q\n");
  t.write("f", "x1\nno\n");
}

// The lines of text in sorted order, for outputs in directory-stream order.
void run_cases(std::vector<traverse_case> const &cases,
               bool sort_output = false) {
  for (auto const &c : cases) {
    temp_dir t;
    build_tree(t);
    lorq_options o;
    o.cwd = t.path;
    o.env = c.env;
    lorq_run r = run_lorq(c.args, c.input, o);
    std::string out = sort_output ? sorted_lines(r.out) : r.out;
    EXPECT_EQ(escaped(out), escaped(c.out)) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
}

}  // namespace

TEST(Traverse, Operands) {
  run_cases({
      {"standard input", {"x"}, "x\n", 0, "", "x\nno\n"},
      {"dash among operands",
       {"x", "f", "-"},
       "f:x1\n(standard input):xs\n",
       0,
       "",
       "xs\n"},
      {"label", {"--label=L", "-H", "x"}, "L:xs\n", 0, "", "xs\n"},
      {"label in counts",
       {"--label=L", "-c", "x", "-", "f"},
       "L:1\nf:1\n",
       0,
       "",
       "xs\n"},
      {"label in listings",
       {"--label=L", "-L", "x", "-"},
       "L\n",
       1,
       "",
       "no\n"},
      {"missing file",
       {"x", "nosuch"},
       "",
       2,
       "lorq: nosuch: No such file or directory\n"},
      {"missing file under -s", {"-s", "x", "nosuch"}, "", 2},
      {"missing file keeps the others",
       {"x", "nosuch", "f"},
       "f:x1\n",
       2,
       "lorq: nosuch: No such file or directory\n"},
      {"trailing slash on a file",
       {"x", "f/"},
       "",
       2,
       "lorq: f/: Not a directory\n"},
      {"directory read as a file",
       {"x", "d"},
       "",
       2,
       "lorq: d: Is a directory\n"},
      {"directory read as a file, counted",
       {"-c", "x", "d"},
       "0\n",
       2,
       "lorq: d: Is a directory\n"},
      {"directory read as a file, listed by -L",
       {"-L", "x", "d"},
       "d\n",
       2,
       "lorq: d: Is a directory\n"},
      {"directories skipped", {"-d", "skip", "x", "d", "f"}, "f:x1\n", 0},
      {"only a skipped directory", {"-d", "skip", "x", "d"}, "", 1},
      {"devices skipped: standard input pipe",
       {"-D", "skip", "x"},
       "",
       1,
       "",
       "x\n"},
      {"devices skipped: missing file",
       {"-D", "skip", "x", "nosuch"},
       "",
       2,
       "lorq: nosuch: No such file or directory\n"},
      {"devices read: /dev/null", {"-c", "x", "/dev/null"}, "0\n", 1},
      {"devices skipped: /dev/null",
       {"-D", "skip", "-c", "x", "/dev/null"},
       "",
       1},
  });
}

TEST(Traverse, Recursion) {
  run_cases({
      {"single directory operand shows names",
       {"-r", "x", "d"},
       "d/s/b:x in b\n",
       0},
      {"names suppressed", {"-r", "-h", "x", "d"}, "x in b\n", 0},
      {"operand with a slash", {"-r", "x", "d/"}, "d/s/b:x in b\n", 0},
      {"operand with two slashes", {"-r", "x", "d//"}, "d//s/b:x in b\n", 0},
      {"recursive count", {"-r", "-c", "x", "d"}, "d/s/b:1\n", 0},
      {"recursive listing", {"-r", "-L", "zz", "d"}, "d/s/b\n", 1},
      {"-R is -r", {"-R", "x", "d"}, "d/s/b:x in b\n", 0},
      {"directories=recurse",
       {"--directories=recurse", "x", "d"},
       "d/s/b:x in b\n",
       0},
      {"recursion only from the environment reads standard input",
       {"x"},
       "x in\n",
       0,
       "",
       "x in\n",
       {"LORQ_OPTIONS=-r"}},
  });
  run_cases(
      {
          {"no operand: working directory, bare names",
           {"-r", "x in [pq]"},
           "e/p:x in p\ne/q:x in q\n",
           0},
          {"several entries", {"-r", "x", "e"}, "e/p:x in p\ne/q:x in q\n", 0},
      },
      true);
}

namespace {

// The files of the tree root/dir, named dir/..., depth-first, each directory
// in the order its stream delivers the entries.
void stream_order(std::string const &root, std::string const &dir,
                  std::string &out) {
  DIR *d = opendir((root + "/" + dir).c_str());
  ASSERT_TRUE(d);
  std::vector<std::string> names;
  while (struct dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  for (auto const &n : names) {
    struct stat st;
    ASSERT_EQ(stat((root + "/" + dir + "/" + n).c_str(), &st), 0);
    if (S_ISDIR(st.st_mode))
      stream_order(root, dir + "/" + n, out);
    else
      out += dir + "/" + n + "\n";
  }
}

}  // namespace

TEST(Traverse, EntriesInStreamOrder) {
  temp_dir t;
  for (int i = 0; i < 24; i++) {
    std::string n = std::to_string(i);
    t.write("m/" + n, "x\n");
    if (i % 6 == 0) t.write("m/d" + n + "/inner" + n, "x\n");
  }
  std::string expected;
  stream_order(t.path, "m", expected);
  lorq_options o;
  o.cwd = t.path;
  lorq_run r = run_lorq({"-r", "-l", "x", "m"}, "", o);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Traverse, EntryPathAfterDriveLikeAndBackslashNames) {
  // "C:" and a name ending in a backslash are ordinary directory names:
  // their entries get a "/" and the files beside them are not searched.
  temp_dir t;
  t.write("C:/y", "x inside\n");
  t.write("C:y", "x beside\n");
  t.write("d/b\\/y", "x inside b\\\n");
  t.write("d/b\\y", "x beside b\\\n");
  lorq_options o;
  o.cwd = t.path;
  lorq_run r = run_lorq({"-r", "x", "C:"}, "", o);
  EXPECT_EQ(r.out, "C:/y:x inside\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  o.cwd = t.path + "/d";
  r = run_lorq({"-r", "-h", "inside"}, "", o);
  EXPECT_EQ(r.out, "x inside b\\\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Traverse, StandardInputDirectory) {
  temp_dir t;
  t.write("d/f", "x\n");
  struct row {
    char const *name;
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } const rows[] = {
      {"skipped under -d skip", {"-d", "skip", "x"}, "", "", 1},
      {"read as a file otherwise",
       {"-c", "x"},
       "0\n",
       "lorq: (standard input): Is a directory\n",
       2},
      {"not recursed into",
       {"-r", "x", "-"},
       "",
       "lorq: (standard input): Is a directory\n",
       2},
  };
  for (auto const &r : rows) {
    lorq_options o;
    o.cwd = t.path;
    o.stdin_path = t / "d";
    lorq_run run = run_lorq(r.args, "", o);
    EXPECT_EQ(run.out, r.out) << r.name;
    EXPECT_EQ(run.err, r.err) << r.name;
    EXPECT_EQ(run.status, r.status) << r.name;
  }
}

TEST(Traverse, RecursionFilters) {
  // The patterns see entry names alone; directories are tested only against
  // --exclude-dir. Each case holds one matching file at most per directory
  // level, or is sorted.
  temp_dir t;
  t.write("r/a.c", "x a.c\n");
  t.write("r/b.txt", "x b.txt\n");
  t.write("r/sub.c/c.txt", "x c.txt\n");
  t.write("r/skip/d.c", "x d.c\n");
  struct row {
    char const *name;
    std::vector<std::string> args;
    std::string out;
  } const rows[] = {
      {"include", {"--include=*.c"}, "r/a.c:x a.c\nr/skip/d.c:x d.c\n"},
      {"exclude",
       {"--exclude=*.c"},
       "r/b.txt:x b.txt\nr/sub.c/c.txt:x c.txt\n"},
      {"exclude-dir",
       {"--exclude-dir=skip"},
       "r/a.c:x a.c\nr/b.txt:x b.txt\nr/sub.c/c.txt:x c.txt\n"},
      {"exclude-dir with a wildcard",
       {"--exclude-dir=*.c", "--exclude=*.c"},
       "r/b.txt:x b.txt\n"},
  };
  lorq_options o;
  o.cwd = t.path;
  for (auto const &r : rows) {
    std::vector<std::string> args = {"-r"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    args.insert(args.end(), {"x", "r"});
    lorq_run run = run_lorq(args, "", o);
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line + "\n");
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (auto const &l : lines) out += l;
    EXPECT_EQ(out, r.out) << r.name;
    EXPECT_EQ(run.err, "") << r.name;
    EXPECT_EQ(run.status, 0) << r.name;
  }
}

TEST(Traverse, DirectoryLoop) {
  temp_dir t;
  t.write("d/s/b", "x\n");
  ASSERT_EQ(symlink("..", (t / "d/s/up").c_str()), 0);
  lorq_options o;
  o.cwd = t.path;
  lorq_run r = run_lorq({"-r", "x", "d"}, "", o);
  EXPECT_EQ(r.out, "d/s/b:x\n");
  EXPECT_EQ(r.err, "lorq: warning: d/s/up: recursive directory loop\n");
  EXPECT_EQ(r.status, 2);
  r = run_lorq({"-r", "-s", "x", "d"}, "", o);
  EXPECT_EQ(r.out, "d/s/b:x\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 2);
}

TEST(Traverse, FifoSkipped) {
  temp_dir t;
  ASSERT_EQ(mkfifo((t / "fifo").c_str(), 0600), 0);
  t.write("f", "x\n");
  lorq_options o;
  o.cwd = t.path;
  // The FIFO has no writer: opening it would block, so skipping must not open.
  lorq_run r = run_lorq({"-D", "skip", "x", "fifo", "f"}, "", o);
  EXPECT_EQ(r.out, "f:x\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// A FIFO and a socket met while recursing are skipped unless -D read was
// given, on the command line or in LORQ_OPTIONS; they are not even opened.
// The FIFO has a writer that waits for a reader, so a run that reads it
// shows it, and the test lets the writer go when nobody did.
TEST(Traverse, SpecialFilesInATree) {
  temp_dir t;
  t.write("d/f", "x in f\n");
  ASSERT_EQ(mkfifo((t / "d/fifo").c_str(), 0600), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string sock_path = t / "d/sock";
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  strcpy(address.sun_path, sock_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address),
            0);
  struct row {
    char const *name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string out, err;
    int status;
  } const rows[] = {
      {"default", {"-r", "x", "d"}, {}, "d/f:x in f\n", "", 0},
      {"skip", {"-D", "skip", "-r", "x", "d"}, {}, "d/f:x in f\n", "", 0},
      {"read given",
       {"-D", "read", "-r", "x", "d"},
       {},
       "d/f:x in f\nd/fifo:x in fifo\n",
       "lorq: d/sock: No such device or address\n",
       2},
      {"read from the environment",
       {"-r", "x", "d"},
       {"LORQ_OPTIONS=-D read"},
       "d/f:x in f\nd/fifo:x in fifo\n",
       "lorq: d/sock: No such device or address\n",
       2},
      {"read undone",
       {"-D", "read", "-D", "skip", "-r", "x", "d"},
       {},
       "d/f:x in f\n",
       "",
       0},
  };
  for (auto const &r : rows) {
    lorq_process writer = start_writer(-1, t / "d/fifo", "x in fifo\n");
    lorq_options o;
    o.cwd = t.path;
    o.env = r.env;
    o.single_run = true;  // one writer for the FIFO
    lorq_run run = run_lorq(r.args, "", o);
    // Lets a writer still waiting go.
    int fd = open((t / "d/fifo").c_str(), O_RDONLY | O_NONBLOCK);
    wait_lorq(writer);
    close(fd);
    EXPECT_EQ(sorted_lines(run.out), r.out) << r.name;
    EXPECT_EQ(run.err, r.err) << r.name;
    EXPECT_EQ(run.status, r.status) << r.name;
  }
  close(sock);
}

TEST(Traverse, StandardInputRepositionedAfterMaxCount) {
  // Each "-" reads the same open file; after -m stops, the next reader
  // starts right after the last selected line.
  temp_dir t;
  std::string in = t.write("in", "a\nx1\nb\nx2\nc\nx3\nd\n");
  lorq_options o;
  o.stdin_path = in;
  lorq_run r = run_lorq({"-m2", "x", "-", "-"}, "", o);
  EXPECT_EQ(r.out,
            "(standard input):x1\n(standard input):x2\n(standard input):x3\n");
  EXPECT_EQ(r.status, 0);
  r = run_lorq({"-m1", "-c", "x", "-", "-", "-", "-"}, "", o);
  EXPECT_EQ(r.out,
            "(standard input):1\n(standard input):1\n(standard input):1\n"
            "(standard input):0\n");
  EXPECT_EQ(r.status, 0);
  // Under -v the selected lines are the unmatched ones.
  r = run_lorq({"-v", "-m2", "x", "-", "-"}, "", o);
  EXPECT_EQ(r.out,
            "(standard input):a\n(standard input):b\n(standard input):c\n"
            "(standard input):d\n");
  // Trailing context is printed but not consumed: the second reader starts
  // at b again (not printed: it is nobody's context there).
  r = run_lorq({"-m1", "-A1", "x", "-", "-"}, "", o);
  EXPECT_EQ(r.out,
            "(standard input):x1\n(standard input)-b\n--\n"
            "(standard input):x2\n(standard input)-c\n");
  r = run_lorq({"-m1", "-A1", "-c", "b", "-", "-"}, "", o);
  EXPECT_EQ(r.out, "(standard input):1\n(standard input):0\n");
  // Removed carriage returns still count in the file offset resumed at.
  o.stdin_path = t.write("crlf", "a\r\nx1\r\nb\r\nx2\r\nc\r\n");
  r = run_lorq({"-m1", "-n", "x", "-", "-"}, "", o);
  EXPECT_EQ(r.out, "(standard input):2:x1\n(standard input):2:x2\n");
}

TEST(Traverse, OutputIsAnInput) {
  temp_dir t;
  t.write("g", "x3\n");
  t.write("out", "x old\n");
  lorq_options o;
  o.cwd = t.path;
  o.stdout_path = t / "out";
  lorq_run r = run_lorq({"x", "g", "out"}, "", o);
  EXPECT_EQ(read_file(t / "out"), "g:x3\n");
  EXPECT_EQ(r.err, "lorq: input file 'out' is also the output\n");
  EXPECT_EQ(r.status, 2);
  // Nothing printed per line: the output file is read like any other.
  r = run_lorq({"-c", "x", "g", "out"}, "", o);
  EXPECT_EQ(read_file(t / "out"), "g:1\nout:0\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Without lines printed, or with at most one selected line, the output
  // file is read like any other.
  struct row {
    char const *name;
    std::vector<std::string> args;
    std::string file, err;
    int status;
  } const rows[] = {
      {"-m1", {"-m1", "x", "g", "out"}, "x old\ng:x3\nout:x old\n", "", 0},
      {"-l", {"-l", "x", "g", "out"}, "x old\ng\nout\n", "", 0},
      {"-L", {"-L", "x", "g", "out"}, "x old\n", "", 0},
      {"-q", {"-q", "x", "g", "out"}, "x old\n", "", 0},
      {"-m2 is refused",
       {"-m2", "x", "g", "out"},
       "x old\ng:x3\n",
       "lorq: input file 'out' is also the output\n",
       2},
      {"-v is refused",
       {"-v", "zz", "out"},
       "x old\n",
       "lorq: input file 'out' is also the output\n",
       2},
      {"-s hides the diagnostic, not the status",
       {"-s", "x", "out"},
       "x old\n",
       "",
       2},
  };
  for (auto const &w : rows) {
    t.write("out", "x old\n");
    int fd = open((t / "out").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    // Appending: the old text stays, so reading it could find something.
    lorq_options append;
    append.cwd = t.path;
    append.stdout_fd = fd;
    lorq_run run = run_lorq(w.args, "", append);
    close(fd);
    EXPECT_EQ(read_file(t / "out"), w.file) << w.name;
    EXPECT_EQ(run.err, w.err) << w.name;
    EXPECT_EQ(run.status, w.status) << w.name;
  }
  // Standard input redirected from the output file is refused too.
  o.stdin_path = t / "g";
  o.stdout_path = t / "g";
  r = run_lorq({"x"}, "", o);
  EXPECT_EQ(r.err, "lorq: input file '(standard input)' is also the output\n");
  EXPECT_EQ(r.status, 2);
}

TEST(Traverse, WriteErrors) {
  struct row {
    char const *name;
    std::vector<std::string> args;
    std::string err;
  } const rows[] = {
      // Found at exit, when the buffered output is flushed.
      {"small output",
       {"x", "f"},
       "lorq: write error: No space left on device\n"},
      // Found after a line, when a full buffer is written.
      {"large output",
       {"x", "big"},
       "lorq: write error: No space left on device\n"},
      {"line buffered",
       {"--line-buffered", "x", "f"},
       "lorq: write error: No space left on device\n"},
  };
  temp_dir t;
  t.write("f", "x\n");
  std::string big;
  for (int i = 0; i < 100000; i++) big += "x line\n";
  t.write("big", big);
  for (auto const &r : rows) {
    lorq_options o;
    o.cwd = t.path;
    o.stdout_path = "/dev/full";
    lorq_run run = run_lorq(r.args, "", o);
    EXPECT_EQ(run.err, r.err) << r.name;
    EXPECT_EQ(run.status, 2) << r.name;
  }
}

TEST(Traverse, ReadErrorInTheMiddle) {
  // Standard input is this process's own memory, positioned at a page of
  // lines that is followed by an unmapped page: the first read returns the
  // page, the next one fails with EIO.
  long page = sysconf(_SC_PAGESIZE);
  char *area =
      static_cast<char *>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  ASSERT_EQ(munmap(area + page, page), 0);
  memset(area, '-', page);
  for (long i = 63; i < page; i += 64) area[i] = '\n';
  memcpy(area, "x first", 7);
  memcpy(area + page - 64, "x last", 6);
  int mem = open("/proc/self/mem", O_RDONLY);
  if (mem < 0) GTEST_SKIP() << "no /proc/self/mem";
  ASSERT_EQ(lseek(mem, off_t(reinterpret_cast<uintptr_t>(area)), SEEK_SET),
            off_t(reinterpret_cast<uintptr_t>(area)));
  lorq_options from_memory;
  from_memory.stdin_fd = mem;
  lorq_run r = run_lorq({"-c", "^x"}, "", from_memory);
  close(mem);
  munmap(area, page);
  EXPECT_EQ(r.out, "2\n");
  EXPECT_EQ(r.err, "lorq: (standard input): Input/output error\n");
  EXPECT_EQ(r.status, 2);
}

// Entries are opened relative to their directory, and most without a
// status of their own: what needs one must still get it. Past the depth
// where directories give up their descriptors, entries are opened by path.
TEST(Traverse, EntriesOfATree) {
  temp_dir t;
  std::string deep = "t";
  for (int i = 0; i < 70; i++) deep += "/d";
  t.write(deep + "/f", "x deep\n");
  t.write("t/long", std::string(600000, 'a') + "x\n" + "x short\n");
  t.write("t/plain", "x plain\n");
  ASSERT_EQ(symlink("plain", (t / "t/link").c_str()), 0);
  ASSERT_EQ(symlink("..", (t / "t/d/up").c_str()), 0);
  lorq_options o;
  o.cwd = t.path;
  auto sorted_lines = [](std::string const &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  lorq_run r = run_lorq({"-r", "-c", "x", "t"}, "", o);
  std::vector<std::string> const want = {deep + "/f:1", "t/link:1", "t/long:2",
                                         "t/plain:1"};
  EXPECT_EQ(sorted_lines(r.out), want);
  EXPECT_EQ(r.err, "lorq: warning: t/d/up: recursive directory loop\n");
  EXPECT_EQ(r.status, 2);
  // The output file inside the tree is recognised as an input.
  o.stdout_path = t / "t/d/out";
  r = run_lorq({"-r", "x plain", "t"}, "", o);
  EXPECT_EQ(sorted_lines(r.err),
            (std::vector<std::string>{
                "lorq: input file 't/d/out' is also the output",
                "lorq: warning: t/d/up: recursive directory loop"}));
  EXPECT_EQ(sorted_lines(read_file(t / "t/d/out")),
            (std::vector<std::string>{"t/link:x plain", "t/plain:x plain"}));
  EXPECT_EQ(r.status, 2);
}
