// Line selection through the prefilter: must strings, the DFA, and the C
// library's engine for back-reference lines, over whole stretches as the
// search loop hands them over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/matchers/regex_matcher.h"
#include "tests/matchers/matcher_test_support.h"
#include "tests/matchers/prefilter_rows.h"
#include "tests/support/run_lorq.h"

namespace {

constexpr uint32_t BRE = BASIC_SYNTAX_WORD;
constexpr uint32_t ERE = EXTENDED_SYNTAX_WORD;
constexpr uint32_t AWK = AWK_SYNTAX_WORD;
constexpr match_flags NUL_LINES{0, 0, 0, 0};

void run_rows(prefilter_row const *rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    prefilter_row const &row = rows[i];
    compile_regex(row.syntax, row.patterns, row.flags);
    EXPECT_EQ(selected_by_line_mode(row.text), row.selected)
        << row.name << ": " << escaped(row.patterns) << " on "
        << escaped(row.text);
  }
}

TEST(Prefilter, MustStrings) {
  prefilter_row const rows[] = {
      // The whole pattern is one string: a hit is a match.
      {"exact must string", BRE, "hello", NO_FLAGS, "say hello\nhell\nhello\n",
       "0 15 "},
      {"no must strings", ERE, "foo|bar", NO_FLAGS, "xbar\nfob\nfoo\n", "0 9 "},
      // 'xa' holds the must string but fails the DFA; the search resumes
      // after that line although the next lines hold it too.
      {"inexact must string failing", BRE, "xa.c", NO_FLAGS, "xa\nxab\nxabc\n",
       "7 "},
      {"inexact must string on every line", BRE, "ab*c", NO_FLAGS,
       "ac\nabbc\nadc\n", "0 3 "},
      {"folded must strings", BRE, "HELLO", FOLD, "x hello\nhelo\nHeLLo\n",
       "0 13 "},
      // Under folding the must string comes from the unfolded pattern.
      {"folded must string around a set", BRE, "ab[0-9]cd", FOLD,
       "AB1CD\nab1cx\nxAb2cDx\n", "0 12 "},
      {"folded, no letters", BRE, "12", FOLD, "x12\n1 2\n", "0 "},
      {"folded, word rule", BRE, "Foo", {1, 0, 1}, "FOOx\nx fOo\n", "5 "},
      {"folded, several patterns", ERE, "ABC\nxyz", FOLD, "abc\nXYZ\nab\n",
       "0 4 "},
      {"several exact must strings", BRE, "cat\ndog", NO_FLAGS,
       "dog\nca\ncat\n", "0 7 "},
      {"trailing newline adds an empty pattern", BRE, "a\n", NO_FLAGS, "b\na\n",
       "0 2 "},
      {"empty pattern selects every line", BRE, "", NO_FLAGS, "\nx\n\n",
       "0 1 3 "},
      {"empty pattern after another", BRE, "zz\n", NO_FLAGS, "a\n", "0 "},
      {"empty pattern before another", BRE, "\nzz", NO_FLAGS, "a\n", "0 "},
      {"last line holds the match", AWK, "z+", NO_FLAGS, "a\nb\nzz\n", "4 "},
  };
  run_rows(rows, std::size(rows));
}

// In a UTF-8 locale: must strings under -i spelt in every case variant
// (ASCII i and s have ı and ſ), cut to whole characters, or dropped past
// the caps; -w beside multibyte letters.
TEST(Prefilter, Utf8Locale) {
  utf8_locale_scope utf8;
  prefilter_row const rows[] = {
      {"folded must string with i and s", BRE, "this.", FOLD,
       "x\nTH\xc4\xb1S!\nthe\n", "2 "},
      // Lines before the first byte that starts ı or ſ are searched by the
      // strings in ASCII case alone.
      {"folded must string, the dotless i on a later line", BRE, "this.", FOLD,
       "THIS!\nxx\nTH\xc4\xb1S!\nthis\n", "0 9 "},
      {"folded exact must string", BRE, "th[i]s", FOLD,
       "THIS\nTH\xc4\xb1S\nxx\nthis\n", "0 5 14 "},
      {"folded plain string with i", BRE, "this", FOLD, "TH\xc4\xb1S\nthe\n",
       "0 "},
      {"folded must string, two-byte letter", BRE, "caf\xc3\xa9.", FOLD,
       "cafe!\nCAF\xc3\x89!\n", "6 "},
      {"folded, variants with other lead bytes", BRE, "x[\xcf\x89\xcf\x88]y",
       FOLD, "x\xce\xa9y\nxoy\n", "0 "},
      {"folded must string past the cap", BRE, "sississis.", FOLD,
       "S\xc4\xb1S\xc5\xbfISs\xc4\xb1S!\nsissi\n", "0 "},
      {"exact folded must string", BRE, "\xc3\xa9t\xc3\xa9", FOLD,
       "\xc3\x89T\xc3\x89\n\xc3\xa9t\n", "0 "},
      {"word rule beside a two-byte letter", BRE, "ngstr\xc3\xb6m", WORD,
       "\xc3\x85ngstr\xc3\xb6m\nngstr\xc3\xb6m\n", "11 "},
      // The wrapping of -w finds no non-word character in an invalid byte;
      // lines holding one are looked at again, with and without must
      // strings.
      {"word rule beside an invalid byte", BRE, "ngstr.m", WORD,
       "\xc3\x85ngstr\xc3\xb6m\n\xc3ngstr\xc3\xb6m\n", "11 "},
      {"word rule beside an invalid byte, no must string", ERE, "[xy].", WORD,
       "\xc3\xa9xa\n\xff\nxa\xc3\n", "7 "},
      {"word rule, invalid byte elsewhere", ERE, "[xy].", WORD,
       "\xffxa\xc3\xa9\nb\n", ""},
      {"dot is one character", BRE, "^.$", NO_FLAGS,
       "\xc3\xa9\n\xc3\n\xed\xa0\x80\n", "0 "},
      {"range of two-byte ends", ERE, "^[\xc3\xa0-\xc3\xbf]+$", NO_FLAGS,
       "\xc3\x89\n\xc3\xa9\xc3\xa8\n", "3 "},
  };
  run_rows(rows, std::size(rows));
  use_search(nullptr);
}

// Lists of plain strings are searched as keywords only; the rules and the
// operators that rule the shortcut out must still hold.
TEST(Prefilter, PlainStringLists) {
  prefilter_row const rows[] = {
      {"extended alternation", ERE, "cat|dog", NO_FLAGS, "dog\nca\nxcatx\n",
       "0 7 "},
      {"awk alternation", AWK, "cat|dog", NO_FLAGS, "dog\nca\n", "0 "},
      {"bar is a byte in basic syntax", BRE, "cat|dog", NO_FLAGS,
       "dog\ncat|dog\n", "4 "},
      {"folded", ERE, "Cat|DOG\nEel", FOLD, "cAT\ndog\nxeElx\nca\n", "0 4 8 "},
      {"word rule still judged", ERE, "cat|dog", WORD, "cats\na dog\n", "5 "},
      {"line rule still judged", BRE, "cat\ndog", LINE, "cats\ndog\n", "5 "},
      {"operator rules the shortcut out", ERE, "ca+t|dog", NO_FLAGS,
       "caaat\nct\n", "0 "},
      {"empty alternative matches all", ERE, "cat|", NO_FLAGS, "x\ny\n",
       "0 2 "},
  };
  run_rows(rows, std::size(rows));
}

TEST(Prefilter, WordAndLineRules) {
  prefilter_row const rows[] = {
      {"word rule", BRE, "foo", WORD, "foobar\nbar foo\nfoo_\n", "7 "},
      {"word rule, plain style", ERE, "fo+", WORD, "foo\nxfoo\n", "0 "},
      {"word rule, retry shorter", BRE, "a[^_]*", WORD, "xa b_c\na b_c\n",
       "7 "},
      {"line rule", BRE, "a.c", LINE, "abc\nabcd\nxabc\naxc\n", "0 14 "},
      {"line rule, several patterns", ERE, "ab\ncd", LINE, "abcd\ncd\nab\n",
       "5 8 "},
      // Both rules: the whole line decides, as it does without -w.
      {"both rules", BRE, "foo", WORD_LINE, "foo\nfoo bar\n a foo\n", "0 "},
      {"both rules, back-reference", BRE, "\\(foo\\)\\1*", WORD_LINE,
       "foofoo\nfoo foo\n", "0 "},
  };
  run_rows(rows, std::size(rows));
}

TEST(Prefilter, BackReferences) {
  prefilter_row const rows[] = {
      {"back-reference lines go to the verifier", BRE, "\\(a\\)\\1", NO_FLAGS,
       "aa\nab\nxaay\na\n", "0 6 "},
      {"back-reference in extended syntax", ERE, "(b+)x\\1", NO_FLAGS,
       "bxb\nbbxb\nbxbb\n", "0 4 9 "},
      {"back-reference under the word rule", BRE, "\\(ab\\)\\1", WORD,
       "xabab\nabab\n", "6 "},
      {"back-reference, folded", BRE, "\\(a\\)\\1", FOLD, "aA\nab\n", "0 "},
      {"back-reference with a plain pattern", BRE, "zz\n\\(q\\)\\1", NO_FLAGS,
       "qq\nzz\nq\n", "0 3 "},
  };
  run_rows(rows, std::size(rows));
}

// Collating symbols and equivalence classes in brackets: the automaton must
// let through every line the C library's engine selects.
TEST(Prefilter, BracketSymbols) {
  prefilter_row const rows[] = {
      {"hyphen as a symbol", BRE, "a[[.-.]]c", NO_FLAGS, "abc\na-c\n", "4 "},
      {"letter as a symbol", ERE, "a[[.x.]]", NO_FLAGS, "ay\nzax\n", "3 "},
      {"bracket as a symbol", BRE, "a[[.].]]b", NO_FLAGS, "a]b\nab\n", "0 "},
      {"equivalence class", BRE, "a[[=b=]]c", NO_FLAGS, "abc\nacc\n", "0 "},
      {"negated symbol", ERE, "^[^[.a.]b]", NO_FLAGS, "a\nb\nc\n", "4 "},
      {"class among bytes", BRE, "^[[=a=]b]$", NO_FLAGS, "a\nb\nc\n", "0 2 "},
      {"symbol as a range start", BRE, "^[][.-.]-0]$", NO_FLAGS,
       "]\n-\n.\n/\n0\n1\n,\n", "0 2 4 6 8 "},
      {"bracket symbol inside", AWK, "^[c[.].]d]$", NO_FLAGS, "]\nc\nd\ne\n",
       "0 2 4 "},
      {"five symbols", BRE, "[[=*=]][[=\\=]][[=]=]][[===]][[...]]", NO_FLAGS,
       "*\\]=.\n*\\]=x\n", "0 "},
      {"folded symbols", BRE, "a[[=B=]][[.c.]]", FOLD, "ABC\nabd\nxAbcx\n",
       "0 8 "},
      {"symbol under the word rule", ERE, "[[.a.]]b", WORD, "ab\nxab\n", "0 "},
  };
  run_rows(rows, std::size(rows));
}

// Records ended by NUL (-z): every record decides the same wherever it lies
// in the stretch, and a 0x0A inside a record is an ordinary byte.
TEST(Prefilter, NulTerminatedRecords) {
  prefilter_row const rows[] = {
      {"caret on a later record", BRE, "^b", NUL_LINES,
       std::string("a\0ba\0", 5), "2 "},
      {"caret after an inner newline", BRE, "^b", NUL_LINES,
       std::string("a\nb\0", 4), ""},
      {"back-reference on a later record", BRE, "^\\(b\\)\\1", NUL_LINES,
       std::string("x\0bb\0", 5), "2 "},
      {"dollar before the terminator", ERE, "a$", NUL_LINES,
       std::string("ab\0ba\0", 6), "3 "},
      // The C library's engine, deciding back-reference records, lets '.'
      // and a negated list match a 0x0A inside a record, as the DFA does.
      {"dot over an inner newline", BRE, "\\(a\\).\\1", NUL_LINES,
       std::string("x\0a\na\0", 6), "2 "},
      {"negated list over an inner newline", ERE, "(a)[^b]\\1", NUL_LINES,
       std::string("a\na\0", 4), "0 "},
  };
  run_rows(rows, std::size(rows));
}

// Cases the differential test found, each with what broke.
TEST(Prefilter, FormerFaults) {
  prefilter_row const rows[] = {
      // An empty last pattern was dropped, so "zz" then "" selected only
      // the lines holding zz, while "" then "zz" selected every line.
      {"empty last pattern", ERE, "zz\n", NO_FLAGS, "a\nzz\n", "0 2 "},
      // The "awk" syntax word does not make a newline an alternation, so the
      // DFA read two patterns as one string holding a newline.
      {"awk, several patterns", AWK, "x\n(a)", NO_FLAGS, "b\nab\n", "2 "},
      // Under -w -x the verifier accepted a word that was not the whole
      // line, while the DFA, which sees the line wrapping only, did not.
      {"both rules on a back-reference line", BRE, "\\(a\\)\\1", WORD_LINE,
       "aa b\naa\n", "5 "},
      // Under -i the automaton folded each member of a range that runs
      // across the letters, while the C library's engine compares the ends
      // and the byte in upper case: `B` is no member of [--a].
      {"folded range across the letters", BRE, "[--a]", FOLD, "B\nA\n@\nb\na\n",
       "2 4 8 "},
      {"folded range between symbols", ERE, "^[[.-.]-[.a.]]$", FOLD,
       "B\n-\na\n", "2 4 "},
  };
  run_rows(rows, std::size(rows));
}

}  // namespace
