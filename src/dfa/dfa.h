// The DFA engine's contract: one regular expression, compiled into a lazily
// built deterministic automaton over bytes, scanned over buffers of lines.
//
// dfa_execute answers one question: where does the earliest-ending match in
// the text end? It never says where that match starts; the caller finds the
// line around the answer. For a pattern with back-references the automaton
// cannot count, so it treats every back-reference as "may match anything" and
// answers for a superset of the matching lines, flagging each answer that
// needs the slow verifier. To run without an end-of-buffer test per byte it
// needs one writable byte at `end`: it stores the line-end byte there as a
// sentinel and restores the old byte before it returns. Scanning changes the
// automaton, and nothing else: it builds states and their transition tables
// as the text reaches them, in a cache of bounded memory (a budget of bytes
// per automaton) that a scan flushes when it is full and rebuilds from
// what the text reaches next; the answers never depend on the budget.
// One automaton serves one caller at a time. The automaton keeps the syntax
// set-up it was compiled under, so scanning reads no module state. A
// compiled automaton is not scanned itself: each searcher (each thread)
// scans an instance of it (dfa_instance), which shares everything
// compiling made and owns the states and tables, so one compile serves any
// number of threads. A compile keeps its lexer's and parser's state in a
// record of its own, so compiles may run anywhere, several at once.
//
// In a UTF-8 locale (utf8_locale, src/settings/settings.h) the automaton
// still reads bytes, with the same tables and scanner, but the pattern is
// read as characters (lib/utf8.h) and each character construct compiles to
// an alternation of byte sequences: a multibyte character to its bytes; `.`,
// a bracket expression, \w \W \s \S to exactly the valid UTF-8 sequences
// of their members (ranges by code point, classes by the wide-character
// classification); under case folding every member to all its case
// variants (lib/case_fold.h: i and s bring the dotless ı and the long ſ).
// (\w and \s are not folded). `.` and every negated form match no invalid
// byte, nor the line-end byte unless the syntax bits let them. A pattern
// with no literal invalid byte thus only matches whole characters of the
// text: no non-empty match starts or ends inside a valid character. A word
// assertion (\b \B \< \>) depends on whole characters around it, which
// byte contexts cannot tell. At the start of a top-level alternative before
// an ASCII word character, or at its end after one, the automaton reads the
// character beyond it: an ASCII one or the line's edge is judged exactly,
// any other byte leads to a flagged answer; such an answer, and an exact
// one after the pattern's end, may end one character past the match,
// inside its line. Anywhere else the assertion is dropped (a superset) and
// every answer flagged, as for a back-reference. A literal invalid byte
// matches that byte, but also where it lies inside a valid character of
// the text: every answer flagged too. With a word assertion or an invalid
// byte, dfa_bounds_create returns null. In every other locale the engine
// is the single-byte one, byte for byte.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Defined in src/dfa/dfa_internal.h; users only hold pointers.
struct dfa_automaton;

// A string that every match of the compiled pattern contains, as bytes. In
// a UTF-8 locale: a pattern folded for -i gives strings only from what
// folding leaves alone (every letter with a variant is an alternation, so
// letters give nothing), and a string of a pattern compiled without folding
// is, for the folded pattern, contained in every match up to the case
// variants of each of its characters, which need not be ASCII (`this`
// also matches `THıS`). The string may end or start inside a character of
// the pattern (`[éè]` gives the first byte of both); it is exact only when
// the pattern holds whole valid characters and nothing to verify, so an
// exact hit is a match of whole characters.
struct must_string {
  int exact;   // nonzero: the pattern matches this string and nothing else
  char *text;  // owned, NUL-terminated, never empty
  must_string *next;  // the next record, or null; newest first
};

// What a pattern is compiled under: the syntax word (bits of the C
// library's regular-expression syntax; RE_ICASE is ignored), the
// case-folding flag and the byte that ends a line (0x0A, or 0x00). The word
// bytes of \< \> \b \B \w \W are those of is_word_byte in the start-up
// locale: the program sets its locale once, before the first compile, and
// never changes it. Case folding and bracket classes follow the same locale
// (in a UTF-8 locale word assertions are judged by the verifier, above).
// The automaton keeps all of it.
struct dfa_syntax {
  uint32_t syntax_bits;
  int fold;           // 0 or 1
  unsigned char eol;  // the line-end byte
  // 0: a pattern the engine only warns about (a class written [:space:]
  // outside brackets) is refused with the warning; 1: it compiles.
  int warnings_allowed;
};

// Returns storage for one automaton, not yet initialised. Running out of
// memory ends the run with "memory exhausted".
dfa_automaton *dfa_allocate();

// Compiles `length` pattern bytes (not NUL-terminated; several patterns are
// separated by newline bytes) under `syntax` into `automaton`. search_mode
// nonzero lets a match start anywhere, as line searching needs. Returns
// null, or the message of a malformed pattern (a static string); the
// automaton then holds nothing and needs no dfa_free. Running out of memory
// ends the run.
char const *dfa_compile(char const *pattern, size_t length,
                        dfa_syntax const &syntax, dfa_automaton *automaton,
                        int search_mode);

// What the automaton of `length` pattern bytes alone (anchored) holds
// before any scan: tokens, follow-set entries, and the positions a match
// may begin and end with. In a UTF-8 locale a character construct is an
// alternation of byte sequences, some thousands of tokens for
// `[[:alnum:]]`; elsewhere it is one leaf. All zero for a malformed
// pattern. Compiles into a scratch automaton released before the return;
// counts no compile.
struct dfa_size {
  size_t tokens, follows, first, last;
};
dfa_size dfa_measure(char const *pattern, size_t length,
                     dfa_syntax const &syntax);

// The calls of dfa_compile since the start, for the tests that check that
// a run compiles its automata once, whatever its threads.
extern std::atomic<int> TESTING_ONLY_dfa_compiles;

// Returns the must strings of the compiled pattern, or null when there are
// none. Cannot fail; the records belong to the automaton.
must_string *dfa_must_list(dfa_automaton const *automaton);

// A new automaton for one searcher of `compiled`: it reads the compiled
// automaton's pattern, byte sets, follow sets, must strings and syntax,
// which must outlive it and which it never writes, and builds states and
// tables of its own as dfa_execute scans. Many instances of one compiled
// automaton may be scanned at once, each by one thread. Released with
// dfa_free and free. Running out of memory ends the run.
dfa_automaton *dfa_instance(dfa_automaton const *compiled);

// Scans [begin, end) and returns the address just past the last byte of the
// earliest-ending match, or null when no line of the text can match. *end is
// overwritten during the call and restored before it returns.
// allow_line_spanning nonzero lets a match run across line ends; line_count,
// if not null, is incremented for every line-end byte passed before the
// answer; backref_out, if not null, is set on success to 1 when the answer
// rests on a back-reference, or the pattern on something else the
// automaton cannot judge (the UTF-8 cases above), and must be verified,
// else 0. Cannot fail.
char *dfa_execute(dfa_automaton *automaton, char *begin, char *end,
                  int allow_line_spanning, int *line_count, int *backref_out);

// Exact match bounds (bounds.cpp): for each match its start and end, the
// leftmost start first, then the longest end from it. Two automata answer:
// the reverse automaton (the pattern read backwards, unanchored) is run once
// from a line's end to its start and accepts after reading the byte at i
// exactly when some match starts at i, so one pass marks every start of the
// line; the anchored automaton (the pattern compiled with search_mode 0) is
// then run from a marked start until it dies, and its last acceptance is the
// longest end. Contexts are those the line search sees: the line start and
// the terminator are line contexts, every other byte has its own, and the
// reverse automaton judges them mirrored (what precedes a byte going forward
// follows it going backward), so the two automata agree on every match.
//
// A bounds record is one searcher's: it holds the reverse automaton, whose
// states and tables are built lazily under the same budget and flush
// rule as any automaton's, at a quarter of the budget for each of its two
// automata (with the same fallback to position sets while the cache
// thrashes), the marks of the line last marked, and it builds
// states and tables in the anchored automaton it was made from. Nothing
// else is written, so each concurrent searcher needs a record of its own
// over an anchored automaton of its own.
struct dfa_bounds;

// Makes the bounds record of `anchored`, compiled with search_mode 0, which
// must outlive the record. Builds the reverse automaton from its token list
// (no parsing: the lexer and parser are not used). Returns null when the
// pattern has a back-reference, or a bracket element that only the C
// library's engine can judge, or its answers are flagged (dfa_execute):
// the automata cannot give those bounds. In a UTF-8 locale every start and
// end given is a character boundary of the line.
// Running out of memory ends the run with "memory exhausted".
dfa_bounds *dfa_bounds_create(dfa_automaton *anchored);

// Marks every match start of the line [line, end): `end` is the position of
// the line's terminator, which no match includes but whose context is seen;
// *end itself is neither read nor written. The marks describe the bytes as
// they are now and stay until the next call; the caller must not change the
// line meanwhile.
void dfa_bounds_mark(dfa_bounds *bounds, char *line, char *end);

// Nonzero when the marks describe the line [line, end).
int dfa_bounds_marked(dfa_bounds const *bounds, char const *line,
                      char const *end);

// The first marked start at or after `from` (line <= from), or null. A
// start may equal end (an empty match before the terminator). In a UTF-8
// locale a mark inside a character (an empty match there) is skipped.
char *dfa_bounds_next_start(dfa_bounds const *bounds, char const *from);

// From a marked start, the end of the longest match (*longest, never null),
// and the end of the longest non-empty match that is followed by a byte that
// is not a word byte or by the terminator (*word_end; null when none); in a
// UTF-8 locale, by a character that is not a word character
// (is_word_character_at). When empty is not null, *empty tells whether the
// empty match at start is one (also when longer ones are). The
// byte at the marked line's end is overwritten and restored as above.
void dfa_bounds_ends(dfa_bounds *bounds, char *start, char **longest,
                     char **word_end, bool *empty = nullptr);

// A record for another searcher of the same pattern: its reverse and
// anchored automata are instances (dfa_instance) of the prototype's, which
// must outlive it and is only read. Running out of memory ends the run.
dfa_bounds *dfa_bounds_copy(dfa_bounds const *prototype);

// Releases the record with its reverse automaton, and a copy's anchored
// instance; the anchored automaton given to dfa_bounds_create stays.
// Cannot fail.
void dfa_bounds_free(dfa_bounds *bounds);

// Makes the record's scans run by position sets (on nonzero) instead of by
// tables, which they otherwise do only while a table cache thrashes; the
// answers are the same. For tests only.
void TESTING_ONLY_dfa_bounds_force_simulation(dfa_bounds *bounds, int on);

// Makes every later scan of the automaton run by position sets (on nonzero)
// instead of by tables, which it otherwise does only while the table cache
// thrashes; the answers are the same. For tests only.
void TESTING_ONLY_dfa_force_simulation(dfa_automaton *automaton, int on);

// Sets the cache budget in bytes (0: the default) of every automaton whose
// first scan, or bounds record, comes after the call. For tests only: a
// tiny budget makes flushes and the switch to position sets run all the
// time.
void TESTING_ONLY_dfa_cache_budget(size_t bytes);

// Releases everything the automaton owns, but not the record itself (an
// instance leaves the compiled automaton's part alone). The program frees
// instances when their thread ends; compiled automata live until exit.
// Cannot fail.
void dfa_free(dfa_automaton *automaton);
