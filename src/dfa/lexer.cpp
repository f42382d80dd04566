// Lexer stub; the real lexer replaces it.
#include "src/dfa/dfa_internal.h"

#include <cctype>

uint32_t syntax_flags;
int fold_case;
unsigned char dfa_line_end_byte = '\n';
int syntax_is_set;

unsigned char const *lex_cursor;
size_t lex_remaining;
int last_token = END;
int operand_expected;
int open_groups;
int repeat_min;
int repeat_max;
int collation_is_complex;
dfa_automaton *lex_automaton;

char_class const class_table[12] = {
    {"alpha", isalpha}, {"upper", isupper}, {"lower", islower},
    {"digit", isdigit}, {"xdigit", isxdigit}, {"space", isspace},
    {"punct", ispunct}, {"alnum", isalnum}, {"print", isprint},
    {"graph", isgraph}, {"cntrl", iscntrl}, {"blank", isblank},
};

void lex_start(char const *pattern, size_t length, dfa_automaton *d) {
  lex_cursor = reinterpret_cast<unsigned char const *>(pattern);
  lex_remaining = length;
  lex_automaton = d;
}
int next_token() { return last_token = END; }
void set_byte_folded(unsigned c, byte_set *set) { byte_set_add(set, c); }
int intern_byte_set(byte_set const *) { return 0; }
