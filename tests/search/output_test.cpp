// End-to-end tables for the line output: prefixes, context groups, -m, the
// per-file summaries, binary files, -o and colors. Every case runs the built
// program in a fresh directory holding the table's files, and checks
// standard output, standard error and the status exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_lorq.h"

namespace {

// One input file of a table. The name is relative to the directory the case runs in. The bytes may
// include NULs, but only if the row builds the string with an explicit length, since a plain
// literal converted to std::string ends at its first NUL.
struct file_entry {
  std::string name;
  std::string bytes;
};

// One row of a table. Rows are filled by position, so the field order is part of the tables: a row
// that sets env has to spell out status, err and input first, as in 0, "", "",
// {"LORQ_COLORS=mt=4"}. A new field belongs at the end with a default, or the values of the
// existing rows land in the wrong fields.
struct output_case {
  char const *name;
  // Passed to the program as they stand, options first, then the pattern and the file operands.
  // Bare names such as "f" work because the run starts inside the directory that holds the files.
  std::vector<std::string> args;
  std::string out;
  // Follows the selection of lines, not the presence of output: 0 when some line was selected, 1
  // when none was. Hence -L on a matching file expects no output with 0, and -L -v on a file where
  // all lines match expects its name with 1. The one row expecting 2 reaches a missing file under
  // -q -v.
  int status = 0;
  // The empty default is a check in itself: a row that leaves it out fails if the program writes
  // any message to standard error.
  std::string err = "";
  // Standard input for the run. It matters to the rows that name no file operand, where the output
  // shows "(standard input)" or the --label text in place of a file name.
  std::string input = "";
  // NAME=value settings for this row's run, used by the color rows to set LORQ_COLORS or
  // LORQ_COLOR. They go into a fresh options object, so one row's colors do not carry over to the
  // next.
  std::vector<std::string> env = {};
};

// Runs the rows in order against the same set of files. The checks are EXPECTs, so a failing row
// does not stop the ones after it, and each message carries the row's name because the line number
// is the same for the whole table.
void run_table(std::vector<file_entry> const &files,
               std::vector<output_case> const &cases) {
  for (auto const &c : cases) {
    // Declared inside the loop so that a row gets its own directory and freshly written files;
    // rows can then be added, removed or reordered without affecting each other.
    temp_dir t;
    for (auto const &f : files) t.write(f.name, f.bytes);
    lorq_options o;
    // Running inside the directory keeps its path out of the results. Expected texts such as
    // "f:x1" or "Binary file bin matches" could not be written down if the operands were full
    // paths.
    o.cwd = t.path;
    o.env = c.env;
    lorq_run r = run_lorq(c.args, c.input, o);
    // Expected texts here contain NUL, backspace and escape bytes. Both sides pass through the
    // same helper, so the comparison stays even. Standard error is compared as it is.
    EXPECT_EQ(escaped(r.out), escaped(c.out)) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
}

// Line offsets: a 0, x1 2, b 5, x2 7, c 10.
std::string const five = "a\nx1\nb\nx2\nc\n";

std::vector<file_entry> const prefix_files = {
    {"f", five}, {"g", "x3\n"}, {"h", "none\n"}};

}  // namespace

// The fields come out as name, line number, byte offset, each followed by a separator. -Z replaces
// only the separator after the name, so "f", NUL, "2:x1" still has its colon after the number. -T
// pads the line number to 4 columns and the offset to 6, then puts a tab and a backspace before
// the last separator; with -Z and the name alone there is no such separator, and the tab and
// backspace go too.
TEST(LineOutput, Prefixes) {
  // Built by count because the literal "\0" would convert to an empty string. Keeping it apart
  // from the text also stops a digit after it from joining the escape: "\02" is the single byte 2,
  // not a NUL followed by "2".
  std::string const nul(1, '\0');
  run_table(
      prefix_files,
      {
          {"plain", {"x", "f"}, "x1\nx2\n"},
          {"line numbers", {"-n", "x", "f"}, "2:x1\n4:x2\n"},
          {"byte offsets", {"-b", "x", "f"}, "2:x1\n7:x2\n"},
          {"name forced", {"-H", "x", "f"}, "f:x1\nf:x2\n"},
          {"name, number, offset",
           {"-H", "-n", "-b", "x", "f"},
           "f:2:2:x1\nf:4:7:x2\n"},
          {"number and offset", {"-nb", "x", "f"}, "2:2:x1\n4:7:x2\n"},
          {"two operands show names", {"x", "f", "g"}, "f:x1\nf:x2\ng:x3\n"},
          {"names suppressed", {"-h", "x", "f", "g"}, "x1\nx2\nx3\n"},
          {"last of -H and -h wins", {"-H", "-h", "x", "f"}, "x1\nx2\n"},
          {"-Z ends the name with NUL",
           {"-Z", "-n", "x", "f", "g"},
           "f" + nul + "2:x1\nf" + nul + "4:x2\ng" + nul + "1:x3\n"},
          {"-Z with the name alone",
           {"-Z", "-H", "x", "f"},
           "f" + nul + "x1\nf" + nul + "x2\n"},
          {"-T with number",
           {"-T", "-n", "x", "f"},
           "   2\t\b:x1\n   4\t\b:x2\n"},
          {"-T with offset",
           {"-T", "-b", "x", "f"},
           "     2\t\b:x1\n     7\t\b:x2\n"},
          {"-T with name", {"-T", "-H", "x", "f"}, "f\t\b:x1\nf\t\b:x2\n"},
          {"-T all fields",
           {"-T", "-H", "-n", "-b", "x", "f"},
           "f:   2:     2\t\b:x1\nf:   4:     7\t\b:x2\n"},
          {"-Z -T name alone",
           {"-Z", "-T", "-H", "x", "f"},
           "f" + nul + "x1\nf" + nul + "x2\n"},
          {"no selected line", {"zzz", "f"}, "", 1},
      });
}

// The -T widths are minimums. A five digit line number overruns its 4 columns and is printed whole
// with no padding, while a five digit offset still gets one space to fill its 6.
TEST(LineOutput, WideNumbersAreNotCut) {
  std::string lines;
  // Only the last line holds an x. The 12344 lines before it are two bytes each, which puts it at
  // offset 2 * 12344 = 24688.
  for (int i = 1; i <= 12345; i++) lines += i == 12345 ? "x\n" : "-\n";
  run_table({{"f", lines}},
            {
                {"-T -n five digits", {"-T", "-n", "x", "f"}, "12345\t\b:x\n"},
                {"-T -b five digits", {"-T", "-b", "x", "f"}, " 24688\t\b:x\n"},
            });
}

// The summary modes and how they combine with -v, -m and -Z. A run over several files expects 0 as
// soon as one of them has a selected line, so "h:0" can appear in a successful count. Plain -q
// ends at the first selected line, so a missing file named later gives no message, while one named
// earlier has already been reported and the status is still 0. With -v added, -q goes on to the
// later missing file and ends with 2.
TEST(LineOutput, Summaries) {
  // With -c the NUL stands in for the colon between name and count. With -l it stands in for the
  // newline, so two names come out as "f", NUL, "g", NUL with no line end at all.
  std::string const nul(1, '\0');
  // Every line matches x, so -v selects nothing here. The -v forms of -l, -L and -q need such a
  // file, because f has unmatched lines and would give the opposite answer.
  std::string const all_x = "x\nxx\n";
  // h and empty both count 0 for different reasons: h has a line without an x, empty has no line
  // at all. Both must still be listed by -L.
  run_table({{"f", five},
             {"g", "x3\n"},
             {"h", "none\n"},
             {"allx", all_x},
             {"empty", ""}},
            {
                {"count", {"-c", "x", "f"}, "2\n"},
                {"count with names",
                 {"-c", "x", "f", "g", "h"},
                 "f:2\ng:1\nh:0\n",
                 0},
                {"count -Z",
                 {"-c", "-Z", "x", "f", "h"},
                 "f" + nul + "2\nh" + nul + "0\n"},
                {"count -v", {"-c", "-v", "x", "f"}, "3\n"},
                {"count -m", {"-c", "-m", "1", "x", "f"}, "1\n"},
                {"count -v -m", {"-c", "-v", "-m", "2", "x", "f"}, "2\n"},
                {"count of nothing", {"-c", "x", "h"}, "0\n", 1},
                {"count of an empty file", {"-c", "x", "empty"}, "0\n", 1},
                {"files with lines", {"-l", "x", "f", "g", "h"}, "f\ng\n"},
                {"files without lines",
                 {"-L", "x", "f", "g", "h", "empty"},
                 "h\nempty\n"},
                {"-l -Z", {"-l", "-Z", "x", "f", "g"}, "f" + nul + "g" + nul},
                {"-l -v", {"-l", "-v", "x", "f", "allx"}, "f\n"},
                {"-L -v", {"-L", "-v", "x", "f", "allx"}, "allx\n"},
                {"-l beats -c", {"-c", "-l", "x", "f", "h"}, "f\n"},
                {"-q selected", {"-q", "x", "f"}, ""},
                {"-q nothing", {"-q", "zzz", "f"}, "", 1},
                {"-q stops before a later missing file",
                 {"-q", "x", "f", "missing"},
                 ""},
                {"-q exits 0 at a selected line after an error",
                 {"-q", "x", "missing", "f"},
                 "",
                 0,
                 "lorq: missing: No such file or directory\n"},
                {"-q -v reads on to a later missing file",
                 {"-q", "-v", "x", "f", "missing"},
                 "",
                 2,
                 "lorq: missing: No such file or directory\n"},
                {"-q -v with unselected lines", {"-q", "-v", "x", "f"}, ""},
                {"-q -v all lines match", {"-q", "-v", "x", "allx"}, "", 1},
                {"-v", {"-v", "x", "f"}, "a\nb\nc\n"},
                {"-v -n", {"-v", "-n", "x", "f"}, "1:a\n3:b\n5:c\n"},
                {"-v -m", {"-v", "-m", "2", "x", "f"}, "a\nb\n"},
                {"-m", {"-m", "1", "x", "f", "g"}, "f:x1\ng:x3\n"},
                {"-c -m counts at most that many",
                 {"-c", "-m", "3", "^", "f"},
                 "3\n"},
                {"-c -H on standard input uses the label",
                 {"-c", "-H", "--label=in", "x"},
                 "in:1\n",
                 0,
                 "",
                 "x\n"},
            });
}

TEST(LineOutput, ContextGroups) {
  // Lines 1..12: m1 a b c m2 d m3 e f g h m4
  std::string const ctx = "m1\na\nb\nc\nm2\nd\nm3\ne\nf\ng\nh\nm4\n";
  run_table(
      {{"c", ctx},
       {"f", five},
       {"f1", "x\na\n"},
       {"f2", "b\nx\n"},
       {"u", "x\nlast"}},
      {
          {"-A1 distant and adjacent groups",
           {"-A1", "m", "c"},
           "m1\na\n--\nm2\nd\nm3\ne\n--\nm4\n"},
          {"-B1", {"-B1", "m", "c"}, "m1\n--\nc\nm2\nd\nm3\n--\nh\nm4\n"},
          {"-C1 -n",
           {"-C1", "-n", "m", "c"},
           "1:m1\n2-a\n--\n4-c\n5:m2\n6-d\n7:m3\n8-e\n--\n11-h\n12:m4\n"},
          {"-C2 overlapping groups merge",
           {"-C2", "-n", "m", "c"},
           "1:m1\n2-a\n3-b\n4-c\n5:m2\n6-d\n7:m3\n8-e\n9-f\n10-g\n11-h\n12:"
           "m4\n"},
          {"-NUM is -C",
           {"-1", "m", "c"},
           "m1\na\n--\nc\nm2\nd\nm3\ne\n--\nh\nm4\n"},
          {"no group separator",
           {"-C1", "--no-group-separator", "m", "c"},
           "m1\na\nc\nm2\nd\nm3\ne\nh\nm4\n"},
          {"own group separator",
           {"-A1", "--group-separator=::", "m", "c"},
           "m1\na\n::\nm2\nd\nm3\ne\n::\nm4\n"},
          {"separator between files",
           {"-C1", "x", "f1", "f2"},
           "f1:x\nf1-a\n--\nf2-b\nf2:x\n"},
          {"no separator without context", {"x", "f1", "f2"}, "f1:x\nf2:x\n"},
          {"-m1 -A2 stops before the next selected line",
           {"-m1", "-A2", "x", "f"},
           "x1\nb\n"},
          {"-m2 -A1", {"-m2", "-A1", "x", "f"}, "x1\nb\nx2\nc\n"},
          {"-m1 -A1: separator before the next file's group",
           {"-m1", "-A1", "x", "f", "f1"},
           "f:x1\nf-b\n--\nf1:x\nf1-a\n"},
          {"-m1 -B1 -A1 across files",
           {"-m1", "-B1", "-A1", "-n", "x", "f", "f2"},
           "f-1-a\nf:2:x1\nf-3-b\n--\nf2-1-b\nf2:2:x\n"},
          {"-m1 -A1 into an unterminated last line",
           {"-m1", "-A1", "x", "u"},
           "x\nlast\n"},
          {"-b on context lines",
           {"-b", "-C1", "x2", "f"},
           "5-b\n7:x2\n10-c\n"},
          {"-T on context lines",
           {"-T", "-n", "-B1", "x2", "f"},
           "   3\t\b-b\n   4\t\b:x2\n"},
          {"-m1 -A3 -v ends before the next unmatched line",
           {"-m1", "-A3", "-v", "x", "f"},
           "a\nx1\n"},
          {"-v -A1",
           {"-v", "-n", "-A1", "b", "c"},
           "1:m1\n2:a\n3-b\n4:c\n5:m2\n6:d\n7:m3\n8:e\n9:f\n10:g\n11:h\n12:"
           "m4\n"},
          {"-B past the first line", {"-B5", "x1", "f"}, "a\nx1\n"},
          {"-A past the last line", {"-A5", "x2", "f"}, "x2\nc\n"},
      });
}

// With -o each non-empty match is a line of its own with its own offset, so "ab ab ab" gives 0, 3
// and 6. Empty matches print nothing, yet their line still counts as selected, so x* on lines
// without an x expects no output and status 0. Under -v the selected lines have no match to show,
// but context lines do, and their matches carry '-' in the prefix.
TEST(LineOutput, OnlyMatching) {
  run_table(
      {{"o", "ab ab ab\nzz\n"},
       {"p", "ab\nzz\nab\nq\nq\nzz\n"},
       {"e", "abba\n"},
       {"n", "a\nb\n"},
       {"c", "ab\nzz zz\n"},
       {"g", "aBc\nBc\n"},
       {"w", "singing Sing xringing_ ring\n"}},
      {
          {"three matches", {"-o", "ab", "o"}, "ab\nab\nab\n"},
          {"each with its offset",
           {"-o", "-b", "ab", "o"},
           "0:ab\n3:ab\n6:ab\n"},
          {"each with the line number",
           {"-o", "-n", "ab", "o"},
           "1:ab\n1:ab\n1:ab\n"},
          {"context prints nothing, separators stay",
           {"-o", "-C1", "zz", "p"},
           "zz\n--\nzz\n"},
          {"-v selected lines print nothing", {"-o", "-v", "zz", "o"}, ""},
          {"-v context lines show their matches",
           {"-o", "-v", "-n", "-A1", "zz", "o"},
           "2-zz\n"},
          {"-v context matches with their offsets",
           {"-o", "-v", "-b", "-A1", "z.", "c"},
           "3-zz\n6-zz\n"},
          {"empty matches show nothing", {"-o", "b*", "e"}, "bb\n"},
          {"only empty matches", {"-o", "-n", "x*", "n"}, ""},
          {"-o -c counts lines", {"-o", "-c", "ab", "o"}, "1\n"},
          {"-o -T -b pads each match's offset",
           {"-o", "-T", "-b", "ab", "o"},
           "     0\t\b:ab\n     3\t\b:ab\n     6\t\b:ab\n"},
          {"-o -H -n -b: every prefix on every match",
           {"-o", "-H", "-n", "-b", "ab", "o"},
           "o:1:0:ab\no:1:3:ab\no:1:6:ab\n"},
          {"empty matches between real ones",
           {"-o", "-b", "b*", "e"},
           "1:bb\n"},
          // ^ holds only at the line start: in 'aBc' every match is empty.
          {"an anchor in a repeated group",
           {"-o", "-n", "-E", "((^B.)?)+", "g"},
           "2:Bc\n"},
          {"-w: candidates inside words are passed over",
           {"-o", "-w", "-E", "[a-z]+ing", "w"},
           "singing\nring\n"},
      });
}

// Selected lines of a binary file are replaced by one notice on standard output, not standard
// error, however many there are. -c, -l, -L and -q give their usual results, and -a or
// --binary-files=text prints the raw lines. --binary-files=without-match and -I treat the file as
// having no match, which makes the count 0 and the status 1.
TEST(LineOutput, BinaryFiles) {
  // The length 7 is needed to carry the text past the NUL: "x", NUL, "y", newline, "x2", newline.
  // Both lines contain x, so -v x selects nothing, while y is only on the first line.
  std::string const bin = std::string("x\0y\nx2\n", 7);
  // Pushes the first NUL far into the file: x, 40000 letters and a newline make 40002 bytes, so y
  // is at offset 40002 and the NUL at 40003. It has to stay beyond what the first fill reads, or
  // the two rows on this file would no longer cover a NUL that turns up later.
  std::string late(40000, 'a');
  late = "x" + late + "\n" + std::string("y\0\n", 3);
  // Under -z the NUL is the line end and so cannot mark a file as binary: z is the two lines "a"
  // and "x" and prints as text. In z80 the byte 0x80 takes over that role.
  run_table(
      {{"bin", bin},
       {"late", late},
       {"z", std::string("a\0x\0", 4)},
       {"z80", std::string("x\x80\0", 3)}},
      {
          {"notice", {"x", "bin"}, "Binary file bin matches\n"},
          {"nothing selected", {"q", "bin"}, "", 1},
          {"count is normal", {"-c", "x", "bin"}, "2\n"},
          {"listing", {"-l", "x", "bin"}, "bin\n"},
          {"quiet", {"-q", "x", "bin"}, ""},
          {"-v", {"-v", "y", "bin"}, "Binary file bin matches\n"},
          {"-v with nothing selected", {"-v", "x", "bin"}, "", 1},
          {"-o", {"-o", "x", "bin"}, "Binary file bin matches\n"},
          {"context", {"-C1", "-n", "y", "bin"}, "Binary file bin matches\n"},
          {"notice names the label",
           {"--label=in", "x"},
           "Binary file in matches\n",
           0,
           "",
           bin},
          {"-c -v", {"-c", "-v", "y", "bin"}, "1\n"},
          {"-L", {"-L", "x", "bin"}, "", 0},
          {"-L -v", {"-L", "-v", "x", "bin"}, "bin\n", 1},
          {"-l -v", {"-l", "-v", "y", "bin"}, "bin\n"},
          {"text", {"--binary-files=text", "x", "bin"}, bin},
          {"-a", {"-a", "-n", "y", "bin"}, std::string("1:x\0y\n", 6)},
          {"without-match",
           {"--binary-files=without-match", "x", "bin"},
           "",
           1},
          {"without-match count", {"-I", "-c", "x", "bin"}, "0\n", 1},
          {"NUL after the first fill: binary from its line",
           {"y", "late"},
           "Binary file late matches\n"},
          {"NUL after the first fill under -a",
           {"-a", "y", "late"},
           std::string("y\0\n", 3)},
          {"-z lines end in NUL", {"-z", "x", "z"}, std::string("x\0", 2)},
          {"-z binary marker is 0x80",
           {"-z", "x", "z80"},
           "Binary file z80 matches\n"},
      });
}

// Expected texts are put together from the pieces below so that a row shows where each color
// starts and stops. A line color is ended by a match and opened again only if text follows it:
// with sl=1, "abba" matched by b* reopens it for the last a, but a match at the end of the line
// does not. Line ends, including the CR of a CR LF, stay outside the color.
TEST(LineOutput, Colors) {
  // Starts a color: the escape byte, written in octal as \33, the given codes, then the erase
  // sequence. The ne setting drops the erase, so the rows using it write their bytes out by hand
  // instead of calling this.
  auto S = [](std::string v) { return "\33[" + v + "m\33[K"; };
  // Ends a color by resetting all attributes, again with the erase. It is the same whatever color
  // was open, so a line color has to be started anew after a match.
  std::string const E = "\33[m\33[K";
  std::string const fn = S("35") + "f" + E;
  // A colored separator, ':' after the prefixes of a selected line and '-' on a context line. The
  // newline and the -Z NUL are not built with it, because they are printed without color.
  auto se = [&](char c) { return S("36") + c + E; };
  // The output is captured, not shown on a terminal, so --color=auto leaves it plain, as the last
  // row checks. Rows that expect colors have to force them.
  std::string const always = "--color=always";
  std::string const nul(1, '\0');
  run_table(
      {{"f", five},
       {"g", "x3\n"},
       {"s", "x\na\nb\nx\n"},
       {"cr", "ax\r\nxa\r\n"},
       {"e", "abba\n"},
       {"b", "aBc\nBc\n"}},
      {
          {"an anchor in a repeated group marks only a real match",
           {always, "-E", "((^B.)?)+", "b"},
           "aBc\n" + S("01;31") + "Bc" + E + "\n"},
          {"defaults",
           {always, "-H", "-n", "x", "f"},
           fn + se(':') + S("32") + "2" + E + se(':') + S("01;31") + "x" + E +
               "1\n" + fn + se(':') + S("32") + "4" + E + se(':') + S("01;31") +
               "x" + E + "2\n"},
          {"byte offset and context",
           {always, "-b", "-A1", "x1", "f"},
           S("32") + "2" + E + se(':') + S("01;31") + "x1" + E + "\n" +
               S("32") + "5" + E + se('-') + "b\n"},
          {"group separator",
           {always, "-A1", "x", "s"},
           S("01;31") + "x" + E + "\na\n" + S("36") + "--" + E + "\n" +
               S("01;31") + "x" + E + "\n"},
          {"mt sets both",
           {always, "-v", "-m1", "-A1", "x", "f"},
           "a\n" + S("4") + "x" + E + "1\n",
           0,
           "",
           "",
           {"LORQ_COLORS=mt=4"}},
          {"mc colors context matches",
           {always, "-v", "-m1", "-A1", "x", "f"},
           "a\n" + S("5") + "x" + E + "1\n",
           0,
           "",
           "",
           {"LORQ_COLORS=ms=4:mc=5"}},
          {"LORQ_COLOR sets the match color",
           {always, "x3", "g"},
           S("7") + "x3" + E + "\n",
           0,
           "",
           "",
           {"LORQ_COLOR=7"}},
          {"ne drops the erase",
           {always, "-c", "-H", "x", "g"},
           "\33[35mg\33[m\33[36m:\33[m1\n",
           0,
           "",
           "",
           {"LORQ_COLORS=ne"}},
          {"sl and cx",
           {always, "-A1", "x1", "f"},
           S("1") + S("01;31") + "x1" + E + "\n" + S("2") + "b" + E + "\n",
           0,
           "",
           "",
           {"LORQ_COLORS=sl=1:cx=2"}},
          {"rv swaps line colors under -v",
           {always, "-v", "x", "f"},
           S("2") + "a" + E + "\n" + S("2") + "b" + E + "\n" + S("2") + "c" +
               E + "\n",
           0,
           "",
           "",
           {"LORQ_COLORS=sl=1:cx=2:rv"}},
          {"rv under -v: context lines take sl",
           {always, "-v", "-m1", "-A1", "x", "f"},
           S("2") + "a" + E + "\n" + S("1") + S("01;31") + "x" + E + S("1") +
               "1" + E + "\n",
           0,
           "",
           "",
           {"LORQ_COLORS=sl=1:cx=2:rv"}},
          {"-v without rv: selected lines take sl",
           {always, "-v", "-m1", "-A1", "x", "f"},
           S("1") + "a" + E + "\n" + S("2") + S("01;31") + "x" + E + S("2") +
               "1" + E + "\n",
           0,
           "",
           "",
           {"LORQ_COLORS=sl=1:cx=2"}},
          {"rv without -v changes nothing",
           {always, "x2", "f"},
           S("1") + S("01;31") + "x2" + E + "\n",
           0,
           "",
           "",
           {"LORQ_COLORS=sl=1:cx=2:rv"}},
          {"color end before CR LF",
           {always, "-U", "x", "cr"},
           S("1") + "a" + S("01;31") + "x" + E + "\r\n" + S("1") + S("01;31") +
               "x" + E + S("1") + "a" + E + "\r\n",
           0,
           "",
           "",
           {"LORQ_COLORS=sl=1"}},
          {"-o colors matches only",
           {always, "-o", "x.", "f"},
           S("01;31") + "x1" + E + "\n" + S("01;31") + "x2" + E + "\n"},
          {"-o -b colors each match's prefix",
           {always, "-o", "-b", "x.", "f"},
           S("32") + "2" + E + se(':') + S("01;31") + "x1" + E + "\n" +
               S("32") + "7" + E + se(':') + S("01;31") + "x2" + E + "\n"},
          {"empty matches leave the line color running",
           {always, "b*", "e"},
           S("1") + "a" + S("01;31") + "bb" + E + S("1") + "a" + E + "\n",
           0,
           "",
           "",
           {"LORQ_COLORS=sl=1"}},
          {"empty matches under -o",
           {always, "-o", "b*", "e"},
           S("01;31") + "bb" + E + "\n"},
          {"empty match color: the line color covers the match",
           {always, "b", "e"},
           S("1") + "abba" + E + "\n",
           0,
           "",
           "",
           {"LORQ_COLORS=ms=:sl=1"}},
          {"empty match color and no line color",
           {always, "-o", "b", "e"},
           "b\nb\n",
           0,
           "",
           "",
           {"LORQ_COLORS=ms="}},
          {"-T padding inside the number's color",
           {always, "-T", "-n", "x3", "g"},
           S("32") + "   1" + E + "\t\b" + se(':') + S("01;31") + "x3" + E +
               "\n"},
          {"-Z NUL after the colored name",
           {always, "-Z", "-H", "x3", "g"},
           S("35") + "g" + E + nul + S("01;31") + "x3" + E + "\n"},
          {"-l colors the name only",
           {always, "-l", "x", "f", "g"},
           fn + "\n" + S("35") + "g" + E + "\n"},
          {"fn= leaves names uncolored",
           {always, "-H", "x3", "g"},
           "g" + se(':') + S("01;31") + "x3" + E + "\n",
           0,
           "",
           "",
           {"LORQ_COLORS=fn="}},
          {"ne with context and the group separator",
           {always, "-A1", "x", "s"},
           "\33[01;31mx\33[m\na\n\33[36m--\33[m\n\33[01;31mx\33[m\n",
           0,
           "",
           "",
           {"LORQ_COLORS=ne"}},
          {"binary notice uncolored",
           {always, "x"},
           "Binary file (standard input) matches\n",
           0,
           "",
           std::string("x\0\n", 3)},
          {"never",
           {"--color=never", "x1", "f"},
           "x1\n",
           0,
           "",
           "",
           {"LORQ_COLORS=sl=1"}},
          {"auto on a pipe", {"--color=auto", "x1", "f"}, "x1\n"},
      });
}
