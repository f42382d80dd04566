// Placeholder body; preparation lands next.
#include "src/keyword_set/keyword_set.h"

char const *keyword_set_prepare(keyword_set *) { return nullptr; }
