// Matching an option argument against a list of accepted words.
#pragma once

// words is a null-terminated list; values[i] is the value that words[i]
// stands for. The argument is accepted when it equals a word, when it is a
// prefix of exactly one word, or when it is a prefix of several words that
// all carry the same value; the result is the index of the equal word, or of
// the first word it is a prefix of.
//
// Otherwise the result is -1, after this has been written to standard
// error: the diagnostic "invalid argument A for O" (no word starts with the
// argument) or "ambiguous argument A for O", with both quoted, then
// "Valid arguments are:" and the quoted words, one per line, words of equal
// value joined by ", ". The caller then ends the run.
int match_argument(char const *option, char const *argument,
                   char const *const *words, int const *values);

// The diagnostic and the list of valid words of match_argument, for an
// option that accepts its words by a rule of its own.
void report_bad_argument(char const *option, char const *argument,
                         char const *const *words, int const *values,
                         bool ambiguous);
