// The input buffer's layout invariants, driven directly over files and pipes.
#include "src/search/input_buffer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "src/command/run_settings.h"
#include "src/settings/settings.h"
#include "tests/support/run_lorq.h"

namespace {

struct opened {
  int fd;
  struct stat status;
};

opened open_file(std::string const &path) {
  opened o;
  o.fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(o.fd, 0) << path;
  EXPECT_EQ(fstat(o.fd, &o.status), 0);
  return o;
}

std::string data() {
  return std::string(input_buffer.data_begin,
                     size_t(input_buffer.data_end - input_buffer.data_begin));
}

// What every reset and fill must leave behind.
void expect_invariants() {
  auto const &b = input_buffer;
  EXPECT_LT(b.storage, b.data_begin);
  EXPECT_LE(b.data_begin, b.data_end);
  EXPECT_LT(b.data_end, b.storage + b.storage_size);
  EXPECT_EQ(b.data_begin[-1], char(line_end_byte));
  *b.data_end = 'x';  // writable (checked by the sanitizer build)
}

size_t data_size() {
  return size_t(input_buffer.data_end - input_buffer.data_begin);
}

}  // namespace

TEST(InputBuffer, FirstResetLayout) {
  temp_dir t;
  opened f = open_file(t.write("a", "abc\n"));
  ASSERT_TRUE(input_buffer_reset(f.fd, f.status, true));
  size_t g = input_buffer.page_granule;
  EXPECT_EQ(g, size_t(sysconf(_SC_PAGESIZE)));
  if (g == 4096) {
    EXPECT_GE(input_buffer.storage_size, 36865u);
  }
  EXPECT_EQ(reinterpret_cast<uintptr_t>(input_buffer.data_begin) % g, 0u);
  EXPECT_EQ(data_size(), 0u);
  expect_invariants();
  ASSERT_TRUE(input_buffer_fill(0, f.status));
  EXPECT_EQ(data(), "abc\n");
  EXPECT_EQ(input_buffer.read_offset, 4);
  expect_invariants();
  close(f.fd);
}

TEST(InputBuffer, EmptyAndExactSizes) {
  // Sizes around the first capacity: each is read whole, then the end of
  // input is a successful fill with no new bytes.
  for (size_t size :
       {size_t(0), size_t(1), initial_data_size - 1, initial_data_size}) {
    temp_dir t;
    std::string bytes(size, 'a');
    opened f = open_file(t.write("f", bytes));
    ASSERT_TRUE(input_buffer_reset(f.fd, f.status, true));
    ASSERT_TRUE(input_buffer_fill(0, f.status)) << size;
    EXPECT_EQ(data_size(), size);
    expect_invariants();
    ASSERT_TRUE(input_buffer_fill(data_size(), f.status)) << size;
    EXPECT_EQ(data(), bytes) << size;
    expect_invariants();
    close(f.fd);
  }
}

TEST(InputBuffer, LongLineKeptWholeAndCappedByFileSize) {
  // One line of 300000 bytes without a line end: every fill keeps all the
  // data. For a regular file the capacity is capped by the rest of the file
  // as long as a page still fits in it; only the last page may double it.
  temp_dir t;
  std::string bytes;
  for (size_t i = 0; i < 300000; i++) bytes += char('a' + i % 26);
  opened f = open_file(t.write("long", bytes));
  ASSERT_TRUE(input_buffer_reset(f.fd, f.status, true));
  ASSERT_TRUE(input_buffer_fill(0, f.status));
  size_t before;
  do {
    before = data_size();
    ASSERT_TRUE(input_buffer_fill(before, f.status));
    expect_invariants();
    ASSERT_EQ(data(), bytes.substr(0, data_size()));
  } while (data_size() != before);
  EXPECT_EQ(data(), bytes);
  size_t g = input_buffer.page_granule;
  EXPECT_LE(input_buffer.storage_size, 2 * (bytes.size() + g) + g + 1);
  close(f.fd);
}

TEST(InputBuffer, PipeGrowsByDoubling) {
  // A pipe has no size to cap the growth; the kept bytes survive every move.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string bytes(200000, 'q');
  bytes[12345] = '\n';
  lorq_process writer = start_writer(p[1], "", bytes);
  close(p[1]);
  struct stat st;
  ASSERT_EQ(fstat(p[0], &st), 0);
  ASSERT_TRUE(input_buffer_reset(p[0], st, false));
  ASSERT_TRUE(input_buffer_fill(0, st));
  for (;;) {
    size_t before = data_size();
    ASSERT_TRUE(input_buffer_fill(before, st));
    expect_invariants();
    if (data_size() == before) break;
  }
  EXPECT_EQ(data(), bytes);
  close(p[0]);
  EXPECT_EQ(wait_lorq(writer), 0);
}

TEST(InputBuffer, ReadErrorKeepsTheKeptBytes) {
  temp_dir t;
  opened f = open_file(t.write("a", "line one\npartial"));
  ASSERT_TRUE(input_buffer_reset(f.fd, f.status, true));
  ASSERT_TRUE(input_buffer_fill(0, f.status));
  // Swap in a directory descriptor: the next read fails with EISDIR.
  int dir = open(t.path.c_str(), O_RDONLY);
  ASSERT_GE(dir, 0);
  input_buffer.input_fd = dir;
  errno = 0;
  EXPECT_FALSE(input_buffer_fill(7, f.status));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(data(), "partial");
  expect_invariants();
  close(dir);
  close(f.fd);
}

TEST(InputBuffer, StandardInputStartsAtItsPosition) {
  temp_dir t;
  opened f = open_file(t.write("a", "0123456789\n"));
  ASSERT_EQ(lseek(f.fd, 4, SEEK_SET), 4);
  ASSERT_TRUE(input_buffer_reset(f.fd, f.status, false));
  EXPECT_EQ(input_buffer.read_offset, 4);
  ASSERT_TRUE(input_buffer_fill(0, f.status));
  EXPECT_EQ(data(), "456789\n");
  EXPECT_EQ(input_buffer.read_offset, 11);
  close(f.fd);
}

TEST(InputBuffer, LineEndByteBeforeDataUnderNulLines) {
  temp_dir t;
  opened f = open_file(t.write("a", std::string("a\0b", 3)));
  run_settings.line_end_byte = 0;
  ASSERT_TRUE(input_buffer_reset(f.fd, f.status, true));
  ASSERT_TRUE(input_buffer_fill(0, f.status));
  expect_invariants();
  ASSERT_TRUE(input_buffer_fill(1, f.status));
  EXPECT_EQ(data(), "b");
  expect_invariants();
  run_settings.line_end_byte = '\n';
  close(f.fd);
}
