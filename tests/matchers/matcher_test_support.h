// Helpers shared by the matcher tests: setting the matcher settings and
// compiling a fresh pattern list for the regular-expression rows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "src/matchers/matcher.h"
#include "src/matchers/regex_matcher.h"
#include "src/settings/settings.h"
#include "tests/support/run_lorq.h"

// The settings a matcher reads, as one value so that tables can carry them.
struct match_flags {
  int word = 0;
  int line = 0;
  int fold = 0;
  unsigned char eol = '\n';
};

inline constexpr match_flags NO_FLAGS{};
inline constexpr match_flags WORD{1, 0, 0};
inline constexpr match_flags LINE{0, 1, 0};
inline constexpr match_flags WORD_LINE{1, 1, 0};
inline constexpr match_flags FOLD{0, 0, 1};

inline void apply_flags(match_flags flags) {
  word_regexp = flags.word;
  line_regexp = flags.line;
  ignore_case = flags.fold;
  line_end_byte = flags.eol;
}

// Replaces the compiled pattern list of the regular-expression rows.
inline void compile_regex(uint32_t syntax, std::string const &patterns,
                          match_flags flags) {
  apply_flags(flags);
  TESTING_ONLY_regex_matcher_reset();
  regex_matcher_compile(patterns.data(), patterns.size(), syntax);
}

inline std::string offset_text(size_t offset) {
  return offset == MATCH_NONE ? "none" : std::to_string(offset);
}
