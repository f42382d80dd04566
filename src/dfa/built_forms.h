// Forms of the commonest character sets of a UTF-8 locale, made when the
// program was built, so that a start-up need not make them again: making
// the form of \w (some 760 ranges) costs more than the rest of a small
// search. tools/class_forms.cpp writes the table under C.UTF-8 with the
// build machine's C library.
//
// An entry holds the key emit_character_set files a form under (the eight
// words of the set's invalid bytes, then its ranges as first, last) and the
// form made for it. An entry is used only for a set whose key equals it
// word for word, so the classes are always those of the running C library:
// a library that classifies one character otherwise makes another key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct byte_set;

struct built_form {
  uint32_t const *key;
  size_t key_size;
  // Postfix tokens; a set token is CSET_BASE plus an index into sets.
  int const *tokens;
  size_t token_count;
  byte_set const *sets;
  size_t set_count;
};

// The table, ended by an entry whose key is null. Weak: a binary linked
// without the generated table (the generator, the unit tests) has none,
// and its address is then null.
extern built_form const lorq_built_forms[] __attribute__((weak));

// Writes the C++ source of a table holding every form this process has
// made so far (tools/class_forms.cpp).
void dfa_write_built_forms(FILE *out);

// Makes emit_character_set ignore the table (on nonzero), for tests.
void TESTING_ONLY_dfa_ignore_built_forms(int on);

// How many entries of the table differ from the form made afresh from their
// key under the current locale; *entries receives the table's size.
size_t TESTING_ONLY_dfa_built_forms_disagreeing(size_t *entries);
