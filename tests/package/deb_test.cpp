// The Debian package: tools/build-deb run on this checkout into a temporary
// directory, the files the .deb holds, and the program extracted from it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "tests/install/run_command.h"
#include "tests/support/run_lorq.h"

namespace {

// Reduces the output of packaging commands to plain strings and compares them with the checkout
// and LORQ_PROJECT_VERSION. One test only reads the changelog. The other is a chain in which each
// stage needs the one before: build, list, extract, inspect, run. The ASSERT checks on the build,
// listing, extraction and readelf end the test there, so later stages don't report errors that
// merely follow from the first.
std::string first_line(std::string const &text) {
  return text.substr(0, text.find('\n'));
}

// The paths of a `dpkg-deb -c` listing, in its order ("./usr/bin/lorq";
// directories end in "/").
std::vector<std::string> listed_paths(std::string const &listing) {
  std::vector<std::string> paths;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    // A line such as "-rwxr-xr-x root/root 52 2024-01-02 10:00 ./usr/bin/lorq" gives six fields,
    // the last being the path. A line with fewer fields is dropped, and a path would be cut at its
    // first blank.
    std::istringstream fields(line);
    std::string mode, owner, size, date, time, path;
    if (fields >> mode >> owner >> size >> date >> time >> path)
      paths.push_back(path);
  }
  return paths;
}

TEST(debian_package, changelog_is_at_the_program_version) {
  std::string changelog = read_file(source_dir() + "/debian/changelog");
  // The text through the first ')' is compared. Without a ')', npos + 1 wraps to 0 and the empty
  // string fails the comparison.
  EXPECT_EQ(changelog.substr(0, changelog.find(')') + 1),
            "lorq (" LORQ_PROJECT_VERSION ")");
}

TEST(debian_package, builds_holds_only_usr_and_runs_once_extracted) {
  for (char const *tool : {"/usr/bin/dpkg-buildpackage", "/usr/bin/dh"})
    if (access(tool, X_OK) != 0)
      GTEST_SKIP() << tool
                   << " is not installed (dpkg-dev, debhelper): `make deb` "
                      "installs the Debian packaging tools";
  if (access((source_dir() + "/.git").c_str(), F_OK) != 0)
    GTEST_SKIP() << "not a git checkout: the package is built from the "
                    "tracked files";

  temp_dir out;
  // nocheck: the suite this test belongs to is not run again inside. lintian,
  // where installed, fails the build on an error or a warning.
  std::vector<std::string> argv = {"sh", source_dir() + "/tools/build-deb"};
  if (access("/usr/bin/lintian", X_OK) == 0) argv.push_back("--lint");
  argv.push_back(out.path);
  command_run build = run_command(
      argv, {"DEB_BUILD_OPTIONS=nocheck", "DEB_BUILD_PROFILES=nocheck"});
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  std::string arch =
      first_line(run_command({"dpkg", "--print-architecture"}).out);
  std::string deb = out / ("lorq_" LORQ_PROJECT_VERSION "_" + arch + ".deb");

  command_run listing = run_command({"dpkg-deb", "-c", deb});
  ASSERT_EQ(listing.status, 0) << listing.err;
  std::vector<std::string> files;
  for (std::string const &path : listed_paths(listing.out)) {
    EXPECT_TRUE(path == "./" || path.rfind("./usr/", 0) == 0) << path;
    if (path.back() != '/') files.push_back(path);
  }
  // The packaging tools compress a README past a size of their choosing:
  // either form is the README.
  for (std::string &file : files)
    if (file == "./usr/share/doc/lorq/README.md.gz")
      file = "./usr/share/doc/lorq/README.md";
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{
                       "./usr/bin/elorq",
                       "./usr/bin/florq",
                       "./usr/bin/lorq",
                       "./usr/share/bash-completion/completions/lorq",
                       "./usr/share/doc/lorq/AUTHORS",
                       "./usr/share/doc/lorq/README.md",
                       "./usr/share/doc/lorq/changelog.gz",
                       "./usr/share/doc/lorq/copyright",
                       "./usr/share/man/man1/elorq.1.gz",
                       "./usr/share/man/man1/florq.1.gz",
                       "./usr/share/man/man1/lorq.1.gz",
                   }));

  temp_dir root;
  command_run extract = run_command({"dpkg", "-x", deb, root.path});
  ASSERT_EQ(extract.status, 0) << extract.err;
  command_run page =
      run_command({"gzip", "-dc", root / "usr/share/man/man1/lorq.1.gz"});
  EXPECT_EQ(page.out, read_file(source_dir() + "/doc/lorq.1"));
  EXPECT_EQ(read_file(root / "usr/share/bash-completion/completions/lorq"),
            read_file(source_dir() + "/completion/lorq.bash"));

  // The distribution's hardening flags reached the program: position
  // independent, relocations read-only and bound at start, fortified calls.
  std::string program = root / "usr/bin/lorq";
  command_run elf =
      run_command({"readelf", "-W", "-h", "-l", "-d", "--dyn-syms", program});
  ASSERT_EQ(elf.status, 0) << elf.err;
  for (char const *mark :
       {"Position-Independent Executable", "RELRO", "BIND_NOW", "_chk@"})
    EXPECT_NE(elf.out.find(mark), std::string::npos) << mark;

  command_run version = run_command({program, "--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(first_line(version.out), "lorq (lorq) " LORQ_PROJECT_VERSION);
  command_run search =
      run_command({program, "-n", "t"}, {}, "", "one\ntwo\nthree\n");
  EXPECT_EQ(search.out, "2:two\n3:three\n");
  EXPECT_EQ(search.err, "");
  EXPECT_EQ(search.status, 0);
  command_run none = run_command({program, "-c", "four"}, {}, "", "one\ntwo\n");
  EXPECT_EQ(none.out, "0\n");
  EXPECT_EQ(none.status, 1);
  command_run extended =
      run_command({root / "usr/bin/elorq", "-c", "x|o"}, {}, "", "one\ntwo\n");
  EXPECT_EQ(extended.out, "2\n");
  EXPECT_EQ(extended.err, "elorq: warning: elorq is deprecated; use lorq -E\n");
  EXPECT_EQ(
      run_command({"gzip", "-dc", root / "usr/share/man/man1/florq.1.gz"}).out,
      page.out);
}

}  // namespace
