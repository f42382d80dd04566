// The bash completion, loaded into a plain bash as the completion loader
// would, and asked what it offers for a few command lines.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/install/run_command.h"
#include "tests/support/run_lorq.h"

namespace {

// What the completion offers for the command line `words`, the last being
// the word under the cursor, split the way bash splits them by default ("="
// is a word of its own), in the directory cwd (empty: the test's). The
// function is the one `complete -p lorq` names; compopt, which works only
// inside real completion, is replaced by a recorder.
struct offer {
  std::set<std::string> words;
  std::string options;  // the compopt arguments, each call ended by ";"
};

offer complete_line(std::vector<std::string> const &words,
                    std::string const &cwd = "",
                    std::string const &file = source_dir() +
                                              "/completion/lorq.bash",
                    std::string const &program = "lorq") {
  std::string script =
      "source \"$1\" || exit 3\n"
      "registration=$(complete -p lorq) || exit 4\n"
      "function=${registration#*-F }; function=${function%% *}\n"
      "shift\n"
      "options=; compopt() { options+=\"$*;\"; }\n"
      "program=$1; shift\n"
      "COMP_WORDS=(\"$program\" \"$@\"); COMP_CWORD=$#\n"
      "COMP_LINE=\"${COMP_WORDS[*]}\"; COMP_POINT=${#COMP_LINE}\n"
      "\"$function\" lorq \"${COMP_WORDS[COMP_CWORD]}\" "
      "\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "printf '%s\\n' \"options:$options\" \"${COMPREPLY[@]}\"\n";
  std::vector<std::string> argv = {"bash", "--norc", "--noprofile", "-c",
                                   script, "bash",   file,          program};
  argv.insert(argv.end(), words.begin(), words.end());
  command_run run = run_command(argv, {}, cwd);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  offer result;
  std::istringstream lines(run.out);
  std::string line;
  if (std::getline(lines, line) && line.rfind("options:", 0) == 0)
    result.options = line.substr(8);
  while (std::getline(lines, line))
    if (!line.empty()) result.words.insert(line);
  return result;
}

std::set<std::string> completions(std::vector<std::string> const &words) {
  return complete_line(words).words;
}

using words = std::set<std::string>;

TEST(bash_completion, completes_a_long_option_from_its_prefix) {
  EXPECT_EQ(completions({"--inv"}), words{"--invert-match"});
  EXPECT_EQ(completions({"-i", "--line-"}),
            (words{"--line-buffered", "--line-number", "--line-regexp"}));
  // An option that needs an argument is offered with its "=".
  EXPECT_EQ(completions({"--max-c"}), words{"--max-count="});
}

TEST(bash_completion, completes_the_fixed_words_of_option_arguments) {
  EXPECT_EQ(completions({"--directories", "=", "re"}),
            (words{"read", "recurse"}));
  EXPECT_EQ(completions({"-d", ""}), (words{"read", "recurse", "skip"}));
  EXPECT_EQ(completions({"-D", "s"}), words{"skip"});
  EXPECT_EQ(completions({"--devices", "=", ""}), (words{"read", "skip"}));
  EXPECT_EQ(completions({"--binary-files", "w"}), words{"without-match"});
  EXPECT_EQ(completions({"--binary-files", "=", ""}),
            (words{"binary", "text", "without-match"}));
  EXPECT_EQ(completions({"--color", "=", "n"}), words{"never"});
  EXPECT_EQ(completions({"--colour", "=", ""}),
            (words{"always", "never", "auto"}));
  // A unique abbreviation of the option works as the option does.
  EXPECT_EQ(completions({"--dev", "=", "r"}), words{"read"});
  // File types come from the program's own table.
  std::string const lorq = build_dir() + "/lorq";
  EXPECT_EQ(complete_line({"-t", "py"}, "",
                          source_dir() + "/completion/lorq.bash", lorq)
                .words,
            words{"python"});
  EXPECT_EQ(complete_line({"--type-not", "=", "ru"}, "",
                          source_dir() + "/completion/lorq.bash", lorq)
                .words,
            (words{"ruby", "rust"}));
  EXPECT_EQ(complete_line({"--type", "=", "c"}, "",
                          source_dir() + "/completion/lorq.bash", lorq)
                .words,
            (words{"c", "cmake", "cpp", "cs", "css", "csv"}));
  // --color takes its argument only after "=": the next word is an operand.
  EXPECT_EQ(completions({"--color", "nev"}).count("never"), 0u);
}

TEST(bash_completion, offers_exactly_the_long_options_of_the_program) {
  words offered;
  for (auto const &word : completions({"--"}))
    offered.insert(word.substr(2, word.find('=') - 2));
  EXPECT_EQ(offered, program_long_options());
}

TEST(bash_completion, completes_file_names_for_pattern_files) {
  temp_dir dir;
  dir.write("patterns.txt", "a\n");
  dir.write("other.txt", "b\n");
  EXPECT_EQ(completions({"-f", dir / "pat"}), words{dir / "patterns.txt"});
  EXPECT_EQ(completions({"--exclude-from", "=", dir / "oth"}),
            words{dir / "other.txt"});
}

// File names with blanks and other special characters are one reply each,
// whatever quoting the word under the cursor uses; readline quotes them.
// A directory is offered without its "/": readline adds the one "/" (after
// the closing quote of a quoted word, so one added here made "my dir'/"
// read as two) and no blank after it.
TEST(bash_completion, completes_awkward_names_and_directories) {
  temp_dir dir;
  dir.write("my file.txt", "");
  dir.write("my $x&y;(z).txt", "");
  dir.write("tree/inner", "");
  dir.write("trek.txt", "");
  struct row {
    char const *word;
    std::set<std::string> offered;
    char const *options;
  } const rows[] = {
      {"my\\ f", {"my file.txt"}, "-o filenames;"},
      {"'my f", {"my file.txt"}, "-o filenames;"},
      {"\"my f", {"my file.txt"}, "-o filenames;"},
      {"my\\ \\$", {"my $x&y;(z).txt"}, "-o filenames;"},
      {"\"my \\$x", {"my $x&y;(z).txt"}, "-o filenames;"},
      {"my", {"my file.txt", "my $x&y;(z).txt"}, "-o filenames;"},
      {"tree", {"tree"}, "-o filenames;"},
      {"'tre", {"tree", "trek.txt"}, "-o filenames;"},
      {"tree/", {"tree/inner"}, "-o filenames;"},
  };
  for (auto const &r : rows) {
    offer o = complete_line({"x", r.word}, dir.path);
    EXPECT_EQ(o.words, r.offered) << r.word;
    EXPECT_EQ(o.options, r.options) << r.word;
  }
  // The same for the file argument of an option.
  offer o = complete_line({"-f", "my\\ f"}, dir.path);
  EXPECT_EQ(o.words, words{"my file.txt"});
  o = complete_line({"--exclude-from", "=", "tree"}, dir.path);
  EXPECT_EQ(o.words, words{"tree"});
  EXPECT_EQ(o.options, "-o filenames;");
}

}  // namespace
