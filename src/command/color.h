// Color configuration: the SGR values of LORQ_COLORS / LORQ_COLOR and the
// two operations through which the line output emits every sequence.
#pragma once

// Reads LORQ_COLOR, then LORQ_COLORS; called after parsing when colors are on.
void parse_color_list();
