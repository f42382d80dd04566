// Placeholder body; the search lands next.
#include "src/keyword_set/keyword_set.h"

size_t keyword_set_search(keyword_set const *, char const *, size_t,
                          keyword_match *) {
  return SIZE_MAX;
}
