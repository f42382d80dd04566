// Text forms of tokens, byte sets and postfix lists; the grammar of the
// output is described in dump.h.
#include "tests/dfa/dump.h"

#include <cstdio>
#include <cstring>

// Turns the engine's tokens, byte sets and postfix lists into short strings that a test can
// compare in one line. Each run starts from one shared syntax setting, which test_state copies
// into an automaton before the lexer or parser works on it. The lexer path prints tokens as they
// are returned, while the parser path prints the list left in the automaton; both go through
// dump_token, so they share one notation. An unknown syntax name aborts the run.
uint32_t syntax_word(char const *name) {
  if (strcmp(name, "lorq") == 0) return BASIC_SYNTAX_WORD;
  if (strcmp(name, "elorq") == 0) return EXTENDED_SYNTAX_WORD;
  if (strcmp(name, "awk") == 0) return AWK_SYNTAX_WORD;
  fprintf(stderr, "unknown syntax word %s\n", name);
  abort();
}

// One function-local object serves all callers, so a change made through the reference lasts until
// the next change or setup call.
dfa_syntax &test_syntax() {
  static dfa_syntax syntax{BASIC_SYNTAX_WORD, 0, '\n', 0};
  return syntax;
}

void test_syntax_setup(char const *word, int fold, unsigned char eol) {
  test_syntax() = {syntax_word(word), fold, eol, 0};
}

// The returned record points into d, so d must outlive it and stay at the same address.
dfa_compile_state test_state(dfa_automaton *d) {
  dfa_initialise(d, test_syntax());
  dfa_compile_state state{};
  state.syntax = &d->syntax;
  state.automaton = d;
  state.warnings_are_errors = !test_syntax().warnings_allowed;
  return state;
}

char const *test_parse(dfa_automaton *d, std::string const &pattern) {
  dfa_compile_state state = test_state(d);
  return parse_pattern(&state, pattern.data(), pattern.size());
}

static std::string dump_byte(unsigned c, bool in_set) {
  if (c == '\\') return "\\\\";
  if (in_set && (c == ']' || c == '-' || c == '^'))
    return std::string("\\") + char(c);
  // Space (0x20) falls outside this range and prints as \x20, which keeps a plain space free to
  // separate tokens.
  if (c > 0x20 && c < 0x7f) return std::string(1, char(c));
  char hex[8];
  snprintf(hex, sizeof hex, "\\x%02x", c);
  return hex;
}

std::string dump_set(byte_set const &set) {
  int members = 0;
  for (unsigned c = 0; c < 256; c++) members += byte_set_has(&set, c);
  // Exactly 128 members still prints the positive form; a set of all 256 prints as [^].
  bool const negated = members > 128;
  std::string out = negated ? "[^" : "[";
  for (unsigned c = 0; c < 256;) {
    // In the negated form the runs are made of absent bytes, so a set lacking only newline gives
    // [^\x0a].
    if (byte_set_has(&set, c) == negated) {
      c++;
      continue;
    }
    unsigned end = c;
    while (end + 1 < 256 && byte_set_has(&set, end + 1) != negated) end++;
    out += dump_byte(c, true);
    // For a, b, c the difference is 2 and the output is a-c; for a, b it is 1 and both bytes print
    // side by side.
    if (end - c >= 2) {
      out += '-';
      out += dump_byte(end, true);
    } else if (end != c) {
      out += dump_byte(end, true);
    }
    c = end + 1;
  }
  return out + "]";
}

std::string dump_token(int t, dfa_automaton const *d,
                       dfa_compile_state const *lexer) {
  if (token_is_byte(t)) return dump_byte(unsigned(t), false);
  if (token_is_set(t)) {
    // A set token past the stored sets prints a marker instead of reading beyond the array.
    if (t - CSET_BASE >= d->byte_set_count) return "?set";
    return dump_set(d->byte_sets[t - CSET_BASE]);
  }
  switch (t) {
    case END:
      return "END";
    case EMPTY_MATCH:
      return "EMPTY";
    case BACKREF_TOKEN:
      return "BACKREF";
    case LINE_START:
      return "BOL";
    case LINE_END:
      return "EOL";
    case WORD_START:
      return "BOW";
    case WORD_END:
      return "EOW";
    case WORD_BOUNDARY:
      return "WB";
    case NOT_WORD_BOUNDARY:
      return "NWB";
    case ZERO_OR_ONE:
      return "QM";
    case ZERO_OR_MORE:
      return "STAR";
    case ONE_OR_MORE:
      return "PLUS";
    case CONCAT:
      return "CAT";
    case ALTERNATE:
      return "OR";
    case LPAREN:
      return "LP";
    case RPAREN:
      return "RP";
    case REPEAT_RANGE:
      if (!lexer) return "{?}";
      // A negative maximum means no upper bound, so minimum 2 with maximum -1 prints {2,}.
      return "{" + std::to_string(lexer->repeat_min) + "," +
             (lexer->repeat_max < 0 ? std::string()
                                    : std::to_string(lexer->repeat_max)) +
             "}";
    default:
      return "?" + std::to_string(t);
  }
}

std::string dump_tokens(dfa_automaton const *d) {
  std::string out;
  for (int i = 0; i < d->token_count; i++) {
    if (i) out += ' ';
    out += dump_token(d->token_list[i], d);
  }
  return out;
}

std::string dump_lexer(std::string const &pattern, char const **error) {
  dfa_automaton d;
  dfa_compile_state state = test_state(&d);
  lex_start(&state, pattern.data(), pattern.size());
  std::string out;
  for (int t; (t = next_token(&state)) != END;) {
    if (!out.empty()) out += ' ';
    // The interval counts live in the lexer's record, not in the token, so each token is printed
    // before the next is fetched.
    out += dump_token(t, &d, &state);
  }
  if (error) *error = state.error;
  dfa_release_front(&d);
  return out;
}

std::string dump_parse(std::string const &pattern, dfa_automaton *d) {
  test_parse(d, pattern);
  return dump_tokens(d);
}
