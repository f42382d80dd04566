/*
 * Runs commands through the shared run_lorq runner and finds the source and build directories from
 * compile-time paths. The option list reads the option tables as text under source_dir(), not
 * through the compiler. It then merges in the names that a --help run prints.
 */
#include "tests/install/run_command.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>

#include "tests/support/run_lorq.h"

command_run run_command(std::vector<std::string> const &argv,
                        std::vector<std::string> const &env,
                        std::string const &cwd, std::string const &input) {
  lorq_options o;
  o.program = argv.at(0);
  o.argv0 = argv.at(0);
  o.env = env;
  o.cwd = cwd;
  // The program is already in `o`, so only the rest is passed; at(0) has thrown by now if argv was
  // empty.
  lorq_run run = run_lorq({argv.begin() + 1, argv.end()}, input, o);
  return {run.out, run.err, run.status};
}

std::string source_dir() {
  std::string fixtures = LORQ_FIXTURES;
  std::string suffix = "/tests/fixtures";
  // Cuts by length alone, so LORQ_FIXTURES must end in exactly this suffix: "/a/tests/fixtures"
  // gives "/a".
  return fixtures.substr(0, fixtures.size() - suffix.size());
}

std::string build_dir() {
  return std::filesystem::path(LORQ_BINARY).parent_path().string();
}

std::set<std::string> program_long_options() {
  std::map<std::string, std::string> values;  // name, the value it gives
  std::regex table_entry(
      R"re(\{\s*"([a-z][a-z-]*)"\s*,\s*(no|required|optional)_argument\s*,\s*nullptr\s*,\s*([^}]*?)\s*\})re");
  for (auto const &entry :
       std::filesystem::directory_iterator(source_dir() + "/src/command")) {
    if (entry.path().extension() != ".cpp") continue;
    std::string text = read_file(entry.path().string());
    for (std::sregex_iterator it(text.begin(), text.end(), table_entry), end;
         it != end; ++it)
      values[(*it)[1]] = (*it)[3];
  }
  // An entry that starts another's name and gives the same value ("col" of
  // "color", "max" of "max-count", not "exclude" of "exclude-dir") keeps an
  // old abbreviation's meaning; it is not an option of its own.
  std::set<std::string> names;
  for (auto it = values.begin(); it != values.end(); ++it) {
    bool abbreviation = false;
    // The map is sorted, so names beginning with this one follow it directly and the scan can stop
    // at the first that does not.
    for (auto next = std::next(it);
         next != values.end() && next->first.starts_with(it->first); ++next)
      abbreviation |= next->second == it->second;
    if (!abbreviation) names.insert(it->first);
  }
  std::string help = run_lorq({"--help"}).out;
  std::regex help_option(R"re((^|[ ,])--([a-z][a-z-]*[a-z]))re");
  // Runs after the abbreviation filter, so a name dropped there returns if the help prints it.
  for (std::sregex_iterator it(help.begin(), help.end(), help_option), end;
       it != end; ++it)
    names.insert((*it)[2]);
  return names;
}
