// The literal prefilter of the regular-expression rows, for pattern lists
// with no must string worth searching (a list of unrelated patterns has
// none): the literals of their alternatives (src/dfa/literal_sets.h) go into
// one keyword set, whose hits are the candidate lines. Every match contains
// a literal, so no line is lost; a hit settles nothing by itself.
//
// Two forms. For a short list the hits only narrow the lines the
// line-selecting automaton scans (literal_prefilter_create). For a long one
// the automaton of the whole list is the cost: each of its states holds a
// position of every pattern, so a candidate line builds states of thousands
// of positions. There each literal knows the patterns it came from, and a
// candidate line is decided by those patterns alone, with verify_candidate
// (literal_pieces_create): the work per line follows the patterns it hits,
// not the length of the list. Where a pattern spells its literal among
// fixed neighbours (a frame, literal_sets.h: `ting` in `set[[:alnum:]_]ting`)
// a hit whose neighbours do not fit names no pattern, so a short common
// literal brings only the lines that nearly match.
//
// A long list some of whose patterns have no literal (or only too short
// ones) keeps the per-piece form for the others: those pieces are left
// open, and the caller decides them by other means (an automaton of their
// own, regex_internal.h), so one such pattern no longer costs the list its
// prefilter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/dfa/dfa.h"
#include "src/keyword_set/keyword_set.h"

// Below LITERAL_SHORTEST_USEFUL bytes a shortest literal lets the keyword
// search move on by too little to beat the automaton's own scan; a must
// string of LITERAL_SHORTEST_GOOD bytes, or as long as the shortest literal,
// is kept.
inline constexpr size_t LITERAL_SHORTEST_USEFUL = 3;
inline constexpr size_t LITERAL_SHORTEST_GOOD = 4;
// The shortest list decided pattern by pattern.
inline constexpr size_t LITERAL_PIECES_MIN = 16;
// The most bytes of literals of such a list, which bounds its keyword set
// (a trie node per byte at most); a list with more takes the automaton's
// way, under its own bounds.
inline constexpr size_t LITERAL_PIECES_BYTES_MAX = size_t{1} << 20;

// The prefilter for the compiled line-selecting automaton, as a prepared
// keyword set (folding under -i as matcher_keyword_set_create does), or null
// when it should not replace the must strings `musts` (null when there are
// none in use): when some alternative has no literal, when the shortest
// literal is shorter than LITERAL_SHORTEST_USEFUL, or when the must strings
// are as good: one is exact, or one is at least as long as the shortest
// literal or LITERAL_SHORTEST_GOOD bytes. Ends the run with "memory
// exhausted" when the set cannot be had.
keyword_set *literal_prefilter_create(dfa_automaton const *automaton,
                                      must_string const *musts);

// A list's literals, each with the patterns (pieces, numbered in list
// order) whose matches may hold it, and the frame each pattern puts around
// it. Never changed after creation.
struct literal_pieces;

// Splits pattern at its 0x0A bytes as the list's compile does (a final 0x0A
// adds an empty piece) and builds the literals of every piece, parsed
// under `syntax` as the list's automaton would be. A piece without a
// literal, or whose shortest literal is shorter than LITERAL_SHORTEST_USEFUL,
// refuses the list when `open` is null; else its number goes to *open
// (ascending) and the set holds nothing for it, so its matches are the
// caller's to find. Null when fewer than LITERAL_PIECES_MIN pieces have
// literals, when every piece would be open, or when the literals take more
// than LITERAL_PIECES_BYTES_MAX bytes; *open is then empty. Memory stays
// within the caps of literal_sets.h per piece.
literal_pieces *literal_pieces_create(char const *pattern, size_t size,
                                      dfa_syntax const &syntax,
                                      std::vector<uint32_t> *open = nullptr);

// What one searcher writes while it looks for hits.
struct literal_hits {
  std::vector<uint32_t> pieces;  // the pieces hit in the line, ascending
  std::vector<uint32_t> seen;    // per piece: the serial of its last hit
  uint32_t serial = 0;
};

// The first line of [p, z) (p a line start, z a line start or the end of
// the text; lines end in line_end_byte) holding a literal that fits its
// frame for some piece: its start, with its end (past the terminator, or
// z) in *end and every such piece in hits->pieces. Null when there is none.
char const *literal_pieces_next_line(literal_pieces const *lp, char const *p,
                                     char const *z, char const **end,
                                     literal_hits *hits);

// The pieces of every literal in [line, end) that fits its frame for them,
// in hits->pieces (end past the line's terminator, or the end of the text).
void literal_pieces_in_line(literal_pieces const *lp, char const *line,
                            char const *end, literal_hits *hits);

void literal_pieces_free(literal_pieces *lp);

// Overrides the choices above for the differential tests: -1 never builds
// either form, 1 builds one whenever every alternative has a literal (the
// per-piece form for two pieces or more, its long and short keywords in
// sets of their own whenever it has both), 0 is the program's choice. The
// program never calls it.
void TESTING_ONLY_literal_prefilter_force(int mode);
