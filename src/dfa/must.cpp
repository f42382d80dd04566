// Must-string stub; the real extraction replaces it.
#include "src/dfa/dfa_internal.h"

void dfamust(dfa_automaton *) {}
