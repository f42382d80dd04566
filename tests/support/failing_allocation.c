// Preloaded into a run of the program under test: the Nth call of malloc,
// calloc, realloc or posix_memalign (operator new reaches malloc) fails
// with ENOMEM, every other one is served by the C library's own allocator.
//
// FAILING_ALLOCATION=N names the call, counted from 1 across all threads;
// unset or 0 fails none. FAILING_ALLOCATION_COUNT=PATH makes the process
// write the number of calls it made to PATH when it exits normally, so that
// a sweep knows how far to go.
//
// Nothing here allocates: the variables are read with getenv at the first
// call and parsed by hand, and the count is written with open and write.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <unistd.h>

extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *block, size_t size);
extern void *__libc_memalign(size_t alignment, size_t size);

static atomic_long calls;
// The call that fails: -1 until the environment is read, then 0 (none) or N.
static atomic_long failing = -1;

static long parse_count(char const *text) {
  long n = 0;
  for (; text && *text >= '0' && *text <= '9'; text++)
    n = n * 10 + (*text - '0');
  return n;
}

// Whether this call is the one chosen to fail.
static int fails_now(void) {
  long chosen = atomic_load_explicit(&failing, memory_order_relaxed);
  if (chosen < 0) {
    chosen = parse_count(getenv("FAILING_ALLOCATION"));
    atomic_store_explicit(&failing, chosen, memory_order_relaxed);
  }
  long call = atomic_fetch_add_explicit(&calls, 1, memory_order_relaxed) + 1;
  if (chosen == 0 || call != chosen) return 0;
  errno = ENOMEM;
  return 1;
}

void *malloc(size_t size) { return fails_now() ? NULL : __libc_malloc(size); }

void *calloc(size_t count, size_t size) {
  return fails_now() ? NULL : __libc_calloc(count, size);
}

void *realloc(void *block, size_t size) {
  return fails_now() ? NULL : __libc_realloc(block, size);
}

int posix_memalign(void **block, size_t alignment, size_t size) {
  if (fails_now()) return ENOMEM;
  void *p = __libc_memalign(alignment, size);
  if (!p) return ENOMEM;
  *block = p;
  return 0;
}

__attribute__((destructor)) static void write_count(void) {
  char const *path = getenv("FAILING_ALLOCATION_COUNT");
  if (!path) return;
  char digits[24];
  char *p = digits + sizeof digits;
  long n = atomic_load(&calls);
  do *--p = (char)('0' + n % 10);
  while ((n /= 10) > 0);
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  ssize_t written = write(fd, p, (size_t)(digits + sizeof digits - p));
  (void)written;
  close(fd);
}
