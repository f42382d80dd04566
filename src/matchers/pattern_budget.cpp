// The estimate walks each piece once, as the compilers parse it, and keeps
// for every finished operand a summary of its expanded form instead of the
// form itself, so that an interval costs a few summary operations however
// large its counts. Concatenation of summaries is associative, so x{m} is
// found by repeated squaring.
//
// The model, with the C library's tree in mind (a group is an open and a
// close node, a{m,n} is m copies and n - m nested optional ones, a+ is a a*,
// x|y is one alternative node over both, nested to the left):
//   nodes      nodes of the expanded tree;
//   first/last positions a match may begin or end with;
//   follows    follow-set entries: each last position of x follows into
//              every first position of what comes after x;
//   shared     the same for the automaton in a UTF-8 locale, whose last
//              positions given their followers by one link share one list
//              of them: a reference each and the list once;
//   head       size of the closure of x's entry: what it reaches without
//              reading a byte;
//   tails      nodes of x whose closure runs out through x's exit, so that
//              each of them also holds the head of what follows;
//   closures   closure entries of all nodes;
//   nullable   x matches the empty string.
// Doubles saturate to infinity instead of wrapping.
#include "src/matchers/pattern_budget.h"

#include <regex.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "lib/diag.h"
#include "src/matchers/group_nesting.h"
#include "src/settings/settings.h"

namespace {

struct cost {
  double nodes = 0, first = 0, last = 0, follows = 0, shared = 0;
  double head = 0, tails = 0, closures = 0;
  bool nullable = true;
};

// A byte or a byte set.
cost byte_leaf() {
  cost c;
  c.nodes = c.first = c.last = c.head = c.closures = 1;
  c.nullable = false;
  return c;
}

// An anchor or a back-reference: a position that reads nothing.
cost empty_step_leaf() {
  cost c;
  c.nodes = c.first = c.last = c.head = c.tails = c.closures = 1;
  return c;
}

// A construct as the automaton spells it (a character class in a UTF-8
// locale: an alternation of byte sequences, `size` measured on it alone).
// The measure counts the END and CONCAT tokens that close a pattern, and
// END in each last position's follow set: neither is the construct's.
cost spelt_leaf(dfa_size const &size) {
  cost c = byte_leaf();
  c.nodes = double(std::max<size_t>(size.tokens, 3) - 2);
  c.follows = double(size.follows - std::min(size.follows, size.last));
  c.shared = c.follows;
  c.first = double(std::max<size_t>(size.first, 1));
  c.last = double(std::max<size_t>(size.last, 1));
  return c;
}

// A group's open or close node: no position, one empty step.
cost group_mark() {
  cost c;
  c.nodes = c.head = c.tails = c.closures = 1;
  return c;
}

cost concat(cost const &a, cost const &b) {
  cost c;
  c.nodes = a.nodes + b.nodes + 1;
  c.first = a.first + (a.nullable ? b.first : 0);
  c.last = b.last + (b.nullable ? a.last : 0);
  c.follows = a.follows + b.follows + a.last * b.first;
  c.shared =
      a.shared + b.shared + (a.last * b.first > 0 ? a.last + b.first : 0);
  c.head = a.head + (a.nullable ? b.head : 0);
  c.tails = b.tails + (b.nullable ? a.tails : 0);
  c.closures = a.closures + b.closures + a.tails * b.head;
  c.nullable = a.nullable && b.nullable;
  return c;
}

// A group around inner: its open node, inner, its close node.
cost group(cost const &inner) {
  return concat(group_mark(), concat(inner, group_mark()));
}

cost alternate(cost const &a, cost const &b) {
  cost c;
  c.nodes = a.nodes + b.nodes + 1;
  c.first = a.first + b.first;
  c.last = a.last + b.last;
  c.follows = a.follows + b.follows;
  c.shared = a.shared + b.shared;
  c.head = 1 + a.head + b.head;
  c.nullable = a.nullable || b.nullable;
  c.tails = a.tails + b.tails + (c.nullable ? 1 : 0);
  c.closures = a.closures + b.closures + c.head;
  return c;
}

cost optional(cost const &a) { return alternate(a, cost{}); }

cost star(cost const &a) {
  cost c = a;
  c.nodes = a.nodes + 1;
  c.follows = a.follows + a.last * a.first;
  c.shared = a.shared + (a.last * a.first > 0 ? a.last + a.first : 0);
  c.head = 1 + a.head;
  c.tails = a.tails + 1;
  c.closures = a.closures + c.tails * c.head;
  c.nullable = true;
  return c;
}

// count copies of a in a row; the empty string for 0.
cost power(cost a, long count) {
  cost result;
  bool any = false;
  while (count > 0) {
    if (count & 1) {
      result = any ? concat(result, a) : a;
      any = true;
    }
    count >>= 1;
    if (count) a = concat(a, a);
  }
  return result;
}

// a{low,high}; high -1 for no upper bound.
cost interval(cost const &a, long low, long high) {
  cost c = power(a, low);
  if (high < 0) return low ? concat(c, star(a)) : star(a);
  if (high > low) {
    cost rest = power(optional(a), high - low);
    c = low ? concat(c, rest) : rest;
  }
  return c;
}

// One group being read: the alternatives finished so far, the sequence of
// the current alternative, and its last operand, which postfix operators
// still apply to.
struct group_frame {
  cost alternatives, sequence, operand;
  bool has_alternatives = false, has_sequence = false, has_operand = false;

  void flush_operand() {
    if (!has_operand) return;
    sequence = has_sequence ? concat(sequence, operand) : operand;
    has_sequence = true;
    has_operand = false;
  }
  void push(cost const &c) {
    flush_operand();
    operand = c;
    has_operand = true;
  }
  void end_alternative() {
    flush_operand();
    cost s = has_sequence ? sequence : cost{};
    alternatives = has_alternatives ? alternate(alternatives, s) : s;
    has_alternatives = true;
    has_sequence = false;
  }
  cost finish() {
    end_alternative();
    return alternatives;
  }
};

// Reads "m}", "m,}", ",n}" or "m,n}" (the closing brace written as the
// syntax wants it) from p[i]; sets *low, *high (-1: none) and returns the
// index after it, or 0 when no valid interval starts there.
size_t read_interval(char const *p, size_t size, size_t i, bool bk_braces,
                     long *low, long *high) {
  auto number = [&](long *out) {
    size_t start = i;
    long v = 0;
    while (i < size && p[i] >= '0' && p[i] <= '9') {
      if (v < 1000000) v = v * 10 + (p[i] - '0');
      i++;
    }
    *out = v;
    return i > start;
  };
  bool has_low = number(low);
  if (!has_low) *low = 0;
  *high = *low;
  if (i < size && p[i] == ',') {
    i++;
    if (!number(high)) *high = -1;
  } else if (!has_low) {
    return 0;
  }
  if (bk_braces) {
    if (i + 1 < size && p[i] == '\\' && p[i + 1] == '}') return i + 2;
    return 0;
  }
  if (i < size && p[i] == '}') return i + 1;
  return 0;
}

// The leaves of character constructs as the automaton spells them, each
// text measured once; or, with `bound`, a leaf above any measured one (the
// largest classes measure about 1400 tokens, 1000 follow entries, 32 first
// and 330 last positions; spelt-out members grow with the text), which
// costs no parse.
struct construct_sizes {
  dfa_syntax syntax;
  bool bound;
  std::map<std::string, cost, std::less<>> known;

  cost of(char const *text, size_t length) {
    if (bound) {
      size_t const tokens = 8192 + 32 * length;
      return spelt_leaf({tokens + 2, tokens + 1024, 256, 1024});
    }
    std::string_view const key(text, length);
    auto at = known.find(key);
    if (at == known.end())
      at = known
               .emplace(std::string(key),
                        spelt_leaf(dfa_measure(text, length, syntax)))
               .first;
    return at->second;
  }
};

// The cost of one piece; with `sizes`, brackets, `.` and the class escapes
// cost what the automaton makes of them.
cost piece_cost(char const *p, size_t size, uint32_t syntax,
                construct_sizes *sizes) {
  bool const limited = syntax & RE_LIMITED_OPS;
  bool const plain_bar = (syntax & RE_NO_BK_VBAR) && !limited;
  bool const bk_bar = !(syntax & RE_NO_BK_VBAR) && !limited;
  bool const bk_plus = syntax & RE_BK_PLUS_QM;
  bool const intervals = syntax & RE_INTERVALS;
  bool const bk_braces = !(syntax & RE_NO_BK_BRACES);
  bool const plain_parens = syntax & RE_NO_BK_PARENS;
  bool const backrefs = !(syntax & RE_NO_BK_REFS);
  bool const list_escapes = syntax & RE_BACKSLASH_ESCAPE_IN_LISTS;

  std::vector<group_frame> groups(1);
  for (size_t i = 0; i < size;) {
    group_frame &g = groups.back();
    char const c = p[i];
    bool const escaped = c == '\\' && i + 1 < size;
    char const op = escaped ? p[i + 1] : c;
    size_t const next = i + (escaped ? 2 : 1);
    enum {
      ATOM,
      EMPTY_STEP,
      OPEN,
      CLOSE,
      BAR,
      STAR,
      PLUS,
      QUESTION,
      BRACE
    } kind;
    if (c == '[') {
      size_t const start = i;
      i = bracket_expression_end(p, size, i, list_escapes);
      g.push(sizes ? sizes->of(p + start, i - start) : byte_leaf());
      continue;
    }
    if (sizes && (escaped ? strchr("wWsS", op) != nullptr : c == '.')) {
      g.push(sizes->of(p + i, next - i));
      i = next;
      continue;
    }
    kind = ATOM;
    if (escaped) {
      if (op == '(' && !plain_parens)
        kind = OPEN;
      else if (op == ')' && !plain_parens)
        kind = CLOSE;
      else if (op == '|' && bk_bar)
        kind = BAR;
      else if ((op == '+' || op == '?') && bk_plus && !limited)
        kind = op == '+' ? PLUS : QUESTION;
      else if (op == '{' && intervals && bk_braces)
        kind = BRACE;
      else if (op >= '1' && op <= '9' && backrefs)
        kind = EMPTY_STEP;
      else if (strchr("<>bB`'", op))
        kind = EMPTY_STEP;
    } else {
      if (c == '(' && plain_parens)
        kind = OPEN;
      else if (c == ')' && plain_parens)
        kind = CLOSE;
      else if (c == '|' && plain_bar)
        kind = BAR;
      else if (c == '*')
        kind = STAR;
      else if ((c == '+' || c == '?') && !bk_plus && !limited)
        kind = c == '+' ? PLUS : QUESTION;
      else if (c == '{' && intervals && !bk_braces)
        kind = BRACE;
      else if (c == '^' || c == '$')
        kind = EMPTY_STEP;
    }
    // A postfix operator with nothing to apply to is an ordinary byte.
    if ((kind == STAR || kind == PLUS || kind == QUESTION || kind == BRACE) &&
        !g.has_operand)
      kind = ATOM;
    long low = 0, high = 0;
    if (kind == BRACE) {
      size_t after = read_interval(p, size, next, bk_braces, &low, &high);
      if (!after) {
        kind = ATOM;
      } else {
        g.operand = interval(g.operand, low, high);
        i = after;
        continue;
      }
    }
    i = next;
    switch (kind) {
      case ATOM:
        g.push(byte_leaf());
        break;
      case EMPTY_STEP:
        g.push(empty_step_leaf());
        break;
      case OPEN:
        groups.emplace_back();
        break;
      case CLOSE:
        if (groups.size() > 1) {
          cost inner = g.finish();
          groups.pop_back();
          groups.back().push(group(inner));
        } else {
          g.push(byte_leaf());
        }
        break;
      case BAR:
        g.end_alternative();
        break;
      case STAR:
        g.operand = star(g.operand);
        break;
      case PLUS:
        g.operand = concat(g.operand, star(g.operand));
        break;
      case QUESTION:
        g.operand = optional(g.operand);
        break;
      case BRACE:
        break;
    }
  }
  while (groups.size() > 1) {
    cost inner = groups.back().finish();
    groups.pop_back();
    groups.back().push(group(inner));
  }
  return groups.back().finish();
}

}  // namespace

namespace {

double cost_excess(char const *pattern, size_t size, uint32_t syntax_word,
                   construct_sizes *sizes) {
  // Only a UTF-8 locale spells constructs out; elsewhere the automaton's
  // estimate stays the C library's.
  bool const shared = sizes && utf8_locale;
  double excess = 0;
  for_each_pattern_piece(pattern, size, [&](char const *piece, size_t length) {
    cost c = piece_cost(piece, length, syntax_word, sizes);
    double total = c.nodes + (shared ? c.shared : c.follows) + c.closures;
    double own = 4 * (double(length) + 1);
    if (total > own) excess += total - own;
  });
  return excess;
}

}  // namespace

double pattern_cost_excess(char const *pattern, size_t size,
                           uint32_t syntax_word) {
  return cost_excess(pattern, size, syntax_word, nullptr);
}

bool check_pattern_budget(char const *pattern, size_t size,
                          uint32_t syntax_word, std::string *error) {
  if (pattern_cost_excess(pattern, size, syntax_word) <= PATTERN_BUDGET)
    return true;
  *error = "Regular expression too big";
  return false;
}

double automaton_cost_excess(char const *pattern, size_t size,
                             uint32_t syntax_word, dfa_syntax const &syntax) {
  construct_sizes sizes{syntax, false, {}};
  return cost_excess(pattern, size, syntax_word, &sizes);
}

bool check_automaton_budget(char const *pattern, size_t size,
                            uint32_t syntax_word, dfa_syntax const &syntax,
                            std::string *error) {
  // Most patterns are within the budget whatever their classes spell:
  // those need no construct parsed.
  construct_sizes bound{syntax, true, {}};
  if (cost_excess(pattern, size, syntax_word, &bound) <= PATTERN_BUDGET ||
      automaton_cost_excess(pattern, size, syntax_word, syntax) <=
          PATTERN_BUDGET)
    return true;
  *error = "Regular expression too big";
  return false;
}
