// Compact text forms of the DFA engine's front-half data, so that lexer and
// parser tests compare one string per case.
//
// A byte token prints as itself when it is a graphic ASCII byte (a backslash
// as \\) and as \xNN otherwise; a set token prints as its members in
// brackets, runs of three or more as lo-hi and `\ ] - ^` escaped, or, with
// more than 128 members, as ^ and the bytes it lacks; every other token
// prints as a word: END EMPTY BACKREF BOL EOL BOW EOW WB NWB QM STAR PLUS
// CAT OR LP RP, and an interval as {min,max} ({min,} with no upper bound).
// Tokens are separated by single spaces, so a one-character item is always
// a byte.
#pragma once

#include <cstdint>
#include <string>

#include "src/dfa/dfa_internal.h"
#include "src/matchers/regex_matcher.h"

// The syntax word of a row name: "lorq", "elorq" or "awk".
uint32_t syntax_word(char const *name);

// The syntax the helpers below compile under: test_syntax_setup sets it,
// warnings refused; tests may change it in between.
dfa_syntax &test_syntax();
void test_syntax_setup(char const *word, int fold, unsigned char eol = '\n');

// A compile record for d, initialised (dfa_initialise) under test_syntax().
dfa_compile_state test_state(dfa_automaton *d);
// Initialises d under test_syntax() and parses the pattern into it; the
// first error, or null.
char const *test_parse(dfa_automaton *d, std::string const &pattern);

std::string dump_set(byte_set const &set);
// An interval shows its counts when the lexer that gave it is given.
std::string dump_token(int token, dfa_automaton const *d,
                       dfa_compile_state const *lexer = nullptr);
// The postfix list of d.
std::string dump_tokens(dfa_automaton const *d);
// The tokens the lexer returns for the pattern under the current settings,
// up to END (not printed); *error, when given, is set to the lexer's first
// error or null.
std::string dump_lexer(std::string const &pattern,
                       char const **error = nullptr);
// The postfix list of the pattern, parsed under the current settings; the
// automaton is left initialised and parsed for further checks.
std::string dump_parse(std::string const &pattern, dfa_automaton *d);
