#include "src/search/replacement.h"

#include <regex.h>

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "lib/diag.h"
#include "lib/xalloc.h"
#include "src/matchers/regex_matcher.h"
#include "src/settings/settings.h"

namespace {

// A piece of the replacement: literal bytes, or a group (group >= 0).
struct piece {
  std::string text;
  int group;  // -1 for text
};

constexpr int GROUPS_MAX = 10;  // \0 .. \9; ${N} beyond is empty

std::vector<piece> pieces;
bool groups_wanted;  // some piece is a group other than the whole match
replacement_language language;
// A pattern compiled in the syntax of its row; without `usable` (the
// engine refused it) it has no groups.
struct group_engine {
  re_pattern_buffer buffer;
  bool usable;
};
// One per pattern, kept until exit: a global that is never destroyed, so
// that what the engine allocated stays reachable.
group_engine *engines;
size_t engine_count;
// The most registers a search of engines fills: groups plus one.
size_t registers_needed = 1;
pcre2_code *perl_code;

// What a thread writes while it replaces matches: made at its first use,
// freed by replacement_release. Plain fields: a thread_local with a
// destructor has the C library allocate its registration at the thread's
// first use, and abort the run when it cannot.
struct replace_scratch {
  re_registers registers;  // sized registers_needed once allocated
  pcre2_match_data *match_data;
  // The count replacements of the last replacement_prepare, one after the
  // other in text: the ith ends at ends[i]. Never shrunk.
  char *text;
  size_t size;
  size_t capacity;
  size_t *ends;
  size_t end_capacity;
  size_t count;
};
static_assert(std::is_trivially_destructible_v<replace_scratch>);
thread_local replace_scratch scratch;

void append_text(char const *p, size_t n) {
  if (n > scratch.capacity - scratch.size) {
    size_t capacity = scratch.capacity ? scratch.capacity : 64;
    while (capacity - scratch.size < n) capacity *= 2;
    scratch.text = static_cast<char *>(xrealloc(scratch.text, capacity));
    scratch.capacity = capacity;
  }
  memcpy(scratch.text + scratch.size, p, n);
  scratch.size += n;
}

// Appends a literal byte to the pieces.
void add_byte(char c) {
  if (pieces.empty() || pieces.back().group >= 0) pieces.push_back({"", -1});
  pieces.back().text.push_back(c);
}

void parse(char const *text) {
  for (char const *p = text; *p; p++) {
    if (*p == '\\' && p[1] >= '0' && p[1] <= '9') {
      pieces.push_back({"", p[1] - '0'});
      p++;
    } else if (*p == '\\' && p[1] == '\\') {
      add_byte('\\');
      p++;
    } else if (language == REPLACE_PERL && *p == '$' && p[1] == '$') {
      add_byte('$');
      p++;
    } else if (language == REPLACE_PERL && *p == '$' && p[1] >= '0' &&
               p[1] <= '9') {
      pieces.push_back({"", p[1] - '0'});
      p++;
    } else if (language == REPLACE_PERL && *p == '$' && p[1] == '{' &&
               strchr(p + 2, '}')) {
      char const *close = strchr(p + 2, '}');
      std::string name(p + 2, size_t(close - p - 2));
      int group = -1;
      if (!name.empty() &&
          name.find_first_not_of("0123456789") == std::string::npos) {
        group = name.size() > 4 ? GROUPS_MAX : atoi(name.c_str());
      } else {
        group = pcre2_substring_number_from_name(
            perl_code, reinterpret_cast<PCRE2_SPTR>(name.c_str()));
        if (group < 0) fatal("--replace: no group named %s", name.c_str());
      }
      pieces.push_back({"", group});
      p = close;
    } else {
      add_byte(*p);
    }
  }
}

void compile_expressions(char const *patterns, size_t length) {
  uint32_t word = language == REPLACE_EXTENDED ? EXTENDED_SYNTAX_WORD
                  : language == REPLACE_AWK    ? AWK_SYNTAX_WORD
                                               : BASIC_SYNTAX_WORD;
  if (ignore_case) word |= RE_ICASE;
  re_set_syntax(word);
  char const *end = patterns + length;
  size_t count = 1;
  for (char const *p = patterns; p < end; p++) count += *p == '\n';
  engines = static_cast<group_engine *>(xcalloc(count, sizeof(group_engine)));
  for (char const *p = patterns;;) {
    char const *line_end =
        static_cast<char const *>(memchr(p, '\n', size_t(end - p)));
    if (!line_end) line_end = end;
    group_engine &e = engines[engine_count++];
    // The pattern already compiled for the search; a failure here only
    // leaves it without groups, unless the engine ran out of memory.
    char const *refused =
        re_compile_pattern(p, size_t(line_end - p), &e.buffer);
    xalloc_check_regex_message(refused);
    e.usable = !refused;
    if (!e.usable) {
      regfree(&e.buffer);
    } else {
      // Every thread passes registers of its own, sized for all patterns;
      // the engine then writes nothing else of the buffer outside its lock.
      e.buffer.regs_allocated = REGS_FIXED;
      if (e.buffer.re_nsub + 1 > registers_needed)
        registers_needed = e.buffer.re_nsub + 1;
    }
    if (line_end == end) break;
    p = line_end + 1;
  }
}

// Wrapped for -x and -w as the search wraps it, but in a group that takes
// no number, so that the match found at the search's match start ends
// where the search's did and the groups keep the pattern's numbers.
void compile_perl(char const *pattern, size_t length) {
  std::string wrapped = line_regexp ? "^(?:" : word_regexp ? "\\b(?:" : "(?:";
  wrapped.append(pattern, length);
  wrapped += line_regexp ? ")$" : word_regexp ? ")\\b" : ")";
  uint32_t options = PCRE2_MULTILINE;
  if (ignore_case) options |= PCRE2_CASELESS;
  if (utf8_locale) options |= PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  int error_code;
  PCRE2_SIZE error_offset;
  perl_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(wrapped.data()),
                            wrapped.size(), options, &error_code, &error_offset,
                            nullptr);
  if (!perl_code && error_code == PCRE2_ERROR_HEAP_FAILED) xalloc_die();
}

// The group bounds of the match, as offsets from m: starts[g] < 0 for a
// group that is empty or unknown. True when the engine agreed on the match.
bool group_bounds(char const *line, char const *line_end, char const *m,
                  size_t length, long *starts, long *ends) {
  for (int g = 0; g < GROUPS_MAX; g++) starts[g] = ends[g] = -1;
  if (language == REPLACE_PERL) {
    if (!perl_code) return false;
    if (!scratch.match_data) {
      scratch.match_data =
          pcre2_match_data_create_from_pattern(perl_code, nullptr);
      if (!scratch.match_data) xalloc_die();
    }
    int n = pcre2_match(perl_code, reinterpret_cast<PCRE2_SPTR>(line),
                        size_t(line_end - line), size_t(m - line),
                        PCRE2_ANCHORED, scratch.match_data, nullptr);
    if (n == PCRE2_ERROR_NOMEMORY) xalloc_die();
    PCRE2_SIZE *v = pcre2_get_ovector_pointer(scratch.match_data);
    bool agreed = n > 0 && v[1] == size_t(m - line) + length;
    for (int g = 0; agreed && g < n && g < GROUPS_MAX; g++)
      if (v[2 * g] != PCRE2_UNSET) {
        starts[g] = long(v[2 * g]) - long(m - line);
        ends[g] = long(v[2 * g + 1]) - long(m - line);
      }
    return agreed;
  }
  // The match alone, searched from its start only: its leftmost-longest
  // match there is the whole of it unless an assertion looked outside.
  re_registers &r = scratch.registers;
  if (!r.start) {
    r.num_regs = registers_needed;
    r.start =
        static_cast<regoff_t *>(xcalloc(registers_needed, sizeof(regoff_t)));
    r.end =
        static_cast<regoff_t *>(xcalloc(registers_needed, sizeof(regoff_t)));
  }
  for (size_t i = 0; i < engine_count; i++) {
    if (!engines[i].usable) continue;
    re_pattern_buffer *buffer = &engines[i].buffer;
    regoff_t at = re_search(buffer, m, regoff_t(length), 0, 0, &r);
    // -2 is the engine's own failure, which is its memory running out: no
    // groups would print the replacement short.
    if (at == -2) xalloc_die();
    if (at != 0 || r.end[0] != regoff_t(length)) continue;
    for (size_t g = 0; g < GROUPS_MAX && g < r.num_regs; g++)
      if (r.start[g] >= 0) {
        starts[g] = long(r.start[g]);
        ends[g] = long(r.end[g]);
      }
    return true;
  }
  return false;
}

}  // namespace

void replacement_setup(char const *text, char const *patterns, size_t length,
                       replacement_language lang) {
  language = lang;
  if (language == REPLACE_PERL)
    compile_perl(patterns, length);
  else if (language != REPLACE_FIXED)
    compile_expressions(patterns, length);
  parse(text);
  for (piece const &p : pieces) groups_wanted |= p.group > 0;
}

void replacement_prepare(char const *line, char const *line_end,
                         std::span<match_span const> spans) {
  if (spans.size() > scratch.end_capacity) {
    size_t const capacity = spans.size() > 16 ? spans.size() : 16;
    scratch.ends = static_cast<size_t *>(
        xrealloc(scratch.ends, capacity * sizeof(size_t)));
    scratch.end_capacity = capacity;
  }
  scratch.size = 0;
  for (size_t i = 0; i < spans.size(); i++) {
    char const *m = line + spans[i].start;
    size_t const length = spans[i].length;
    long starts[GROUPS_MAX], ends[GROUPS_MAX];
    if (groups_wanted) group_bounds(line, line_end, m, length, starts, ends);
    for (piece const &p : pieces) {
      if (p.group < 0) {
        append_text(p.text.data(), p.text.size());
      } else if (p.group == 0) {
        append_text(m, length);
      } else if (groups_wanted && p.group < GROUPS_MAX &&
                 starts[p.group] >= 0) {
        append_text(m + starts[p.group],
                    size_t(ends[p.group] - starts[p.group]));
      }
    }
    scratch.ends[i] = scratch.size;
  }
  scratch.count = spans.size();
}

std::string_view replacement_prepared(size_t i) {
  assert(i < scratch.count);
  size_t const start = i ? scratch.ends[i - 1] : 0;
  return {scratch.text + start, scratch.ends[i] - start};
}

void replacement_release() {
  free(scratch.registers.start);
  free(scratch.registers.end);
  pcre2_match_data_free(scratch.match_data);
  free(scratch.text);
  free(scratch.ends);
  scratch = {};
}
