// Default options from the environment: the words of LORQ_OPTIONS are put
// between the program name and the command-line arguments, so they are
// parsed first and the command line overrides them.
#pragma once

#include <cstddef>

// Copies the words of text, each followed by a NUL, one after another into
// buffer, which must hold strlen(text) + 1 bytes; returns the number of
// words. When slots is not null, slots[i] receives the start of word i.
// Words are separated by runs of space, tab, newline, vertical tab, form
// feed and carriage return. A backslash makes the next character part of the
// word whatever it is; a backslash that ends the text is kept as it is.
// Quotes are ordinary characters.
size_t split_option_words(char const *text, char *buffer, char **slots);

// Inserts the words of LORQ_OPTIONS after (*argv)[0], replacing *argc and
// *argv by a new vector that lives for the rest of the run. Returns the
// number of words inserted; 0 leaves the vector alone.
int prepend_env_options(int *argc, char ***argv);
