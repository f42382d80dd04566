// Color configuration: reads LORQ_COLORS / LORQ_COLOR into the color values
// of the run's settings. Values set from LORQ_COLORS point into a private
// copy of that variable that lives until exit; a value from LORQ_COLOR is the
// environment's own text.
#pragma once

#include "src/settings/settings.h"

// Reads LORQ_COLOR, then LORQ_COLORS; called once after parsing, only when
// colors are on. A malformed LORQ_COLORS keeps the entries before the fault
// and ignores the rest, silently.
void parse_color_list();

// Frees the copies of LORQ_COLORS that parse_color_list keeps, for a fuzz
// target that parses again and again; the values pointing into them must
// not be used afterwards. The program never calls it.
void TESTING_ONLY_color_list_release();
