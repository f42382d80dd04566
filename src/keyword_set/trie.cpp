// Placeholder bodies; the trie lands next.
#include "src/keyword_set/keyword_set.h"

unsigned char case_fold_table[256];

keyword_set *keyword_set_create(unsigned char const *) { return nullptr; }
char const *keyword_set_add(keyword_set *, char const *, size_t) {
  return "memory exhausted";
}
void keyword_set_destroy(keyword_set *) {}
void matcher_keyword_set_create(keyword_set **out) { *out = nullptr; }
