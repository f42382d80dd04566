/*
 * Writes the usage, help and version texts and ends the process. The option parser comes here with
 * status 2 for a command line it refuses, while requests for help or the version are only noted
 * during parsing and served by resolve_settings afterwards. The full help is put together from
 * fixed blocks, one of them dependent on the matcher table, with lines naming the program and the
 * build around them. Both texts for standard output finish with the same two steps: note any
 * output error, then exit with 0.
 */
#include "src/command/help.h"

#include <cstdio>
#include <cstdlib>

#include "lib/diag.h"
#include "src/command/startup.h"
#include "src/matchers/matcher.h"

namespace {

// The help text between the lines that name the program and the trailer
// that names the build. The option descriptions start in column 29.
char const help_regexp_selection[] =
    "  -E, --extended-regexp     PATTERN is an extended regular expression "
    "(ERE)\n"
    "  -F, --fixed-strings       PATTERN is a set of newline-separated fixed "
    "strings\n"
    "  -G, --basic-regexp        PATTERN is a basic regular expression (BRE)\n"
    "  -P, --perl-regexp         PATTERN is a Perl regular expression\n";

// Begins in the middle of a section: -e and the options up to -z belong under the heading that
// show_usage prints first, whether or not the matcher options come between. The text goes out
// through fputs, so a percent sign would need no doubling here, while a backslash does: \\1 prints
// as \1. Names too long for the description column, such as --include=FILE_PATTERN, are followed
// by two spaces instead. Nothing ties this text to the tables in options.cpp, so a changed option
// has to be edited in both places.
char const help_body[] =
    "  -e, --regexp=PATTERN      use PATTERN for matching\n"
    "  -f, --file=FILE           obtain PATTERN from FILE\n"
    "  -i, --ignore-case         ignore case distinctions\n"
    "      --no-ignore-case      do not ignore case distinctions (default)\n"
    "  -S, --smart-case          ignore case unless PATTERN has upper case\n"
    "  -w, --word-regexp         force PATTERN to match only whole words\n"
    "  -x, --line-regexp         force PATTERN to match only whole lines\n"
    "  -z, --null-data           a data line ends in 0 byte, not newline\n"
    "\n"
    "Miscellaneous:\n"
    "  -s, --no-messages         suppress error messages\n"
    "  -v, --invert-match        select non-matching lines\n"
    "  -V, --version             print version information and exit\n"
    "      --help                display this help and exit\n"
    "      --mmap                deprecated no-op; evokes a warning\n"
    "  -j, --threads=NUM         search NUM files at once (0: one per "
    "processor)\n"
    "\n"
    "Output control:\n"
    "  -m, --max-count=NUM       stop after NUM matches\n"
    "  -b, --byte-offset         print the byte offset with output lines\n"
    "  -n, --line-number         print line number with output lines\n"
    "      --column              print the first match's column; implies -n\n"
    "      --quickfix            print FILE:LINE:COLUMN:TEXT for every match\n"
    "      --json                print JSON Lines records (see the manual)\n"
    "      --replace=TEXT        print TEXT for each match; \\1 is its group "
    "1\n"
    "      --line-buffered       flush output on every line\n"
    "  -H, --with-filename       print the file name for each match\n"
    "  -h, --no-filename         suppress the file name prefix on output\n"
    "      --label=LABEL         use LABEL as the standard input file name "
    "prefix\n"
    "  -o, --only-matching       show only the part of a line matching "
    "PATTERN\n"
    "  -q, --quiet, --silent     suppress all normal output\n"
    "      --binary-files=TYPE   assume that binary files are TYPE;\n"
    "                            TYPE is `binary', `text', or `without-match'\n"
    "  -a, --text                equivalent to --binary-files=text\n"
    "  -I                        equivalent to --binary-files=without-match\n"
    "  -d, --directories=ACTION  how to handle directories;\n"
    "                            ACTION is `read', `recurse', or `skip'\n"
    "  -D, --devices=ACTION      how to handle devices, FIFOs and sockets;\n"
    "                            ACTION is `read' or `skip'\n"
    "  -R, -r, --recursive       equivalent to --directories=recurse\n"
    "      --include=FILE_PATTERN  search only files that match FILE_PATTERN\n"
    "      --exclude=FILE_PATTERN  skip files and directories matching "
    "FILE_PATTERN\n"
    "      --exclude-from=FILE   skip files matching any file pattern from "
    "FILE\n"
    "      --exclude-dir=PATTERN  directories that match PATTERN will be "
    "skipped.\n"
    "      --exclude-ignored     skip what ignore files exclude, and .git\n"
    "      --exclude-hidden      skip names starting with . while recursing\n"
    "  -t, --type=TYPE           search only files of TYPE while recursing\n"
    "      --type-not=TYPE       skip files of TYPE while recursing\n"
    "      --type-add=TYPE:GLOBS  add comma-separated GLOBS to TYPE\n"
    "      --type-list           print the file types and their globs\n"
    "      --max-depth=NUM       descend at most NUM levels below each FILE\n"
    "  -L, --files-without-match  print only names of FILEs containing no "
    "match\n"
    "  -l, --files-with-matches  print only names of FILEs containing matches\n"
    "  -c, --count               print only a count of matching lines per "
    "FILE\n"
    "  -T, --initial-tab         make tabs line up (if needed)\n"
    "  -Z, --null                print 0 byte after FILE name\n"
    "\n"
    "Context control:\n"
    "  -B, --before-context=NUM  print NUM lines of leading context\n"
    "  -A, --after-context=NUM   print NUM lines of trailing context\n"
    "  -C, --context=NUM         print NUM lines of output context\n"
    "  -NUM                      same as --context=NUM\n"
    "      --color[=WHEN],\n"
    "      --colour[=WHEN]       use markers to highlight the matching "
    "strings;\n"
    "                            WHEN is `always', `never', or `auto'\n"
    "  -U, --binary              do not strip CR characters at EOL "
    "(MSDOS/Windows)\n"
    "  -u, --unix-byte-offsets   report offsets as if CRs were not there\n"
    "                            (MSDOS/Windows)\n"
    "\n"
    "'elorq' means 'lorq -E'.  'florq' means 'lorq -F'.\n"
    "Direct invocation as either 'elorq' or 'florq' is deprecated.\n"
    "When FILE is -, read standard input.  With no FILE, read . if a "
    "command-line\n"
    "-r is given, - otherwise.  If fewer than two FILEs are given, assume -h.\n"
    "Exit status is 0 if any line is selected, 1 otherwise;\n"
    "if any error occurs and -q is not given, the exit status is 2.\n"
    "\n";

// The choice between pattern languages is offered only when there is one.
bool several_matchers() {
  // A null name counts as no matcher. Row 1 is read only when row 0 has a name, so a table whose
  // first row is nameless is not read further. One named row gives false, two give true, and later
  // rows make no difference.
  return matcher_table[0].name && matcher_table[1].name;
}

}  // namespace

// Help is served only after all options have been read, so an error elsewhere on the command line
// wins: --help --color=bad prints the two usage lines and exits with 2, not the help with 0.
void show_usage(int status) {
  if (status != 0) {
    fprintf(stderr, "Usage: %s [OPTION]... PATTERN [FILE]...\n",
            invocation_name);
    fprintf(stderr, "Try '%s --help' for more information.\n", invocation_name);
    // The status is the caller's, not fatal_exit_status, so a usage error passes 2 to exit even
    // after -q has set that variable to 0. Without this exit the full help would follow on
    // standard output.
    exit(status);
  }
  printf("Usage: %s [OPTION]... PATTERN [FILE]...\n", invocation_name);
  fputs(
      "Search for PATTERN in each FILE or standard input.\n"
      "PATTERN is, by default, a basic regular expression (BRE).\n",
      stdout);
  printf("Example: %s -i 'hello world' menu.h main.c\n", invocation_name);
  // Printed apart from the matcher options because the heading is needed even when they are left
  // out; help_body then continues the section with -e.
  fputs("\nRegexp selection and interpretation:\n", stdout);
  if (several_matchers()) fputs(help_regexp_selection, stdout);
  fputs(help_body, stdout);
  printf("Report bugs to: %s\n", LORQ_BUG_ADDRESS);
  printf("%s home page: <%s>\n", LORQ_PACKAGE_NAME, LORQ_HOME_PAGE);
  printf("%s\n", LORQ_HELP_LINE);
  // Has to follow the last print, so that a failed write in any part of the help has already
  // happened when the error is noted. Output may still be buffered at this point, which is why the
  // exit handler matters too.
  remember_output_error();
  exit(0);
}

// Needs no pattern operand, since resolve_settings calls it before the patterns are compiled. It
// is also called ahead of the help, so -V together with --help prints only the version.
void show_version() {
  // The name the program was invoked by comes first and the package name stands in parentheses, so
  // the two may differ.
  printf("%s (%s) %s\n", invocation_name, LORQ_PACKAGE_NAME, LORQ_VERSION);
  printf("%s\n", LORQ_RIGHTS_LINE);
  // The second newline leaves a blank line between the notice and the authors.
  printf("%s\n\n", LORQ_LICENCE_NOTICE);
  printf("Written by %s and %s.\n", LORQ_FIRST_AUTHOR, LORQ_OTHER_AUTHORS);
  remember_output_error();
  exit(0);
}
