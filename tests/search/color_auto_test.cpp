// --color=auto colors a terminal that can show colors: standard output must
// be a terminal, NO_COLOR unset or empty, and TERM set, not empty and not
// "dumb". --color=always asks nothing.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/run_lorq.h"

namespace {

struct pty_run {
  std::string out;
  int status;
};

// Runs lorq on a pseudo-terminal with exactly the environment given.
pty_run run_on_terminal(std::vector<std::string> const &args,
                        std::vector<std::string> env) {
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return {"forkpty failed", -1};
  if (pid == 0) {
    // No output post-processing, so the bytes arrive as written.
    struct termios mode;
    if (tcgetattr(1, &mode) == 0) {
      cfmakeraw(&mode);
      tcsetattr(1, TCSANOW, &mode);
    }
    std::vector<char *> argv = {const_cast<char *>("lorq")};
    for (auto const &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    env.push_back("LC_ALL=C");
    std::vector<char *> envp;
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(LORQ_BINARY, argv.data(), envp.data());
    _exit(127);
  }
  pty_run run;
  char buf[256];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      run.out.append(buf, size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed the terminal
    }
  }
  int status;
  waitpid(pid, &status, 0);
  close(master);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace

TEST(ColorAuto, TerminalAndEnvironment) {
  temp_dir t;
  std::string file = t.write("f", "a\nx1\n");
  std::string const colored = "\33[01;31m\33[Kx\33[m\33[K1\n";
  std::string const plain = "x1\n";
  struct row {
    char const *when;
    std::vector<std::string> env;
    std::string const &out;
  } const rows[] = {
      {"auto", {"TERM=xterm"}, colored},
      {"auto", {"TERM=xterm", "NO_COLOR="}, colored},
      {"auto", {}, plain},
      {"auto", {"TERM="}, plain},
      {"auto", {"TERM=dumb"}, plain},
      {"auto", {"TERM=xterm", "NO_COLOR=1"}, plain},
      {"always", {"TERM=dumb", "NO_COLOR=1"}, colored},
  };
  for (auto const &r : rows) {
    std::string label = std::string(r.when);
    for (auto const &e : r.env) label += " " + e;
    pty_run run =
        run_on_terminal({"--color=" + std::string(r.when), "x", file}, r.env);
    EXPECT_EQ(escaped(run.out), escaped(r.out)) << label;
    EXPECT_EQ(run.status, 0) << label;
  }
  // On a pipe the terminal test alone says no.
  lorq_options o;
  o.env = {"TERM=xterm"};
  lorq_run piped = run_lorq({"--color=auto", "x", file}, "", o);
  EXPECT_EQ(piped.out, plain);
  EXPECT_EQ(piped.status, 0);
}
