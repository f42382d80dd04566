// The tests' one runner of other processes: starts the built lorq (or, for
// the installation tests, another program) in a scrubbed environment and
// collects standard output, standard error and the exit status exactly; and
// runs a piece of the test's own code in a child, for the paths that end the
// run.
//
// The environment is built from nothing: LC_ALL=C, TERM empty,
// PATH=/usr/bin:/bin, no LORQ_* variable and the sanitizer settings of the
// test itself (so that a finding in the program exits with 23), plus
// whatever the case adds in `env`.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct lorq_run {
  std::string out;
  std::string err;
  int status = -1;    // exit status, or 128 + signal number
  long peak_kib = 0;  // the process's peak resident size
};

struct lorq_options {
  std::vector<std::string> env;    // extra NAME=VALUE entries; later ones win
  std::vector<std::string> unset;  // names dropped from the base environment
  std::string cwd;                 // working directory; empty keeps the test's
  std::string argv0;               // argv[0]; empty means the program's path
  // The program to run; empty means the lorq under test. A name without a
  // slash is looked up in /usr/bin and /bin.
  std::string program;
  // Standard input: `input` through a pipe, unless one of these is set.
  std::string stdin_path;  // a file opened as standard input
  int stdin_fd = -1;       // >= 0: this descriptor of the test's
  bool stdin_closed = false;
  // Standard output: collected through a pipe, unless one of these is set.
  std::string stdout_path;  // a file opened (O_WRONLY|O_CREAT|O_TRUNC)
  int stdout_fd = -1;       // >= 0: this descriptor of the test's
  bool stdout_closed = false;
  // Standard input, output and error on a new pseudo-terminal in raw mode;
  // out collects what the program wrote to it, err stays empty.
  bool terminal = false;
  bool ignore_sigpipe = false;  // start the program with SIGPIPE ignored
  // The case cannot run twice (a FIFO with one writer): no -j8 run.
  bool single_run = false;
};

// A started program whose output the test reads itself.
struct lorq_process {
  pid_t pid = -1;
  int out = -1;  // read end of standard output, when collected by pipe
  int err = -1;  // read end of standard error
};

// True in the sanitizer build, where a run takes many times the time and
// memory, so the heaviest cases shrink their inputs.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool lorq_sanitized_build = true;
#else
inline constexpr bool lorq_sanitized_build = false;
#endif

// The environment every run starts from, as NAME=VALUE entries: LC_ALL=C,
// TERM empty, PATH, and the sanitizer settings of the test itself. For cases
// that start the program on their own.
std::vector<std::string> lorq_environment();

// Runs lorq (or options.program) with args, feeding `input` on standard
// input. When args may search several files (a recursion option, or two
// words naming existing files) and the case can run again, lorq runs again
// with -j8 first and the results must be the very same.
lorq_run run_lorq(std::vector<std::string> const &args,
                  std::string const &input = "",
                  lorq_options const &options = {});

// Starts the program as run_lorq does, but with standard input empty unless
// redirected, and leaves reading to the caller. Not for `terminal`.
lorq_process start_lorq(std::vector<std::string> const &args,
                        lorq_options const &options = {});
// Reads a descriptor to its end and closes it.
std::string read_to_end(int fd);
// Waits for the process; its exit status, or 128 + signal number.
int wait_lorq(lorq_process const &process);

// Starts a child that writes bytes to fd (or to path, opened for writing,
// when fd is -1) and exits; wait for it with wait_lorq.
lorq_process start_writer(int fd, std::string const &path,
                          std::string const &bytes);

// How a piece of the test's code ended when run in a child process: its exit
// status (CHILD_RETURNED when it came back normally) and its standard error.
inline constexpr int CHILD_RETURNED = 100;
struct child_result {
  int status;
  std::string err;
};
child_result run_in_child(std::function<void()> const &body);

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

// The pieces of text that each end with `end` (the last one may lack it),
// sorted and joined again: for output whose order the program does not fix.
std::string sorted_lines(std::string const &text, char end = '\n');

// Shows control bytes visibly, for failure messages.
std::string escaped(std::string_view bytes);
