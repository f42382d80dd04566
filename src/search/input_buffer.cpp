// The input buffer's reset and fill. Layout of the block:
//
//   storage ... [line_end_byte][kept bytes | new bytes]........[>= 1 spare]
//                               ^data_begin  ^read position     ^block end
//
// The read position is page-aligned whenever the block is laid out anew, and
// every read leaves at least one byte of the block after it, which is the
// writable byte at data_end.
#include "src/search/input_buffer.h"

#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/xalloc.h"
#include "src/dos/dos_text.h"
#include "src/search/file_search.h"
#include "src/settings/settings.h"

thread_local struct input_buffer input_buffer;

namespace {

// A block of `size` bytes starting on a page: the room a read finds, and
// so where reads and their classification pieces fall, then depends on
// the file alone, not on where the allocator put the block.
char *page_block(size_t size) {
  void *block = nullptr;
  if (posix_memalign(&block, input_buffer.page_granule, size) != 0)
    xalloc_die();
  return static_cast<char *>(block);
}

// The lowest address >= p that is a multiple of the page granule.
char *page_align(char *p) {
  uintptr_t g = input_buffer.page_granule;
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return p + (g - a % g) % g;
}

void input_buffer_lay_out(int fd) {
  auto &b = input_buffer;
  if (!b.storage) {
    long page = sysconf(_SC_PAGESIZE);
    size_t g = page > 0 ? size_t(page) : 0;
    if (g == 0 || g > (SIZE_MAX - 1) / 2) abort();
    b.page_granule = g;
    b.storage_size = (initial_data_size + g - 1) / g * g + g + 1;
    b.storage = page_block(b.storage_size);
  }
  b.data_begin = b.data_end = b.unclassified = page_align(b.storage + 1);
  b.classify_later = false;
  b.data_begin[-1] = char(line_end_byte);
  b.input_fd = fd;
  b.read_limit = -1;
  b.positional = false;
  b.ended_early = false;
  b.observer = nullptr;
  b.observer_context = nullptr;
  dos_text_new_input();
}

}  // namespace

void input_buffer_reset_range(int fd, off_t offset, off_t limit) {
  input_buffer_lay_out(fd);
  input_buffer.read_offset = offset;
  input_buffer.read_limit = limit;
  input_buffer.positional = true;
}

bool input_buffer_reset(int fd, struct stat const &status, bool named) {
  auto &b = input_buffer;
  input_buffer_lay_out(fd);
  if (S_ISREG(status.st_mode)) {
    if (named) {
      b.read_offset = 0;
    } else {
      off_t position = lseek(fd, 0, SEEK_CUR);
      if (position < 0) {
        report_file_error("lseek failed", errno);
        return false;
      }
      b.read_offset = position;
    }
  }
  return true;
}

bool input_buffer_fill(size_t keep_bytes, struct stat const &status) {
  auto &b = input_buffer;
  size_t const g = b.page_granule;
  char *read_position;

  if (size_t(b.storage + b.storage_size - b.data_end) >= g + 1) {
    b.data_begin = b.data_end - keep_bytes;
    read_position = b.data_end;
  } else {
    // keep_bytes < storage_size, and storage_size + g cannot overflow
    // because every block size was checked below when it was chosen.
    size_t minimum = keep_bytes + g;
    size_t capacity = b.storage_size - g - 1;
    while (capacity < minimum) {
      if (capacity > SIZE_MAX / 2 || 2 * capacity > SIZE_MAX - g - 1)
        xalloc_die();
      capacity *= 2;
    }
    // A regular file never needs more than its unread rest; that matters
    // only when the block would grow.
    if (S_ISREG(status.st_mode) && capacity + g + 1 > b.storage_size) {
      off_t size = status.st_size;
      struct stat now;
      // A file found in a directory listing comes without its size.
      if (size < 0 && fstat(b.input_fd, &now) == 0) size = now.st_size;
      off_t remaining = size - b.read_offset;
      if (remaining >= 0 && uintmax_t(remaining) <= SIZE_MAX - keep_bytes) {
        size_t wanted = keep_bytes + size_t(remaining);
        if (minimum <= wanted && wanted < capacity) capacity = wanted;
      }
    }
    size_t needed = capacity + g + 1;
    char *block = b.storage;
    if (needed > b.storage_size) block = page_block(needed);
    read_position = page_align(block + keep_bytes + 1);
    char *new_begin = read_position - keep_bytes;
    memmove(new_begin, b.data_end - keep_bytes, keep_bytes);
    new_begin[-1] = char(line_end_byte);
    if (block != b.storage) {
      free(b.storage);
      b.storage = block;
      b.storage_size = needed;
    }
    b.data_begin = new_begin;
  }

  // Whole pages, leaving at least one byte of the block after the read.
  size_t room = size_t(b.storage + b.storage_size - read_position);
  size_t read_size = (room - 1) / g * g;
  size_t const read_cap = size_t(SSIZE_MAX) / g * g;
  if (read_size > read_cap) read_size = read_cap;

  if (b.read_limit >= 0 && off_t(read_size) > b.read_limit - b.read_offset)
    read_size = size_t(b.read_limit - b.read_offset);

  for (;;) {
    ssize_t got;
    do {
      got = b.positional
                ? pread(b.input_fd, read_position, read_size, b.read_offset)
                : read(b.input_fd, read_position, read_size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      b.data_end = b.unclassified = read_position;
      return false;
    }
    if (b.observer)
      b.observer(b.observer_context, read_position, size_t(got), b.read_offset);
    b.read_offset += got;
    if (got == 0 && b.read_limit >= 0 && b.read_offset < b.read_limit)
      b.ended_early = true;
    size_t kept = size_t(got);
    b.prefix_end = read_position;
    b.new_bytes_nul_free = !b.classify_later;
    if (got > 0 && !b.classify_later) {
      size_t first_kept;
      kept = strip_carriage_returns(read_position, size_t(got), b.data_begin,
                                    file_search_state.bytes_before_data,
                                    &first_kept, &b.new_bytes_nul_free);
      b.prefix_end = read_position + first_kept;
      // A fill without new bytes must mean the end of input.
      if (kept == 0) continue;
    }
    b.data_end = read_position + kept;
    b.unclassified = b.classify_later ? read_position : b.data_end;
    assert(b.storage < b.data_begin && b.data_begin <= b.data_end &&
           b.data_end < b.storage + b.storage_size);
    assert(b.data_begin[-1] == char(line_end_byte));
    return true;
  }
}

void input_buffer_classify(size_t clean) {
  auto &b = input_buffer;
  size_t const count = size_t(b.data_end - b.unclassified);
  assert(clean <= count);
  size_t kept = strip_carriage_returns_after(
      b.unclassified, count, clean, b.data_begin,
      file_search_state.bytes_before_data, nullptr, &b.new_bytes_nul_free);
  b.data_end = b.unclassified + kept;
  b.unclassified = b.data_end;
}
