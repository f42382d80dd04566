#include "src/matchers/literal_patterns.h"

#include <regex.h>

#include <cstring>

bool split_literal_patterns(char const *pattern, size_t size,
                            uint32_t syntax_word,
                            std::vector<std::string_view> *strings) {
  // Bytes that are, or may be, operators in some syntax. The vertical bar
  // separates alternatives where it is an operator without a backslash.
  static char const operators[] = "\\[].*^$+?{}()|";
  bool const bar_separates = syntax_word & RE_NO_BK_VBAR;
  strings->clear();
  size_t start = 0;
  for (size_t i = 0; i <= size; i++) {
    unsigned char c = i < size ? static_cast<unsigned char>(pattern[i]) : '\n';
    bool separator = c == '\n' || (c == '|' && bar_separates);
    if (!separator) {
      if (c == '\0' || memchr(operators, c, sizeof operators - 1)) return false;
      continue;
    }
    if (i == start) return false;
    strings->emplace_back(pattern + start, i - start);
    start = i + 1;
  }
  return true;
}
