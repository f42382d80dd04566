// Literal sets: the strings a keyword search can look for in place of a
// whole pattern list that has no must string (dfa.h) because its
// alternatives share nothing.
//
// Where they come from: the compiled postfix token list is evaluated
// bottom-up, as the must strings are, but each subexpression keeps sets of
// strings instead of single ones: the whole finite language when it is small
// (a byte, a small bracket, their concatenations), the strings every match
// begins with one of, ends with one of, and contains one of. Concatenation
// crosses the sets (within caps), alternation unites them, `?` and `*`
// forget all but the finite language, anchors and word assertions add the
// empty string (they consume nothing), and a back-reference or a large
// bracket guarantees nothing. Each subexpression keeps, of the sets valid
// for it, the one likely to bring the fewest hits (longer literals, fewer
// of them), so every top-level alternative (each pattern of a list, each branch
// of a top-level `|`) brings its own choice to the union.
//
// What they promise: every match of the pattern, as the automaton compiled
// it, contains one of the literals, bytes taken through `translation`. No
// false negatives, then; a literal hit is only a candidate, which the
// automaton decides. The automaton's language holds every match of the
// pattern (it is a superset where its answers are flagged), so this holds
// in a UTF-8 locale too, where a character construct is already an
// alternation of its byte sequences and under case folding of its variants'
// sequences: letters whose variants differ beyond the translation stay
// separate literals.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "src/dfa/dfa.h"

// Caps that keep the analysis and its result bounded whatever the list:
// strings of one crossed or finite set, bytes of one literal (longer ones
// are cut, which keeps the promise for a prefix, suffix or inner piece),
// bytes of a bracket that is still spelt out, and strings of the union.
inline constexpr size_t LITERAL_CROSS_MAX = 64;
inline constexpr size_t LITERAL_LENGTH_MAX = 32;
inline constexpr size_t LITERAL_BRACKET_MAX = 16;
inline constexpr size_t LITERAL_UNION_MAX = size_t{1} << 16;

// Fills *out with the literals of the compiled automaton, every byte
// already taken through translation (256 bytes, or null for the identity),
// no literal empty, none twice, and returns true. Returns false with *out
// empty when some alternative has no literal within the caps (a match could
// then hold none of them), or when the pattern matches nothing. Reads the
// automaton's token list and byte sets only.
bool dfa_literal_sets(dfa_automaton const *automaton,
                      unsigned char const *translation,
                      std::vector<std::string> *out);

// A literal's frame: a run of single-byte leaves of the pattern's top-level
// concatenation in which the literal is spelt byte for byte from `offset`
// (each of those leaves takes only bytes that translate to the literal's).
// Every match holds the run, so every match holds an occurrence of the
// literal whose neighbours fit: `positions[j]` is the set of bytes the
// text may have at j, counted from `offset` before the literal's start,
// widened to every byte that translates as one of its members. A hit whose
// neighbours do not fit belongs to no match through this literal. No
// frame (positions empty) when the literal is spelt by no such run; at
// most LITERAL_FRAME_MAX positions.
inline constexpr size_t LITERAL_FRAME_MAX = 48;
struct literal_frame {
  size_t offset = 0;
  std::vector<std::array<uint64_t, 4>> positions;  // bit b % 64 of [b / 64]
};

// The literals of one pattern on its own, as dfa_literal_sets gives them
// for its automaton compiled under `syntax`: the pattern is only lexed and
// parsed, into a scratch automaton released before the return. A malformed
// pattern gives false, as a pattern without literals does; dfa_compile
// tells its error. With `frames`, frames->at(i) is the frame of out->at(i).
bool dfa_pattern_literals(char const *pattern, size_t length,
                          dfa_syntax const &syntax,
                          unsigned char const *translation,
                          std::vector<std::string> *out,
                          std::vector<literal_frame> *frames = nullptr);
