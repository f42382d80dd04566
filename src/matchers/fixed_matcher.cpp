// The fixed-string engine: every line of the pattern text is a literal
// key, and all keys are searched at once through one keyword set. The set
// finds the leftmost-longest occurrence; this file applies -x and -w to it,
// retries after a rejected occurrence, and turns the occurrence into the
// bounds of its line (line mode) or of the match itself (exact mode).
//
// Under -w an occurrence that is followed by a word byte may still hide a
// shorter key at the same start ('foo' inside 'foobar'), so the occurrence is
// searched again one byte shorter until a key passes or none is left. Any
// rejection resumes the search one byte after the rejected start, not after
// its line, so every start in a line is tried in turn. The compiled value
// holds prepared keyword sets only, which any thread searches at once;
// a search keeps nothing between calls, so the engine has no scratch.
#include "src/matchers/fixed_matcher.h"

#include <cstring>
#include <string>

#include "lib/diag.h"
#include "lib/utf8.h"
#include "src/keyword_set/keyword_set.h"
#include "src/matchers/library_utf8.h"
#include "src/matchers/matcher.h"
#include "src/matchers/matcher_keywords.h"
#include "src/settings/settings.h"

// What compiling made; searching only reads it (a prepared keyword set is
// searched from any thread).
struct fixed_compiled {
  // Every key, in pattern order, as matcher_keyword_add spells it.
  keyword_set *keywords;
  // Under -i in a UTF-8 locale, the keys spelt without the variants beyond
  // ASCII of ASCII letters (i and s keep to ASCII case): complete for text
  // without variant_bytes, and far fewer. Null when not in use.
  keyword_set *plain_keywords;
  // In a UTF-8 locale some key is not valid UTF-8: occurrences must also
  // start and end between characters.
  bool boundaries;
  // Some key has more spellings than KEY_SPELLINGS_MAX: the set holds a
  // part of each such key (matcher_key_window), so a hit only names a line
  // that may hold a match.
  bool parts;
};

namespace {

// Calls key(text, length) for every key of the pattern text. Keys end at
// LF; a CR right before the LF belongs to the line end, not to the key.
// Size 0 still gives one empty key. The driver drops the one LF after the
// last pattern, so an LF at the very end means the last pattern was empty
// (-e x -e ''): it starts one more, empty, key.
template <typename Key>
void for_each_key(char const *pattern, size_t size, Key key) {
  char const *p = pattern;
  char const *const lim = pattern + size;
  for (;;) {
    // An empty pattern text may come without storage behind it.
    auto const *lf = p < lim ? static_cast<char const *>(memchr(
                                   p, '\n', static_cast<size_t>(lim - p)))
                             : nullptr;
    size_t length = static_cast<size_t>((lf ? lf : lim) - p);
    if (lf && length > 0 && p[length - 1] == '\r') --length;
    key(p, length);
    if (!lf) break;
    p = lf + 1;
  }
}

}  // namespace

fixed_compiled *fixed_engine_compile(char const *pattern, size_t size,
                                     bool parts) {
  size_t total = 0;
  bool fits = true;
  bool valid = true;
  bool cut = false;
  for_each_key(pattern, size, [&](char const *key, size_t length) {
    size_t n = matcher_key_spellings(key, length);
    if (n > KEY_SPELLINGS_MAX && parts) {
      size_t start;
      length = matcher_key_window(key, length, &start);
      n = matcher_key_spellings(key + start, length);
      cut = true;
    }
    total += n - 1;
    if (n > KEY_SPELLINGS_MAX || total > EXPANDED_KEYS_MAX) fits = false;
    if (utf8_locale && valid) valid = library_valid_utf8(key, length);
  });
  if (!fits) return nullptr;
  auto *f = new fixed_compiled{};
  matcher_keyword_set_create(&f->keywords);
  f->boundaries = !valid && !cut;
  f->parts = cut;
  for_each_key(pattern, size, [f](char const *key, size_t length) {
    size_t start = 0;
    if (matcher_key_spellings(key, length) > KEY_SPELLINGS_MAX)
      length = matcher_key_window(key, length, &start);
    matcher_keyword_add(f->keywords, key + start, length);
  });
  if (char const *message = keyword_set_prepare(f->keywords))
    fatal("%s", message);
  if (ignore_case && utf8_locale && total > 0) {
    int variant_bytes[2];
    ascii_variant_bytes(variant_bytes);
    bool plain_fits = variant_bytes[0] >= 0;
    for_each_key(pattern, size, [&](char const *key, size_t length) {
      plain_fits = plain_fits && matcher_key_spellings(key, length, true) <=
                                     KEY_SPELLINGS_MAX;
    });
    if (plain_fits) {
      matcher_keyword_set_create(&f->plain_keywords);
      for_each_key(pattern, size, [f](char const *key, size_t length) {
        matcher_keyword_add(f->plain_keywords, key, length, true);
      });
      if (char const *message = keyword_set_prepare(f->plain_keywords))
        fatal("%s", message);
    }
  }
  return f;
}

namespace {

// plain_only: the parts route searches text without variant bytes,
// with the plain set alone, whose keys are then whole.
size_t search_keys(fixed_compiled const *f, bool plain_only, char const *p,
                   char const *lim, keyword_match *match) {
  if (plain_only)
    return keyword_set_search(f->plain_keywords, p, size_t(lim - p), match);
  bool plain_hit;
  return matcher_spelt_search(f->keywords, f->plain_keywords, p, lim, match,
                              &plain_hit);
}

size_t search_with(fixed_compiled const *f, bool plain_only, char const *buffer,
                   size_t size, size_t *found_length, char const *search_from,
                   bool word_rule, bool line_rule);

}  // namespace

void fixed_compiled_free(fixed_compiled *f) {
  if (!f) return;
  if (f->keywords) keyword_set_destroy(f->keywords);
  if (f->plain_keywords) keyword_set_destroy(f->plain_keywords);
  delete f;
}

bool fixed_compiled_holds_parts(fixed_compiled const *f) { return f->parts; }

keyword_set const *fixed_compiled_sole_set(fixed_compiled const *f) {
  if (f->plain_keywords || f->boundaries || f->parts) return nullptr;
  return f->keywords;
}

std::string fixed_keys_as_basic_patterns(char const *pattern, size_t size) {
  std::string escaped;
  bool first = true;
  for_each_key(pattern, size, [&](char const *key, size_t length) {
    if (!first) escaped += '\n';
    first = false;
    for (size_t i = 0; i < length; ++i) {
      if (memchr("\\[.*^$", key[i], 6)) escaped += '\\';
      escaped += key[i];
    }
  });
  return escaped;
}

size_t fixed_matcher_candidate_line(fixed_compiled const *f, char const *p,
                                    char const *lim, size_t *line_length,
                                    bool *settled) {
  char const *const start = p;
  while (p < lim) {
    char const *stop = lim;
    if (f->plain_keywords) {
      // Before the line of a variant byte, the plain set's whole keys
      // alone decide.
      char const *v = matcher_first_variant_byte(p, lim);
      auto const *before =
          static_cast<char const *>(memrchr(p, line_end_byte, size_t(v - p)));
      char const *line = v == lim ? lim : before ? before + 1 : p;
      if (line > p) {
        size_t r = search_with(f, true, p, size_t(line - p), line_length,
                               nullptr, word_regexp, line_regexp);
        if (r != MATCH_NONE) {
          *settled = true;
          return r + size_t(p - start);
        }
        p = line;
        continue;
      }
      // The line holding the variant byte.
      auto const *end_byte =
          static_cast<char const *>(memchr(v, line_end_byte, size_t(lim - v)));
      stop = end_byte ? end_byte + 1 : lim;
    }
    keyword_match hit;
    size_t offset = search_keys(f, false, p, stop, &hit);
    if (offset == MATCH_NONE) {
      if (stop == lim) return MATCH_NONE;
      p = stop;
      continue;
    }
    auto const *before =
        static_cast<char const *>(memrchr(p, line_end_byte, offset));
    char const *line = before ? before + 1 : p;
    auto const *end_byte = static_cast<char const *>(
        memchr(p + offset, line_end_byte, size_t(lim - (p + offset))));
    char const *next = end_byte ? end_byte + 1 : lim;
    *line_length = size_t(next - line);
    *settled = false;
    return size_t(line - start);
  }
  return MATCH_NONE;
}

size_t fixed_matcher_search(fixed_compiled const *compiled, char const *buffer,
                            size_t size, size_t *found_length,
                            char const *search_from, bool word_rule,
                            bool line_rule) {
  return search_with(compiled, false, buffer, size, found_length, search_from,
                     word_rule, line_rule);
}

namespace {

size_t search_with(fixed_compiled const *f, bool plain_only, char const *buffer,
                   size_t size, size_t *found_length, char const *search_from,
                   bool word_rule, bool line_rule) {
  char const *const start = buffer;
  char const *const lim = buffer + size;
  unsigned char const terminator = line_end_byte;
  bool const exact = search_from != nullptr;
  char const *p = exact ? search_from : start;
  if (p > lim) return MATCH_NONE;

  for (;;) {
    // No line starts at the end of a line-mode stretch, so an empty key
    // occurring there selects nothing.
    if (!exact && p == lim) return MATCH_NONE;

    keyword_match match;
    size_t offset = search_keys(f, plain_only, p, lim, &match);
    if (offset == MATCH_NONE) return MATCH_NONE;
    char const *const begin = p + offset;
    char const *found = begin;  // the occurrence that passed the rules
    size_t n = match.length;

    if (exact && !word_rule && !f->boundaries) {
      *found_length = n;
      return static_cast<size_t>(begin - start);
    }

    bool accepted;
    // Exact mode takes -x only together with -w.
    if (line_rule && (word_rule || !exact)) {
      accepted = (begin == start ||
                  static_cast<unsigned char>(begin[-1]) == terminator) &&
                 (n == static_cast<size_t>(lim - begin) ||
                  static_cast<unsigned char>(begin[n]) == terminator);
    } else if (word_rule || f->boundaries) {
      // Under -w in a UTF-8 locale a match also lies between characters:
      // inside one, neither side is a word character, and the empty key
      // would match there.
      bool const boundaries = f->boundaries || (word_rule && utf8_locale);
      accepted = false;
      for (;;) {
        if (word_rule && is_word_character_before(start, found, lim)) break;
        if (boundaries && !utf8_is_boundary(start, found, lim)) break;
        if ((word_rule && is_word_character_at(found + n, lim)) ||
            (boundaries && !utf8_is_boundary(start, found + n, lim))) {
          // A shorter key may start here: search the occurrence again, one
          // byte shorter than the one just rejected.
          if (n == 0) break;
          --n;
          size_t shorter = keyword_set_search(f->keywords, begin, n, &match);
          if (shorter == MATCH_NONE) break;
          found = begin + shorter;
          n = match.length;
          continue;
        }
        accepted = true;
        break;
      }
    } else {
      accepted = true;
    }

    if (!accepted) {
      p = begin + 1;
      if (p > lim) return MATCH_NONE;
      continue;
    }

    if (exact) {
      // Reached under -w (with or without -x), or for the boundaries: the
      // occurrence itself.
      *found_length = n;
      return static_cast<size_t>(found - start);
    }

    // The line around the occurrence.
    char const *after = found + n;
    auto const *end_byte = static_cast<char const *>(
        memchr(after, terminator, static_cast<size_t>(lim - after)));
    char const *line_end = end_byte ? end_byte + 1 : lim;
    auto const *before = static_cast<char const *>(
        memrchr(start, terminator, static_cast<size_t>(found - start)));
    char const *line_start = before ? before + 1 : start;
    *found_length = static_cast<size_t>(line_end - line_start);
    return static_cast<size_t>(line_start - start);
  }
}

}  // namespace
