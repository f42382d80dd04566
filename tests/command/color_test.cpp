// parse_color_list over LORQ_COLOR and LORQ_COLORS, including the texts that
// stop the parse part way.
#include "src/command/color.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "src/command/run_settings.h"
#include "src/settings/settings.h"

namespace {

// Sets the state parse_color_list starts from. The parser writes into the shared run_settings and
// leaves alone what the text doesn't name, so each row needs a fresh baseline.
void reset_colors() {
  run_settings.color_ms = run_settings.color_mc = "01;31";
  run_settings.color_fn = "35";
  run_settings.color_ln = run_settings.color_bn = "32";
  run_settings.color_se = "36";
  run_settings.color_sl = run_settings.color_cx = "";
  run_settings.color_start_format = "\33[%sm\33[K";
  run_settings.color_end_text = "\33[m\33[K";
  run_settings.color_mode = 1;
}

}  // namespace

// LORQ_COLOR sets both ms and mc, then LORQ_COLORS is applied on top: with "7" and "ms=4", ms ends
// as "4" and mc stays "7". An unknown name or an empty entry is passed over, so "xx=1:se=33::bn=4"
// still sets se and bn, while an empty name stops the parse, so "=5:fn=1" leaves fn at "35".
TEST(ParseColorList, Table) {
  struct row {
    char const *color;   // LORQ_COLOR, null for unset
    char const *colors;  // LORQ_COLORS, null for unset
    char const *ms, *mc, *fn, *ln, *bn, *se, *sl, *cx;
    // Starts at 1; rv turns it to -1, even when written with a value as in "rv=1".
    int mode;
    bool ne;
  } const rows[] = {
      {nullptr, nullptr, "01;31", "01;31", "35", "32", "32", "36", "", "", 1,
       false},
      {nullptr, "mt=01;32", "01;32", "01;32", "35", "32", "32", "36", "", "", 1,
       false},
      {nullptr, "ms=01;32:mc=01;34", "01;32", "01;34", "35", "32", "32", "36",
       "", "", 1, false},
      {nullptr, "mt=01;34:mc=32", "01;34", "32", "35", "32", "32", "36", "", "",
       1, false},
      // The value 3x stops the parse: fn stays, ln and bn are not reached.
      {nullptr, "fn=34:ln=3x:bn=1", "01;31", "01;31", "34", "32", "32", "36",
       "", "", 1, false},
      {nullptr, "ms=1=2", "01;31", "01;31", "35", "32", "32", "36", "", "", 1,
       false},
      {nullptr, "=5:fn=1", "01;31", "01;31", "35", "32", "32", "36", "", "", 1,
       false},
      {nullptr, "fn=", "01;31", "01;31", "", "32", "32", "36", "", "", 1,
       false},
      {nullptr, "fn", "01;31", "01;31", "35", "32", "32", "36", "", "", 1,
       false},
      {nullptr, "ne", "01;31", "01;31", "35", "32", "32", "36", "", "", 1,
       true},
      {nullptr, "sl=1:cx=2:rv", "01;31", "01;31", "35", "32", "32", "36", "1",
       "2", -1, false},
      {nullptr, "rv=1", "01;31", "01;31", "35", "32", "32", "36", "", "", -1,
       false},
      {nullptr, "xx=1:se=33::bn=4", "01;31", "01;31", "35", "32", "4", "33", "",
       "", 1, false},
      {nullptr, "MS=4", "01;31", "01;31", "35", "32", "32", "36", "", "", 1,
       false},
      {nullptr, "ln=1:fn=2 ", "01;31", "01;31", "35", "1", "32", "36", "", "",
       1, false},
      {nullptr, "ms=4:mt", "4", "4", "35", "32", "32", "36", "", "", 1, false},
      {"7", "ms=4", "4", "7", "35", "32", "32", "36", "", "", 1, false},
      {"7;x", nullptr, "7;x", "7;x", "35", "32", "32", "36", "", "", 1, false},
      {"", "", "01;31", "01;31", "35", "32", "32", "36", "", "", 1, false},
  };
  for (auto const &r : rows) {
    // Without this, the "ne" row's shortened sequences and the -1 from "rv" would carry over into
    // later rows.
    reset_colors();
    // Building a std::string from a null pointer is undefined, so null gets a text of its own,
    // which also tells unset from empty in failure messages.
    std::string label = std::string(r.color ? r.color : "(unset)") + " / " +
                        (r.colors ? r.colors : "(unset)");
    // The environment outlives a row, so a null has to remove the variable rather than just skip
    // setting it.
    if (r.color)
      setenv("LORQ_COLOR", r.color, 1);
    else
      unsetenv("LORQ_COLOR");
    if (r.colors)
      setenv("LORQ_COLORS", r.colors, 1);
    else
      unsetenv("LORQ_COLORS");
    parse_color_list();
    EXPECT_STREQ(color_ms, r.ms) << label;
    EXPECT_STREQ(color_mc, r.mc) << label;
    EXPECT_STREQ(color_fn, r.fn) << label;
    EXPECT_STREQ(color_ln, r.ln) << label;
    EXPECT_STREQ(color_bn, r.bn) << label;
    EXPECT_STREQ(color_se, r.se) << label;
    EXPECT_STREQ(color_sl, r.sl) << label;
    EXPECT_STREQ(color_cx, r.cx) << label;
    EXPECT_EQ(color_mode, r.mode) << label;
    // With ne, both the start and end sequences lose their trailing "\33[K".
    EXPECT_STREQ(color_start_format, r.ne ? "\33[%sm" : "\33[%sm\33[K")
        << label;
    EXPECT_STREQ(color_end_text, r.ne ? "\33[m" : "\33[m\33[K") << label;
  }
  // Both variables belong to the whole process and would otherwise reach later tests in it.
  unsetenv("LORQ_COLOR");
  unsetenv("LORQ_COLORS");
  reset_colors();
  // Has to follow reset_colors, which sets the mode to 1.
  run_settings.color_mode = 0;
}
