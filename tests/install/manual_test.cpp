// The manual page doc/lorq.1: it documents every long option the program
// accepts, names none that it refuses, and renders cleanly at 80 columns.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "tests/install/run_command.h"
#include "tests/support/run_lorq.h"

namespace {

std::string page_path() { return source_dir() + "/doc/lorq.1"; }

// The page's source with the roff escapes that occur inside option names
// removed: \- becomes -, font changes and \& vanish.
std::string page_text() {
  std::string roff = read_file(page_path());
  roff = std::regex_replace(roff, std::regex(R"(\\-)"), "-");
  roff = std::regex_replace(roff, std::regex(R"(\\f[BIRP])"), "");
  roff = std::regex_replace(roff, std::regex(R"(\\&)"), "");
  return roff;
}

std::set<std::string> page_long_options() {
  std::string text = page_text();
  std::set<std::string> names;
  std::regex option(R"re(--([a-z][a-z-]*[a-z]))re");
  for (std::sregex_iterator it(text.begin(), text.end(), option), end;
       it != end; ++it)
    names.insert((*it)[1]);
  return names;
}

TEST(manual_page, documents_every_long_option_of_the_program) {
  std::set<std::string> program = program_long_options();
  // The table was found: these come from the option table alone, not --help.
  ASSERT_TRUE(program.count("group-separator"))
      << "option table not found in src/command";
  ASSERT_TRUE(program.count("fixed-regexp"));
  std::set<std::string> page = page_long_options();
  for (auto const &name : program)
    EXPECT_TRUE(page.count(name)) << "--" << name << " is not in doc/lorq.1";
}

TEST(manual_page, names_only_options_the_program_accepts) {
  temp_dir empty;  // no pattern is given, so nothing is ever searched
  for (auto const &name : page_long_options()) {
    lorq_options in_empty;
    in_empty.cwd = empty.path;
    lorq_run run = run_lorq({"--" + name}, "", in_empty);
    EXPECT_EQ(run.err.find("unrecognized option"), std::string::npos)
        << "--" << name << ": " << run.err;
    EXPECT_EQ(run.err.find("is ambiguous"), std::string::npos)
        << "--" << name << ": " << run.err;
  }
}

TEST(manual_page, has_the_sections_a_reader_looks_for) {
  std::string roff = read_file(page_path());
  for (char const *section :
       {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH OPTIONS",
        ".SH ENVIRONMENT", ".SH \"EXIT STATUS\"", ".SH EXAMPLES",
        ".SH \"CHARACTERS IN UTF-8 LOCALES\"",
        ".SS \"Regexp selection and interpretation\"", ".SS Miscellaneous",
        ".SS \"Output control\"", ".SS \"Context control\""})
    EXPECT_NE(roff.find(section), std::string::npos) << section;
  std::string text = page_text();
  for (char const *name : {"LORQ_OPTIONS", "LORQ_COLOR", "LORQ_COLORS",
                           "POSIXLY_CORRECT", "LC_ALL"})
    EXPECT_NE(text.find(name), std::string::npos) << name;
  // Every capability of LORQ_COLORS with its default.
  for (char const *capability :
       {".BI mt= value", ".B ms=01;31", ".B mc=01;31", ".B fn=35", ".B ln=32",
        ".B bn=32", ".B se=36", ".B sl=", ".B cx=", ".B rv", ".B ne"})
    EXPECT_NE(roff.find(capability), std::string::npos) << capability;
}

TEST(manual_page, renders_without_warnings) {
  command_run run = run_command({"groff", "-man", "-ww", "-z", page_path()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST(manual_page, fits_an_80_column_terminal) {
  command_run run = run_command({"groff", "-man", "-Tascii", "-rLL=78n", "-P-c",
                                 "-P-b", "-P-u", "-P-o", page_path()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::istringstream lines(run.out);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    number++;
    EXPECT_LE(line.size(), 80u) << "rendered line " << number << ": " << line;
  }
  EXPECT_NE(run.out.find("EXIT STATUS"), std::string::npos) << run.out;
}

}  // namespace
