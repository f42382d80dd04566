// Inputs built to hurt the buffer and the search loop, through the program:
// one line of 200 MB, ten million empty lines, and a file that grows while
// it is read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_lorq.h"

namespace {

// Writes count copies of block to path.
void write_repeated(std::string const &path, std::string const &block,
                    size_t count, std::string const &tail = "") {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  for (size_t i = 0; i < count; i++) fwrite(block.data(), 1, block.size(), f);
  fwrite(tail.data(), 1, tail.size(), f);
  fclose(f);
}

}  // namespace

TEST(LargeInputs, OneLineOf200MB) {
  // The buffer doubles until the whole line fits; under the sanitizers the
  // line is 20 MB, which takes the same path through fewer doublings.
  size_t const blocks = lorq_sanitized_build ? 20 : 200;
  temp_dir t;
  std::string const block(1 << 20, 'y');
  write_repeated(t / "long", block, blocks, "needle\n");
  struct row {
    std::vector<std::string> args;
    std::string out;
    int status;
  } const rows[] = {
      {{"-c", "needle"}, "1\n", 0},
      {{"-c", "-F", "needle"}, "1\n", 0},
      {{"-c", "-E", "y{3}n"}, "1\n", 0},
      {{"-b", "-o", "needle"}, std::to_string(blocks << 20) + ":needle\n", 0},
      {{"-c", "absent"}, "0\n", 1},
  };
  for (auto const &r : rows) {
    std::vector<std::string> args = r.args;
    args.push_back(t / "long");
    lorq_run run = run_lorq(args);
    EXPECT_EQ(run.out, r.out) << r.args[1];
    EXPECT_EQ(run.err, "") << r.args[1];
    EXPECT_EQ(run.status, r.status) << r.args[1];
  }
}

TEST(LargeInputs, TenMillionEmptyLines) {
  temp_dir t;
  write_repeated(t / "empty", std::string(1 << 20, '\n'), 9,
                 std::string(562816, '\n'));
  struct row {
    std::vector<std::string> args;
    std::string out;
    int status;
  } const rows[] = {
      {{"-c", ""}, "10000000\n", 0},
      {{"-c", "-x", ""}, "10000000\n", 0},
      {{"-c", "-v", "^$"}, "0\n", 1},
      {{"-c", "x"}, "0\n", 1},
      {{"-c", "-E", "^|x"}, "10000000\n", 0},
      {{"-n", "-m", "1", "-v", "x"}, "1:\n", 0},
  };
  for (auto const &r : rows) {
    std::vector<std::string> args = r.args;
    args.push_back(t / "empty");
    lorq_run run = run_lorq(args);
    EXPECT_EQ(run.out, r.out) << r.args[1];
    EXPECT_EQ(run.err, "") << r.args[1];
    EXPECT_EQ(run.status, r.status) << r.args[1];
  }
  // The last line's number, counted through every line before it.
  std::string numbered = t / "numbered";
  write_repeated(numbered, std::string(1 << 20, '\n'), 9,
                 std::string(562815, '\n') + "x\n");
  lorq_run run = run_lorq({"-n", "x", numbered});
  EXPECT_EQ(run.out, "10000000:x\n");
}

TEST(LargeInputs, FileGrowingWhileRead) {
  // A writer appends while the program reads, so how much of the growth it
  // sees depends on timing; whatever it sees is whole lines of the file in
  // order, it counts at least the lines present at its start, and it ends
  // without a complaint.
  temp_dir t;
  std::string const path = t / "growing";
  std::string const line = "x growing line\n";
  size_t const first = 200000;
  size_t const added = 200000;
  std::string block;
  for (size_t i = 0; i < 1000; i++) block += line;
  write_repeated(path, block, first / 1000);
  std::thread writer([&] {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    for (size_t i = 0; i < added / 1000; i++)
      if (write(fd, block.data(), block.size()) != ssize_t(block.size())) break;
    close(fd);
  });
  lorq_run run = run_lorq({"-c", "x growing line$", path});
  writer.join();
  size_t const count = std::stoul(run.out);
  EXPECT_GE(count, first);
  EXPECT_LE(count, first + added);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  // Read as standard input, line by line output: every line whole.
  lorq_options o;
  o.stdin_path = path;
  std::thread writer2([&] {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    for (size_t i = 0; i < added / 1000; i++)
      if (write(fd, block.data(), block.size()) != ssize_t(block.size())) break;
    close(fd);
  });
  run = run_lorq({"x"}, "", o);
  writer2.join();
  size_t const lines = run.out.size() / line.size();
  std::string whole;
  for (size_t i = 0; i < lines; i++) whole += line;
  EXPECT_TRUE(run.out == whole);
  EXPECT_GE(lines, first + added);
  EXPECT_EQ(run.status, 0);
}
