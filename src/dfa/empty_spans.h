// Subexpressions that a bottom-up analysis of the postfix token list (the
// must strings, the literal sets) is sure to give its empty record, found in
// one cheap pass so that the analysis can skip them unread. In a UTF-8
// locale a class is an alternation of hundreds of byte sequences beside one
// large ASCII bracket; when the bracket gives nothing, so does the whole
// alternation, and reading its sequences is wasted.
#pragma once

#include <vector>

#include "src/dfa/dfa_internal.h"

// What a leaf token gives an analysis: something, the empty record, or
// something the analysis must see (no span holding it is skipped).
enum span_leaf { LEAF_GIVES, LEAF_EMPTY, LEAF_READ };

// False after TESTING_ONLY_dfa_skip_no_span(1): every span is read.
bool dfa_spans_skipped();

// Tests compare an analysis that skips with one that reads every token.
void TESTING_ONLY_dfa_skip_no_span(int on);

// For each token of d's list that begins a subexpression sure to give the
// empty record, the last token of the largest such one; -1 elsewhere.
// `leaf(t)` classifies leaf t. The rules beyond the leaves hold for every
// analysis that uses this: `*` gives the empty record, `+` of an empty one
// does, an alternation with an empty side and a concatenation of two empty
// ones do; `?` does for any operand when optional_forgets, else of an empty
// one. Subexpressions beginning at one token nest, so none is cut.
template <class Leaf>
std::vector<int> empty_spans(dfa_automaton const *d, bool optional_forgets,
                             Leaf const &leaf) {
  struct span {
    int start;
    bool empty, read;
  };
  std::vector<int> skip(size_t(d->token_count), -1);
  std::vector<span> stack;
  bool const skipping = dfa_spans_skipped();
  for (int i = 0; i < d->token_count; ++i) {
    int const t = d->token_list[i];
    span s{i, false, false};
    bool const unary =
        t == ZERO_OR_ONE || t == ZERO_OR_MORE || t == ONE_OR_MORE;
    bool const binary = t == CONCAT || t == ALTERNATE;
    // A broken list is left to the analysis' own checks, which stop there.
    if (stack.size() < size_t(unary) + 2 * size_t(binary)) break;
    if (unary) {
      s = stack.back();
      stack.pop_back();
      s.empty = s.empty || t == ZERO_OR_MORE ||
                (t == ZERO_OR_ONE && optional_forgets);
    } else if (binary) {
      span const right = stack.back();
      stack.pop_back();
      span const left = stack.back();
      stack.pop_back();
      s.start = left.start;
      s.read = left.read || right.read;
      s.empty =
          t == CONCAT ? left.empty && right.empty : left.empty || right.empty;
    } else {
      span_leaf const kind = leaf(t);
      s.empty = kind == LEAF_EMPTY;
      s.read = kind == LEAF_READ;
    }
    s.empty = s.empty && !s.read;
    // The last span seen to begin at a token is the largest.
    if (s.empty && skipping) skip[size_t(s.start)] = i;
    stack.push_back(s);
  }
  return skip;
}
