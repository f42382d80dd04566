// The matchers' policy for keyword sets: under -i every set compares bytes
// through one case-folding table, and in a UTF-8 locale keys are expanded
// to the case variants the table cannot give.
#pragma once

#include <cstddef>

#include "src/keyword_set/keyword_set.h"

// Entry b is the C library's lower-case mapping of byte b in the start-up
// locale; in a UTF-8 locale only bytes below 0x80 are mapped (the others
// are parts of characters). Refilled by every matcher_keyword_set_create
// call under ignore_case, which only compiling makes (before any search
// starts, so that searching threads only read it).
extern unsigned char case_fold_table[256];

// Creates a set for a matcher into *out: with case_fold_table (refilled
// first) as translation when ignore_case is set, with none otherwise. Ends
// the run with "memory exhausted" when the set cannot be had.
void matcher_keyword_set_create(keyword_set **out);

// Caps of the expansion under -i in a UTF-8 locale: the spellings of one
// key, and the spellings of one set beyond the first of each key. A character
// of a key has as many spellings as its case variants (lib/case_fold.h) that
// differ beyond ASCII case: é two (é É), ASCII i and s two (i ı, s ſ), σ three;
// a key has the product over its characters. Past either cap the caller gives
// up the keyword set: "mississippi" (256 spellings) still fits, a key with nine
// i's and s's does not.
inline constexpr size_t KEY_SPELLINGS_MAX = 256;
inline constexpr size_t EXPANDED_KEYS_MAX = 1 << 16;

// The number of spellings of the key under the current settings: 1 unless
// ignore_case and utf8_locale are both set; saturates at
// KEY_SPELLINGS_MAX + 1. With ascii_kept, ASCII characters count one
// spelling each (the spellings for text without ascii_variant_bytes).
size_t matcher_key_spellings(char const *key, size_t length,
                             bool ascii_kept = false);

// The first bytes of the spellings beyond ASCII of ASCII characters
// (those of ı and ſ), up to two, in bytes[0..1]; -1 for none. Text
// without them holds no such spelling.
void ascii_variant_bytes(int bytes[2]);

// The longest part of the key, whole characters, whose spellings are
// within KEY_SPELLINGS_MAX: its offset in *start, its length returned.
// Every occurrence of a spelling of the key holds one of that part.
size_t matcher_key_window(char const *key, size_t length, size_t *start);

// The first byte of [p, z) in ascii_variant_bytes, or z.
char const *matcher_first_variant_byte(char const *p, char const *z);

// keyword_set_search over [p, lim) as `full` (every spelling) answers it,
// through `plain` (the same keys with ASCII characters in ASCII case alone,
// or null) where the text allows: plain's hit stands when no variant byte
// comes before the end of the hit's line, or when it lies before the line
// of the first variant byte; full searches from that line on. *plain_hit
// tells whose index the result carries.
size_t matcher_spelt_search(keyword_set const *full, keyword_set const *plain,
                            char const *p, char const *lim,
                            keyword_match *match, bool *plain_hit);

// Adds the key to set, as every spelling under -i in a UTF-8 locale (each
// valid character replaced by each of its case variants, invalid bytes
// kept; ASCII case is left to the translation table), else as it is. The
// caller has checked the caps with matcher_key_spellings. Ends the run with
// "memory exhausted" when the set cannot take a key. Returns the number of
// keys added (indices run on from the set's last).
size_t matcher_keyword_add(keyword_set *set, char const *key, size_t length,
                           bool ascii_kept = false);
