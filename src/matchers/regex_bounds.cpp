// Exact bounds by automata (regex_matcher.h): for a list without
// back-references the unwrapped patterns compiled anchored (src/dfa/dfa.h),
// built once for the run by the first exact-mode call, or before the
// workers of a run that asks exact mode start, and copied into each
// scratch, whose copy is the only part a search writes.
// The -w rule is applied here to the starts and ends the automata give;
// where a multibyte word character follows an end, the C library's engine
// decides instead.
#include <mutex>

#include "src/dfa/dfa.h"
#include "src/matchers/matcher.h"
#include "src/matchers/regex_internal.h"
#include "src/matchers/regex_matcher.h"
#include "src/settings/settings.h"

namespace {

// Builds the bounds prototype of the compiled record, once for the run.
void build_bounds(regex_compiled const *c) {
  // The same settings as the line-selecting automaton's compile, without
  // the -w or -x wrapping: exact mode applies those rules itself.
  dfa_automaton *anchored = dfa_allocate();
  // The text compiled already, unwrapped; it cannot fail again.
  if (dfa_compile(c->library_text, c->library_size,
                  dfa_syntax_of(c->bounds_dfa_word, ignore_case), anchored,
                  0)) {
    free(anchored);
    return;
  }
  c->bounds_dfa = anchored;
  c->bounds_prototype = dfa_bounds_create(anchored);
}

}  // namespace

void regex_prepare_shared(regex_compiled const *c, bool exact_wanted) {
  if (c->open) regex_prepare_shared(c->open, exact_wanted);
  // Line mode asks for the bounds only to look at a rejected line again.
  if (c->pattern_dfa && (exact_wanted || c->recheck_invalid))
    std::call_once(c->bounds_once, build_bounds, c);
}

dfa_bounds *scratch_bounds(regex_compiled const *c, regex_scratch *s) {
  // A plain-string list has no automaton: the fixed-string search gives
  // its bounds.
  if (s->bounds || !c->pattern_dfa) return s->bounds;
  std::call_once(c->bounds_once, build_bounds, c);
  if (c->bounds_prototype) s->bounds = dfa_bounds_copy(c->bounds_prototype);
  return s->bounds;
}

// Exact mode by automata, with the answers of verify_candidate's exact mode
// over the whole list: the leftmost start at or after `from`, the longest
// end there; under -w the longest end that is a word there, else the next
// start, where an empty match counts only when nothing longer starts with
// it, and a match over the rest of the line from `from` counts under -x as
// it is.
size_t exact_bounds(regex_compiled const *c, regex_scratch *scratch,
                    dfa_bounds *bounds, char *buffer, size_t size,
                    size_t *found_length, char const *from, bool line_rule) {
  char *const end = buffer + size - 1;  // the terminator
  if (from == buffer || !dfa_bounds_marked(bounds, buffer, end))
    dfa_bounds_mark(bounds, buffer, end);
  for (char *s = dfa_bounds_next_start(bounds, from); s;
       s = dfa_bounds_next_start(bounds, s + 1)) {
    char *longest;
    char *word_end;
    bool empty;
    dfa_bounds_ends(bounds, s, &longest, &word_end, &empty);
    char *e = longest;
    if (word_regexp && !(line_regexp && s == from && e == end)) {
      if (is_word_character_before(buffer, s, end)) continue;
      if (line_rule && !word_end && empty && !is_word_character_at(s, end)) {
        e = s;
      } else if (e == s) {
        if (is_word_character_at(e, end)) continue;
      } else if (word_end) {
        e = word_end;
        // The automata judge the byte after an end, and every byte of a
        // multibyte character is a non-word byte to them: an end before a
        // multibyte letter is no word end, and a shorter one may be. The C
        // library's engine, which reads characters, decides that line.
        if (is_word_character_at(e, end))
          return verify_candidate(c, scratch, buffer, from, buffer + size,
                                  VERIFY_EXACT, found_length);
      } else {
        continue;
      }
    }
    *found_length = size_t(e - s);
    return size_t(s - buffer);
  }
  return MATCH_NONE;
}

size_t regex_exact_mode(regex_compiled const *c, regex_scratch *scratch,
                        char *buffer, size_t size, size_t *found_length,
                        char const *from) {
  if (dfa_bounds *bounds = scratch_bounds(c, scratch))
    return exact_bounds(c, scratch, bounds, buffer, size, found_length, from);
  return verify_candidate(c, scratch, buffer, from, buffer + size, VERIFY_EXACT,
                          found_length);
}
