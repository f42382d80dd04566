// Placeholder until the filters land: nothing is ever excluded.
#include "src/command/filter.h"

struct name_filter {
  int unused;
};

name_filter *filter_create() { return new name_filter{}; }
void filter_add(name_filter *, char const *, int) {}
int filter_add_file(name_filter *, char const *, int, char) { return 0; }
bool filter_excludes(name_filter const *, char const *) { return false; }
