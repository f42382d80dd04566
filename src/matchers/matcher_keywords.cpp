// The matchers' keyword sets (matcher_keywords.h): the folding table, the
// spellings of a key under -i in a UTF-8 locale (each character in each
// case variant beyond ASCII case; the table does ASCII case), the window of
// a key whose spellings are too many, and the search that takes a set of
// plain spellings where the text holds no variant byte. The table is
// filled by compiling, before any search, and the list of ASCII letters
// with variants beyond ASCII once for the process; searching only reads
// them and keeps nothing.
#include "src/matchers/matcher_keywords.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lib/case_fold.h"
#include "lib/diag.h"
#include "lib/utf8.h"
#include "lib/xalloc.h"
#include "src/settings/settings.h"

unsigned char case_fold_table[256];

void matcher_keyword_set_create(keyword_set **out) {
  unsigned char const *translation = nullptr;
  if (ignore_case) {
    // In a UTF-8 locale bytes from 0x80 up map to themselves: 'A' (0x41) becomes 0x61 but 0xC3
    // stays 0xC3, since folding part of a character would corrupt it.
    for (int b = 0; b < 256; ++b)
      case_fold_table[b] =
          static_cast<unsigned char>(utf8_locale && b >= 0x80 ? b : tolower(b));
    translation = case_fold_table;
  }
  keyword_set *set = keyword_set_create(translation);
  if (!set) xalloc_die();
  *out = set;
}

namespace {

// Entry b (below 0x80): the ASCII character b has a case variant beyond
// ASCII (i and s, with ı and ſ).
struct ascii_variant_table {
  bool beyond[128];
  int first_bytes[2] = {-1, -1};
  bool too_many_first_bytes = false;
  // Tries all 128 ASCII characters and records the distinct lead bytes of their non-ASCII
  // variants: ı (C4 B1) gives 0xC4 and ſ (C5 BF) gives 0xC5.
  ascii_variant_table() {
    for (char32_t c = 0; c < 128; ++c) {
      char32_t variants[CASE_VARIANTS_MAX];
      size_t n = case_variants(c, variants);
      beyond[c] = false;
      for (size_t i = 0; i < n; ++i) {
        if (variants[i] < 0x80) continue;
        beyond[c] = true;
        char bytes[4];
        utf8_encode(variants[i], bytes);
        int b = static_cast<unsigned char>(bytes[0]);
        if (first_bytes[0] == b || first_bytes[1] == b) continue;
        if (first_bytes[0] < 0)
          first_bytes[0] = b;
        else if (first_bytes[1] < 0)
          first_bytes[1] = b;
        else
          too_many_first_bytes = true;
      }
    }
  }
};

// Built on first use; the language makes that initialization safe when several threads arrive at
// once.
ascii_variant_table const &ascii_table() {
  static ascii_variant_table const table;
  return table;
}

bool ascii_alone(unsigned char b, bool ascii_kept = false) {
  return b < 0x80 && (ascii_kept || !ascii_table().beyond[b]);
}

// The spellings of the character or invalid byte at p: its case variants,
// ASCII ones lower-cased and duplicates left out. Returns the bytes the
// character takes.
size_t character_spellings(char const *p, char const *end,
                           std::vector<std::string> *out) {
  out->clear();
  char32_t c;
  size_t n = utf8_decode(p, end, &c);
  // An invalid byte is its own single spelling and counts as one byte, so callers' loops still
  // advance.
  if (!n) {
    out->emplace_back(p, 1);
    return 1;
  }
  char32_t variants[CASE_VARIANTS_MAX];
  size_t count = case_variants(c, variants);
  for (size_t i = 0; i < count; ++i) {
    char32_t v = variants[i];
    // The translation table already matches both ASCII cases, so S and s collapse into one
    // spelling: the key character S yields s and ſ.
    if (v < 0x80) v = char32_t(tolower(int(v)));
    char bytes[4];
    std::string s(bytes, utf8_encode(v, bytes));
    bool seen = false;
    for (std::string const &t : *out) seen = seen || t == s;
    if (!seen) out->push_back(s);
  }
  return n;
}

bool expands() { return ignore_case && utf8_locale; }

}  // namespace

void ascii_variant_bytes(int bytes[2]) {
  ascii_variant_table const &t = ascii_table();
  // More first bytes than two: report as many, so that callers look for
  // them all; none here has more.
  bytes[0] = t.too_many_first_bytes ? 0x80 : t.first_bytes[0];
  bytes[1] = t.first_bytes[1];
}

char const *matcher_first_variant_byte(char const *p, char const *z) {
  int bytes[2];
  ascii_variant_bytes(bytes);
  char const *first = z;
  for (int b : bytes) {
    // Each search stops at the nearest hit so far, so a later hit can only be closer. Once that
    // hit is p itself, nothing can precede it.
    if (b < 0 || first == p) continue;
    auto const *hit =
        static_cast<char const *>(memchr(p, b, size_t(first - p)));
    if (hit) first = hit;
  }
  return first;
}

size_t matcher_spelt_search(keyword_set const *full, keyword_set const *plain,
                            char const *p, char const *lim,
                            keyword_match *match, bool *plain_hit) {
  *plain_hit = false;
  if (!plain) return keyword_set_search(full, p, size_t(lim - p), match);
  size_t offset = keyword_set_search(plain, p, size_t(lim - p), match);
  // Without a plain hit the whole stretch must be checked for variant bytes. With one, checking
  // through the end of its line is enough, as that line may hold a better match that only full
  // knows.
  char const *until = lim;
  if (offset != SIZE_MAX) {
    auto const *end_byte = static_cast<char const *>(
        memchr(p + offset, line_end_byte, size_t(lim - (p + offset))));
    if (end_byte) until = end_byte + 1;
  }
  char const *v = matcher_first_variant_byte(p, until);
  *plain_hit = offset != SIZE_MAX;
  if (v == until) return offset;
  auto const *before =
      static_cast<char const *>(memrchr(p, line_end_byte, size_t(v - p)));
  char const *line = before ? before + 1 : p;
  if (offset != SIZE_MAX && p + offset < line) return offset;
  *plain_hit = false;
  // Restarts at the line's start, not at v, because a match may begin before the variant byte. The
  // lines skipped hold neither a plain hit nor a variant byte. The result is shifted back to count
  // from p.
  size_t rest = keyword_set_search(full, line, size_t(lim - line), match);
  return rest == SIZE_MAX ? SIZE_MAX : rest + size_t(line - p);
}

size_t matcher_key_spellings(char const *key, size_t length, bool ascii_kept) {
  if (!expands()) return 1;
  std::vector<std::string> spellings;
  size_t total = 1;
  for (char const *p = key, *end = key + length; p < end;) {
    if (ascii_alone(static_cast<unsigned char>(*p), ascii_kept)) {
      ++p;
      continue;
    }
    p += character_spellings(p, end, &spellings);
    total *= spellings.size();
    // Stopping here keeps the product small, so a long key cannot overflow it.
    if (total > KEY_SPELLINGS_MAX) return KEY_SPELLINGS_MAX + 1;
  }
  return total;
}

size_t matcher_key_window(char const *key, size_t length, size_t *start) {
  struct character {
    size_t offset;
    size_t spellings;
  };
  std::vector<character> characters;
  std::vector<std::string> spellings;
  for (char const *p = key, *end = key + length; p < end;) {
    size_t offset = size_t(p - key);
    if (!expands() || ascii_alone(static_cast<unsigned char>(*p))) {
      ++p;
      characters.push_back({offset, 1});
      continue;
    }
    p += character_spellings(p, end, &spellings);
    characters.push_back({offset, spellings.size()});
  }
  auto offset_of = [&](size_t i) {
    return i < characters.size() ? characters[i].offset : length;
  };
  // The widest run of characters [first, last) whose product fits.
  size_t best_start = 0, best_length = 0, product = 1;
  for (size_t first = 0, last = 0; last < characters.size(); ++last) {
    product *= characters[last].spellings;
    // Drops characters from the left until the product fits again. For nine i's it reaches 512,
    // the first i goes, and the window is offset 1, length 8. On equal lengths the earliest window
    // stays.
    while (product > KEY_SPELLINGS_MAX)
      product /= characters[first++].spellings;
    size_t bytes = offset_of(last + 1) - offset_of(first);
    if (bytes > best_length) {
      best_start = offset_of(first);
      best_length = bytes;
    }
  }
  *start = best_start;
  return best_length;
}

size_t matcher_keyword_add(keyword_set *set, char const *key, size_t length,
                           bool ascii_kept) {
  auto add = [set](char const *text, size_t size) {
    if (char const *message = keyword_set_add(set, text, size))
      fatal("%s", message);
  };
  if (matcher_key_spellings(key, length, ascii_kept) == 1) {
    add(key, length);
    return 1;
  }
  std::vector<std::vector<std::string>> positions;
  std::vector<std::string> spellings;
  for (char const *p = key, *end = key + length; p < end;) {
    if (ascii_alone(static_cast<unsigned char>(*p), ascii_kept)) {
      positions.push_back({std::string(1, *p++)});
      continue;
    }
    p += character_spellings(p, end, &spellings);
    positions.push_back(spellings);
  }
  // Every choice of one spelling per position, as an odometer.
  std::vector<size_t> choice(positions.size(), 0);
  std::string text;
  for (size_t added = 1;; ++added) {
    text.clear();
    for (size_t i = 0; i < positions.size(); ++i)
      text += positions[i][choice[i]];
    add(text.data(), text.size());
    size_t i = 0;
    // Advances the first position; one that runs out returns to 0 and carries into the next.
    // Positions {i, ı} and {s, ſ} give four keys, and a carry past the last position ends the
    // loop.
    while (i < positions.size() && ++choice[i] == positions[i].size())
      choice[i++] = 0;
    if (i == positions.size()) return added;
  }
}
