// Ignore files: reading, the line syntax, and matching one list.
//
// Each rule is classified once, when its file is read, so that the common
// shapes cost a lookup rather than a pass over the file: a plain name
// ("build") is found by hashing the entry's name, a "*.o" by the name's
// last byte, and only the rest go through the wildcard matcher, in file
// order from the end, stopping at the last match found so far.
#include "src/search/ignore_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  else if ((flags & IGNORE_NAME_ONLY) && length >= 2 && line[0] == '*' &&
           !has_wildcard(line + 1, length - 1))
    flags |= IGNORE_SUFFIX;
  rule->pattern = line;
  rule->length = uint32_t(length);
  rule->literal_prefix = uint32_t(glob_literal_prefix(line, length));
  rule->flags = flags;
  // A last byte that is no wildcard is literal, quoted or not; inside an
  // unclosed bracket it would be part of a pattern that matches nothing.
  rule->last_byte = -1;
  if (length && !strchr("*?]\\", line[length - 1]))
    rule->last_byte = static_cast<unsigned char>(line[length - 1]);
  // Runs of literal bytes up to the first bracket, whose contents are not
  // worth parsing twice.
  rule->required_offset = 0;
  rule->required_length = 0;
  size_t run = rule->literal_prefix;
  auto close_run = [&](size_t end) {
    if (end > run && end - run > rule->required_length) {
      rule->required_offset = uint32_t(run);
      rule->required_length = uint32_t(end - run);
    }
  };
  size_t i = run;
  for (; i < length && line[i] != '['; i++) {
    char c = line[i];
    if (c == '*' || c == '?' || c == '/' || c == '\\') {
      close_run(i);
      if (c == '\\') i++;
      run = i + 1;
    }
  }
  close_run(std::min(i, length));
  return true;
}

uint32_t name_hash(char const *name, size_t length) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < length; i++)
    h = (h ^ static_cast<unsigned char>(name[i])) * 16777619u;
  return h;
}

uint32_t *new_slots(uint32_t entries, uint32_t *count) {
  *count = 0;
  if (!entries) return nullptr;
  *count = 16;
  while (*count < 2 * entries + 1) *count *= 2;
  return static_cast<uint32_t *>(xcalloc(*count, sizeof(uint32_t)));
}

void slot_insert(uint32_t *slots, uint32_t count, ignore_rule const &rule,
                 uint32_t index) {
  uint32_t mask = count - 1;
  uint32_t s = name_hash(rule.pattern, rule.length) & mask;
  while (slots[s]) s = (s + 1) & mask;
  slots[s] = index + 1;
}

// The last rule of the table equal to subject that applies, as index + 1,
// if it is after best; else best.
uint32_t slot_lookup(ignore_list const *list, uint32_t const *slots,
                     uint32_t count, char const *subject, size_t length,
                     bool is_directory, uint32_t best) {
  uint32_t mask = count - 1;
  for (uint32_t s = name_hash(subject, length) & mask; slots[s];
       s = (s + 1) & mask) {
    uint32_t i = slots[s];
    ignore_rule const &rule = list->rules[i - 1];
    if (i > best && (!(rule.flags & IGNORE_DIRECTORY_ONLY) || is_directory) &&
        rule.length == length && memcmp(rule.pattern, subject, length) == 0)
      best = i;
  }
  return best;
}

void index_rules(ignore_list *list) {
  ignore_index &x = list->index;
  x = ignore_index{};
  uint32_t names = 0;
  uint32_t paths = 0;
  bool suffixes = false;
  for (size_t i = 0; i < list->rule_count; i++) {
    uint8_t f = list->rules[i].flags;
    uint32_t length = list->rules[i].length;
    if ((f & IGNORE_LITERAL) && (f & IGNORE_NAME_ONLY)) {
      names++;
      x.name_max_length = std::max(x.name_max_length, length);
    } else if (f & IGNORE_LITERAL) {
      paths++;
      x.path_max_length = std::max(x.path_max_length, length);
    }
    suffixes |= (f & IGNORE_SUFFIX) != 0;
  }
  x.name_slots = new_slots(names, &x.name_slot_count);
  x.path_slots = new_slots(paths, &x.path_slot_count);
  if (suffixes) {
    x.suffix_first = static_cast<uint32_t *>(xcalloc(256, sizeof(uint32_t)));
    x.suffix_next =
        static_cast<uint32_t *>(xcalloc(list->rule_count, sizeof(uint32_t)));
  }
  x.others =
      static_cast<uint32_t *>(xnmalloc(list->rule_count, sizeof(uint32_t)));
  for (size_t i = list->rule_count; i-- > 0;) {
    ignore_rule const &r = list->rules[i];
    if (r.flags & IGNORE_LITERAL) {
      if (r.flags & IGNORE_NAME_ONLY)
        slot_insert(x.name_slots, x.name_slot_count, r, uint32_t(i));
      else
        slot_insert(x.path_slots, x.path_slot_count, r, uint32_t(i));
    } else if (r.flags & IGNORE_SUFFIX) {
      unsigned char b = static_cast<unsigned char>(r.pattern[r.length - 1]);
      uint32_t *link = &x.suffix_first[b];
      while (*link) link = &x.suffix_next[*link - 1];
      *link = uint32_t(i + 1);
    } else {
      x.others[x.other_count++] = uint32_t(i);
    }
  }
}

// Whether needle[0, n) occurs in text[0, length); for the short names and
// paths of a walk, where a general search's set-up costs more than it saves.
bool contains(char const *text, size_t length, char const *needle, size_t n) {
  if (n > length) return false;
  char const *last = text + (length - n);
  for (char const *p = text; (p = static_cast<char const *>(
                                  memchr(p, needle[0], size_t(last - p) + 1)));
       p++)
    if (memcmp(p, needle, n) == 0) return true;
  return false;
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
  if (rule.last_byte >= 0 &&
      (length == 0 ||
       static_cast<unsigned char>(subject[length - 1]) != rule.last_byte))
    return false;
  if (rule.required_length &&
      !contains(subject + rule.literal_prefix, length - rule.literal_prefix,
                rule.pattern + rule.required_offset, rule.required_length))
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
  *list = ignore_list{text, rules, count, {}};
  index_rules(list);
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
  free(list->index.name_slots);
  free(list->index.path_slots);
  free(list->index.suffix_first);
  free(list->index.suffix_next);
  free(list->index.others);
  free(list->rules);
  free(list->text);
  free(list);
}

int ignore_list_match(ignore_list const *list, char const *path, size_t length,
                      size_t name_offset, bool is_directory) {
  ignore_index const &x = list->index;
  char const *name = path + name_offset;
  size_t name_length = length - name_offset;
  // The last matching rule so far, + 1; 0 for none.
  uint32_t best = 0;
  auto applies = [&](ignore_rule const &rule) {
    return !(rule.flags & IGNORE_DIRECTORY_ONLY) || is_directory;
  };
  if (x.name_slot_count && name_length <= x.name_max_length)
    best = slot_lookup(list, x.name_slots, x.name_slot_count, name, name_length,
                       is_directory, best);
  if (x.path_slot_count && length <= x.path_max_length)
    best = slot_lookup(list, x.path_slots, x.path_slot_count, path, length,
                       is_directory, best);
  if (x.suffix_first && name_length) {
    unsigned char last = static_cast<unsigned char>(name[name_length - 1]);
    for (uint32_t i = x.suffix_first[last]; i > best;
         i = x.suffix_next[i - 1]) {
      ignore_rule const &rule = list->rules[i - 1];
      if (applies(rule) && rule_matches(rule, name, name_length)) {
        best = i;
        break;
      }
    }
  }
  for (uint32_t k = 0; k < x.other_count && x.others[k] + 1 > best; k++) {
    ignore_rule const &rule = list->rules[x.others[k]];
    if (!applies(rule)) continue;
    bool matched = rule.flags & IGNORE_NAME_ONLY
                       ? rule_matches(rule, name, name_length)
                       : rule_matches(rule, path, length);
    if (matched) {
      best = x.others[k] + 1;
      break;
    }
  }
  if (!best) return 0;
  return list->rules[best - 1].flags & IGNORE_NEGATED ? -1 : 1;
}
