// Placeholder until the color configuration lands.
#include "src/command/color.h"

void parse_color_list() {}
