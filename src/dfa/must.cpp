// dfamust finds a string that every match of the pattern must contain, so
// that a keyword search can skip the text where no match can be, and tells
// whether the pattern matches exactly that string and nothing else, so that
// a keyword hit can settle a line without running the automaton. It
// evaluates the postfix token list on a stack of must_info records, one per
// subexpression: what every match contains, begins with and ends with, and
// the one string it matches when there is only one. Leaves give one-byte
// strings (sets, anchors and back-references give nothing), repetitions
// forget what may be absent, concatenation joins the suffix of the left
// part to the prefix of the right one, and alternation keeps only what both
// sides share. The result is the longest contained string of the whole
// pattern. Strings are NUL-terminated, which is why a NUL byte leaf stops
// the analysis with no result. Every record is released before returning;
// only the result, copied into a must_string, outlives the call.
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/xalloc.h"
#include "src/dfa/dfa_internal.h"
#include "src/dfa/empty_spans.h"

// Owned NUL-terminated strings, none of which occurs inside another.
struct string_list {
  char **items;  // capacity slots, the first count in use
  int count;
  int capacity;
};

// What one subexpression's matches have in common. A null text is the empty
// string; every non-null text is owned.
struct must_info {
  string_list contained;  // every match contains each of these
  char *prefix_text;      // every match begins with it
  char *suffix_text;      // every match ends with it
  char *exact_text;       // the one string matched; empty: not a single one
};

static char const *must_text(char const *s) { return s ? s : ""; }
static bool must_empty(char const *s) { return !s || !*s; }

// The first place in text where pattern occurs, or null; an empty text
// contains nothing.
static char const *contains_substring(char const *text, char const *pattern) {
  if (!*text) return nullptr;
  return strstr(text, pattern);
}

// old extended by extra; old may be null (empty).
static char *append_string(char *old, char const *extra) {
  if (must_empty(extra)) return old;
  size_t old_length = old ? strlen(old) : 0;
  size_t extra_length = strlen(extra);
  char *result =
      static_cast<char *>(xrealloc(old, old_length + extra_length + 1));
  memcpy(result + old_length, extra, extra_length + 1);
  return result;
}

static void clear_list(string_list *list) {
  for (int i = 0; i < list->count; i++) free(list->items[i]);
  free(list->items);
  *list = string_list{};
}

static void reset_must_info(must_info *m) {
  free(m->prefix_text);
  free(m->suffix_text);
  free(m->exact_text);
  m->prefix_text = m->suffix_text = m->exact_text = nullptr;
  clear_list(&m->contained);
}

// Adds the first n bytes of s, unless a string of the list already holds
// them; strings the new one holds are dropped first.
static void add_to_list(string_list *list, char const *s, size_t n) {
  char *copy = xmemdup0(s, n);
  for (int i = 0; i < list->count; i++) {
    if (contains_substring(list->items[i], copy)) {
      free(copy);
      return;
    }
  }
  for (int i = 0; i < list->count;) {
    if (contains_substring(copy, list->items[i])) {
      // The last entry fills the slot and is examined in its turn.
      free(list->items[i]);
      list->items[i] = list->items[--list->count];
    } else {
      i++;
    }
  }
  if (list->count == list->capacity) {
    list->capacity += list->capacity / 2 + 1;
    list->items = static_cast<char **>(
        xrealloc(list->items, sizeof(char *) * size_t(list->capacity)));
  }
  list->items[list->count++] = copy;
}

static void merge_lists(string_list *list, string_list const *other) {
  for (int i = 0; i < other->count; i++)
    add_to_list(list, other->items[i], strlen(other->items[i]));
}

// Every longest piece of a, starting at each of its bytes, that b contains.
static void common_substrings(char const *a, char const *b, string_list *out) {
  for (size_t k = 0; a[k]; k++) {
    size_t best = 0;
    for (char const *hit = strchr(b, a[k]); hit; hit = strchr(hit + 1, a[k])) {
      size_t m = 0;
      while (a[k + m] && a[k + m] == hit[m]) m++;
      if (m > best) best = m;
    }
    if (best > 0) add_to_list(out, a + k, best);
  }
}

// The strings both lists guarantee: what every pair of them shares. Returns
// false, leaving *result empty, when its storage cannot be had.
static bool intersect_lists(string_list const *l, string_list const *r,
                            string_list *result) {
  *result = string_list{};
  result->capacity = 1;
  result->items = static_cast<char **>(malloc(sizeof(char *)));
  if (!result->items) {
    result->capacity = 0;
    return false;
  }
  for (int i = 0; i < l->count; i++) {
    for (int j = 0; j < r->count; j++) {
      string_list pieces{};
      common_substrings(l->items[i], r->items[j], &pieces);
      merge_lists(result, &pieces);
      clear_list(&pieces);
    }
  }
  return true;
}

// The longest common prefix (from_end false) or suffix of a and b, owned.
static char *common_affix(char const *a, char const *b, bool from_end) {
  a = must_text(a);
  b = must_text(b);
  size_t la = strlen(a), lb = strlen(b);
  size_t n = 0;
  if (from_end) {
    while (n < la && n < lb && a[la - 1 - n] == b[lb - 1 - n]) n++;
    return xmemdup0(a + la - n, n);
  }
  while (n < la && n < lb && a[n] == b[n]) n++;
  return xmemdup0(a, n);
}

// Invariants of every list the parser makes: a breach is a fault of the
// engine, which stops there.
static void must_check(bool holds, char const *text) {
  if (holds) return;
  fprintf(stderr, "must strings: %s\n", text);
  abort();
}

// Strings joined by concatenation stop growing at this length. Every piece
// of a contained string, prefix or suffix is one too, so cutting keeps them
// true; an exact text that would grow past it is given up. Without the cut
// a group repeated by an interval ('(abc){30000}') grows one string by a
// few bytes per copy and searches the list for it every time, a cost of the
// cube of the copies; a longer string would not speed the search anyway.
// The literal runs read at once (dfamust) keep their full length.
static constexpr size_t JOINED_MAX = 256;

// s cut to its first (keep_end false) or last JOINED_MAX bytes; s may be
// null.
static char *cut_joined(char *s, bool keep_end) {
  size_t length = s ? strlen(s) : 0;
  if (length <= JOINED_MAX) return s;
  if (keep_end) memmove(s, s + length - JOINED_MAX, JOINED_MAX);
  s[JOINED_MAX] = '\0';
  return s;
}

// L becomes L followed by R.
static void must_concat(must_info *l, must_info *r) {
  merge_lists(&l->contained, &r->contained);
  if (!must_empty(l->suffix_text) && !must_empty(r->prefix_text)) {
    char *joined = append_string(xstrdup(l->suffix_text), r->prefix_text);
    size_t length = strlen(joined);
    if (length > JOINED_MAX) length = JOINED_MAX;
    add_to_list(&l->contained, joined, length);
    free(joined);
  }
  if (!must_empty(l->exact_text))
    l->prefix_text =
        cut_joined(append_string(l->prefix_text, r->prefix_text), false);
  if (must_empty(r->exact_text)) {
    free(l->suffix_text);
    l->suffix_text = nullptr;
  }
  l->suffix_text =
      cut_joined(append_string(l->suffix_text, r->suffix_text), true);
  if (!must_empty(l->exact_text) && !must_empty(r->exact_text) &&
      strlen(l->exact_text) + strlen(r->exact_text) <= JOINED_MAX) {
    l->exact_text = append_string(l->exact_text, r->exact_text);
  } else {
    free(l->exact_text);
    l->exact_text = nullptr;
  }
}

// L becomes L or R. Returns false when the intersection could not be made.
static bool must_alternate(must_info *l, must_info *r) {
  if (strcmp(must_text(l->exact_text), must_text(r->exact_text)) != 0) {
    free(l->exact_text);
    l->exact_text = nullptr;
  }
  char *prefix = common_affix(l->prefix_text, r->prefix_text, false);
  free(l->prefix_text);
  l->prefix_text = prefix;
  char *suffix = common_affix(l->suffix_text, r->suffix_text, true);
  free(l->suffix_text);
  l->suffix_text = suffix;
  string_list both;
  bool made = intersect_lists(&l->contained, &r->contained, &both);
  clear_list(&l->contained);
  l->contained = both;
  return made;
}

// Records the result of the whole pattern's record m.
static void must_finish(dfa_automaton *d, must_info const *m) {
  char const *best = "";
  size_t best_length = 0;
  for (int i = 0; i < m->contained.count; i++) {
    size_t length = strlen(m->contained.items[i]);
    if (length > best_length) {
      best = m->contained.items[i];
      best_length = length;
    }
  }
  if (best_length == 0) return;
  must_string *result = static_cast<must_string *>(xmalloc(sizeof *result));
  // A pattern whose answers need verification settles no line by itself.
  result->exact =
      !d->verify_answers && strcmp(best, must_text(m->exact_text)) == 0;
  result->text = xstrdup(best);
  result->next = d->must_list;
  d->must_list = result;
}

void dfamust(dfa_automaton *d) {
  // One record per operand the postfix evaluation holds at once, not per
  // token: a large class or a long interval makes tens of thousands of
  // tokens while the stack stays shallow. Counted here rather than taken
  // from max_depth, so that a broken list still meets the checks below.
  size_t record_count = 2;
  for (int i = 0, depth = 0; i < d->token_count; i++) {
    int t = d->token_list[i];
    if (t == CONCAT || t == ALTERNATE)
      depth--;
    else if (t != ZERO_OR_ONE && t != ZERO_OR_MORE && t != ONE_OR_MORE)
      depth++;
    if (depth > 0 && size_t(depth) + 2 > record_count)
      record_count = size_t(depth) + 2;
  }
  // Sets, anchors and back-references give nothing, and so does an
  // alternation of a UTF-8 class beside its ASCII bracket: such spans are
  // skipped. A NUL, an end marker and any code that no list should hold are
  // read, so the checks below still see them.
  std::vector<int> const skip = empty_spans(d, true, [](int t) {
    if (token_is_byte(t)) return t == 0 ? LEAF_READ : LEAF_GIVES;
    return token_is_set(t) || t == EMPTY_MATCH || t == BACKREF_TOKEN ||
                   token_is_anchor(t)
               ? LEAF_EMPTY
               : LEAF_READ;
  });
  must_info *musts =
      static_cast<must_info *>(xcalloc(record_count, sizeof(must_info)));
  must_info *mp = musts;
  for (int i = 0; i < d->token_count; i++) {
    int t = d->token_list[i];
    if (skip[size_t(i)] >= 0) {
      // The empty record; a byte run never begins a larger span than its
      // own, so none is cut.
      must_check(mp < musts + record_count, "mp < musts + record_count");
      reset_must_info(mp);
      mp++;
      i = skip[size_t(i)];
      continue;
    }
    must_check(mp < musts + record_count, "mp < musts + record_count");
    must_check(t >= END, "oops! t >= END");
    must_check(t != LPAREN && t != RPAREN,
               "neither LPAREN nor RPAREN may appear here");
    if (t == END) {
      must_check(mp == &musts[1], "mp == &musts[1]");
      must_finish(d, &musts[0]);
      break;
    }
    if (t == 0) break;  // a NUL leaf: strings cannot hold it
    if (token_is_byte(t)) {
      // A literal comes from the parser as c0 c1 CONCAT c2 CONCAT ...; its
      // record is that of a single byte grown by one byte at a time, which
      // is again the record of one string: that string as exact text,
      // prefix, suffix and only contained string. Made at once, a long
      // literal costs its length instead of copying the growing string at
      // every byte. A NUL ends the run; the next turn stops at it.
      int last = i;  // the last token of the run
      while (last + 2 < d->token_count &&
             token_is_byte(d->token_list[last + 1]) &&
             d->token_list[last + 1] != 0 && d->token_list[last + 2] == CONCAT)
        last += 2;
      size_t const length = size_t(last - i) / 2 + 1;
      char *text = static_cast<char *>(xmalloc(length + 1));
      for (size_t k = 0; k < length; k++)
        text[k] = char(d->token_list[i + (k ? 2 * k - 1 : 0)]);
      text[length] = '\0';
      i = last;
      reset_must_info(mp);
      mp->exact_text = text;
      mp->prefix_text = xstrdup(text);
      mp->suffix_text = xstrdup(text);
      add_to_list(&mp->contained, text, length);
      mp++;
    } else if (t == ZERO_OR_ONE || t == ZERO_OR_MORE) {
      must_check(musts < mp, "musts < mp");
      reset_must_info(mp - 1);
    } else if (t == ONE_OR_MORE) {
      must_check(musts < mp, "musts < mp");
      free(mp[-1].exact_text);
      mp[-1].exact_text = nullptr;
    } else if (t == CONCAT || t == ALTERNATE) {
      must_check(&musts[2] <= mp, "&musts[2] <= mp");
      must_info *r = mp - 1;
      must_info *l = mp - 2;
      if (t == CONCAT) {
        must_concat(l, r);
      } else if (!must_alternate(l, r)) {
        break;
      }
      reset_must_info(r);
      mp = r;
    } else {
      // Sets, EMPTY_MATCH, BACKREF_TOKEN, anchors and the unused codes
      // guarantee no string.
      reset_must_info(mp);
      mp++;
    }
  }
  for (size_t i = 0; i < record_count; i++) reset_must_info(&musts[i]);
  free(musts);
}
