// Parser stub; the real parser replaces it.
#include "src/dfa/dfa_internal.h"

#include <cstring>

#include "lib/xalloc.h"

void dfa_initialise(dfa_automaton *d) {
  memset(d, 0, sizeof *d);
  d->byte_sets = static_cast<byte_set *>(xmalloc(sizeof(byte_set)));
  d->byte_set_capacity = 1;
  d->token_list = static_cast<int *>(xmalloc(sizeof(int)));
  d->token_capacity = 1;
}
void parse_pattern(char const *, size_t, dfa_automaton *) {}
void dfa_release_front(dfa_automaton *) {}
