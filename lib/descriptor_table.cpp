// See descriptor_table.h. close_range with CLOSE_RANGE_UNSHARE makes the
// private table and leaves the other threads' descriptors out of it in one
// call: copies of them would keep their files open (a FIFO's writer would
// not see its reader go) until this thread ended.
#include "lib/descriptor_table.h"

#include <fcntl.h>
#include <unistd.h>

bool use_private_descriptor_table() {
#if defined(__SANITIZE_THREAD__)
  // The race detector keeps one record per descriptor number, as if the
  // process had one table: the same number open in two tables would be
  // reported as a race.
  return false;
#endif
  return close_range(3, ~0U, CLOSE_RANGE_UNSHARE) == 0;
}

int open_same_file(char const *name, struct stat const &status) {
  int fd = open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat now;
  if (fstat(fd, &now) == 0 && S_ISREG(now.st_mode) &&
      now.st_dev == status.st_dev && now.st_ino == status.st_ino &&
      now.st_size == status.st_size &&
      now.st_mtim.tv_sec == status.st_mtim.tv_sec &&
      now.st_mtim.tv_nsec == status.st_mtim.tv_nsec)
    return fd;
  close(fd);
  return -1;
}
