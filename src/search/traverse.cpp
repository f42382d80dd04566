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
#include "src/search/filter.h"
#include "src/search/input_buffer.h"
#include "src/search/line_output.h"
#include "src/settings/settings.h"

namespace {

// Reused between calls of entry_is_directory; released after each listing.
// One per thread: workers list directories at once.
thread_local std::string entry_path_buffer;

bool is_device(struct stat const &st) {
  return S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode);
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

bool entry_is_directory(char const *directory, char const *name) {
  std::string &path = entry_path_buffer;
  path.assign(directory);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path != "/") path += '/';
  path += name;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

char *read_directory_names(char const *directory, off_t size_hint,
                           name_filter const *include,
                           name_filter const *exclude,
                           name_filter const *exclude_dir) {
  DIR *stream = opendir(directory);
  if (!stream) return nullptr;
  size_t capacity = size_hint > 0 ? size_t(size_hint) : 1;
  char *names = static_cast<char *>(xmalloc(capacity));
  size_t used = 0;
  int failure = 0;
  for (;;) {
    errno = 0;
    struct dirent *entry = readdir(stream);
    if (!entry) {
      failure = errno;
      break;
    }
    char const *name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    // The patterns see the entry name alone, never the path.
    if ((include || exclude || exclude_dir) &&
        filters_skip(include, exclude, exclude_dir, name,
                     entry_is_directory(directory, name)))
      continue;
    size_t length = strlen(name);
    if (used + length + 2 > capacity) {
      while (used + length + 2 > capacity) capacity *= 2;
      names = static_cast<char *>(xrealloc(names, capacity));
    }
    memcpy(names + used, name, length + 1);
    used += length + 1;
  }
  names[used] = '\0';
  entry_path_buffer.clear();
  entry_path_buffer.shrink_to_fit();
  if (closedir(stream) != 0 && !failure) failure = errno;
  if (failure) {
    free(names);
    errno = failure;
    return nullptr;
  }
  return names;
}

int search_directory(char const *name, ancestry_record *record) {
  line_output_start();
  char const *directory = name ? name : ".";
  if (name && exclude_dir_filter && filter_excludes(exclude_dir_filter, name))
    return 1;

  struct stat const &st = record->status;
  if (st.st_ino != 0) {
    for (ancestry_record const *a = record->parent; a; a = a->parent) {
      if (a->status.st_ino == st.st_ino && a->status.st_dev == st.st_dev) {
        if (!no_messages)
          diag_print(0, "warning: %s: %s", directory,
                     "recursive directory loop");
        error_seen = 1;
        return 1;
      }
    }
  }

  char *names = read_directory_names(directory, st.st_size, include_filter,
                                     exclude_filter, exclude_dir_filter);
  if (!names) {
    report_file_error(directory, errno);
    return 1;
  }

  if (directory_entries_hook)
    return directory_entries_hook(name, names, record);
  ancestry_record entry_record;
  entry_record.parent = record;
  entry_record.with_filename = entry_with_filename(record->with_filename);
  std::string path;
  int status = 1;
  for (char const *entry = names; *entry; entry += strlen(entry) + 1) {
    entry_path(&path, name, entry);
    status &= search_operand(path.c_str(), &entry_record);
  }
  free(names);
  return status;
}

int search_operand(char const *name, ancestry_record *record) {
  line_output_start();
  auto &s = file_search_state;
  struct stat &st = record->status;
  int fd = -1;
  s.with_filename = record->with_filename;

  if (name) {
    s.current_file_name = name;
    if (devices_action == DEVICES_SKIP) {
      // Status by name, so that a device is never opened.
      if (stat(name, &st) != 0) {
        report_file_error(name, errno);
        return 1;
      }
    } else {
      fd = open(name, O_RDONLY | O_NOCTTY);
      if (fd < 0) {
        int open_error = errno;
        // A directory that cannot be opened is still recognised and skipped.
        if (directories_action != DIRECTORIES_SKIP) {
          report_file_error(name, open_error);
          return 1;
        }
        if (stat(name, &st) != 0) {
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
      (devices_action == DEVICES_SKIP && is_device(st));
  // Reading the file that receives the output would feed the output back
  // into the search; with -m 1 or less, or no lines printed, it cannot.
  bool is_output = !suppress_lines && file_listing == 0 && max_count > 1 &&
                   output_file_status.st_ino != 0 &&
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
    fd = open(name, O_RDONLY | O_NOCTTY);
    if (fd < 0) {
      report_file_error(name, errno);
      return 1;
    }
  }
  // Descriptors carry no line-end translation on this system, so the switch
  // to binary mode has nothing to do.

  int64_t count = 0;
  bool reset = input_buffer_reset(fd, st, name != nullptr);
  if (reset) {
    if (name && S_ISDIR(st.st_mode) &&
        directories_action == DIRECTORIES_RECURSE) {
      close_named(fd, name);
      return search_directory(name, record);
    }
    count = search_open_file(st);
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
