// Rows of line-selection cases for the regular-expression rows: a pattern
// list under a syntax word and flags, a text of whole lines, and the offsets
// of the lines line mode must select.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "src/matchers/matcher.h"
#include "src/matchers/regex_matcher.h"
#include "tests/matchers/matcher_test_support.h"

struct prefilter_row {
  char const *name;
  uint32_t syntax;
  std::string patterns;  // 0x0A-separated
  match_flags flags;
  std::string text;  // whole lines, each ending in flags.eol
  char const
      *selected;  // offsets of the selected lines, each followed by a blank
};

// A C++ string literal for bytes, with the escapes the rows need.
inline std::string c_literal(std::string const &bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += char(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c >= 0x20 && c < 0x7f) {
      out += char(c);
    } else {
      // Three octal digits, so that a following digit cannot join in.
      out += '\\';
      out += char('0' + (c >> 6));
      out += char('0' + ((c >> 3) & 7));
      out += char('0' + (c & 7));
    }
  }
  return out + "\"";
}

// The bytes as a std::string expression, a literal alone when no NUL cuts
// it short.
inline std::string string_expression(std::string const &bytes) {
  if (bytes.find('\0') == std::string::npos) return c_literal(bytes);
  return "std::string(" + c_literal(bytes) + ", " +
         std::to_string(bytes.size()) + ")";
}

// A row ready to paste into a table of prefilter_row.
inline std::string prefilter_row_text(uint32_t syntax,
                                      std::string const &patterns,
                                      match_flags flags,
                                      std::string const &text,
                                      std::string const &selected) {
  char word[16];
  snprintf(word, sizeof word, "0x%x", unsigned(syntax));
  std::string flag_text = std::to_string(flags.word) + ", " +
                          std::to_string(flags.line) + ", " +
                          std::to_string(flags.fold);
  if (flags.eol != '\n') flag_text += ", " + std::to_string(flags.eol);
  return std::string("{\"NAME\", ") + word + ", " + c_literal(patterns) +
         ", {" + flag_text + "}, " + string_expression(text) + ", " +
         c_literal(selected) + "},";
}

// Calls line mode the way the search loop does, resuming after each
// selected line, and lists the selected lines' offsets, each followed by a
// blank. Also checks that neither the stretch nor the byte after it changed.
inline std::string selected_by_line_mode(std::string const &text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('#');  // the writable byte after the stretch
  std::string lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t length = 0;
    size_t offset =
        regex_execute(buffer.data() + at, text.size() - at, &length, nullptr);
    if (offset == MATCH_NONE) break;
    lines += std::to_string(at + offset) + " ";
    at += offset + length;
  }
  EXPECT_EQ(buffer.back(), '#') << "the byte after the stretch changed";
  EXPECT_EQ(std::string(buffer.data(), text.size()), text)
      << "the stretch changed";
  return lines;
}
