// File-name filters.
//
// Literal names go into a hash set per segment, so that a long
// --exclude-from list of plain names costs one lookup per candidate suffix
// rather than one comparison per pattern. Wildcard patterns go through the
// C library's fnmatch in the order given. Unless a segment is anchored, a
// name is also tried without its leading directories: a literal against the
// text after each "/", a wildcard against the text after each run of "/".
#include "src/search/filter.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/xalloc.h"

namespace {

// The bits of an options word that fnmatch understands; ours lie above.
constexpr int fnmatch_bits =
    ~(FILTER_WILDCARDS | FILTER_INCLUDE | FILTER_ANCHORED);

// The options a literal pattern must share with a literal set to join it.
constexpr int literal_set_bits =
    FILTER_ANCHORED | FILTER_INCLUDE | FNM_LEADING_DIR | FNM_CASEFOLD;

size_t name_hash(char const *name, size_t length, bool fold) {
  size_t h = 0;
  for (size_t i = 0; i < length; i++) {
    unsigned char c = name[i];
    h = h * 31 + (fold ? tolower(c) : c);
  }
  return h;
}

bool name_equal(char const *stored, char const *name, size_t length,
                bool fold) {
  if (!fold) return strncmp(stored, name, length) == 0 && !stored[length];
  for (size_t i = 0; i < length; i++) {
    unsigned char a = stored[i], b = name[i];
    if (!a || tolower(a) != tolower(b)) return false;
  }
  return !stored[length];
}

// The slot holding the length bytes of name, or the empty slot where they
// would go.
char **literal_slot(filter_segment const *segment, char const *name,
                    size_t length) {
  bool fold = segment->options & FNM_CASEFOLD;
  size_t mask = segment->slot_count - 1;
  size_t i = name_hash(name, length, fold) & mask;
  while (segment->slots[i] &&
         !name_equal(segment->slots[i], name, length, fold))
    i = (i + 1) & mask;
  return &segment->slots[i];
}

void literal_grow(filter_segment *segment) {
  size_t old_count = segment->slot_count;
  char **old_slots = segment->slots;
  segment->slot_count = old_count ? 2 * old_count : 16;
  segment->slots =
      static_cast<char **>(xcalloc(segment->slot_count, sizeof(char *)));
  for (size_t i = 0; i < old_count; i++)
    if (old_slots[i])
      *literal_slot(segment, old_slots[i], strlen(old_slots[i])) = old_slots[i];
  free(old_slots);
}

// Takes ownership of name; a name already present is dropped.
void literal_insert(filter_segment *segment, char *name) {
  if (2 * (segment->name_count + 1) > segment->slot_count)
    literal_grow(segment);
  char **slot = literal_slot(segment, name, strlen(name));
  if (*slot) {
    free(name);
    return;
  }
  *slot = name;
  segment->name_count++;
}

bool literal_found(filter_segment const *segment, char const *name,
                   size_t length) {
  if (*literal_slot(segment, name, length)) return true;
  if (!(segment->options & FNM_LEADING_DIR)) return false;
  // A name also stands for everything below it: cut at each "/" from the
  // right.
  while (char const *slash =
             static_cast<char const *>(memrchr(name, '/', length))) {
    length = slash - name;
    if (*literal_slot(segment, name, length)) return true;
  }
  return false;
}

bool literal_matches(filter_segment const *segment, char const *name) {
  size_t length = strlen(name);
  char const *end = name + length;
  for (char const *candidate = name;;) {
    if (literal_found(segment, candidate, end - candidate)) return true;
    if (segment->options & FILTER_ANCHORED) return false;
    char const *slash =
        static_cast<char const *>(memchr(candidate, '/', end - candidate));
    if (!slash) return false;
    candidate = slash + 1;
  }
}

// extra_flags are fnmatch flags added to every entry's own.
bool wildcard_matches(filter_segment const *segment, char const *name,
                      int extra_flags) {
  for (size_t i = 0; i < segment->entry_count; i++) {
    wildcard_entry const &entry = segment->entries[i];
    int flags = (entry.options & fnmatch_bits) | extra_flags;
    for (char const *candidate = name;;) {
      if (fnmatch(entry.pattern, candidate, flags) == 0) return true;
      if (entry.options & FILTER_ANCHORED) break;
      candidate = strchr(candidate, '/');
      if (!candidate) break;
      while (*candidate == '/') candidate++;
    }
  }
  return false;
}

filter_segment *new_segment(name_filter *filter, filter_segment_kind kind,
                            int options) {
  assert(filter->segment_count <= filter->segment_capacity);
  assert(filter->segments || filter->segment_capacity == 0);
  if (filter->segment_count == filter->segment_capacity) {
    filter->segment_capacity =
        filter->segment_capacity ? 2 * filter->segment_capacity : 4;
    filter->segments = static_cast<filter_segment *>(xrealloc(
        filter->segments, filter->segment_capacity * sizeof(filter_segment)));
  }
  filter_segment *segment = &filter->segments[filter->segment_count++];
  *segment = filter_segment{};
  segment->kind = kind;
  segment->options = options;
  return segment;
}

// A copy of a literal pattern with its quoting removed: outside a bracket
// expression a backslash is dropped and the byte after it kept as it is;
// inside one ("[" up to the next "]") bytes are copied unchanged.
char *unquoted_copy(char const *pattern) {
  char *copy = xstrdup(pattern);
  char *out = copy;
  bool in_bracket = false;
  for (char const *p = pattern; *p; p++) {
    if (in_bracket) {
      if (*p == ']') in_bracket = false;
    } else if (*p == '[') {
      in_bracket = true;
    } else if (*p == '\\') {
      if (!*++p) break;
    }
    *out++ = *p;
  }
  *out = 0;
  return copy;
}

size_t wildcard_count(name_filter const *filter) {
  size_t count = 0;
  for (size_t i = 0; i < filter->segment_count; i++)
    count += filter->segments[i].entry_count;
  return count;
}

}  // namespace

name_filter *filter_create() {
  name_filter *filter = static_cast<name_filter *>(xmalloc(sizeof *filter));
  *filter = name_filter{};
  return filter;
}

void filter_free(name_filter *filter) {
  for (size_t i = 0; i < filter->segment_count; i++) {
    filter_segment *segment = &filter->segments[i];
    for (size_t j = 0; j < segment->slot_count; j++) free(segment->slots[j]);
    free(segment->slots);
    free(segment->entries);
  }
  free(filter->segments);
  free(filter);
}

bool has_wildcards(char const *pattern, int options) {
  char const *stops = options & FNM_NOESCAPE ? "?*[]" : "?*[]\\";
  for (char const *p = pattern;;) {
    p = strpbrk(p, stops);
    if (!p) return false;
    if (*p != '\\') return true;
    if (!p[1]) return false;
    p += 2;
  }
}

void filter_add(name_filter *filter, char const *pattern, int options) {
  filter_segment *last = filter->segment_count
                             ? &filter->segments[filter->segment_count - 1]
                             : nullptr;
  if ((options & FILTER_WILDCARDS) && has_wildcards(pattern, options)) {
    if (!last || last->kind != WILDCARD_LIST ||
        ((last->options ^ options) & FILTER_INCLUDE))
      last = new_segment(filter, WILDCARD_LIST, options);
    if (last->entry_count == last->entry_capacity) {
      last->entry_capacity =
          last->entry_capacity ? 2 * last->entry_capacity : 8;
      last->entries = static_cast<wildcard_entry *>(xrealloc(
          last->entries, last->entry_capacity * sizeof(wildcard_entry)));
    }
    last->entries[last->entry_count++] = wildcard_entry{pattern, options};
    return;
  }
  if (!last || last->kind != LITERAL_SET ||
      ((last->options ^ options) & literal_set_bits))
    last = new_segment(filter, LITERAL_SET, options);
  // Under FNM_NOESCAPE a backslash quotes nothing, so it stays part of the
  // name, as it does for fnmatch.
  bool unquote = (options & FILTER_WILDCARDS) && !(options & FNM_NOESCAPE);
  literal_insert(last, unquote ? unquoted_copy(pattern) : xstrdup(pattern));
}

namespace {

bool excludes_with_flags(name_filter const *filter, char const *name,
                         int extra_flags) {
  if (!filter->segment_count) return false;
  bool excluded = filter->segments[0].options & FILTER_INCLUDE;
  for (size_t i = 0; i < filter->segment_count; i++) {
    filter_segment const *segment = &filter->segments[i];
    bool matched = segment->kind == LITERAL_SET
                       ? literal_matches(segment, name)
                       : wildcard_matches(segment, name, extra_flags);
    bool verdict = matched != bool(segment->options & FILTER_INCLUDE);
    if (verdict != excluded) return verdict;
  }
  return excluded;
}

}  // namespace

bool filter_excludes(name_filter const *filter, char const *name) {
  return excludes_with_flags(filter, name, 0);
}

int filter_add_file(name_filter *filter, char const *file_name, int options,
                    char line_end) {
  bool is_stdin = strcmp(file_name, "-") == 0;
  int fd = is_stdin ? STDIN_FILENO : open(file_name, O_RDONLY);
  if (fd < 0) return -1;

  size_t capacity = 1024, size = 0;
  char *data = static_cast<char *>(xmalloc(capacity));
  int failure = 0;
  for (;;) {
    if (capacity - size < 2) {
      capacity += capacity / 2;
      data = static_cast<char *>(xrealloc(data, capacity));
    }
    // One byte stays free for a missing final line end.
    ssize_t n = read(fd, data + size, capacity - size - 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errno;
    if (n <= 0) break;
    size += n;
  }
  if (!is_stdin && close(fd) != 0 && !failure) failure = errno;

  size_t wildcards_before = wildcard_count(filter);
  if (size && data[size - 1] != line_end) data[size++] = line_end;
  bool trim = isspace(static_cast<unsigned char>(line_end));
  char *line = data;
  char *end = data + size;
  while (line < end) {
    char *stop = static_cast<char *>(memchr(line, line_end, end - line));
    char *next = stop + 1;
    if (trim)
      while (stop > line && isspace(static_cast<unsigned char>(stop[-1])))
        stop--;
    *stop = 0;
    if (stop > line || !trim) filter_add(filter, line, options);
    line = next;
  }
  // Literal patterns are copies: only wildcard patterns point into the
  // lines, and the buffer must live as long as they do.
  if (wildcard_count(filter) == wildcards_before) free(data);

  if (failure) {
    errno = failure;
    return -1;
  }
  return 0;
}

bool filter_excludes_directory(name_filter const *exclude_dir,
                               char const *path) {
  if (!exclude_dir) return false;
  size_t end = strlen(path);
  while (end > 1 && path[end - 1] == '/') end--;
  size_t start = end;
  while (start > 0 && path[start - 1] != '/') start--;
  // "/" alone stays its own name.
  if (start == end) start = 0;
  std::string name(path + start, end - start);
  if (name == "." || name == "..") return false;
  if (excludes_with_flags(exclude_dir, name.c_str(), 0)) return true;
  // The path, for patterns that name one; a wildcard matches no "/" there.
  return start > 0 &&
         excludes_with_flags(exclude_dir, std::string(path, end).c_str(),
                             FNM_PATHNAME);
}

bool filters_skip(name_filter const *include, name_filter const *exclude,
                  name_filter const *exclude_dir, char const *name,
                  bool is_directory) {
  if (is_directory) return exclude_dir && filter_excludes(exclude_dir, name);
  return (include && filter_excludes(include, name)) ||
         (exclude && filter_excludes(exclude, name));
}
