/*
 * Checks the fixed-string matcher by compiling LF-separated key lists, searching stretches of
 * memory and comparing the offset and length found with expected ones. The flags and the compiled
 * search are shared state behind the helpers: compile_fixed sets them and the searches pick them
 * up through current_search(), so a case has to compile before it searches. A search runs either
 * in exact mode, which gives the bounds of the key itself, or in line mode, which gives the whole
 * line with its terminator. Tables of cases cover the plain locale first and UTF-8 after it. The
 * last test runs the program with -F and compares its output and exit status.
 */
#include "src/matchers/fixed_matcher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/keyword_set/keyword_set.h"
#include "tests/keyword_set/keyword_cases.h"
#include "tests/matchers/matcher_test_support.h"
#include "tests/support/run_lorq.h"

namespace {

using namespace std::string_literals;

// search_from as an offset into the stretch; LINE_MODE passes null.
constexpr size_t LINE_MODE = SIZE_MAX;

// One result of a search. The offset counts from the start of the stretch, not from search_from.
// In line mode the length includes the terminator if the line has one: key "ab" under -x gives
// length 3 on "ab\n" and 2 on "ab".
struct fixed_answer {
  size_t offset;  // MATCH_NONE for none
  size_t length;
  // Both members take part in the comparison, so a miss equals NONE only with length 0;
  // execute_fixed returns NONE itself on a miss for that reason.
  bool operator==(fixed_answer const &) const = default;
};

// GoogleTest prints values through this operator, so a failed comparison shows an offset and a
// length, or "none", in place of raw bytes.
std::ostream &operator<<(std::ostream &out, fixed_answer const &a) {
  if (a.offset == MATCH_NONE) return out << "none";
  return out << "(offset " << a.offset << ", length " << a.length << ")";
}

constexpr fixed_answer NONE{MATCH_NONE, 0};

// The flags have to be set before the compile: fixed_matcher_compile takes no flags argument and
// can learn of them only through apply_flags.
void compile_fixed(std::string const &patterns, match_flags flags) {
  apply_flags(flags);
  // Keys past the spelling caps go to the regular-expression row.
  compile_with(fixed_matcher_compile, patterns);
}

// Gives the matcher the plain four-argument form that exact_walk takes as its callback, filling in
// the compiled keys and the scratch space from the current search.
size_t fixed_execute(char *buffer, size_t size, size_t *found_length,
                     char const *search_from) {
  // Looked up on each call, not kept, so that a search uses the keys of the latest compile.
  test_search &t = current_search();
  return fixed_matcher_execute(t.compiled, t.scratch, buffer, size,
                               found_length, search_from);
}

// Takes the stretch by value because the matcher needs a writable buffer, while the rows of the
// tables are const. In exact mode `from` may equal the stretch's size, which asks for a match at
// its very end.
fixed_answer execute_fixed(std::string stretch, size_t from) {
  // An arbitrary value that the miss branch looks for again, to show that found_length is written
  // only when there is a match.
  size_t length = 4242;
  // One byte past the stretch stays writable, as the contract asks.
  stretch.reserve(stretch.size() + 1);
  // Formed after the reserve, which may move the string's bytes and would leave an earlier pointer
  // dangling.
  char const *search_from = from == LINE_MODE ? nullptr : stretch.data() + from;
  size_t offset =
      fixed_execute(stretch.data(), stretch.size(), &length, search_from);
  if (offset == MATCH_NONE) {
    EXPECT_EQ(length, 4242u) << "found_length changed on a miss";
    return NONE;
  }
  return {offset, length};
}

// Puts an LF between keys and none after the last, so an empty last key survives: {"a", ""}
// becomes "a\n", which the matcher reads as two keys. An empty list and a list of one empty key
// both give "".
std::string joined(std::vector<std::string> const &keys) {
  std::string patterns;
  for (size_t i = 0; i < keys.size(); ++i)
    patterns += (i ? "\n" : "") + keys[i];
  return patterns;
}

// The keyword-set collections through the matcher: exact mode reports the
// occurrence itself, line mode the whole line.
void run_collection(std::vector<keyword_case> const &rows, match_flags flags) {
  // An LF inside a key would split it in two and make the row's expected index meaningless, hence
  // the assertion. It returns from this function only, so the remaining rows of the collection are
  // skipped but the caller goes on.
  for (auto const &row : rows) {
    for (auto const &key : row.keys)
      ASSERT_EQ(key.find('\n'), std::string::npos) << row.name;
    compile_fixed(joined(row.keys), flags);
    // The row's text has to be a single line, because line mode is expected to return all of it.
    // With key "ab" and text "xab", exact mode gives offset 1, length 2, and line mode offset 0,
    // length 4.
    std::string line = row.text + "\n";
    bool found = row.index != NO_OCCURRENCE;
    EXPECT_EQ(execute_fixed(line, 0),
              (found ? fixed_answer{row.offset, row.length} : NONE))
        << "exact: " << row.name;
    EXPECT_EQ(execute_fixed(line, LINE_MODE),
              (found ? fixed_answer{0, line.size()} : NONE))
        << "line: " << row.name;
  }
}

TEST(FixedMatcher, Collections) {
  run_collection(BASICS, NO_FLAGS);
  run_collection(LEFTMOST_LONGEST, NO_FLAGS);
  run_collection(FOLDED, FOLD);
}

// Single rows for key splitting, -x, -w, -i and the edges of a stretch. Under -w a rejected key
// gives way to a shorter one at the same start before the search moves on: in "foo-bx" the key
// "foo-b" fails because of the x, but "foo" is followed by a hyphen and gives {0, 3}. In "foobarx
// foo" both keys fail at 0, so the answer is {8, 3}.
TEST(FixedMatcher, Cases) {
  // The last member is the line terminator; these two sets end lines with NUL, the first of them
  // with the -x rule as well.
  match_flags const NUL_LINE{0, 1, 0, '\0'};
  match_flags const NUL_LINES{0, 0, 0, '\0'};
  struct row {
    char const *name;
    std::string patterns;
    match_flags flags;
    // A std::string, so that rows written with the s suffix can hold NUL bytes; a plain literal
    // would be cut at the first one.
    std::string stretch;
    size_t from;  // LINE_MODE or the search_from offset
    fixed_answer want;
  } const rows[] = {
      // clang-format off
      // Splitting the pattern text into keys.
      {"CR LF ends a key", "foo\r\nbar", NO_FLAGS, "xbar\n", LINE_MODE, {0, 5}},
      {"the CR before LF is not in the key", "foo\r\nbar", NO_FLAGS, "foo\n",
       LINE_MODE, {0, 4}},
      {"a lone CR is a key byte", "foo\rbar", NO_FLAGS, "foo\rbar\n", LINE_MODE,
       {0, 8}},
      {"a lone CR key is one key", "foo\rbar", NO_FLAGS, "foo\nbar\n",
       LINE_MODE, NONE},
      {"an empty middle key matches every line", "a\n\nb", NO_FLAGS, "xyz\n",
       LINE_MODE, {0, 4}},
      {"size 0 matches an empty line", "", NO_FLAGS, "\n", LINE_MODE, {0, 1}},
      {"size 0 matches any line", "", NO_FLAGS, "abc\n", LINE_MODE, {0, 4}},
      // An LF at the very end comes from an empty last pattern, which must
      // not be lost (it used to be dropped).
      {"a final LF starts an empty key", "a\n", NO_FLAGS, "xyz\n", LINE_MODE,
       {0, 4}},

      // -x
      {"-x whole line", "ab", LINE, "ab\n", LINE_MODE, {0, 3}},
      {"-x rejects a longer line, key at the end", "ab", LINE, "xab\n",
       LINE_MODE, NONE},
      {"-x rejects a longer line, key at the start", "ab", LINE, "abx\n",
       LINE_MODE, NONE},
      {"-x line after another", "ab", LINE, "xy\nab\n", LINE_MODE, {3, 3}},
      {"-x retries past a rejected line", "ab", LINE, "xab\nab\n", LINE_MODE,
       {4, 3}},
      {"-x key at the end of the stretch", "ab", LINE, "ab", LINE_MODE, {0, 2}},
      {"-x empty key selects an empty line", "\nab", LINE, "xy\n\nab\n",
       LINE_MODE, {3, 1}},
      {"-x under -z", "ab", NUL_LINE, "xab\0ab\0"s, LINE_MODE, {4, 3}},

      // -w
      {"-w retries a shorter key, then moves on", "foo\nfoobar", WORD,
       "foobarx foo\n", LINE_MODE, {0, 12}},
      {"-w exact bounds are those that passed", "foo\nfoobar", WORD,
       "foobarx foo\n", 0, {8, 3}},
      {"-w longest key passes first", "foo\nfoobar", WORD, "foobar foo\n", 0,
       {0, 6}},
      {"-w shorter key at the same start passes", "foo\nfoo-b", WORD,
       "foo-bx\n", 0, {0, 3}},
      {"-w rejected line, next line passes", "foo\nfoobar", WORD,
       "foobar_\nfoo-bar\n", LINE_MODE, {8, 8}},
      {"-w no whole word", "foo\nfoobar", WORD, "foobarx\n", LINE_MODE, NONE},
      {"-w underscore is a word byte", "foo", WORD, "_foo foo\n", 0, {5, 3}},
      {"-w digit after", "foo", WORD, "foo1\n", LINE_MODE, NONE},
      {"-w sees the byte before search_from", "foo", WORD, "xfoo foo\n", 1,
       {5, 3}},
      {"-w word at the end of the stretch", "foo", WORD, "a foo", 0, {2, 3}},
      {"-w -x exact whole line", "foo", WORD_LINE, "foo\n", 0, {0, 3}},
      {"-w -x exact partial line", "foo", WORD_LINE, "foo bar\n", 0, NONE},
      {"-w empty key selects an empty line", "\nqq", WORD, "foo\n\n",
       LINE_MODE, {4, 1}},
      {"-w empty key at the end of the stretch is in no line", "\nqq", WORD,
       "foo\n", LINE_MODE, NONE},

      // -i
      {"-i upper-case text", "Hello", FOLD, "HELLO\n", LINE_MODE, {0, 6}},
      {"-i lower-case text, exact", "Hello", FOLD, "say hello\n", 0, {4, 5}},
      {"-i bytes from 0x80 up compare exactly", "\xc9", FOLD, "\xe9\n",
       LINE_MODE, NONE},
      {"-i several keys", "abc\nXYZ", FOLD, "..xyz..\n", 0, {2, 3}},

      // Exact-mode bounds and line bounds.
      {"exact from the middle", "ab", NO_FLAGS, "ab ab\n", 1, {3, 2}},
      {"exact from the end of the stretch", "ab", NO_FLAGS, "ab\n", 3, NONE},
      {"exact empty key at the end of the stretch", "", NO_FLAGS, "ab\n", 3,
       {3, 0}},
      {"exact leftmost-longest", "a\nab\nabc", NO_FLAGS, "xxabcx\n", 0, {2, 3}},
      {"line of a match in the middle", "cd", NO_FLAGS, "ab\nxcdx\nef\n",
       LINE_MODE, {3, 5}},
      {"line mode on an empty stretch", "", NO_FLAGS, "", LINE_MODE, NONE},
      {"-z LF is an ordinary byte", "b", NUL_LINES, "a\nb\0c\0"s, LINE_MODE,
       {0, 4}},
      // clang-format on
  };
  for (auto const &r : rows) {
    compile_fixed(r.patterns, r.flags);
    EXPECT_EQ(execute_fixed(r.stretch, r.from), r.want)
        << r.name << ": \"" << escaped(r.stretch) << "\"";
  }
  // The last row leaves NUL as the terminator, so the default flags are put back for what runs
  // next in this process.
  apply_flags(NO_FLAGS);
}

// In a UTF-8 locale: -i through the case variants of each character, -w
// by word characters, and keys that are not valid UTF-8 only between
// characters. Each row gives the exact-mode walk over the line and whether
// line mode selects it.
TEST(FixedMatcher, Utf8Locale) {
  // Declared first so that the compiles and searches of the whole test run under the UTF-8 locale.
  utf8_locale_scope utf8;
  // Nine letters with two spellings each: past KEY_SPELLINGS_MAX, so the
  // keys go to the automaton.
  std::string const many = "sississis";
  struct {
    char const *name;
    std::string keys;
    match_flags flags;
    std::string line;
    // Starts and lengths count bytes, not characters. The row past the cap reads "1+12 " because
    // its nine letters include three two-byte ones.
    std::string walk;
  } const rows[] = {
      {"-i, two-byte letter", "caf\xc3\xa9", FOLD, "xCAF\xc3\x89", "1+5 "},
      {"-i, upper-case key", "CAF\xc3\x89", FOLD, "caf\xc3\xa9", "0+5 "},
      {"-i, sigma in three forms", "\xcf\x83", FOLD, "\xce\xa3\xcf\x82\xcf\x83",
       "0+2 2+2 4+2 "},
      {"-i, ASCII i and the dotless i", "this", FOLD, "TH\xc4\xb1S this",
       "0+5 6+4 "},
      {"-i, ASCII s and the long s", "s", FOLD, "\xc5\xbfS", "0+2 2+1 "},
      {"-i, the Kelvin sign is only itself", "k", FOLD, "\xe2\x84\xaaK",
       "3+1 "},
      {"-i, the dotted I is only itself", "\xc4\xb0", FOLD, "i\xc4\xb0",
       "1+2 "},
      {"without -i, case counts", "caf\xc3\xa9", NO_FLAGS, "CAF\xc3\x89", ""},
      {"-i past the cap", many, FOLD, "xS\xc4\xb1S\xc5\xbfISs\xc4\xb1S",
       "1+12 "},
      {"-w beside a two-byte letter", "ngstr\xc3\xb6m", WORD,
       "\xc3\x85ngstr\xc3\xb6m ngstr\xc3\xb6m", "11+8 "},
      {"-w before a two-byte letter", "caf", WORD, "caf\xc3\xa9 caf", "6+3 "},
      {"-w beside an invalid byte", "ngstr\xc3\xb6m", WORD,
       "\xc3ngstr\xc3\xb6m", "1+8 "},
      {"-w -i, shorter key", "caf\xc3\xa9\nCAF", WORD_FOLD, "caf\xc3\xa9x caf",
       "7+3 "},
      {"a lead byte only where it is invalid", "\xc3", NO_FLAGS,
       "\xc3\xa9\xc3x", "2+1 "},
      {"a continuation byte only where it is invalid", "\xa9", NO_FLAGS,
       "\xc3\xa9\xa9", "2+1 "},
      {"no end inside a character", "a\xc3", NO_FLAGS, "a\xc3\xa9 a\xc3",
       "4+2 "},
      {"a shorter key ends between characters", "a\xc3\na", NO_FLAGS,
       "a\xc3\xa9", "0+1 "},
  };
  for (auto const &row : rows) {
    compile_fixed(row.keys, row.flags);
    SCOPED_TRACE(std::string(row.name) + ": " + escaped(row.keys) + " on " +
                 escaped(row.line));
    // Exact mode walks the bare line, while the line-mode call below gets it with an LF added.
    EXPECT_EQ(exact_walk(row.line, '\n', fixed_execute), row.walk);
    fixed_answer line = execute_fixed(row.line + "\n", LINE_MODE);
    // The added 1 is the LF appended for the line-mode search.
    fixed_answer const selected{0, row.line.size() + 1};
    // The two modes must agree: line mode selects the line exactly when the walk found at least
    // one match.
    EXPECT_EQ(line, row.walk.empty() ? NONE : selected);
  }
}

// Keys past the spelling caps under -i in a UTF-8 locale: a key with too
// many spellings is found by a part of it and decided by the automaton,
// except on lines before any byte that starts ı or ſ, where the keys
// spelt with ASCII case alone settle it; past the cap on all spellings the
// automaton decides alone. Line mode over whole stretches, then the
// exact-mode walk of one line.
TEST(FixedMatcher, Utf8SpellingsPastTheCaps) {
  utf8_locale_scope utf8;
  std::string many_copies;
  // Repeating the two keys raises the number of spellings without changing which lines match, so
  // the expected offsets are those of a single pair.
  for (int i = 0; i < 600; ++i) many_copies += "sississ\nfoo\n";
  // With the last LF left in, the empty key would match every line, and "FO" at offset 10 would be
  // selected too.
  many_copies.pop_back();  // no empty last key
  struct {
    char const *name;
    std::string keys;
    match_flags flags;
    std::string text;
    std::string lines;  // offsets of the selected lines
  } const rows[] = {
      {"a part of the key, then the automaton", "sississis\nfoo", FOLD,
       "xx\nFOO\nsississi\nS\xc4\xb1S\xc5\xbfISs\xc4\xb1S\nSISSISSIS\n",
       "3 16 29 "},
      {"the same under -w", "sississis\nfoo", WORD_FOLD,
       "xS\xc4\xb1S\xc5\xbfISs\xc4\xb1S\nfoox\n-SISSISSIS-\n", "19 "},
      {"a variant byte on a line of its own", "sississis\nfoo", FOLD,
       "\xc4\xb1\nfoo\n\xc5\xbf\nsississis\n", "3 10 "},
      {"the automaton alone", many_copies, FOLD,
       "S\xc4\xb1S\xc5\xbfISs\nFO\nfoo\n", "0 13 "},
  };
  for (auto const &row : rows) {
    compile_fixed(row.keys, row.flags);
    std::string lines;
    // Searches the rest of the text again after each selected line. Offsets come back relative to
    // that rest, so `at` is added; the length includes the LF, so `at` lands on the next line's
    // start. In the first row the answer {3, 4} records 3 and moves to 7, then {9, 13} records 16
    // and moves to 29.
    for (size_t at = 0; at < row.text.size();) {
      fixed_answer a = execute_fixed(row.text.substr(at), LINE_MODE);
      if (a == NONE) break;
      lines += std::to_string(at + a.offset) + " ";
      at += a.offset + a.length;
    }
    EXPECT_EQ(lines, row.lines) << row.name;
  }
  // Exact mode with the same long key: the first word spans 12 bytes because of its two-byte
  // letters, the second is rejected for the x after it, and the third starts at 24.
  compile_fixed("sississis", WORD_FOLD);
  EXPECT_EQ(exact_walk("S\xc4\xb1S\xc5\xbfISs\xc4\xb1S SISSISSISx sississis",
                       '\n', fixed_execute),
            "0+12 24+9 ");
}

// The empty key matches even at the end of a stretch, so a miss here can only come from
// search_from lying beyond it.
TEST(FixedMatcher, SearchFromPastTheStretchFindsNothing) {
  compile_fixed("", NO_FLAGS);
  std::string line = "ab\n";
  size_t length = 99;
  // The stretch is just the first two bytes, while the string holds three; this keeps the pointer
  // at offset 3 inside the string's storage, which execute_fixed could not do for a two-byte
  // stretch.
  EXPECT_EQ(fixed_execute(line.data(), 2, &length, line.data() + 3),
            MATCH_NONE);
  EXPECT_EQ(length, 99u);
}

// Running out of key storage ends the process instead of returning an error, so the compile runs
// in a child. The lambda prints nothing and never reads `error`; the status and the message both
// come from within the compile.
TEST(FixedMatcher, ExhaustedStorageEndsTheRun) {
  child_result result = run_in_child([] {
    apply_flags(NO_FLAGS);
    // Set inside the child, so that later tests keep their normal budget.
    TESTING_ONLY_keyword_arena_budget = 0;
    std::string error;
    fixed_matcher_compile("abc", 3, &error);
  });
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "lorq: memory exhausted\n");
}

// -F end to end.
TEST(FixedStringsEndToEnd, Cases) {
  temp_dir dir;
  std::string keys = dir.write("keys", "foo\r\nbar\n");
  // In a key file the final LF ends the last key and adds no empty one, so it takes a second LF to
  // make an empty key. The file above therefore does not select "baz", whereas this one selects
  // every line.
  std::string with_empty = dir.write("with_empty", "zz\n\n");
  struct row {
    char const *name;
    std::vector<std::string> args;
    std::string input;
    // The exact expected output. With -o -b the offsets count from the start of the input, not of
    // the line: "xab ab\nab\n" gives 1, 4 and 7.
    std::string out;
    // 0 when some line was selected, 1 when none was.
    int status;
  } const rows[] = {
      {"keys from -e",
       {"-F", "-e", "foo", "-e", "a.c"},
       "a foo\nabc\nx a.c\n",
       "a foo\nx a.c\n",
       0},
      {"keys from -f with CR LF",
       {"-F", "-f", keys},
       "foo\nbar\nbaz\n",
       "foo\nbar\n",
       0},
      {"-w retries",
       {"-F", "-w", "-e", "foo", "-e", "foobar"},
       "foobarx foo\nfoobarx\n",
       "foobarx foo\n",
       0},
      {"-w -o reports the passing bounds",
       {"-F", "-w", "-o", "-e", "foo", "-e", "foobar"},
       "foobarx foo\n",
       "foo\n",
       0},
      {"-x", {"-F", "-x", "ab"}, "ab\nxab\nabx\n", "ab\n", 0},
      {"-i",
       {"-F", "-i", "Hello"},
       "HELLO\nhello\nhelo\n",
       "HELLO\nhello\n",
       0},
      {"-o -b",
       {"-F", "-o", "-b", "ab"},
       "xab ab\nab\n",
       "1:ab\n4:ab\n7:ab\n",
       0},
      {"-c with several keys",
       {"-F", "-c", "-e", "x", "-e", "yz"},
       "x\nyz\nq\nxyz\n",
       "3\n",
       0},
      {"no line selected", {"-F", "zz"}, "a\nb\n", "", 1},
      {"an empty key from -f selects every line",
       {"-F", "-c", "-f", with_empty},
       "a\n\nb\n",
       "3\n",
       0},
      {"-x with an empty key selects empty lines",
       {"-F", "-x", "-n", "-e", "", "-e", "ab"},
       "xy\n\nab\n",
       "2:\n3:ab\n",
       0},
      {"an empty last -e selects every line",
       {"-F", "-c", "-e", "zz", "-e", ""},
       "a\n\nb\n",
       "3\n",
       0},
      {"-w -x", {"-F", "-w", "-x", "foo"}, "foo\nfoo bar\n", "foo\n", 0},
      {"-z records", {"-F", "-z", "-x", "ab"}, "ab\0xab\0ab"s, "ab\0ab\0"s, 0},
      {"regular-expression bytes are literal",
       {"-F", "[a]*"},
       "a\n[a]*\n",
       "[a]*\n",
       0},
  };
  for (auto const &r : rows) {
    // The error output is not compared, only added to a failure's message, where it can explain an
    // unexpected status.
    lorq_run run = run_lorq(r.args, r.input);
    EXPECT_EQ(run.out, r.out) << r.name << ": " << escaped(run.err);
    EXPECT_EQ(run.status, r.status) << r.name << ": " << escaped(run.err);
  }
}

}  // namespace
