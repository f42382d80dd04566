// Carriage-return removal and the offset map, driven through the real input
// buffer: every packet of a SOCK_SEQPACKET pair arrives as one read, so the
// cases choose exactly where each fill ends.
#include "src/dos/dos_text.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "src/command/run_settings.h"
#include "src/search/file_search.h"
#include "src/search/input_buffer.h"
#include "src/settings/settings.h"
#include "tests/support/run_lorq.h"

namespace {

struct setting_guard {
  int saved_b = byte_offset, saved_u = unix_byte_offsets, saved_U = binary_io;
  int64_t saved_m = max_count;
  ~setting_guard() {
    run_settings.byte_offset = saved_b;
    run_settings.unix_byte_offsets = saved_u;
    run_settings.binary_io = saved_U;
    run_settings.max_count = saved_m;
  }
};

enum keep_policy {
  KEEP_PARTIAL_LINE,  // what the search loop keeps without context
  KEEP_EVERYTHING,    // lines held for -B: the file's first byte stays
};

// What the conversion should make of a file read in the given packets: the
// converted bytes, and for each the file offset it maps to. That is the
// offset it came from, except for a line feed directly after removed
// carriage returns: those count as lying after the line end, so the line
// feed maps to the first of them, the start of an empty line in the file,
// wherever the reads fall.
// A line start maps to the first of the carriage returns removed at the
// start of its line, if any (external_line_start).
struct expected_data {
  std::string bytes;
  std::vector<int64_t> origin;
  std::vector<int64_t> line_origin;
};

dos_text_kind_type kind_of(std::string const &fill) {
  if (fill.find('\0') != std::string::npos) return DOS_BINARY;
  return fill.find("\r\n") != std::string::npos ? DOS_TEXT : DOS_UNIX_TEXT;
}

expected_data model(std::vector<std::string> const &packets) {
  expected_data e;
  int64_t offset = 0;
  dos_text_kind_type kind = DOS_UNDECIDED;
  int64_t removed_from = -1;  // the first of the carriage returns just removed
  for (size_t i = 0; i < packets.size(); i++) {
    if (binary_io)
      kind = DOS_BINARY;
    else if (i == 0 || !byte_offset)
      kind = kind_of(packets[i]);
    for (char c : packets[i]) {
      if (c == '\r' && kind == DOS_TEXT) {
        if (removed_from < 0) removed_from = offset;
      } else {
        bool line_start = e.bytes.empty() || e.bytes.back() == '\n';
        e.origin.push_back(c == '\n' && removed_from >= 0 ? removed_from
                                                          : offset);
        e.line_origin.push_back(line_start && removed_from >= 0 ? removed_from
                                                                : offset);
        e.bytes += c;
        removed_from = -1;
      }
      offset++;
    }
  }
  return e;
}

// Reads the packets through the input buffer with the search loop's
// bookkeeping and checks, after every fill, the data, external_offset of
// every byte (under -b) and dos_file_offset of every byte and of the end.
void check_reading(std::vector<std::string> const &packets, keep_policy keep,
                   std::string const &what) {
  expected_data const e = model(packets);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  for (auto const &p : packets)
    ASSERT_EQ(write(fds[1], p.data(), p.size()), ssize_t(p.size()));
  close(fds[1]);
  struct stat st;
  ASSERT_EQ(fstat(fds[0], &st), 0);
  ASSERT_TRUE(input_buffer_reset(fds[0], st, true));
  auto &b = input_buffer;
  auto &s = file_search_state;
  b.read_offset = 0;
  s.bytes_before_data = 0;
  int64_t data_start = 0;  // converted position of data_begin
  size_t keep_bytes = 0;
  for (int fill = 0;; fill++) {
    ASSERT_TRUE(input_buffer_fill(keep_bytes, st)) << what;
    char *fresh = b.data_begin + keep_bytes;
    if (fresh == b.data_end) break;
    size_t size = b.data_end - b.data_begin;
    ASSERT_EQ(std::string(b.data_begin, size), e.bytes.substr(data_start, size))
        << what << " after fill " << fill;
    for (size_t i = 0; i < size; i++) {
      int64_t position = data_start + int64_t(i);
      if (byte_offset && !unix_byte_offsets) {
        EXPECT_EQ(external_offset(position), e.origin[position])
            << what << ": byte " << position << " after fill " << fill;
        if (position == 0 || e.bytes[position - 1] == '\n') {
          EXPECT_EQ(external_line_start(position), e.line_origin[position])
              << what << ": line at " << position << " after fill " << fill;
        }
      }
      if (max_count != INT64_MAX) {
        EXPECT_EQ(dos_file_offset(b.data_begin + i, b.data_end, b.read_offset),
                  e.origin[position])
            << what << ": byte " << position << " after fill " << fill;
      }
    }
    EXPECT_EQ(dos_file_offset(b.data_end, b.data_end, b.read_offset),
              b.read_offset)
        << what;

    size_t consumed = 0;
    if (keep == KEEP_PARTIAL_LINE) {
      char const *last =
          static_cast<char const *>(memrchr(b.data_begin, '\n', size));
      if (last) consumed = last + 1 - b.data_begin;
    }
    keep_bytes = size - consumed;
    data_start += int64_t(consumed);
    if (byte_offset) s.bytes_before_data += consumed;
  }
  EXPECT_EQ(size_t(data_start) + keep_bytes, e.bytes.size()) << what;
  close(fds[0]);
}

struct reading_case {
  char const *what;
  std::vector<std::string> packets;
};

std::vector<reading_case> const reading_cases = {
    {"CR LF lines", {"one\r\ntwo\r\nthree\r\n"}},
    {"two CRs before a line feed", {"a\r\r\nb\r\n"}},
    {"a lone CR inside a line", {"x\r\nab\rcd\r\nef\n"}},
    {"lines that begin with lone CRs", {"\rab\r\n\r\rcd\r\n", "\ref\r\n"}},
    {"a lone CR line start split across fills", {"ab\r\n\r", "\rcd\r\n"}},
    {"CR at the end of a fill, LF at the start of the next",
     {"ab\r\ncd\r", "\nef\r\n"}},
    {"a run of CRs split across fills", {"ab\r\n\r\r", "\r\nx\r\n"}},
    {"a fill of nothing but CRs", {"a\r\nb", "\r\r\r", "\nc\r\n"}},
    {"a line after the last CR", {"a\r\nb\r\nc\nd\ne\n"}},
    {"an unterminated last line", {"a\r\nbc\r\nlast"}},
    {"a long first line spans fills", {"aaaa\r", "aaaa", "aa\r\nb\r\nc\r\n"}},
    {"no CR LF pair: Unix text", {"a\rb\nc\r\n"}},
    {"no CR LF pair in the first fill", {"a\rb\n", "c\r\nd\r\n"}},
    {"a NUL in the first fill", {std::string("a\0b\r\n", 5), "c\r\n"}},
};

TEST(DosText, OffsetsWithByteOffsets) {
  setting_guard guard;
  run_settings.byte_offset = 1;
  run_settings.unix_byte_offsets = 0;
  run_settings.binary_io = 0;
  for (run_settings.max_count = INT64_MAX;; run_settings.max_count = 3) {
    for (auto keep : {KEEP_PARTIAL_LINE, KEEP_EVERYTHING})
      for (auto const &c : reading_cases)
        check_reading(c.packets, keep, c.what);
    if (max_count != INT64_MAX) break;
  }
}

// Without -b every fill is classified afresh; -m still needs file offsets
// for repositioning standard input, also under -b -u.
TEST(DosText, FileOffsetsUnderMaxCount) {
  setting_guard guard;
  run_settings.max_count = 1;
  run_settings.binary_io = 0;
  for (auto [b, u] : {std::pair{0, 0}, std::pair{1, 1}}) {
    run_settings.byte_offset = b;
    run_settings.unix_byte_offsets = u;
    for (auto keep : {KEEP_PARTIAL_LINE, KEEP_EVERYTHING})
      for (auto const &c : reading_cases)
        check_reading(c.packets, keep, c.what);
  }
}

TEST(DosText, KeepCarriageReturnsUnderBinaryIo) {
  setting_guard guard;
  run_settings.binary_io = 1;
  run_settings.max_count = 1;
  for (int b : {0, 1}) {
    run_settings.byte_offset = b;
    for (auto const &c : reading_cases)
      check_reading(c.packets, KEEP_PARTIAL_LINE, c.what);
  }
}

// Random files over a small alphabet, cut into random packets.
TEST(DosText, RandomFillsAgreeWithTheModel) {
  setting_guard guard;
  run_settings.binary_io = 0;
  std::mt19937 random(20121);
  char const alphabet[] = "ab\r\r\n\n";
  for (int round = 0; round < 400; round++) {
    std::vector<std::string> packets = {"x\r\n"};
    int count = 1 + random() % 6;
    for (int i = 0; i < count; i++) {
      std::string p;
      int length = 1 + random() % 12;
      for (int j = 0; j < length; j++) p += alphabet[random() % 6];
      packets.push_back(p);
    }
    run_settings.byte_offset = round % 3 != 0;
    run_settings.unix_byte_offsets = 0;
    run_settings.max_count = round % 2 ? 2 : INT64_MAX;
    keep_policy keep = round % 4 < 2 ? KEEP_PARTIAL_LINE : KEEP_EVERYTHING;
    std::string what = "round " + std::to_string(round);
    for (auto const &p : packets) what += " [" + escaped(p) + "]";
    check_reading(packets, keep, what);
  }
}

}  // namespace
