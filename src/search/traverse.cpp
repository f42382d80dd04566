// Operands and directory trees. An operand is named, statted, possibly
// skipped, opened, reset, searched, summarised and closed, in that order.
// Recursion is depth-first in directory-stream order, and only one file is
// open at a time: a directory's descriptor is closed before its entries are
// searched. The ancestry chain (one record per directory level, on the
// stack) is what detects directory loops made by symbolic links.
#include "src/search/traverse.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/diag.h"
#include "lib/quote.h"
#include "lib/xalloc.h"
#include "src/search/file_search.h"
#include "src/search/file_types.h"
#include "src/search/filter.h"
#include "src/search/ignore_scope.h"
#include "src/search/input_buffer.h"
#include "src/search/large_file.h"
#include "src/search/line_output.h"
#include "src/settings/settings.h"

namespace {

// Directories deeper than this below an operand give up their descriptor
// once listed, and their entries are opened by path: a deep tree cannot use
// up the descriptors.
constexpr int held_directory_limit = 64;

// Bytes asked of each getdents64 call.
constexpr size_t listing_chunk = 32768;

bool is_device(struct stat const &st) {
  return S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode);
}

// What the walk skips unless -D read was given: nobody named the entry, and
// opening it could wait for ever (a FIFO without a writer), act on a device,
// or fail (a socket).
bool is_special(struct stat const &st) {
  return is_device(st) || S_ISSOCK(st.st_mode);
}

// Closes a named file's descriptor. On this system the descriptor is gone
// even when close reports EINTR, so that is not an error and is not retried
// (a retry could only fail, or close a descriptor opened meanwhile).
void close_named(int fd, char const *name) {
  if (close(fd) != 0 && errno != EINTR) report_file_error(name, errno);
}

// Whether the path of an entry needs a "/" after the directory name. Only
// "/" separates names here: a trailing backslash or a drive-like "C:" is
// part of an ordinary name on this system, and leaving the "/" out would
// name a different file.
bool needs_slash(char const *dir) {
  size_t n = strlen(dir);
  return n > 0 && dir[n - 1] != '/';
}

// Whether a file could be the output file, so that its identity must be
// read before it is searched (see search_file).
bool output_may_be_input() {
  return !suppress_lines && file_listing == 0 && max_count > 1 &&
         output_file_status.st_ino != 0;
}

// Where a file is opened: at_name relative to the directory descriptor
// at_fd (AT_FDCWD for a path), and what the directory entry said of its
// type (DT_UNKNOWN for an operand).
struct file_place {
  int at_fd;
  char const *at_name;
  unsigned char type;
};

int search_file(char const *name, file_place const &place,
                ancestry_record *record);

// Whether an entry of the directory open on fd is a directory: as the
// listing says, or for an unknown type as its status says; a symbolic link
// counts as what it points to when follow is set, else as a file.
bool entry_is_directory(int fd, char const *name, unsigned char type,
                        bool follow) {
  if (type == DT_DIR) return true;
  if (type != DT_UNKNOWN && !(follow && type == DT_LNK)) return false;
  struct stat st;
  return fstatat(fd, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(st.st_mode);
}

// Drops from entries (as read_directory_entries returns them, fd the
// directory's descriptor) those that the repository view leaves out:
// hidden names, names the ignore rules of scope (may be null) exclude, and
// files of no selected type.
void drop_view_excluded(int fd, char *entries, ignore_scope const *scope) {
  char *out = entries;
  for (char *entry = entries; entry[1];) {
    size_t size = strlen(entry + 1) + 2;
    char const *name = entry + 1;
    unsigned char type = static_cast<unsigned char>(*entry);
    // Ignore rules see a symbolic link as a file, as the work tree does.
    bool dropped =
        (exclude_hidden && name[0] == '.') ||
        (scope &&
         ignore_scope_excludes(scope, name,
                               entry_is_directory(fd, name, type, false))) ||
        (file_types_active() && !entry_is_directory(fd, name, type, true) &&
         file_types_reject(name));
    if (!dropped) {
      if (out != entry) memmove(out, entry, size);
      out += size;
    }
    entry += size;
  }
  out[0] = out[1] = '\0';
}

// Lists the directory open on fd, searches its entries and closes fd.
// name as for search_directory.
int search_open_directory(char const *name, int fd, ancestry_record *record) {
  char const *directory = name ? name : ".";
  if (name && filter_excludes_directory(exclude_dir_filter, name)) {
    close_named(fd, directory);
    return 1;
  }

  struct stat const &st = record->status;
  int depth = 0;
  for (ancestry_record const *a = record->parent; a; a = a->parent) {
    depth++;
    if (st.st_ino != 0 && a->status.st_ino == st.st_ino &&
        a->status.st_dev == st.st_dev) {
      if (!no_messages)
        diag_print(0, "warning: %s: %s", directory, "recursive directory loop");
      error_seen = 1;
      close_named(fd, directory);
      return 1;
    }
  }

  // The entries lie one level below this directory.
  if (max_depth >= 0 && depth >= max_depth) {
    close_named(fd, directory);
    return 1;
  }

  unsigned listed = 0;
  char *entries = read_directory_entries(fd, st.st_size, include_filter,
                                         exclude_filter, exclude_dir_filter,
                                         exclude_ignored ? &listed : nullptr);
  if (!entries) {
    report_file_error(directory, errno);
    close(fd);
    return 1;
  }
  if (exclude_ignored) {
    char const *slash = name ? strrchr(name, '/') : nullptr;
    record->ignores =
        ignore_scope_enter(record->parent ? record->parent->ignores : nullptr,
                           fd, name, slash ? slash + 1 : name, listed);
  }
  if (exclude_ignored || exclude_hidden || file_types_active())
    drop_view_excluded(fd, entries, record->ignores);
  bool held = depth < held_directory_limit && !directory_entries_hook;
  if (!held) close_named(fd, directory);
  if (directory_entries_hook) {
    int status = directory_entries_hook(name, entries, record);
    ignore_scope_release(record->ignores);
    record->ignores = nullptr;
    return status;
  }

  ancestry_record entry_record;
  entry_record.parent = record;
  entry_record.with_filename = entry_with_filename(record->with_filename);
  entry_record.ignores = nullptr;
  std::string path;
  int status = 1;
  for (char const *entry = entries; entry[1]; entry += strlen(entry + 1) + 2) {
    entry_path(&path, name, entry + 1);
    file_place place{AT_FDCWD, path.c_str(),
                     static_cast<unsigned char>(*entry)};
    if (held) place = {fd, entry + 1, static_cast<unsigned char>(*entry)};
    status &= search_file(path.c_str(), place, &entry_record);
  }
  free(entries);
  if (held) close_named(fd, directory);
  ignore_scope_release(record->ignores);
  record->ignores = nullptr;
  return status;
}

// search_operand for a file at a place. A regular file's entry, when the
// output cannot be among the inputs, needs no status: it is opened and
// read, and its size is asked only if a long line makes the buffer grow.
// Directories are statted for the loop check, and every other kind as
// before it is opened or skipped.
int search_file(char const *name, file_place const &place,
                ancestry_record *record) {
  line_output_start();
  auto &s = file_search_state;
  struct stat &st = record->status;
  int fd = -1;
  s.with_filename = record->with_filename;
  // An entry met while recursing, not an operand.
  bool walk_skips_devices = record->parent && devices_action != DEVICES_READ;
  bool skips_devices = devices_action == DEVICES_SKIP || walk_skips_devices;
  // Once the kind is known from a status or the directory entry, a FIFO
  // put in the file's place since must not make the open wait; reads of
  // the other kinds ignore the flag.
  int const open_flags = O_RDONLY | O_NOCTTY;
  int const known_kind_flags = open_flags | (skips_devices ? O_NONBLOCK : 0);
  bool const special_entry = place.type == DT_CHR || place.type == DT_BLK ||
                             place.type == DT_FIFO || place.type == DT_SOCK;

  if (name) {
    s.current_file_name = name;
    if (walk_skips_devices && special_entry) return 1;
    if (place.type == DT_REG && !output_may_be_input()) {
      fd = openat(place.at_fd, place.at_name, known_kind_flags);
      if (fd < 0) {
        report_file_error(name, errno);
        return 1;
      }
      st = {};
      st.st_mode = S_IFREG;
      st.st_size = -1;  // not known
    } else if (skips_devices && place.type != DT_REG && place.type != DT_DIR) {
      // Status by name, so that a device is never opened.
      if (fstatat(place.at_fd, place.at_name, &st, 0) != 0) {
        report_file_error(name, errno);
        return 1;
      }
    } else {
      fd = openat(place.at_fd, place.at_name,
                  skips_devices ? known_kind_flags : open_flags);
      if (fd < 0) {
        int open_error = errno;
        // A directory that cannot be opened is still recognised and skipped.
        if (directories_action != DIRECTORIES_SKIP) {
          report_file_error(name, open_error);
          return 1;
        }
        if (fstatat(place.at_fd, place.at_name, &st, 0) != 0) {
          report_file_error(name, errno);
          return 1;
        }
      } else if (fstat(fd, &st) != 0) {
        report_file_error(name, errno);
        close(fd);
        return 1;
      }
    }
  } else {
    s.current_file_name = stdin_label ? stdin_label : "(standard input)";
    fd = STDIN_FILENO;
    if (fstat(fd, &st) != 0) {
      report_file_error(s.current_file_name, errno);
      return 1;
    }
  }

  bool skipped =
      (directories_action == DIRECTORIES_SKIP && S_ISDIR(st.st_mode)) ||
      (devices_action == DEVICES_SKIP && is_device(st)) ||
      (walk_skips_devices && is_special(st));
  // Reading the file that receives the output would feed the output back
  // into the search; with -m 1 or less, or no lines printed, it cannot.
  bool is_output = output_may_be_input() &&
                   st.st_ino == output_file_status.st_ino &&
                   st.st_dev == output_file_status.st_dev;
  if (skipped || is_output) {
    if (is_output) {
      if (!no_messages)
        diag_print(0, "input file %s is also the output",
                   quote(s.current_file_name).c_str());
      error_seen = 1;
    }
    if (name && fd >= 0) close(fd);
    return 1;
  }

  if (fd < 0) {
    fd = openat(place.at_fd, place.at_name, known_kind_flags);
    if (fd < 0) {
      report_file_error(name, errno);
      return 1;
    }
  }
  // Descriptors carry no line-end translation on this system, so the switch
  // to binary mode has nothing to do.

  if (name && S_ISDIR(st.st_mode) && directories_action == DIRECTORIES_RECURSE)
    return search_open_directory(name, fd, record);

  // Standard input stays whole: a reader after us may expect its position
  // after the last selected line.
  int64_t count = name ? search_large_file(fd, st) : -1;
  bool reset = false;
  if (count < 0) {
    count = 0;
    reset = input_buffer_reset(fd, st, name != nullptr);
    if (reset) count = search_open_file(st);
  }
  report_file_result(count);

  if (name) {
    close_named(fd, name);
  } else if (reset && s.selections_left == 0 &&
             s.resume_offset != input_buffer.read_offset) {
    // Whoever reads standard input next continues after the last selected
    // line. Only a regular file can be repositioned.
    if (lseek(fd, s.resume_offset, SEEK_SET) < 0 && S_ISREG(st.st_mode))
      report_file_error(s.current_file_name, errno);
  }
  return count > 0 ? 0 : 1;
}

}  // namespace

directory_entries_fn directory_entries_hook;

void entry_path(std::string *path, char const *name, char const *entry) {
  if (name) {
    path->assign(name);
    if (needs_slash(name)) *path += '/';
    *path += entry;
  } else {
    path->assign(entry);
  }
}

int entry_with_filename(int outer) {
  return names_suppressed ? outer : outer + 1;
}

char *read_directory_entries(int fd, off_t size_hint,
                             name_filter const *include,
                             name_filter const *exclude,
                             name_filter const *exclude_dir, unsigned *listed) {
  size_t capacity = size_hint > 2 ? size_t(size_hint) : 2;
  char *entries = static_cast<char *>(xmalloc(capacity));
  char *chunk = static_cast<char *>(xmalloc(listing_chunk));
  size_t used = 0;
  int failure = 0;
  for (;;) {
    ssize_t got = getdents64(fd, chunk, listing_chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) failure = errno;
      break;
    }
    for (ssize_t at = 0; at < got;) {
      auto const *entry = reinterpret_cast<struct dirent64 const *>(chunk + at);
      at += entry->d_reclen;
      char const *name = entry->d_name;
      if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
      if (listed) *listed |= ignore_listed_bit(name);
      unsigned char type = entry->d_type;
      // The patterns see the entry name alone, never the path.
      if (include || exclude || exclude_dir) {
        bool is_directory = type == DT_DIR;
        struct stat st;
        if (type == DT_UNKNOWN || type == DT_LNK)
          is_directory = fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        if (filters_skip(include, exclude, exclude_dir, name, is_directory))
          continue;
      }
      size_t length = strlen(name);
      if (used + length + 4 > capacity) {
        while (used + length + 4 > capacity) capacity *= 2;
        entries = static_cast<char *>(xrealloc(entries, capacity));
      }
      entries[used] = static_cast<char>(type);
      memcpy(entries + used + 1, name, length + 1);
      used += length + 2;
    }
  }
  free(chunk);
  entries[used] = '\0';
  entries[used + 1] = '\0';
  if (failure) {
    free(entries);
    errno = failure;
    return nullptr;
  }
  return entries;
}

int search_directory(char const *name, ancestry_record *record) {
  line_output_start();
  char const *directory = name ? name : ".";
  int fd = open(directory, O_RDONLY | O_NOCTTY | O_DIRECTORY);
  if (fd < 0) {
    report_file_error(directory, errno);
    return 1;
  }
  return search_open_directory(name, fd, record);
}

int search_operand(char const *name, ancestry_record *record) {
  return search_file(name, file_place{AT_FDCWD, name, DT_UNKNOWN}, record);
}

int search_entry(char const *path, unsigned char type,
                 ancestry_record *record) {
  return search_file(path, file_place{AT_FDCWD, path, type}, record);
}
