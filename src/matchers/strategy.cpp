// The strategy (strategy.h): each row's compile picks the route once and
// builds the engines it needs into the compiled search; strategy_execute
// reads the route and calls those engines. The routes that use two engines
// (the plain-list exact rule, the parts of keys) are written out here, so
// that neither engine knows of the other. No state of its own: the route
// lives in the compiled search, each engine's writes in the scratch.
#include "src/matchers/strategy.h"

#include <regex.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "src/matchers/fixed_matcher.h"
#include "src/matchers/group_nesting.h"
#include "src/matchers/literal_patterns.h"
#include "src/matchers/matcher.h"
#include "src/matchers/perl_matcher.h"
#include "src/matchers/regex_matcher.h"
#include "src/settings/settings.h"

namespace {

// The key set of a list of plain strings (none ending in a carriage return,
// which the fixed-string engine would drop before a line feed), or null
// when the list is not one or its spellings are past the caps. The keyword
// set then finds matches, bounds and the -w and -x rules alone.
fixed_compiled *plain_list_keys(char const *pattern, size_t size,
                                uint32_t syntax_word) {
  std::vector<std::string_view> strings;
  if (!split_literal_patterns(pattern, size, syntax_word, &strings))
    return nullptr;
  size_t joined_size = 0;
  for (std::string_view s : strings) {
    if (s.back() == '\r') return nullptr;
    joined_size += s.size() + 1;
  }
  std::string joined;
  joined.reserve(joined_size);
  for (std::string_view s : strings) {
    if (!joined.empty()) joined += '\n';
    joined += s;
  }
  return fixed_engine_compile(joined.data(), joined.size(), false);
}

// The regular-expression route of a list: the plain-list route when listed
// and the list is one, else the engine's full compile.
bool compile_regex_route(char const *pattern, size_t size, uint32_t syntax_word,
                         bool listed, matcher_compiled *out,
                         std::string *error) {
  if (!check_group_nesting(pattern, size, syntax_word, error)) return false;
  uint32_t const folded = ignore_case ? syntax_word | RE_ICASE : syntax_word;
  fixed_compiled *plain =
      listed ? plain_list_keys(pattern, size, folded) : nullptr;
  if (plain) out->fixed = plain;
  out->route = plain ? ROUTE_PLAIN_LIST : ROUTE_REGEX;
  out->regex =
      regex_engine_compile(pattern, size, syntax_word, plain != nullptr, error);
  return out->regex != nullptr;
}

// A compiled search for one of the regular-expression rows.
matcher_compiled *compile_row(char const *pattern, size_t size,
                              uint32_t syntax_word, std::string *error) {
  TESTING_ONLY_matcher_compiles++;
  auto *out = new matcher_compiled{};
  if (!regex_matcher_compile(pattern, size, syntax_word, out, error)) {
    matcher_compiled_free(out);
    return nullptr;
  }
  return out;
}

// The plain-list route: the fixed-string engine under the
// regular-expression rows' rules. Those differ from the "florq" row's in
// one place: exact mode under both -w and -x takes a match over the rest
// of the line as it is, and applies the word rule to any other.
// The routes below stay out of line: strategy_execute, called once per
// line or match, then needs no registers of its own and hands every call
// on as a jump.
__attribute__((noinline)) size_t keys_execute(fixed_compiled const *keys,
                                              char *buffer, size_t size,
                                              size_t *found_length,
                                              char const *search_from) {
  return fixed_matcher_search(keys, buffer, size, found_length, search_from,
                              word_regexp, line_regexp);
}

__attribute__((noinline)) size_t plain_list_execute(fixed_compiled const *keys,
                                                    char *buffer, size_t size,
                                                    size_t *found_length,
                                                    char const *search_from) {
  if (search_from && word_regexp && line_regexp) {
    size_t length;
    size_t r = fixed_matcher_search(keys, buffer, size, &length, search_from,
                                    false, false);
    if (r != MATCH_NONE && buffer + r == search_from &&
        length == size_t(buffer + size - 1 - search_from)) {
      *found_length = length;
      return r;
    }
    return fixed_matcher_search(keys, buffer, size, found_length, search_from,
                                true, false);
  }
  return fixed_matcher_search(keys, buffer, size, found_length, search_from,
                              word_regexp, line_regexp);
}

// The parts route in line mode: each line a hit of a part lies in, decided
// by the regular-expression engine; the lines the key set settles alone.
__attribute__((noinline)) size_t key_parts_execute(
    matcher_compiled const *compiled, matcher_scratch *scratch, char *buffer,
    size_t size, size_t *found_length) {
  char *p = buffer;
  char *const lim = buffer + size;
  while (p < lim) {
    size_t length;
    bool settled;
    size_t at = fixed_matcher_candidate_line(compiled->fixed, p, lim, &length,
                                             &settled);
    if (at == MATCH_NONE) return MATCH_NONE;
    char *const line = p + at;
    size_t ignored;
    if (settled ||
        regex_engine_execute(compiled->regex, scratch->regex, line, length,
                             &ignored, nullptr) != MATCH_NONE) {
      *found_length = length;
      return size_t(line - buffer);
    }
    p = line + length;
  }
  return MATCH_NONE;
}

}  // namespace

bool regex_matcher_compile(char const *pattern, size_t size,
                           uint32_t syntax_word, matcher_compiled *out,
                           std::string *error) {
  return compile_regex_route(pattern, size, syntax_word, true, out, error);
}

matcher_compiled *basic_syntax_compile(char const *pattern, size_t size,
                                       std::string *error) {
  return compile_row(pattern, size, BASIC_SYNTAX_WORD, error);
}

matcher_compiled *extended_syntax_compile(char const *pattern, size_t size,
                                          std::string *error) {
  return compile_row(pattern, size, EXTENDED_SYNTAX_WORD, error);
}

matcher_compiled *awk_syntax_compile(char const *pattern, size_t size,
                                     std::string *error) {
  return compile_row(pattern, size, AWK_SYNTAX_WORD, error);
}

matcher_compiled *fixed_matcher_compile(char const *pattern, size_t size,
                                        std::string *error) {
  TESTING_ONLY_matcher_compiles++;
  auto *out = new matcher_compiled{};
  out->fixed = fixed_engine_compile(pattern, size, true);
  if (out->fixed && !fixed_compiled_holds_parts(out->fixed)) {
    out->route = ROUTE_KEYS;
    return out;
  }
  // Too many spellings: the keys go to the regular-expression engine.
  std::string const escaped = fixed_keys_as_basic_patterns(pattern, size);
  bool const parts = out->fixed != nullptr;
  if (!compile_regex_route(escaped.data(), escaped.size(), BASIC_SYNTAX_WORD,
                           false, out, error)) {
    // Escaped plain bytes compile, unless a limit is reached.
    matcher_compiled_free(out);
    return nullptr;
  }
  out->route = parts ? ROUTE_KEY_PARTS : ROUTE_REGEX;
  return out;
}

matcher_compiled *perl_matcher_compile(char const *pattern, size_t size,
                                       std::string *error) {
  TESTING_ONLY_matcher_compiles++;
  perl_compiled *perl = perl_engine_compile(pattern, size, error);
  if (!perl) return nullptr;
  auto *out = new matcher_compiled{};
  out->route = ROUTE_PERL;
  out->perl = perl;
  return out;
}

size_t strategy_execute(matcher_compiled const *compiled,
                        matcher_scratch *scratch, char *buffer, size_t size,
                        size_t *found_length, char const *search_from) {
  switch (compiled->route) {
    case ROUTE_KEYS:
      return keys_execute(compiled->fixed, buffer, size, found_length,
                          search_from);
    case ROUTE_PLAIN_LIST:
      return plain_list_execute(compiled->fixed, buffer, size, found_length,
                                search_from);
    case ROUTE_KEY_PARTS:
      if (!search_from)
        return key_parts_execute(compiled, scratch, buffer, size, found_length);
      break;
    case ROUTE_PERL:
      return perl_engine_execute(compiled->perl, scratch->perl, buffer, size,
                                 found_length, search_from);
    case ROUTE_REGEX:
      break;
  }
  return regex_engine_execute(compiled->regex, scratch->regex, buffer, size,
                              found_length, search_from);
}

keyword_set const *strategy_line_keyword_set(matcher_compiled const *compiled) {
  if (compiled->route != ROUTE_KEYS && compiled->route != ROUTE_PLAIN_LIST)
    return nullptr;
  if (word_regexp || line_regexp) return nullptr;
  return fixed_compiled_sole_set(compiled->fixed);
}
