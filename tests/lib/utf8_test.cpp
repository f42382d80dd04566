#include "lib/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>

#include "lib/case_fold.h"
#include "src/command/run_settings.h"
#include "src/settings/settings.h"

// Every boundary of the valid forms, each just inside and just outside.
TEST(Utf8, DecodeValidAndInvalidForms) {
  struct row {
    char const *bytes;
    size_t length;  // 0: the first byte is invalid
    char32_t code_point;
  } const rows[] = {
      {"a", 1, 'a'},
      {"\x7F", 1, 0x7F},
      {"\x80", 0, 0},      // a lone continuation byte
      {"\xC0\x80", 0, 0},  // overlong NUL
      {"\xC1\xBF", 0, 0},  // overlong 0x7F
      {"\xC2\x80", 2, 0x80},
      {"\xC3\xA9", 2, 0xE9},  // é
      {"\xC3", 0, 0},         // cut short
      {"\xC3z", 0, 0},        // not followed by a continuation byte
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\x9F\xBF", 0, 0},  // overlong
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xED\xA0\x80", 0, 0},  // surrogate
      {"\xEE\x80\x80", 3, 0xE000},
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xE2\x82", 0, 0},          // cut short
      {"\xF0\x8F\xBF\xBF", 0, 0},  // overlong
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xFF", 0, 0},
  };
  for (auto const &r : rows) {
    std::string s = r.bytes;
    char32_t cp = 0;
    EXPECT_EQ(utf8_decode(s.data(), s.data() + s.size(), &cp), r.length)
        << testing::PrintToString(s);
    if (r.length) {
      EXPECT_EQ(cp, r.code_point) << testing::PrintToString(s);
      char out[4];
      ASSERT_EQ(utf8_encode(cp, out), r.length);
      EXPECT_EQ(std::string(out, r.length), s.substr(0, r.length));
    }
  }
}

// For each byte of a text, whether a character starts there, against the
// greedy reading from the start.
TEST(Utf8, CharacterStartsAgreeWithAGreedyReading) {
  std::string const texts[] = {
      "caf\xC3\xA9",
      "\xE9\xC3\xA9",          // invalid lead, then é
      "\xF0\x9F\xC3\xA9",      // cut-short four bytes, then é
      "\xE1\x80\x80\x80\x80",  // valid three bytes, two strays
      "\xED\xA0\x80x",         // a surrogate is three invalid bytes
      "\xF0\x9F\x98\x80\xE2\x82\xAC",
      "\x80\x80\x80\x80\xC3\xA9",
  };
  for (std::string const &t : texts) {
    char const *b = t.data();
    char const *e = b + t.size();
    std::string expected(t.size(), '.');
    for (char const *p = b; p < e;) {
      char32_t cp;
      size_t n = utf8_decode(p, e, &cp);
      expected[size_t(p - b)] = 's';
      p += n ? n : 1;
    }
    std::string got(t.size(), '.');
    for (char const *p = b; p < e; ++p)
      if (utf8_is_boundary(b, p, e)) got[size_t(p - b)] = 's';
    EXPECT_EQ(got, expected) << testing::PrintToString(t);
  }
}

TEST(Utf8, WordCharactersAroundAPosition) {
  ASSERT_TRUE(setlocale(LC_ALL, "C.UTF-8"));
  run_settings.utf8_locale = 1;
  std::string const t = "\xC3\x85ngstr\xC3\xB6m \xC3 x\xE2\x82\xAC_";
  char const *b = t.data();
  char const *e = b + t.size();
  EXPECT_FALSE(is_word_character_before(b, b, e));
  EXPECT_TRUE(is_word_character_at(b, e));             // Å
  EXPECT_TRUE(is_word_character_before(b, b + 2, e));  // after Å
  EXPECT_TRUE(is_word_character_at(b + 7, e));         // ö
  EXPECT_TRUE(is_word_character_before(b, b + 9, e));  // after ö
  EXPECT_FALSE(is_word_character_at(b + 11, e));       // a lone 0xC3
  EXPECT_FALSE(is_word_character_before(b, b + 12, e));
  EXPECT_FALSE(is_word_character_before(b, b + 17, e));  // after €
  EXPECT_TRUE(is_word_character_at(b + 17, e));          // _
  EXPECT_TRUE(is_word_character_before(b, e, e));
  run_settings.utf8_locale = 0;
  ASSERT_TRUE(setlocale(LC_ALL, "C"));
  EXPECT_FALSE(is_word_character_at(b, e));  // 0xC3 is not a letter in C
  EXPECT_TRUE(is_word_character_at(b + 2, e));
}

TEST(CaseFold, VariantsByUpperCase) {
  ASSERT_TRUE(setlocale(LC_ALL, "C.UTF-8"));
  struct row {
    char32_t c;
    std::u32string variants;  // in any order, c first
  } const rows[] = {
      {U'a', U"aA"},
      {U'A', U"Aa"},
      {U'1', U"1"},
      {U'é', U"éÉ"},
      {U'É', U"Éé"},
      {U'σ', U"σΣς"},
      {U'ς', U"ςΣσ"},
      {U'Σ', U"Σςσ"},
      {U'i', U"iIı"},
      {U'ı', U"ıIi"},
      {U's', U"sSſ"},
      {U'K', U"Kk"},
      {U'\u212A', U"\u212A"},  // Kelvin sign
      {U'İ', U"İ"},
      {U'ß', U"ß"},
      {U'\U0001E900', U"\U0001E900\U0001E922"},  // Adlam
  };
  for (auto const &r : rows) {
    char32_t out[CASE_VARIANTS_MAX];
    size_t n = case_variants(r.c, out);
    std::u32string got(out, n);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], r.c);
    std::sort(got.begin() + 1, got.end());
    std::u32string want = r.variants;
    std::sort(want.begin() + 1, want.end());
    EXPECT_EQ(got, want) << uint32_t(r.c);
  }
  ASSERT_TRUE(setlocale(LC_ALL, "C"));
}
