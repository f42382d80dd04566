// End-to-end runner: starts the built lorq in a scrubbed environment and
// collects standard output, standard error and the exit status exactly.
//
// The environment is built from nothing: LC_ALL=C, TERM empty,
// PATH=/usr/bin:/bin and no LORQ_* variable, plus whatever the case adds in
// `env`.
#pragma once

#include <string>
#include <vector>

struct lorq_run {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

struct lorq_options {
  std::vector<std::string> env;  // extra NAME=VALUE entries; later ones win
  std::string cwd;               // working directory; empty keeps the test's
  std::string argv0;             // argv[0]; empty means the binary's path
  std::string stdin_path;  // a file opened as standard input instead of `input`
  std::string stdout_path;  // a file opened (O_WRONLY|O_CREAT|O_TRUNC) as
                            // standard output
  // The case cannot run twice (a FIFO with one writer): no -j8 run.
  bool single_run = false;
};

// True in the sanitizer build, where a run takes many times the time and
// memory, so the heaviest cases shrink their inputs.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool lorq_sanitized_build = true;
#else
inline constexpr bool lorq_sanitized_build = false;
#endif

// The environment every run starts from, as NAME=VALUE entries: LC_ALL=C,
// TERM empty, PATH, and the sanitizer settings of the test itself. For cases
// that start the program on their own.
std::vector<std::string> lorq_environment();

// Runs lorq with args, feeding `input` on standard input. When args may
// search several files (a recursion option, or two words naming existing
// files) it runs them again with -j8 first and expects the very same
// results.
lorq_run run_lorq(std::vector<std::string> const &args,
                  std::string const &input = "",
                  lorq_options const &options = {});

// A fresh temporary directory, removed with its contents when destroyed.
struct temp_dir {
  std::string path;
  temp_dir();
  ~temp_dir();
  temp_dir(temp_dir const &) = delete;
  temp_dir &operator=(temp_dir const &) = delete;
  // Writes path/name (creating parent directories) with the given bytes and
  // returns the full path.
  std::string write(std::string const &name, std::string const &bytes) const;
  std::string operator/(std::string const &name) const {
    return path + "/" + name;
  }
};

// The bytes of a file, or "" when it cannot be read.
std::string read_file(std::string const &path);

// Shows control bytes visibly, for failure messages.
std::string escaped(std::string const &bytes);
