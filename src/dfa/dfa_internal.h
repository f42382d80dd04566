// The records shared by the phases of the DFA engine, and the entry points
// one phase offers the next. A pattern travels through the engine as follows:
// the lexer (lexer.cpp) cuts the pattern bytes into tokens under the syntax
// bits and interns every byte set it meets (in a UTF-8 locale through the
// character sets of characters.cpp); the parser (parser.cpp) arranges
// the tokens in postfix order in `token_list`, expanding intervals by copying;
// the must-string pass (must.cpp) reads that list for a string every match
// contains; the position analysis (positions.cpp) turns the leaves into
// positions with follow sets and makes the initial state; states.cpp interns
// states and builds their transition tables lazily; execute.cpp holds the
// public operations of dfa.h and the scanner. A compilation's state is in a
// record of its own (dfa_compile_state); an automaton's in the automaton.
// Nothing outside src/dfa/ includes this header except the engine's own
// tests and its fuzz target.
#pragma once

#include <regex.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// dfa.h gives must_string and dfa_syntax.
#include "lib/code_point_set.h"
#include "src/dfa/dfa.h"

// ---------------------------------------------------------------------------
// Tokens. A token is a signed 32-bit int:
//   0..255      the byte itself;
//   END (-1)    end of pattern from the lexer, and the end marker leaf the
//               parser appends after the whole pattern (any negative token
//               in `token_list` is an end marker);
//   256..272    the operators and anchors below (273..274 are unused);
//   >= 275      CSET_BASE + n: any byte of `byte_sets[n]`.
// REPEAT_RANGE, LPAREN, RPAREN and SUBEXPRESSION pass only from lexer to
// parser and never stand in a `token_list`.
inline constexpr int END = -1;
inline constexpr int EMPTY_MATCH = 256;        // the empty string; parser only
inline constexpr int BACKREF_TOKEN = 257;      // \1..\9, or a bracket left to
                                               // the C library; only noted
inline constexpr int LINE_START = 258;         // ^, or \`
inline constexpr int LINE_END = 259;           // $, or \'
inline constexpr int WORD_START = 260;         // \<
inline constexpr int WORD_END = 261;           // \>
inline constexpr int WORD_BOUNDARY = 262;      // \b
inline constexpr int NOT_WORD_BOUNDARY = 263;  // \B
inline constexpr int ZERO_OR_ONE = 264;        // postfix ?
inline constexpr int ZERO_OR_MORE = 265;       // postfix *
inline constexpr int ONE_OR_MORE = 266;        // postfix +
inline constexpr int REPEAT_RANGE = 267;       // counts in repeat_min/max
inline constexpr int CONCAT = 268;             // inserted by the parser
inline constexpr int ALTERNATE = 269;          // | (or a newline byte)
inline constexpr int LPAREN = 270;
inline constexpr int RPAREN = 271;
// A character construct of a UTF-8 locale, whose postfix tokens the lexer
// left in the compile's subexpression; the parser appends them as one
// operand.
inline constexpr int SUBEXPRESSION = 272;
inline constexpr int CSET_BASE = 275;

inline bool token_is_byte(int t) { return t >= 0 && t < 256; }
inline bool token_is_set(int t) { return t >= CSET_BASE; }
// LINE_START .. NOT_WORD_BOUNDARY: the empty-width leaves.
inline bool token_is_anchor(int t) {
  return t >= LINE_START && t <= NOT_WORD_BOUNDARY;
}

// ---------------------------------------------------------------------------
// Byte sets: byte c is bit c % 32 of words[c / 32].
struct byte_set {
  uint32_t words[8];
};

inline void byte_set_clear(byte_set *s) {
  for (uint32_t &w : s->words) w = 0;
}
inline void byte_set_fill(byte_set *s) {
  for (uint32_t &w : s->words) w = ~uint32_t{0};
}
inline void byte_set_add(byte_set *s, unsigned c) {
  s->words[c / 32 & 7] |= uint32_t{1} << (c % 32);
}
inline void byte_set_remove(byte_set *s, unsigned c) {
  s->words[c / 32 & 7] &= ~(uint32_t{1} << (c % 32));
}
inline bool byte_set_has(byte_set const *s, unsigned c) {
  return (s->words[c / 32 & 7] >> (c % 32)) & 1;
}
inline void byte_set_complement(byte_set *s) {
  for (uint32_t &w : s->words) w = ~w;
}
inline bool byte_set_is_empty(byte_set const *s) {
  for (uint32_t w : s->words)
    if (w) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Positions and states (their operations live in position_lists.cpp,
// positions.cpp and states.cpp; the records are here because the automaton
// holds them).

// Contexts of a byte, as bits.
inline constexpr int CTX_OTHER = 1;  // neither below
inline constexpr int CTX_WORD = 2;   // a word byte
inline constexpr int CTX_LINE = 4;   // NUL and dfa_line_end_byte
inline constexpr int CTX_ALL = 7;
// An `allowed_contexts` rule that allows every surrounding.
inline constexpr uint32_t UNCONSTRAINED = 0x777;

struct dfa_position {
  uint32_t token_index;  // index of a leaf in token_list
  // 12 bits: nibble k (k = 0 other, 1 word, 2 line) is for a next byte of
  // context 1 << k, and within it the bits 1, 2, 4 allow a previous byte of
  // CTX_OTHER, CTX_WORD, CTX_LINE. UNCONSTRAINED allows all nine.
  uint32_t allowed_contexts;
};

// The contexts (CTX_* bits) of a next byte that a rule of allowed_contexts
// admits after a previous byte of any context in `previous`.
inline int rule_next_contexts(uint32_t rule, int previous) {
  int next = 0;
  if (rule & previous & CTX_ALL) next |= CTX_OTHER;
  if ((rule >> 4) & previous & CTX_ALL) next |= CTX_WORD;
  if ((rule >> 8) & previous & CTX_ALL) next |= CTX_LINE;
  return next;
}

// The contexts of the previous byte that a rule tells apart from CTX_OTHER
// for some next byte: CTX_LINE and/or CTX_WORD, or 0.
inline int rule_separates(uint32_t rule) {
  int separate = 0;
  if ((rule ^ (rule >> 2)) & 0x111) separate |= CTX_LINE;
  if ((rule ^ (rule >> 1)) & 0x111) separate |= CTX_WORD;
  return separate;
}

// Sorted by strictly decreasing token_index: each index at most once. The
// one exception lives inside analyse_positions, which builds the follow sets
// in increasing order and reverses every one before it returns; every entry
// point below takes and gives lists in decreasing order.
struct position_list {
  dfa_position *entries;  // capacity entries, the first count in use
  int count;              // 0 .. capacity
  int capacity;           // >= 0
};

// The order above, for assertions.
inline bool positions_decreasing(position_list const *list) {
  for (int i = 1; i < list->count; i++)
    if (list->entries[i - 1].token_index <= list->entries[i].token_index)
      return false;
  return list->count >= 0 && list->count <= list->capacity;
}

// In search mode every state holds all of state 0's positions, the start
// list, each with at least its rule there: a long list of patterns puts
// thousands of positions in it. A state stores only its own part, the
// entries whose index is not in the start list or whose rule is wider
// there; the start list itself is kept once (start_positions). Outside
// search mode the own part is the whole list.
struct automaton_state {
  int hash;                 // XOR of (token_index + allowed_contexts)
  position_list positions;  // the own part, own copy; capacity == count
  uint8_t context;          // CTX_* bits the previous byte may have had
  uint8_t has_backref;      // 0 or 1: a BACKREF_TOKEN position is present
  // OR of the rules of the end-marker positions that can succeed after this
  // context; UNCONSTRAINED with a back-reference; 0: never accepts.
  uint16_t accept_constraint;
};

// ---------------------------------------------------------------------------
// The syntax an automaton was compiled under, kept in it: scanning and
// building tables read these and no module state, so an automaton's tables
// are the same whatever else its thread compiled since.
struct dfa_context {
  uint32_t syntax_flags;        // the syntax bits (RE_* values below)
  int fold_case;                // 0 or 1: letters match either case
  unsigned char line_end_byte;  // the byte that ends a line
  int byte_context[256];        // one CTX_* bit per byte
  byte_set word_bytes;          // bytes of context CTX_WORD
  byte_set line_break_bytes;    // NUL and line_end_byte
};

// ---------------------------------------------------------------------------
// The automaton. Fields in groups by the phase that writes them.
//
// A compiled automaton (dfa_compile) is never scanned: every searcher scans
// an instance of it (dfa_instance), which shares the compiled front half
// (byte_sets, token_list, follow_sets, must_list, syntax, the sizes) and owns
// everything from `states` on that scanning writes.
struct dfa_automaton {
  // The context the pattern was compiled under (dfa_compile's syntax).
  dfa_context syntax;
  // Null for a compiled automaton, which owns its front half; the compiled
  // one for an instance, whose front-half fields point into it.
  dfa_automaton const *compiled;

  // Interned byte sets, numbered in order of first interning; equal sets
  // share one number. byte_set_capacity >= 1 once initialised, grown by
  // about one half.
  byte_set *byte_sets;
  int byte_set_count;  // 0 .. byte_set_capacity
  int byte_set_capacity;

  // The postfix pattern: leaves, ZERO_OR_ONE, ZERO_OR_MORE, ONE_OR_MORE,
  // CONCAT, ALTERNATE, and as the last two tokens END and CONCAT.
  // token_capacity >= 1 once initialised, grown by about one half.
  int *token_list;
  int token_count;  // 0 .. token_capacity, at most INT_MAX - 1
  int token_capacity;

  // 0 or 1: every answer must be verified, as one resting on a
  // back-reference is (dfa.h): in a UTF-8 locale the pattern holds a word
  // assertion, which the parser dropped, or a literal invalid byte, which
  // may match inside a valid character of the text. Set by the lexer and
  // the parser; never set outside a UTF-8 locale.
  int verify_answers;

  // Upper bounds for the position analysis: tokens removed by a {0} are not
  // subtracted.
  int max_depth;   // largest operand-stack depth of token_list, >= 0
  int leaf_count;  // leaves appended, >= 0

  // States in order of creation; state 0 is the initial state.
  automaton_state *states;
  int state_count;  // 0 .. state_capacity
  int state_capacity;

  // One follow list per token index (token_count of them). Lists with the
  // same entries may share them, so none is freed through follow_sets:
  // follow_storage holds the storage of every distinct list once (or the
  // block it was cut from), and the compiled automaton owns it.
  position_list *follow_sets;
  position_list *follow_storage;
  size_t follow_storage_count;

  // Search mode only (else empty and null): state 0's whole list;
  // start_rules[i] its rule for index i, NOT_IN_START for an index not in
  // it; and the entries of the start list that are end markers or
  // back-references, and those whose rule separates contexts.
  position_list start_positions;
  uint32_t *start_rules;
  position_list start_finals;
  position_list start_separating;

  int search_mode;  // 0 or 1: restart at every byte (unanchored)

  // Lazy transition tables. A table is 256 ints indexed by byte:
  // -1 no state, >= 0 a state number; the dfa_line_end_byte entry is always
  // -1, its target lives in line_end_targets. Each per-state array has
  // table_capacity slots (0 before the first scan).
  int table_capacity;  // 0, or a power of two above every state seen
  int tables_built;    // since the last flush
  int **
      ordinary_tables;  // a state that cannot accept; slot -1 always holds none
  int **accepting_tables;  // a state with accept_constraint != 0
  int *accept_contexts;    // CTX_* bits of the next byte that make s accept
  int *line_end_targets;   // state entered from s on dfa_line_end_byte, or -1

  // Must strings, newest first; dfamust adds at most one per compilation.
  must_string *must_list;

  // An index over `states`, so that interning does not scan every state.
  // state_buckets[k & (state_bucket_count - 1)], for the bucket key k of a
  // state's positions and context (states.cpp), is the newest state of that
  // bucket or -1; next_in_bucket[s] is the next older one or -1, with
  // state_capacity entries.
  int *state_buckets;
  int state_bucket_count;  // 0, or a power of two >= 2 * state_count
  int *next_in_bucket;
  // The states whose tables are stored, in the order they were built: the
  // first tables_built of cached_capacity entries (null before the first
  // scan). A flush frees just these, instead of walking every slot.
  int *cached_states;
  int cached_capacity;

  // The cache's memory (cache_flush): bytes held by the states and by the
  // stored tables, as counted by
  // state_cache_bytes and table_cache_bytes, against cache_budget, which
  // starts small and doubles up to cache_budget_max while the tables pay
  // off (table_cache_thrashes); both set with the table store. States below
  // pinned_states (state 0, and the start states a bounds record holds) survive
  // every flush with their numbers; pinned_states >= 1 once compiled.
  // cache_flushes counts the flushes.
  size_t cache_bytes;
  size_t cache_budget;
  size_t cache_budget_max;
  int pinned_states;
  uint64_t cache_flushes;

  // 0, or 1 for the automaton of a pattern read backwards (bounds.cpp). The
  // scanner going forward takes a NUL that does not end lines for a line
  // context when it follows (the next byte) and for CTX_OTHER when it
  // precedes (a consumed byte); going backward the roles swap, so that the
  // reverse automaton sees every byte as the forward one does.
  int reversed;

  // The scanner's fallback when the table cache thrashes (simulate.cpp):
  // null until a scan first needs it. The counts that decide: bytes scanned
  // by dfa_execute over all its returns, the work of building tables (list
  // entries and groups handled by compute_transitions), both counts at the
  // last flush or hand-over, and the bytes still to be scanned by position
  // sets before the tables are tried again (0: scanning by tables).
  struct position_simulation *simulation;
  uint64_t bytes_scanned;
  uint64_t build_work;
  uint64_t bytes_at_discard;
  uint64_t work_at_discard;
  uint64_t simulated_bytes_left;
  // TESTING_ONLY_dfa_force_simulation: nonzero scans by position sets only.
  int simulation_forced;

  // compute_transitions' work space (states.cpp): null until the first
  // table; freed by dfa_free.
  struct transition_space *transitions;
};

inline constexpr uint32_t NOT_IN_START = UINT32_MAX;

// ---------------------------------------------------------------------------
// The syntax bits come with the C library's names from <regex.h>
// (RE_BACKSLASH_ESCAPE_IN_LISTS 0x1 ... RE_UNMATCHED_RIGHT_PAREN_ORD
// 0x20000); the engine reads those the lexer needs, and this one:
// \w \W \s \S \b \B \< \> \` \' are ordinary escaped bytes.
inline constexpr uint32_t DFA_NO_EXTENSION_OPS = 0x80000;

// Fills *context for the syntax (dfa.h): the byte contexts and the word
// bytes of the start-up locale.
void dfa_context_make(dfa_context *context, dfa_syntax const &syntax);

// ---------------------------------------------------------------------------
// One compilation: the lexer's and the parser's state and the first error,
// in a record of dfa_compile's own (on its stack), so that compiles share
// nothing and may run on any thread, several at once.
struct dfa_compile_state {
  dfa_context const *syntax;  // the automaton's, filled before lex_start
  dfa_automaton *automaton;   // where byte sets are interned, tokens go
  int warnings_are_errors;    // 0 or 1, from dfa_syntax
  // The first error, or null. Once set the lexer gives END (lex_fail) and
  // the parser finishes on it; what it built is dropped.
  char const *error;

  // Lexer.
  unsigned char const *cursor;  // next unread pattern byte
  size_t remaining;             // unread bytes
  int last_token;               // token returned last; END at start
  int operand_expected;         // 0 or 1
  int open_groups;              // LPAREN minus RPAREN so far
  int repeat_min;               // counts of the last REPEAT_RANGE,
  int repeat_max;               // 0..32767; repeat_max -1: no bound
  int collation_is_complex;     // 0 or 1, see lex_start
  // The postfix tokens of the last SUBEXPRESSION token: one operand.
  std::vector<int> subexpression;
  // emit_character_set: the form whose sets were numbered last in this
  // compilation, and their numbers, so that a repeated set is not looked
  // up again.
  void const *numbered_form;
  std::vector<int> numbers;

  // Parser.
  int current_token;  // the look-ahead
  int current_depth;  // operand-stack depth the postfix list reached, >= 0
  // Word assertions a UTF-8 locale made EMPTY_MATCH tokens (append_leaf),
  // and the index and kind of the last one appended.
  int dropped_assertions;
  int last_dropped;
  int last_dropped_kind;
  int group_depth;  // groups open around the token being parsed
};

// Records message as the compile's error unless one is recorded already,
// and ends the pattern there: every later token is END.
void lex_fail(dfa_compile_state *c, char const *message);

// Byte sets (byte_sets.cpp): the single-byte classes, folding, interning.
// One entry of class_table: a bracket class name and its predicate.
struct char_class {
  char const *name;
  int (*predicate)(int);
};
extern char_class const class_table[12];

// Points the lexer of c (c->syntax and c->automaton set) at the pattern
// (any bytes, not terminated), resets its state and computes
// collation_is_complex from the current LC_COLLATE.
void lex_start(dfa_compile_state *c, char const *pattern, size_t length);
// Returns the next token, or END from the end of the pattern on. Malformed
// input sets c->error (lex_fail).
int next_token(dfa_compile_state *c);
// Adds b, and under the syntax's folding the other case of a letter
// (byte_sets.cpp, as intern_byte_set).
void set_byte_folded(dfa_compile_state const *c, unsigned b, byte_set *set);
// Returns the number of the set equal to *set in c->automaton, appending a
// copy when there is none.
int intern_byte_set(dfa_compile_state *c, byte_set const *set);
// intern_byte_set of sets[0 .. n) in turn, numbers[k] receiving the number
// of sets[k], through one hash of the automaton's sets: a character form of
// a UTF-8 locale has hundreds.
void intern_byte_sets(dfa_compile_state *c, byte_set const *sets, size_t n,
                      int *numbers);

// ---------------------------------------------------------------------------
// Characters of a UTF-8 locale (characters.cpp), used by the lexer only when
// utf8_locale is set. A character is a valid UTF-8 sequence (lib/utf8.h).

// A set of characters (lib/code_point_set.h), and of the invalid bytes a
// pattern names literally.
struct character_set {
  code_point_set ranges;   // in any order until normalised
  byte_set invalid_bytes;  // each matches that byte where it is invalid
};

// Adds first .. last (first <= last <= UNICODE_LAST; surrogates are dropped
// by the normalisation).
void character_set_add(character_set *set, char32_t first, char32_t last);
// Adds every case variant (lib/case_fold.h) of every member; normalises.
void character_set_fold(character_set *set);
// Makes the set every character it did not hold, and no invalid byte;
// normalises.
void character_set_complement(character_set *set);
// Adds the members of class `name` (one of class_table's names) by the
// wide-character classification of the C library; false for another name.
bool character_set_add_class(character_set *set, char const *name);
// Normalises the set and appends to out the postfix tokens of one operand
// that matches exactly the byte sequences of its members (and its invalid
// bytes), with byte sets interned into c->automaton. An empty set matches
// nothing.
void emit_character_set(dfa_compile_state *c, character_set *set,
                        std::vector<int> *out);

// ---------------------------------------------------------------------------
// Parser (parser.cpp).

// Zeroes every field of d, makes d->syntax the context of `syntax`, and
// gives byte_sets and token_list capacity 1.
void dfa_initialise(dfa_automaton *d, dfa_syntax const &syntax);
// Makes d (any storage) an instance of `compiled` (dfa.h, dfa_instance):
// the compiled front half shared, state 0 of its own, no tables yet.
void dfa_instance_init(dfa_automaton *d, dfa_automaton const *compiled);
// Appends the postfix tokens of the pattern and its end marker to the
// freshly initialised c->automaton. Returns null, or the first error (the
// tokens are then of no use).
char const *parse_pattern(dfa_compile_state *c, char const *pattern,
                          size_t length);
// Initialises d (any storage) under syntax and parses the pattern into it,
// warnings refused unless the syntax allows them: parse_pattern's result.
// On an error d's front half still needs dfa_release_front.
char const *initialise_and_parse(dfa_automaton *d, char const *pattern,
                                 size_t length, dfa_syntax const &syntax);
// Frees what the front half owns in d: byte_sets, token_list and every
// must_string; leaves those fields empty. The rest is untouched.
void dfa_release_front(dfa_automaton *d);

// ---------------------------------------------------------------------------
// Must strings (must.cpp).

// Reads d's token_list and prepends at most one must_string to must_list.
void dfamust(dfa_automaton *d);

// ---------------------------------------------------------------------------
// Position lists (position_lists.cpp), positions (positions.cpp) and states
// (states.cpp). Arguments: the automaton first when there is one, then what
// is read, then what is written. Every list taken or given is in the order
// of position_list; running out of memory ends the run, so none of these
// fails.

// Makes room for `needed` entries; the entries are not kept.
void reserve_positions(position_list *list, int needed);
// Like reserve_positions, but keeps the entries.
void grow_positions(position_list *list, int needed);
// Adds p to list; when its token index is there already, ORs p's rule into
// that entry's instead.
void insert_position(dfa_position p, position_list *list);
// Sets *out to the union of a and b (an index in both gets the OR of its two
// rules). out is neither a nor b; its old entries are dropped.
void merge_position_lists(position_list const *a, position_list const *b,
                          position_list *out);
// Sets *to to a copy of *from; to's old entries are dropped.
void copy_position_list(position_list const *from, position_list *to);
// Work space of close_over_empty, for one analysis: for each token index,
// the rule bits the assertion there has been expanded for, plus
// EXPANDED_ONCE once it has been expanded at all. All zero between calls;
// each call clears what it set (the indices), so closing the follow set of
// every leaf costs what the lists hold, not one flag per token each time.
struct closure_space {
  uint32_t *expanded_rules = nullptr;  // capacity entries
  int capacity = 0;
  std::vector<uint32_t> indices;  // the entries set by this call
  closure_space() = default;
  closure_space(closure_space const &) = delete;
  closure_space &operator=(closure_space const &) = delete;
  ~closure_space() { free(expanded_rules); }
};
// Replaces every empty-width position of list (an anchor or word assertion)
// by its followers, their rules narrowed by what the assertion demands,
// until only positions that consume a byte, the end marker or a
// back-reference are left. Reads d's token_list and follow_sets.
void close_over_empty(dfa_automaton const *d, closure_space *space,
                      position_list *list);
// The contexts of the previous byte that list's rules tell apart: CTX_LINE
// and/or CTX_WORD, or 0 when every rule treats all three alike.
int contexts_to_separate(position_list const *list);
// Runs on a parsed d (token_list, max_depth, leaf_count): builds one closed
// follow set per token index and interns the initial state as state 0. Sets
// d->search_mode.
void analyse_positions(dfa_automaton *d, int search_mode);
// Makes analyse_positions give every leaf a follow set of its own, each in
// storage of its own (on nonzero), for tests comparing that with the
// shared sets.
void TESTING_ONLY_dfa_share_no_follow_sets(int on);
// The number of the state made of list (closed, as analyse_positions and
// compute_transitions make them; in search mode it holds the start list)
// and context (CTX_* bits the previous byte may have had), creating it when
// there is none. Numbers are given in order of creation from 0 and change
// only in a flush; list is copied.
int intern_state(dfa_automaton *d, position_list const *list, int context);
// The same from a state's own part (automaton_state), as stored.
int intern_own_state(dfa_automaton *d, position_list const *own, int context);
// Sets *out to state s's whole list: its own part and the start list.
void state_positions(dfa_automaton const *d, int s, position_list *out);
// Frees d->transitions.
void free_transition_space(dfa_automaton *d);
// Fills table[0..255] with the state entered from state s on each byte, -1
// for none, interning the states it needs. Also fills the line-end byte's
// entry; nothing in d but its states changes.
void compute_transitions(dfa_automaton *d, int s, int *table);
// The bytes that give a line context as the next byte (*next_line) and as
// the byte just consumed (*consumed_line), by d->reversed.
void line_context_bytes(dfa_automaton const *d, byte_set *next_line,
                        byte_set *consumed_line);
// Builds and stores state s's table (ordinary or accepting), its
// accept_contexts and line_end_targets entries, first flushing the cache
// (cache_flush) when one more table would not fit the budget, and grows the
// per-state arrays to cover every state the table names. Returns s's
// number, which a flush may have changed.
int build_transition_table(dfa_automaton *d, int s);
// Gives a fresh automaton its table store (one slot per array, all empty)
// and its budget, and builds the table of state 0. Runs once, before the
// first scan.
void set_up_table_store(dfa_automaton *d);
// Frees every stored table (those of the states in cached_states) and
// empties their slots; the states and the other per-state arrays stay.
void release_tables(dfa_automaton *d);
// Empties the cache: every table, and every state from pinned_states on
// but s (-1: none), which is renumbered pinned_states unless pinned.
// Returns s's number. Every other state number from pinned_states on is
// void afterwards.
int cache_flush(dfa_automaton *d, int s);
// True when one more table would take the cache past its budget, with a
// state or table to flush.
bool table_cache_full(dfa_automaton const *d);

// The position-set simulation (simulate.cpp). When the tables of a full
// cache cost more to build than scanning the same bytes by position sets
// would have, the scan goes on from its current state by sets of positions
// instead: each byte costs time in proportion to the positions in play and
// builds nothing. It runs for SIMULATED_STRETCH bytes, then hands the scan
// back to the tables through the state of the set it reached. Its answers
// are those of the tables, byte for byte.
inline constexpr uint64_t SIMULATED_STRETCH = uint64_t{1} << 20;
// The work of one position in one step of the simulation, in units of
// build_work: a step tests each position's byte set and rule at random
// places, where building walks sorted lists.
inline constexpr uint64_t SET_STEP_WORK = 2;

// Called where a scan of d is about to build a table, `scanned` bytes past
// what d->bytes_scanned counts: true when the scan should go on by position
// sets instead, because the cache is full (table_cache_full) and its
// build_work since the last flush is more than those bytes times the
// positions of a set (the start list's, plus one) and SET_STEP_WORK; then
// simulated_bytes_left is set to SIMULATED_STRETCH. Otherwise a budget
// below its maximum doubles, and the cache is not full any more. A full
// cache also marks the flush point.
bool table_cache_thrashes(dfa_automaton *d, uint64_t scanned);
// Builds state s's table unless it is stored; s may be newer than the
// per-state arrays (a state interned outside a table build). Returns s's
// number, as build_transition_table.
int build_table_if_missing(dfa_automaton *d, int s);

// What simulate_scan stopped at.
inline constexpr int SIMULATION_MATCH = -2;  // a match ends at *p
inline constexpr int SIMULATION_END = -3;    // the text is used up

// Scans from *p, about to read *p in state s (whose acceptance before *p is
// not yet tested), with the scanner's rules for line ends, line counts and
// the sentinel at stop. Returns SIMULATION_MATCH with *backref set,
// SIMULATION_END, or, once simulated_bytes_left is used up, the state to go
// on with from the new *p (interned, possibly new).
int simulate_scan(dfa_automaton *d, int s, unsigned char **p,
                  unsigned char *stop, int allow_line_spanning, int *lines,
                  int *backref);
// The simulation a byte at a time, for scanners of their own (bounds.cpp):
// loads state s as the current set; gives the CTX_* bits of a next byte that
// make the current set accept when the byte before had context x; takes
// byte c (not a line end) under context x, setting x to the new context, and
// returns false for "no state" outside search mode.
void simulation_load(dfa_automaton *d, int s);
int simulation_accepts(dfa_automaton *d, int x);
bool simulation_step(dfa_automaton *d, unsigned c, int *x);
// Frees d->simulation.
void free_simulation(dfa_automaton *d);

// The storage of an ordinary table, with the scanner's shortcut beside it.
// `table` is what ordinary_tables[state] points to. `next` is the same table
// followed one step further: next[b] is the fast_row of the state table[b]
// names when that state has an ordinary table and this row has learnt so,
// else null. The scanner's inner loop follows `next` alone, one dependent
// load per byte instead of two (the state number, then its table), and
// fills a null entry in when it finds the target's table was built since.
// Rows only ever point to rows of the same generation: a discard frees all
// of them at once.
struct fast_row {
  fast_row *next[256];
  int state;       // the state this is the table of
  int table[256];  // as every transition table: -1 no state, >= 0 a state
};

inline fast_row *fast_row_of(int *table) {
  return reinterpret_cast<fast_row *>(reinterpret_cast<char *>(table) -
                                      offsetof(fast_row, table));
}

// The memory a cache of one automaton may hold (cache_budget), states and
// tables together: a scan that reaches more states than fit flushes them
// all but the pinned ones and rebuilds what it reaches again. States are
// counted with their position lists and their slots in the index and the
// per-state arrays; an ordinary table lives in a fast_row of 256 x (8 + 4)
// + 4 bytes, an accepting one in 256 x 4 bytes. A searcher holds up to three
// automata (the pattern's, and the bounds record's two, which get a quarter
// of the budget each), so one thread's caches stay within 1.5 times this.
// 4000 patterns with a class each, over text of words, reach about 40 MiB of
// states and tables in 8 MB; at 32 MiB the same search flushes 17 times
// and takes 2.6 times as long. A budget starts at DFA_CACHE_BUDGET_START,
// which most patterns never fill, and grows only while tables pay off, so
// that a pattern whose states thrash holds little memory in every thread.
inline constexpr size_t DFA_CACHE_BUDGET = size_t{48} << 20;
inline constexpr size_t DFA_CACHE_BUDGET_START = size_t{4} << 20;

inline size_t state_cache_bytes(int positions) {
  return sizeof(automaton_state) +
         static_cast<size_t>(positions) * sizeof(dfa_position) +
         3 * sizeof(int) + 2 * (2 * sizeof(int *) + 2 * sizeof(int));
}
inline size_t table_cache_bytes(bool accepting) {
  return accepting ? 256 * sizeof(int) : sizeof(fast_row);
}
