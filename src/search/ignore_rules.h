// One ignore file, compiled: its lines as rules that say whether a path
// below the file's directory is ignored.
//
// The syntax, line by line: a blank line or one starting with "#" holds no
// rule; "\#" and "\!" start a rule with that byte; trailing spaces are
// dropped unless quoted by a backslash, and a carriage return before the
// line feed is part of the line end. "!" makes the rule re-include what it
// matches. A trailing "/" restricts the rule to directories. A rule holding
// no other "/" matches the entry's name at any depth below the file's
// directory; one with a "/" at its start or middle matches the path
// relative to that directory, under GLOB_PATHNAME (lib/glob_match.h). Of
// the rules that match, the last one decides.
//
// A compiled list never changes and may be read by any number of threads
// at once; matching allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// ignore_rule.flags bits.
inline constexpr uint8_t IGNORE_NEGATED = 1;         // "!": re-includes
inline constexpr uint8_t IGNORE_DIRECTORY_ONLY = 2;  // trailing "/"
inline constexpr uint8_t IGNORE_NAME_ONLY = 4;       // no "/": the name alone
inline constexpr uint8_t IGNORE_LITERAL = 8;  // no wildcard: bytes compare
// A name-only "*" then bytes without a wildcard: the name ends with them.
inline constexpr uint8_t IGNORE_SUFFIX = 16;

struct ignore_rule {
  char const *pattern;  // into the list's text; without "!", a leading "/"
                        // and the trailing "/"; not NUL-terminated
  uint32_t length;
  uint32_t literal_prefix;  // <= length: bytes before the first wildcard
  // The byte the subject must end with, or -1 when the pattern does not
  // fix it (it ends in a wildcard). Tested before the wildcard matcher.
  int16_t last_byte;
  uint8_t flags;
  // The longest run of literal bytes (no wildcard, bracket, backslash or
  // "/") after the literal prefix, which every match must contain: pattern
  // + required_offset, required_length bytes; length 0 when none.
  uint32_t required_offset;
  uint32_t required_length;
};

// Where matching looks first: the rules are indexed by shape so that an
// entry is compared with the few that can match it. Indices are into
// rules; each index list runs from the last rule of the file to the first,
// so the first match found in a list is that list's last matching rule.
struct ignore_index {
  // IGNORE_LITERAL rules, open-addressed by a hash of their pattern, the
  // IGNORE_NAME_ONLY ones in name_slots (looked up by the entry's name),
  // the others in path_slots (by its path): each slot holds a rule index
  // + 1, 0 for empty. Fewer than half the slots of a table are used; a
  // slot count is 0 or a power of two.
  uint32_t *name_slots;
  uint32_t name_slot_count;
  uint32_t *path_slots;
  uint32_t path_slot_count;
  // The longest pattern in each table: a longer subject is not looked up.
  uint32_t name_max_length;
  uint32_t path_max_length;
  // IGNORE_SUFFIX rules by the last byte of their pattern: suffix_first[b]
  // is the first rule index + 1 of the list (0: none), suffix_next[i] the
  // next after rule i. Null when the file has no suffix rule.
  uint32_t *suffix_first;
  uint32_t *suffix_next;
  // Every other rule.
  uint32_t *others;
  uint32_t other_count;
};

struct ignore_list {
  char *text;          // owned: the file's bytes, which the rules point into
  ignore_rule *rules;  // owned; in file order
  size_t rule_count;   // >= 1: a file without rules gives no list
  ignore_index index;  // owned
};

// Compiles size bytes read from an ignore file, taking text over (from
// malloc; it is modified). Null when the file holds no rule, text freed.
ignore_list *ignore_list_compile(char *text, size_t size);

// Reads and compiles the file name relative to the directory descriptor
// at_fd (AT_FDCWD for a path). Returns 0 with *list null when the file
// does not exist, is not a regular file or holds no rule; -1 with errno set
// when it exists but cannot be read.
int ignore_list_read(int at_fd, char const *name, ignore_list **list);

void ignore_list_free(ignore_list *list);

// The verdict of the list's last rule that matches: +1 ignored, -1
// re-included, 0 when no rule matches. path[0, length) is the entry's path
// relative to the list's directory, without a trailing "/"; its last
// component starts at name_offset.
int ignore_list_match(ignore_list const *list, char const *path, size_t length,
                      size_t name_offset, bool is_directory);
