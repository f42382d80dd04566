// Patterns and operands: where the patterns come from, which operands are
// searched and shown with their names, and the exit status of the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/command/driver_test_support.h"
#include "tests/support/run_lorq.h"

namespace {

TEST(Patterns, SourcesAndJoining) {
  temp_dir dir;
  dir.write("empty", "");
  dir.write("a", "a");  // no final newline
  dir.write("b", "b\n");
  dir.write("blank", "\n");
  std::string const input = "a\nb\nab\n";
  run_rows(
      {
          {{"-e", "", "-c"}, {"3\n", "", 0}},
          // Only empty pattern files: no line, or every line under -v.
          {{"-f", "empty"}, {"", "", 1}},
          {{"-v", "-f", "empty"}, {input, "", 0}},
          {{"-f", "empty", "-f", "empty", "-w", "-x", "-v"}, {input, "", 0}},
          // One empty line is one empty pattern, which matches every line.
          {{"-f", "blank", "-c"}, {"3\n", "", 0}},
          {{"-F", "-x", "-f", "empty", "-e", "b"}, {"b\n", "", 0}},
          // A file without a final newline gets one: "a" and "b" stay apart.
          {{"-F", "-x", "-f", "a", "-f", "b"}, {"a\nb\n", "", 0}},
          {{"-F", "-x", "-f", "a", "-e", "b"}, {"a\nb\n", "", 0}},
          {{"-F", "-x", "-e", "a", "-e", "b"}, {"a\nb\n", "", 0}},
          {{"-F", "-x", "-e", "a\nb"}, {"a\nb\n", "", 0}},
          {{"-F", "-x", "-e", "ab"}, {"ab\n", "", 0}},
          // With -e or -f every operand is a file.
          {{"-e", "a", "missing"},
           {"", "lorq: missing: No such file or directory\n", 2}},
          // Without them the first operand is the pattern.
          {{"-F", "-x", "b", "a"}, {"", "", 1}},
          {{"-F", "-x", "b", "-", "b"}, {"(standard input):b\nb:b\n", "", 0}},
          {{"-c"}, {"", usage_lines, 2}},
      },
      input, dir.path);
}

// Pattern files are text: CR LF ends a line like LF, so patterns written
// with DOS line ends find the lines of DOS and Unix text alike. A carriage
// return elsewhere is part of its pattern.
TEST(Patterns, FilesWithDosLineEnds) {
  temp_dir dir;
  dir.write("dos", "a\r\nb\r\n");
  dir.write("unterminated", "b\r");
  dir.write("inner", "a\rb\n");
  dir.write("unix.txt", "a\nb\nc\n");
  dir.write("dos.txt", "a\r\nb\r\nc\r\n");
  dir.write("inner.txt", "a\rb\n");
  run_rows(
      {
          {{"-F", "-x", "-f", "dos", "unix.txt"}, {"a\nb\n", "", 0}},
          {{"-F", "-x", "-f", "dos", "dos.txt"}, {"a\nb\n", "", 0}},
          {{"-F", "-x", "-f", "-", "unix.txt"}, {"a\nb\n", "", 0}},
          {{"-F", "-x", "-f", "unterminated", "unix.txt"}, {"", "", 1}},
          {{"-F", "-x", "-f", "inner", "-U", "inner.txt"}, {"a\rb\n", "", 0}},
          {{"-F", "-x", "-f", "inner", "unix.txt"}, {"", "", 1}},
      },
      "b\r\na\r\n", dir.path);
}

TEST(Patterns, FromStandardInput) {
  temp_dir dir;
  dir.write("text", "a\nb\nc\n");
  run_rows(
      {
          {{"-f", "-", "text"}, {"a\nc\n", "", 0}},
          // Standard input is read to its end once; a second -f - adds nothing.
          {{"-f", "-", "-f", "-", "text"}, {"a\nc\n", "", 0}},
      },
      "a\nc", dir.path);
}

// Options and operands mix unless POSIXLY_CORRECT is set; "--" ends the
// options either way.
// Under -z only the input's line end changes; patterns are still
// separated by newlines.
TEST(Patterns, NullDataKeepsNewlineSeparators) {
  std::string const input = std::string("a\0b\0c\0ab\0", 8);
  run_rows(
      {
          {{"-z", "-x", "-e", "a\nb"}, {std::string("a\0b\0", 4), "", 0}},
          {{"-z", "-F", "-x", "-e", "c", "-e", "ab"},
           {std::string("c\0ab\0", 5), "", 0}},
      },
      input, "");
}

TEST(Operands, OptionOrder) {
  temp_dir dir;
  dir.write("f", "X\n");
  struct row {
    bool posixly_correct;
    std::vector<std::string> args;
    expected_run want;
  } const rows[] = {
      {false, {"x", "f", "-i"}, {"X\n", "", 0}},
      {true,
       {"x", "f", "-i"},
       {"", "lorq: -i: No such file or directory\n", 2}},
      {true, {"-i", "x", "f"}, {"X\n", "", 0}},
      {false, {"--", "-x"}, {"-x\n", "", 0}},
      {true, {"--", "-x"}, {"-x\n", "", 0}},
      {false,
       {"-i", "--", "x", "--", "f"},
       {"f:X\n", "lorq: --: No such file or directory\n", 2}},
  };
  for (auto const &r : rows) {
    lorq_options o;
    o.cwd = dir.path;
    if (r.posixly_correct) o.env = {"POSIXLY_CORRECT=1"};
    expect_run(run_lorq(r.args, "-x\n", o), r.want,
               (r.posixly_correct ? "POSIXLY_CORRECT " : "") + joined(r.args));
  }
}

TEST(Operands, FileNamesShown) {
  temp_dir dir;
  dir.write("f1", "x\n");
  dir.write("f2", "x\n");
  run_rows(
      {
          {{"x", "f1"}, {"x\n", "", 0}},
          {{"x", "f1", "f2"}, {"f1:x\nf2:x\n", "", 0}},
          {{"-H", "x", "f1"}, {"f1:x\n", "", 0}},
          {{"-h", "x", "f1", "f2"}, {"x\nx\n", "", 0}},
          {{"-H", "-h", "x", "f1", "f2"}, {"x\nx\n", "", 0}},
          {{"-h", "-H", "x", "f1"}, {"f1:x\n", "", 0}},
          {{"-H", "x"}, {"(standard input):x\n", "", 0}},
          {{"-H", "--label=in", "x"}, {"in:x\n", "", 0}},
      },
      "x\n", dir.path);
}

// A backslash is an ordinary byte of a file name here: the operand names
// the file it spells, never one with a slash in its place.
TEST(Operands, BackslashesAreOrdinaryBytes) {
  temp_dir dir;
  dir.write("back\\slash.txt", "x in back-slash\n");
  dir.write("back/slash.txt", "x in back/slash\n");
  run_rows(
      {
          {{"-H", "x", "back\\slash.txt"},
           {"back\\slash.txt:x in back-slash\n", "", 0}},
          {{"x", "back\\none.txt"},
           {"", "lorq: back\\none.txt: No such file or directory\n", 2}},
      },
      "", dir.path);
}

TEST(Operands, FiltersOnTheCommandLine) {
  temp_dir dir;
  dir.write("main.c", "x\n");
  dir.write("notes.txt", "x\n");
  dir.write("x.o/f.c", "x\n");
  run_rows(
      {
          {{"--include=*.c", "x", "main.c", "notes.txt"},
           {"main.c:x\n", "", 0}},
          // Skipped operands are not opened, give no message and leave the
          // status alone.
          {{"--include=*.c", "x", "notes.txt"}, {"", "", 1}},
          {{"--include=*.c", "x", "missing.txt"}, {"", "", 1}},
          {{"--exclude=*.txt", "x", "missing.txt", "main.c"},
           {"main.c:x\n", "", 0}},
          // Standard input is never tested.
          {{"--include=*.c", "x", "-", "notes.txt"},
           {"(standard input):x\n", "", 0}},
          // Directories are tested against --exclude-dir only.
          {{"--exclude=*.o", "-r", "x", "x.o"}, {"x.o/f.c:x\n", "", 0}},
          {{"--exclude-dir=*.o", "-r", "x", "x.o"}, {"", "", 1}},
          {{"--include=*.c", "-r", "x", "x.o"}, {"x.o/f.c:x\n", "", 0}},
      },
      "x\n", dir.path);
}

TEST(Operands, ExitStatus) {
  temp_dir dir;
  dir.write("yes", "x\n");
  dir.write("no", "y\n");
  std::string const missing = "lorq: missing: No such file or directory\n";
  run_rows(
      {
          {{"x", "yes", "no"}, {"yes:x\n", "", 0}},
          {{"x", "no", "yes"}, {"yes:x\n", "", 0}},
          {{"x", "no"}, {"", "", 1}},
          {{"-c", "x", "no"}, {"0\n", "", 1}},
          {{"-L", "x", "no"}, {"no\n", "", 1}},
          {{"-l", "x", "yes", "no"}, {"yes\n", "", 0}},
          {{"x", "missing", "yes"}, {"yes:x\n", missing, 2}},
          {{"-s", "x", "missing", "yes"}, {"yes:x\n", "", 2}},
          // -q ends the run at the first selected line, whatever came before.
          {{"-q", "x", "missing", "yes"}, {"", missing, 0}},
          {{"-q", "x", "missing", "no"}, {"", missing, 2}},
          {{"-q", "-c", "-l", "x", "yes"}, {"", "", 0}},
      },
      "", dir.path);
}

}  // namespace
