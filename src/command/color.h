// Color configuration: the SGR values of LORQ_COLORS / LORQ_COLOR and the
// two operations through which the line output emits every sequence.
//
// A color value is a text of SGR parameters (decimal numbers separated by
// ";") placed between "\33[" and "m". An empty value means the element is not
// colored: begin_color and end_color then write nothing. Values set from
// LORQ_COLORS point into a private copy of that variable that lives until
// exit; a value from LORQ_COLOR is the environment's own text.
#pragma once

extern char const *color_ms;  // matches in lines shown as selected; "01;31"
extern char const *color_mc;  // matches in context lines; "01;31"
extern char const *color_fn;  // file names; "35"
extern char const *color_ln;  // line numbers; "32"
extern char const *color_bn;  // byte offsets; "32"
extern char const *color_se;  // separators and the group separator; "36"
extern char const *color_sl;  // rest of selected lines; ""
extern char const *color_cx;  // rest of context lines; ""

// "\33[%sm\33[K" and "\33[m\33[K"; the ne capability drops the "\33[K" parts.
extern char const *color_start_format;
extern char const *color_end_text;

// Reads LORQ_COLOR, then LORQ_COLORS; called once after parsing, only when
// colors are on. A malformed LORQ_COLORS keeps the entries before the fault
// and ignores the rest, silently.
void parse_color_list();

// Frees the copies of LORQ_COLORS that parse_color_list keeps, for a fuzz
// target that parses again and again; the values pointing into them must
// not be used afterwards. The program never calls it.
void TESTING_ONLY_color_list_release();

// Write the start and end sequences of value on standard output when colors
// are on and value is not empty; otherwise nothing.
void begin_color(char const *value);
void end_color(char const *value);
