// Placeholder until the traversal lands: every operand selects nothing.
#include "src/search/traverse.h"

int search_operand(char const *, ancestry_record *) { return 1; }
int search_directory(char const *, ancestry_record *) { return 1; }
