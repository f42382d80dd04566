// Descriptor tables of one thread's own, and reopening a file by name.
//
// The process's one descriptor table has one lock, taken by every open and
// close: threads that each open and close a file per unit of work queue on
// it. A thread with a table of its own takes only its own lock. A
// descriptor then means something only in the table it was opened in: a
// thread that needs a file another thread has open opens it again by name
// and makes sure it got the same file.
#pragma once

#include <sys/stat.h>

// Gives the calling thread a descriptor table of its own that holds only
// standard input, output and error (the same open files as before, so
// writes to them are unchanged). On failure the thread keeps the shared
// table; either way every descriptor it opens from now on must be closed by
// itself. Returns whether the table is private.
bool use_private_descriptor_table();

// Opens name read-only (O_NOCTTY, O_NONBLOCK: a FIFO put in the file's
// place must not block) and returns the descriptor when it is the regular
// file that `status` describes: same device, inode, size and modification
// time. -1 otherwise, the descriptor closed.
int open_same_file(char const *name, struct stat const &status);
