// Helpers shared by the matcher tests: setting the matcher settings and
// compiling a fresh pattern list for the regular-expression rows.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "src/matchers/matcher.h"
#include "src/matchers/regex_matcher.h"
#include "src/settings/settings.h"

// The settings a matcher reads, as one value so that tables can carry them.
struct match_flags {
  int word = 0;
  int line = 0;
  int fold = 0;
  unsigned char eol = '\n';
};

inline constexpr match_flags NO_FLAGS{};
inline constexpr match_flags WORD{1, 0, 0};
inline constexpr match_flags LINE{0, 1, 0};
inline constexpr match_flags WORD_LINE{1, 1, 0};
inline constexpr match_flags FOLD{0, 0, 1};

inline void apply_flags(match_flags flags) {
  word_regexp = flags.word;
  line_regexp = flags.line;
  ignore_case = flags.fold;
  line_end_byte = flags.eol;
}

// Replaces the compiled pattern list of the regular-expression rows.
inline void compile_regex(uint32_t syntax, std::string const &patterns,
                          match_flags flags) {
  apply_flags(flags);
  TESTING_ONLY_regex_matcher_reset();
  regex_matcher_compile(patterns.data(), patterns.size(), syntax);
}

inline std::string offset_text(size_t offset) {
  return offset == MATCH_NONE ? "none" : std::to_string(offset);
}

// How a piece of code ended when run in a child process: its exit status
// (RETURNED when it came back normally) and its standard error.
struct child_result {
  int status;
  std::string err;
};
inline constexpr int RETURNED = 100;

// Runs body in a forked child, for the paths that end the run.
template <class F>
child_result run_in_child(F body) {
  fflush(nullptr);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) abort();
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    dup2(pipe_fds[1], 2);
    close(pipe_fds[1]);
    body();
    fflush(nullptr);
    _exit(RETURNED);
  }
  close(pipe_fds[1]);
  child_result result{-1, {}};
  char chunk[512];
  ssize_t n;
  while ((n = read(pipe_fds[0], chunk, sizeof chunk)) > 0)
    result.err.append(chunk, size_t(n));
  close(pipe_fds[0]);
  int wstatus;
  waitpid(pid, &wstatus, 0);
  result.status =
      WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}
