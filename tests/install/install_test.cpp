// `make install-files` (the copying half of `make install`) into a temporary
// DESTDIR, the installed program run from there, and `make uninstall`.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/install/run_command.h"
#include "tests/support/run_lorq.h"

namespace {

// Runs one target of the source tree's makefile with BUILD set to the build directory under test.
// The variables follow as command-line assignments, which take precedence over ordinary
// assignments in the makefile. A failing make is only reported in the result, so callers check its
// status.
command_run make(std::string const &target,
                 std::vector<std::string> const &variables) {
  std::vector<std::string> argv = {"make", "--no-print-directory",
                                   "-C",   source_dir(),
                                   target, "BUILD=" + build_dir()};
  argv.insert(argv.end(), variables.begin(), variables.end());
  return run_command(argv);
}

// The mask keeps the setuid, setgid and sticky bits, so 04755 does not pass for 0755. A path that
// stat cannot reach gives -1, which equals no masked mode and so fails the comparison.
int mode_of(std::string const &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : -1;
}

// Paths come back relative to root and sorted, because directory iteration has no specified order.
// Directories are left out, so empty ones do not show.
std::vector<std::string> files_below(std::string const &root) {
  std::vector<std::string> files;
  for (auto const &entry : std::filesystem::recursive_directory_iterator(root))
    if (!entry.is_directory())
      files.push_back(entry.path().lexically_relative(root).string());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(install, puts_the_program_manual_and_completion_under_destdir_and_prefix) {
  temp_dir dest;
  command_run run =
      make("install-files", {"DESTDIR=" + dest.path, "PREFIX=/opt/lorq"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  std::string prefix = dest / "opt/lorq";
  // The whole list is compared, so an extra file fails as a missing one does; the expected names
  // must stay in sorted order.
  EXPECT_EQ(
      files_below(dest.path),
      (std::vector<std::string>{
          "opt/lorq/bin/elorq", "opt/lorq/bin/florq", "opt/lorq/bin/lorq",
          "opt/lorq/share/bash-completion/completions/lorq",
          "opt/lorq/share/man/man1/elorq.1", "opt/lorq/share/man/man1/florq.1",
          "opt/lorq/share/man/man1/lorq.1"}));
  EXPECT_EQ(mode_of(prefix + "/bin/lorq"), 0755);
  EXPECT_EQ(mode_of(prefix + "/share/man/man1/lorq.1"), 0644);
  EXPECT_EQ(read_file(prefix + "/share/man/man1/lorq.1"),
            read_file(source_dir() + "/doc/lorq.1"));
  EXPECT_EQ(read_file(prefix + "/share/bash-completion/completions/lorq"),
            read_file(source_dir() + "/completion/lorq.bash"));

  // The installed program works from where it was put.
  std::string notes = dest.write("notes.txt", "one\ntwo\nthree\n");
  // notes.txt lies in DESTDIR itself, so it had to be written after the listing above.
  command_run search = run_command({prefix + "/bin/lorq", "-n", "t", notes});
  EXPECT_EQ(search.status, 0) << search.err;
  EXPECT_EQ(search.out, "2:two\n3:three\n");
  command_run version = run_command({prefix + "/bin/lorq", "-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.substr(0, version.out.find('\n')), "lorq (lorq) 2.11");
  command_run none = run_command({prefix + "/bin/lorq", "-c", "four", notes});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "0\n");
  // elorq and florq are the program under the names that choose -E and -F,
  // and their pages are its page.
  command_run extended =
      run_command({prefix + "/bin/elorq", "-c", "x|o", notes});
  // As an alternation "x|o" selects "one" and "two"; with a literal bar it would select nothing.
  EXPECT_EQ(extended.out, "2\n");
  EXPECT_EQ(extended.err, "elorq: warning: elorq is deprecated; use lorq -E\n");
  command_run fixed = run_command({prefix + "/bin/florq", "-c", "t.", notes});
  // Taken literally "t." is in no line; as a regular expression it would select "two" and "three".
  EXPECT_EQ(fixed.out, "0\n");
  EXPECT_EQ(fixed.err, "florq: warning: florq is deprecated; use lorq -F\n");
  for (char const *page : {"elorq.1", "florq.1"})
    EXPECT_EQ(read_file(prefix + "/share/man/man1/" + page),
              read_file(source_dir() + "/doc/lorq.1"))
        << page;

  // Each make run starts afresh, so uninstall needs the same DESTDIR and PREFIX as the install.
  run = make("uninstall", {"DESTDIR=" + dest.path, "PREFIX=/opt/lorq"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The surviving notes.txt shows that uninstall leaves other files under DESTDIR alone.
  EXPECT_EQ(files_below(dest.path), std::vector<std::string>{"notes.txt"});
}

TEST(install, defaults_to_usr_local) {
  temp_dir dest;
  command_run run = make("install-files", {"DESTDIR=" + dest.path});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(
      files_below(dest.path),
      (std::vector<std::string>{
          "usr/local/bin/elorq", "usr/local/bin/florq", "usr/local/bin/lorq",
          "usr/local/share/bash-completion/completions/lorq",
          "usr/local/share/man/man1/elorq.1",
          "usr/local/share/man/man1/florq.1",
          "usr/local/share/man/man1/lorq.1"}));
  // The installed page renders.
  command_run page = run_command({"groff", "-man", "-Tascii", "-P-cbou",
                                  dest / "usr/local/share/man/man1/lorq.1"});
  EXPECT_EQ(page.status, 0) << page.err;
  // -P-cbou makes grotty drop escape sequences and overstriking, which would otherwise break up
  // bold or underlined words in the text searched here.
  EXPECT_NE(page.out.find("lorq - print lines that match patterns"),
            std::string::npos);
}

}  // namespace
