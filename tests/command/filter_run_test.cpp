// --include, --exclude, --exclude-from and --exclude-dir through the built
// program: which operands and tree entries are searched.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/command/driver_test_support.h"
#include "tests/support/run_lorq.h"

namespace {

// Every file holds the line "foo", so the output names what was searched.
void make_files(temp_dir const &dir, std::vector<std::string> const &names) {
  for (auto const &n : names) dir.write(n, "foo\n");
}

// Directory entries come in the order the file system gives them, so the
// output lines are compared as a sorted list.
struct filter_row {
  std::vector<std::string> args;
  expected_run want;     // out is compared line-sorted
  std::string cwd = "";  // where it runs, below the test's directory
};

void run_filter_rows(std::vector<filter_row> const &rows, temp_dir const &dir,
                     std::string const &input = "") {
  for (auto const &r : rows) {
    lorq_options o;
    o.cwd = dir / r.cwd;
    lorq_run run = run_lorq(r.args, input, o);
    run.out = sorted_lines(run.out);
    expected_run want = r.want;
    want.out = sorted_lines(want.out);
    expect_run(run, want, r.cwd + ": " + joined(r.args));
  }
}

TEST(FilterRun, Operands) {
  temp_dir dir;
  make_files(dir,
             {"main.c", "notes.txt", "main.cc", "src/main.c", "lib/src/main.c",
              "dir/file.c", "ab", ".hidden", "src/.dot/x", "x.o/inner.c"});
  std::string const up_src_main =
      "../" + dir.path.substr(dir.path.rfind('/') + 1) + "/src/main.c";
  run_filter_rows(
      {
          {{"--include=*.c", "foo", "main.c", "notes.txt"},
           {"main.c:foo\n", "", 0}},
          // A skipped operand leaves the status alone and says nothing.
          {{"--include=*.c", "foo", "notes.txt"}, {"", "", 1}},
          {{"--exclude=main.c", "foo", "main.c", "src/main.c", "main.cc"},
           {"main.cc:foo\n", "", 0}},
          {{"--exclude=src/main.c", "foo", "lib/src/main.c", "main.c"},
           {"main.c:foo\n", "", 0}},
          {{"--exclude=*.c", "foo", "dir/file.c", "notes.txt"},
           {"notes.txt:foo\n", "", 0}},
          {{"--exclude=a\\b", "foo", "ab", "main.c"}, {"main.c:foo\n", "", 0}},
          {{"--exclude=.*", "foo", "./main.c", up_src_main, ".hidden",
            "src/.dot/x", "notes.txt"},
           {"notes.txt:foo\n", "", 0}},
          // The operand "-" is never tested.
          {{"--include=*.c", "foo", "-", "notes.txt"},
           {"(standard input):foo\n", "", 0}},
          {{"--exclude=*", "foo", "-"}, {"foo\n", "", 0}},
          // A name that does not exist is tested as a file: skipped silently.
          {{"--exclude=*.c", "foo", "missing.c"}, {"", "", 1}},
          {{"--include=*.c", "foo", "missing.txt"}, {"", "", 1}},
      },
      dir, "foo\n");
}

TEST(FilterRun, Trees) {
  temp_dir dir;
  make_files(dir, {"top/a.c", "top/n.txt", "top/sub/b.c", "top/sub/m.txt",
                   "top/x.o/in.c", "top/y.o", "top/.git/c.c"});
  run_filter_rows(
      {
          // Directories are never tested against --include.
          {{"-r", "--include=*.c", "foo", "top"},
           {"top/a.c:foo\ntop/sub/b.c:foo\ntop/x.o/in.c:foo\ntop/.git/"
            "c.c:foo\n",
            "", 0}},
          {{"-r", "--exclude=*.o", "foo", "top"},
           {"top/a.c:foo\ntop/n.txt:foo\ntop/sub/b.c:foo\ntop/sub/m.txt:foo\n"
            "top/x.o/in.c:foo\ntop/.git/c.c:foo\n",
            "", 0}},
          {{"-r", "--exclude-dir=*.o", "foo", "top"},
           {"top/a.c:foo\ntop/n.txt:foo\ntop/sub/b.c:foo\ntop/sub/m.txt:foo\n"
            "top/y.o:foo\ntop/.git/c.c:foo\n",
            "", 0}},
          // Entries are tested by their own name...
          {{"-r", "--exclude=.*", "--exclude-dir=.*", "--exclude=*.txt", "foo",
            "top"},
           {"top/a.c:foo\ntop/sub/b.c:foo\ntop/x.o/in.c:foo\ntop/y.o:foo\n", "",
            0}},
          // ...and every directory about to be entered once more by its path.
          {{"-r", "--exclude-dir=top/sub", "foo", "top"},
           {"top/a.c:foo\ntop/n.txt:foo\ntop/x.o/in.c:foo\ntop/y.o:foo\n"
            "top/.git/c.c:foo\n",
            "", 0}},
          // Trailing slashes of a pattern, as completion writes a directory,
          // are dropped, for literals and wildcards alike.
          {{"-r", "--exclude-dir=sub/", "--exclude-dir=*.o//", "foo", "top"},
           {"top/a.c:foo\ntop/n.txt:foo\ntop/y.o:foo\ntop/.git/c.c:foo\n", "",
            0}},
          {{"-r", "--exclude-dir=top/sub//", "foo", "top"},
           {"top/a.c:foo\ntop/n.txt:foo\ntop/x.o/in.c:foo\ntop/y.o:foo\n"
            "top/.git/c.c:foo\n",
            "", 0}},
          // A directory operand is tested against --exclude-dir only.
          {{"-r", "--exclude-dir=top", "foo", "top"}, {"", "", 1}},
          {{"-r", "--exclude=sub", "foo", "top/sub"},
           {"top/sub/b.c:foo\ntop/sub/m.txt:foo\n", "", 0}},
          {{"-r", "--include=*.txt", "foo", "top/sub"},
           {"top/sub/m.txt:foo\n", "", 0}},
      },
      dir);
}

// A directory operand is tested by its own name, as an entry is, and by
// its path with no wildcard matching a "/"; "." and ".." are never left
// out. Once ".*" left out "." and "./top" whole, and "t*" matched
// "top/sub" across its slash.
TEST(FilterRun, DirectoryOperandsByTheirOwnName) {
  temp_dir dir;
  make_files(dir, {"top/a.c", "top/sub/b.c", "top/.git/c.c"});
  run_filter_rows(
      {
          {{"-r", "--exclude-dir=.*", "foo", "."},
           {"./a.c:foo\n./sub/b.c:foo\n", "", 0},
           "top"},
          {{"-r", "--exclude-dir=.*", "foo", ".."},
           {"../a.c:foo\n../sub/b.c:foo\n", "", 0},
           "top/sub"},
          {{"-r", "--exclude-dir=*", "foo", "./"},
           {"./a.c:foo\n", "", 0},
           "top"},
          {{"-r", "--exclude-dir=.*", "foo", "./top"},
           {"./top/a.c:foo\n./top/sub/b.c:foo\n", "", 0}},
          {{"-r", "--exclude-dir=.*", "foo", "top/."},
           {"top/./a.c:foo\ntop/./sub/b.c:foo\n", "", 0}},
          {{"-r", "--exclude-dir=t*", "foo", "top/sub"},
           {"top/sub/b.c:foo\n", "", 0}},
          {{"-r", "--exclude-dir=sub", "foo", "./top/sub/"}, {"", "", 1}},
          {{"-r", "--exclude-dir=.git", "foo", "top/.git", "top/sub"},
           {"top/sub/b.c:foo\n", "", 0}},
          {{"-r", "--exclude-dir=top/sub", "foo", "./top/sub"}, {"", "", 1}},
      },
      dir);
}

TEST(FilterRun, ExcludeFrom) {
  temp_dir dir;
  make_files(dir, {"a.o", "b.tmp", "c.c", "d.txt"});
  dir.write("list", "*.o\n\n   \n*.tmp   \n*.txt");
  dir.write("crlf", "*.o\r\n\r\n*.tmp\r\n*.txt\r\n");
  std::vector<std::string> const operands = {"a.o", "b.tmp", "c.c", "d.txt"};
  auto args = [&](std::vector<std::string> head) {
    head.insert(head.end(), operands.begin(), operands.end());
    return head;
  };
  run_filter_rows(
      {
          {args({"--exclude-from=list", "foo"}), {"c.c:foo\n", "", 0}},
          {args({"--exclude-from=crlf", "foo"}), {"c.c:foo\n", "", 0}},
          {args({"--exclude-from=-", "foo"}), {"b.tmp:foo\nc.c:foo\n", "", 0}},
          // Patterns accumulate with --exclude.
          {args({"--exclude-from=-", "--exclude=c.c", "foo"}),
           {"b.tmp:foo\n", "", 0}},
          {args({"--exclude-from=missing", "foo"}),
           {"", "lorq: missing: No such file or directory\n", 2}},
          {args({"--exclude-from=.", "foo"}),
           {"", "lorq: .: Is a directory\n", 2}},
      },
      dir, "*.o\r\n  \n*.txt");
}

}  // namespace
