// Fuzz target for carriage-return removal and the offset map.
//
// Input: a settings byte (-b, -u, -U, -m, whether lines are held for
// context), then the file; each 0xFE byte ends one read. The reads go
// through strip_carriage_returns with the input buffer's and the search
// loop's bookkeeping done here by hand. Checked beyond memory safety: the
// data is the file without its carriage returns exactly when the first read
// (every read without -b) holds a CR LF pair and no NUL, and every byte
// that is not a line feed straight after removed carriage returns maps back
// to its own file offset through external_offset (under -b) and
// dos_file_offset (under -m).
#include "src/dos/dos_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src/command/run_settings.h"
#include "src/settings/settings.h"

namespace {

// The checks are quadratic in the bytes kept for context.
constexpr size_t max_input = 4096;

bool dos_fill(std::string const &fill) {
  return fill.find('\0') == std::string::npos &&
         fill.find("\r\n") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
  if (size == 0 || size > max_input) return 0;
  run_settings.byte_offset = data[0] & 1;
  run_settings.unix_byte_offsets = (data[0] >> 1) & 1;
  run_settings.binary_io = (data[0] >> 2) & 1;
  run_settings.max_count = (data[0] >> 3) & 1 ? 1 : INT64_MAX;
  bool keep_everything = (data[0] >> 4) & 1;

  std::vector<std::string> reads;
  std::string file;
  char const *p = reinterpret_cast<char const *>(data + 1);
  char const *end = reinterpret_cast<char const *>(data + size);
  while (p <= end) {
    char const *cut = static_cast<char const *>(memchr(p, 0xFE, end - p));
    if (!cut) cut = end;
    if (cut > p) reads.emplace_back(p, cut);
    file.append(p, cut);
    p = cut + 1;
  }

  // The model: converted bytes, their file offsets, and whether each is a
  // line feed right after removed carriage returns.
  std::string converted;
  std::vector<int64_t> origin;
  std::vector<bool> after_removed;
  bool dos = false, removed = false;
  int64_t offset = 0;
  for (size_t i = 0; i < reads.size(); i++) {
    if (i == 0 || !byte_offset) dos = !binary_io && dos_fill(reads[i]);
    for (char c : reads[i]) {
      if (c == '\r' && dos) {
        removed = true;
      } else {
        converted += c;
        origin.push_back(offset);
        after_removed.push_back(c == '\n' && removed);
        removed = false;
      }
      offset++;
    }
  }

  std::vector<char> storage(file.size() + 2);
  // The search loop's bookkeeping, kept here by hand.
  struct {
    char *data_begin, *data_end;
    int64_t read_offset;
  } b;
  struct {
    uint64_t bytes_before_data;
  } s;
  b.data_begin = b.data_end = storage.data() + 1;
  b.read_offset = 0;
  s.bytes_before_data = 0;
  int64_t data_start = 0;
  for (auto const &r : reads) {
    char *read_position = b.data_end;
    memcpy(read_position, r.data(), r.size());
    b.read_offset += int64_t(r.size());
    b.data_end = read_position + strip_carriage_returns(read_position, r.size(),
                                                        b.data_begin,
                                                        s.bytes_before_data);
    size_t held = size_t(b.data_end - b.data_begin);
    if (converted.compare(size_t(data_start), held, b.data_begin, held) != 0)
      abort();
    for (size_t i = 0; i < held; i++) {
      int64_t position = data_start + int64_t(i);
      if (after_removed[position]) continue;
      if (byte_offset && !unix_byte_offsets &&
          external_offset(position) != origin[position])
        abort();
      if (max_count != INT64_MAX &&
          dos_file_offset(b.data_begin + i, b.data_end, b.read_offset) !=
              origin[position])
        abort();
    }
    if (dos_file_offset(b.data_end, b.data_end, b.read_offset) != b.read_offset)
      abort();
    // What the search loop would keep: the partial last line, or all.
    size_t consumed = 0;
    if (!keep_everything) {
      void const *last = memrchr(b.data_begin, '\n', held);
      if (last) consumed = static_cast<char const *>(last) + 1 - b.data_begin;
    }
    b.data_begin += consumed;
    data_start += int64_t(consumed);
    if (byte_offset) s.bytes_before_data += consumed;
  }
  return 0;
}
