/*
 * Checks strict parsing of decimal text into an int64_t, and the quoting of strings under two
 * locales. The quoting tests share the process-wide locale, so each calls setlocale first, then
 * quote_init_locale, and only then quote.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>

#include "lib/quote.h"
#include "lib/xstrtol.h"

TEST(Xstrtol, Cases) {
  struct row {
    char const *text;
    xstrtol_result result;
    int64_t value;
  } const rows[] = {
      {"12", XSTRTOL_OK, 12},
      {"  +7", XSTRTOL_OK, 7},
      {"-1", XSTRTOL_OK, -1},
      {"99999999999999999999", XSTRTOL_OVERFLOW, INT64_MAX},
      {"-99999999999999999999", XSTRTOL_OVERFLOW, INT64_MIN},
      {"", XSTRTOL_INVALID, 42},
      {"-", XSTRTOL_INVALID, 42},
      {"12k", XSTRTOL_INVALID, 42},
      {"x", XSTRTOL_INVALID, 42},
      {"1 ", XSTRTOL_INVALID, 42},
  };
  for (auto const &r : rows) {
    // The start value 42 shows what was stored: invalid text must leave it alone, while overflow
    // must replace it with the nearest limit.
    int64_t v = 42;
    EXPECT_EQ(xstrtoint64(r.text, &v), r.result) << r.text;
    EXPECT_EQ(v, r.value) << r.text;
  }
}

TEST(Quote, ApostrophesAndEscapes) {
  setlocale(LC_ALL, "C");
  quote_init_locale();
  EXPECT_EQ(quote("read"), "'read'");
  EXPECT_EQ(quote("a\nb\tc"), "'a\\nb\\tc'");
  EXPECT_EQ(quote("it's"), "'it\\'s'");
  EXPECT_EQ(quote("\x01\xff"), "'\\001\\377'");
  EXPECT_EQ(quote("a\\b"), "'a\\\\b'");
}

TEST(Quote, Utf8Marks) {
  if (!setlocale(LC_ALL, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  quote_init_locale();
  EXPECT_EQ(quote("read"), "\u2018read\u2019");
  EXPECT_EQ(quote("caf\xc3\xa9"), "\u2018caf\xc3\xa9\u2019");
  // A byte that is not valid UTF-8 still comes out as an octal escape, unlike the two bytes of é
  // above.
  EXPECT_EQ(quote("\xff"
                  "x"),
            "\u2018\\377x\u2019");
  // Puts the C locale back for tests that run later in this process.
  setlocale(LC_ALL, "C");
  quote_init_locale();
}
