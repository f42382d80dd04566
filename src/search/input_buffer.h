// The one input buffer: every file is read through it, and it is reused for
// each file and never shrunk or released before exit.
//
// What it guarantees the search loop after every reset and every fill:
//  - lines are contiguous: the bytes kept by a fill (a partial last line and
//    the lines held for leading context) sit directly before the new bytes;
//  - storage < data_begin <= data_end < storage + storage_size, so the byte at
//    data_end is writable (the end-of-input step and the matchers store a
//    line_end_byte there; the matchers restore it);
//  - data_begin[-1] == line_end_byte, so a backward scan for a line start
//    always stops inside the block.
// Reads are whole pages into page-aligned positions whenever the buffer is
// laid out anew; data is moved only when a page plus one byte no longer fits
// after it. Capacity grows by doubling, capped for a regular file by what the
// rest of the file can need.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

// Bytes of data a fresh buffer holds before it first has to grow, which is
// also the size of an ordinary read: larger reads mean fewer system calls,
// while the data should still fit the processor's second-level cache.
inline constexpr size_t initial_data_size = 262144;

// The record and its instance share the name; each thread has its own
// (thread_local), so every worker of a parallel search reads through its own
// buffer.
struct input_buffer {
  size_t page_granule;  // system page size, set at the first reset; > 0
  char *storage;        // start of the allocated block
  size_t storage_size;  // bytes allocated: capacity + page_granule + 1
  char *data_begin;     // first byte of valid data; > storage
  char *data_end;  // one past the last valid byte; < storage + storage_size
  int input_fd;    // descriptor being read
  // Regular files only: file offset just past the last byte read. Meaningless
  // for other files.
  off_t read_offset;
  // -1, or the file offset where reads stop as if the file ended there:
  // a byte range of a file is read with pread from read_offset up to its
  // end (input_buffer_reset_range). Always -1 for a whole file.
  off_t read_limit;
  bool positional;  // reads are pread at read_offset (a byte range)
  // True once a read found the end of the file before read_limit: the file
  // is shorter than the range.
  bool ended_early;
  // Null, or called with the raw bytes of every read, before carriage
  // returns go: bytes[0, size) were read at file offset `offset`. Set by
  // the caller after a reset; a reset clears it.
  void (*observer)(void *context, char const *bytes, size_t size, off_t offset);
  void *observer_context;
  // What the first classification_span bytes of the last read became
  // (data_end when the read was shorter): the binary test of a file sees
  // [data_begin, prefix_end) of its first fill, however large the read.
  char *prefix_end;
  // True when the last fill's new bytes are known to hold no NUL: the
  // classification looked at every piece of them.
  bool new_bytes_nul_free;
  // Set by the caller before a fill: the new bytes are left as read, their
  // classification (and the loss of carriage returns) waits for
  // input_buffer_classify. The fill then leaves prefix_end at the read
  // position and new_bytes_nul_free clear.
  bool classify_later;
  // The first new byte of the last fill not yet classified; data_end once
  // every one is.
  char *unclassified;
};
extern thread_local struct input_buffer input_buffer;

// Prepares the buffer for a newly opened file; named is false for standard
// input. Returns false (after reporting "lseek failed") only when the
// position of standard input on a regular file cannot be read.
bool input_buffer_reset(int fd, struct stat const &status, bool named);

// Prepares the buffer for a byte range of the regular file open on fd:
// reads go through pread from offset on, up to limit (read_limit).
void input_buffer_reset_range(int fd, off_t offset, off_t limit);

// Keeps the last keep_bytes bytes of the data (they must start a line) and
// reads after them; every read passes through strip_carriage_returns, or
// waits for input_buffer_classify under classify_later. A regular file's
// status may leave st_size negative (not known); it is then read from the
// descriptor if the buffer has to grow. True with no new bytes is the end
// of input. False when the read failed: errno
// is left for the caller, and the data is exactly the kept bytes.
bool input_buffer_fill(size_t keep_bytes, struct stat const &status);

// Classifies the new bytes from unclassified on, of which the first clean
// are known to hold neither a NUL nor a carriage return, as the fill would
// have: carriage returns after them may go, moving data_end down, and
// new_bytes_nul_free is set as by a fill. Bytes before unclassified + clean
// stay where they are.
void input_buffer_classify(size_t clean);
