// --color=auto decides by the terminal test alone: on a pseudo-terminal the
// sequences appear even with TERM empty; on a pipe they do not.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/run_lorq.h"

TEST(ColorAuto, TerminalTestAlone) {
  temp_dir t;
  std::string file = t.write("f", "a\nx1\n");
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // No output post-processing, so the bytes arrive as written.
    struct termios mode;
    if (tcgetattr(1, &mode) == 0) {
      cfmakeraw(&mode);
      tcsetattr(1, TCSANOW, &mode);
    }
    char const *argv[] = {"lorq", "--color=auto", "x", file.c_str(), nullptr};
    char const *envp[] = {"LC_ALL=C", "TERM=", nullptr};
    execve(LORQ_BINARY, const_cast<char **>(argv), const_cast<char **>(envp));
    _exit(127);
  }
  std::string out;
  char buf[256];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed the terminal
    }
  }
  int status;
  waitpid(pid, &status, 0);
  close(master);
  EXPECT_EQ(escaped(out), escaped("\33[01;31m\33[Kx\33[m\33[K1\n"));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  lorq_run piped = run_lorq({"--color=auto", "x", file});
  EXPECT_EQ(piped.out, "x1\n");
  EXPECT_EQ(piped.status, 0);
}
