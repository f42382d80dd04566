// Ignore files: reading, the line syntax, and matching one list.
//
// Each rule is classified once, when its file is read, so that the common
// shapes ("build", "*.o") cost a comparison of bytes per entry and only the
// rest go through the wildcard matcher.
#include "src/search/ignore_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lib/glob_match.h"
#include "lib/xalloc.h"

namespace {

bool has_wildcard(char const *p, size_t length) {
  return glob_literal_prefix(p, length) < length;
}

// The length of the line without its trailing spaces, where a space quoted
// by a backslash stays and quotes the ones before it.
size_t trimmed_length(char const *line, size_t length) {
  size_t keep = 0;
  for (size_t i = 0; i < length; i++) {
    if (line[i] == '\\' && i + 1 < length) {
      i++;
      keep = i + 1;
    } else if (line[i] != ' ') {
      keep = i + 1;
    }
  }
  return keep;
}

// Fills rule from one line without its line end; false when the line holds
// no rule.
bool parse_line(char *line, size_t length, ignore_rule *rule) {
  if (length == 0 || line[0] == '#') return false;
  length = trimmed_length(line, length);
  uint8_t flags = 0;
  if (length && line[0] == '!') {
    flags |= IGNORE_NEGATED;
    line++;
    length--;
  }
  if (length && line[length - 1] == '/') {
    flags |= IGNORE_DIRECTORY_ONLY;
    length--;
  }
  if (!memchr(line, '/', length)) flags |= IGNORE_NAME_ONLY;
  if (length && line[0] == '/') {
    line++;
    length--;
  }
  if (!has_wildcard(line, length))
    flags |= IGNORE_LITERAL;
  else if ((flags & IGNORE_NAME_ONLY) && length && line[0] == '*' &&
           !has_wildcard(line + 1, length - 1))
    flags |= IGNORE_SUFFIX;
  rule->pattern = line;
  rule->length = uint32_t(length);
  rule->literal_prefix = uint32_t(glob_literal_prefix(line, length));
  rule->flags = flags;
  return true;
}

bool rule_matches(ignore_rule const &rule, char const *subject, size_t length) {
  if (rule.flags & IGNORE_LITERAL)
    return length == rule.length && memcmp(subject, rule.pattern, length) == 0;
  if (rule.flags & IGNORE_SUFFIX) {
    size_t tail = rule.length - 1;
    return length >= tail &&
           memcmp(subject + length - tail, rule.pattern + 1, tail) == 0;
  }
  if (rule.literal_prefix > length ||
      memcmp(subject, rule.pattern, rule.literal_prefix) != 0)
    return false;
  return glob_match(rule.pattern, rule.length, subject, length,
                    rule.flags & IGNORE_NAME_ONLY ? 0 : GLOB_PATHNAME);
}

}  // namespace

ignore_list *ignore_list_compile(char *text, size_t size) {
  size_t lines = 1;
  for (size_t i = 0; i < size; i++) lines += text[i] == '\n';
  auto *rules =
      static_cast<ignore_rule *>(xnmalloc(lines, sizeof(ignore_rule)));
  size_t count = 0;
  char *at = text;
  char *end = text + size;
  // A byte-order mark before the first line is not part of it.
  if (size >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0) at += 3;
  while (at < end) {
    auto *stop = static_cast<char *>(memchr(at, '\n', size_t(end - at)));
    char *next = stop ? stop + 1 : end;
    if (!stop) stop = end;
    if (stop > at && stop[-1] == '\r' && stop < end) stop--;
    if (parse_line(at, size_t(stop - at), &rules[count])) count++;
    at = next;
  }
  if (count == 0) {
    free(rules);
    free(text);
    return nullptr;
  }
  auto *list = static_cast<ignore_list *>(xmalloc(sizeof(ignore_list)));
  *list = ignore_list{text, rules, count};
  return list;
}

int ignore_list_read(int at_fd, char const *name, ignore_list **list) {
  *list = nullptr;
  int fd = openat(at_fd, name, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int error = S_ISREG(st.st_mode) ? errno : 0;
    close(fd);
    errno = error;
    return error ? -1 : 0;
  }
  size_t capacity = st.st_size > 0 ? size_t(st.st_size) + 1 : 256;
  char *text = static_cast<char *>(xmalloc(capacity));
  size_t size = 0;
  for (;;) {
    if (size == capacity) {
      capacity *= 2;
      text = static_cast<char *>(xrealloc(text, capacity));
    }
    ssize_t got = read(fd, text + size, capacity - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      free(text);
      close(fd);
      errno = error;
      return -1;
    }
    if (got == 0) break;
    size += size_t(got);
  }
  close(fd);
  *list = ignore_list_compile(text, size);
  return 0;
}

void ignore_list_free(ignore_list *list) {
  if (!list) return;
  free(list->rules);
  free(list->text);
  free(list);
}

int ignore_list_match(ignore_list const *list, char const *path, size_t length,
                      size_t name_offset, bool is_directory) {
  for (size_t i = list->rule_count; i-- > 0;) {
    ignore_rule const &rule = list->rules[i];
    if ((rule.flags & IGNORE_DIRECTORY_ONLY) && !is_directory) continue;
    bool matched =
        rule.flags & IGNORE_NAME_ONLY
            ? rule_matches(rule, path + name_offset, length - name_offset)
            : rule_matches(rule, path, length);
    if (matched) return rule.flags & IGNORE_NEGATED ? -1 : 1;
  }
  return 0;
}
