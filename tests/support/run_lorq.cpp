/*
 * Starts a program in a forked child with chosen descriptors and a built environment, then
 * collects what it writes and how it ends. `run_lorq` goes through `run_once`, which picks the
 * descriptors, forks through `fork_program` and serves the pipes in one poll loop until both
 * outputs end, and only then reaps the child. `start_lorq` shares the first half but hands the
 * read ends to the caller, who drains them with `read_to_end` and reaps with `wait_lorq`.
 * Throughout, descriptor -1 means closed and -2 means that the runner supplies a pipe or empty
 * input.
 */
#include "tests/support/run_lorq.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// `execve` does not search PATH, so a bare name is resolved here: "cat" becomes "/usr/bin/cat" if
// that is executable. A name found in neither directory is returned as it is, and `execve` then
// takes it relative to the working directory.
std::string program_path(lorq_options const &o) {
  if (o.program.empty()) return LORQ_BINARY;
  if (o.program.find('/') != std::string::npos) return o.program;
  for (char const *dir : {"/usr/bin/", "/bin/"}) {
    std::string path = dir + o.program;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return o.program;
}

// In the child, once descriptors 0, 1 and 2 are in place.
[[noreturn]] void exec_program(std::vector<std::string> const &args,
                               lorq_options const &o) {
  // The child inherits the parent's pipe ends. If it kept the write end of its own input pipe, it
  // would never see the end of its input.
  for (int fd = 3; fd < 256; fd++) close(fd);
  if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
  // The base without the names in `unset`, then the case's own entries.
  std::vector<std::string> env;
  for (auto const &e : lorq_environment()) {
    bool dropped = false;
    // Comparing with the "=" included keeps an unset "TERM" from also dropping a "TERMINFO=..."
    // entry. The case's own entries are added afterwards, so `unset` does not touch them.
    for (auto const &u : o.unset)
      dropped |= e.compare(0, u.size() + 1, u + "=") == 0;
    if (!dropped) env.push_back(e);
  }
  for (auto const &e : o.env) env.push_back(e);
  // A later entry replaces an earlier one of the same name.
  std::vector<char *> envp;
  // With "LC_ALL=C" from the base and "LC_ALL=C.UTF-8" from the case, the first finds the second
  // further on and is left out. `envp` points into the strings of `env`, so `env` must not change
  // from here on.
  for (size_t i = 0; i < env.size(); i++) {
    std::string name = env[i].substr(0, env[i].find('='));
    bool replaced = false;
    for (size_t j = i + 1; j < env.size() && !replaced; j++)
      replaced = env[j].compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) envp.push_back(env[i].data());
  }
  envp.push_back(nullptr);
  std::string const path = program_path(o);
  std::vector<std::string> storage = {o.argv0.empty() ? path : o.argv0};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // The pointers are taken only once `storage` is complete, since a growing vector would move its
  // strings.
  for (auto &a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  // An ignored signal stays ignored across exec, and `run_once` ignores SIGPIPE in the test
  // process, so the disposition is set explicitly either way.
  signal(SIGPIPE, o.ignore_sigpipe ? SIG_IGN : SIG_DFL);
  execve(path.c_str(), argv.data(), envp.data());
  // Reached only when `execve` fails. `_exit` skips the exit handlers and stdio buffers copied
  // from the test process.
  _exit(127);
}

// Puts fd on target in the child, or closes target when fd is -1.
void place(int fd, int target) {
  if (fd < 0)
    close(target);
  else if (fd != target)
    dup2(fd, target);
}

int open_or_abort(std::string const &path, int flags) {
  int fd = open(path.c_str(), flags, 0644);
  // Returning -1 would be taken for "closed" by `fork_program`, so a failed open ends the test run
  // instead.
  if (fd < 0) abort();
  return fd;
}

// An exit with 2 gives 2; a death by SIGSEGV (11) gives 128 + 11 = 139.
int status_of(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status)
                                : 128 + WTERMSIG(wait_status);
}

// Forks and execs with standard input on in_fd, output on out_fd and error on
// err_fd (-1 closes one); the parent's copies stay open.
pid_t fork_program(std::vector<std::string> const &args, lorq_options const &o,
                   int in_fd, int out_fd, int err_fd) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) abort();
  if (pid == 0) {
    // Out of the way first, so that no dup2 below overwrites a source.
    int in = in_fd >= 0 ? fcntl(in_fd, F_DUPFD, 3) : -1;
    int out = out_fd >= 0 ? fcntl(out_fd, F_DUPFD, 3) : -1;
    int err = err_fd >= 0 ? fcntl(err_fd, F_DUPFD, 3) : -1;
    place(in, 0);
    place(out, 1);
    place(err, 2);
    exec_program(args, o);
  }
  return pid;
}

// The descriptors the options name for standard input and output, or -2
// where the runner provides a pipe.
int chosen_stdin(lorq_options const &o) {
  // The first setting that applies wins: closed, then descriptor, then path. The path is opened in
  // the parent before the child's `chdir`, so a relative one is seen from the test's directory and
  // not from `cwd`.
  if (o.stdin_closed) return -1;
  if (o.stdin_fd >= 0) return o.stdin_fd;
  if (!o.stdin_path.empty()) return open_or_abort(o.stdin_path, O_RDONLY);
  return -2;
}
int chosen_stdout(lorq_options const &o) {
  if (o.stdout_closed) return -1;
  if (o.stdout_fd >= 0) return o.stdout_fd;
  if (!o.stdout_path.empty())
    return open_or_abort(o.stdout_path, O_WRONLY | O_CREAT | O_TRUNC);
  return -2;
}
// Closes what chosen_stdin or chosen_stdout opened.
void release(int fd, std::string const &path) {
  // An empty path means that the descriptor is the test's own or a pipe end, which is not closed
  // here.
  if (fd >= 0 && !path.empty()) close(fd);
}

// `forkpty` already puts the terminal on the child's descriptors 0, 1 and 2, so the redirection
// options are not consulted. No input is fed, and `peak_kib` stays 0.
lorq_run run_on_terminal(std::vector<std::string> const &args,
                         lorq_options const &o) {
  int master;
  fflush(nullptr);
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) abort();
  if (pid == 0) {
    // No output post-processing, so the bytes arrive as written.
    struct termios mode;
    if (tcgetattr(1, &mode) == 0) {
      // Without this a written "\n" would arrive as "\r\n". It is done before the exec, so it
      // holds from the program's first byte.
      cfmakeraw(&mode);
      tcsetattr(1, TCSANOW, &mode);
    }
    exec_program(args, o);
  }
  lorq_run run;
  char buf[4096];
  // Reading comes before waiting: a program that fills the terminal's buffer blocks until someone
  // reads, and `waitpid` would then never return.
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0)
      run.out.append(buf, size_t(n));
    else if (n < 0 && errno == EINTR)
      continue;
    else
      break;  // EIO once the child has closed the terminal
  }
  close(master);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = status_of(status);
  return run;
}

}  // namespace

std::vector<std::string> lorq_environment() {
  std::vector<std::string> env = {"LC_ALL=C", "TERM=", "PATH=/usr/bin:/bin"};
  // The sanitizer build's settings reach the program under test too.
  for (char const *name :
       {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
    if (char const *value = getenv(name))
      env.push_back(std::string(name) + "=" + value);
  return env;
}

lorq_process start_lorq(std::vector<std::string> const &args,
                        lorq_options const &options) {
  int in_fd = chosen_stdin(options);
  bool const empty_input = in_fd == -2;
  // /dev/null gives end of input at once, with no writer to look after while the caller reads.
  if (empty_input) in_fd = open_or_abort("/dev/null", O_RDONLY);
  int out_fd = chosen_stdout(options);
  int out_pipe[2] = {-1, -1}, err_pipe[2];
  if (out_fd == -2) {
    if (pipe(out_pipe)) abort();
    out_fd = out_pipe[1];
  }
  if (pipe(err_pipe)) abort();
  lorq_process p;
  p.pid = fork_program(args, options, in_fd, out_fd, err_pipe[1]);
  if (empty_input) close(in_fd);
  release(in_fd, options.stdin_path);
  release(out_fd, options.stdout_path);
  // The parent's write ends must go, or the caller's `read_to_end` would wait for an end that
  // never comes.
  if (out_pipe[1] >= 0) close(out_pipe[1]);
  close(err_pipe[1]);
  p.out = out_pipe[0];
  p.err = err_pipe[0];
  return p;
}

// An error other than EINTR counts as the end, so the bytes read up to then are still returned.
std::string read_to_end(int fd) {
  std::string s;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0)
      s.append(buf, size_t(n));
    else if (n < 0 && errno == EINTR)
      continue;
    else
      break;
  }
  close(fd);
  return s;
}

int wait_lorq(lorq_process const &process) {
  int status;
  while (waitpid(process.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status_of(status);
}

lorq_process start_writer(int fd, std::string const &path,
                          std::string const &bytes) {
  fflush(nullptr);
  lorq_process p;
  p.pid = fork();
  if (p.pid < 0) abort();
  if (p.pid == 0) {
    // A path is opened in the child because opening a FIFO for writing blocks until a reader
    // appears; here that holds up only the writer. The file must already exist.
    int to = fd >= 0 ? fd : open(path.c_str(), O_WRONLY);
    if (to < 0) _exit(1);
    size_t done = 0;
    // One `write` may take only part of the bytes, so the loop goes on from `done`. A failure
    // shows up as exit status 1.
    while (done < bytes.size()) {
      ssize_t n = write(to, bytes.data() + done, bytes.size() - done);
      if (n <= 0) _exit(1);
      done += size_t(n);
    }
    _exit(0);
  }
  return p;
}

child_result run_in_child(std::function<void()> const &body) {
  // The child flushes stdio itself after `body`, so output still buffered at the fork would
  // otherwise be written twice.
  fflush(nullptr);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) abort();
  pid_t pid = fork();
  if (pid < 0) abort();
  if (pid == 0) {
    close(pipe_fds[0]);
    dup2(pipe_fds[1], 2);
    close(pipe_fds[1]);
    body();
    fflush(nullptr);
    // Leaves without returning into the test framework's copy in the child. A `body` that ends the
    // process itself never gets here, so its own status is reported.
    _exit(CHILD_RETURNED);
  }
  close(pipe_fds[1]);
  // Standard error is drained before the wait, so a child that writes more than the pipe holds
  // cannot block for good. The -1 stands only until the status is known.
  child_result result{-1, read_to_end(pipe_fds[0])};
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = status_of(status);
  return result;
}

namespace {

lorq_run run_once(std::vector<std::string> const &args,
                  std::string const &input, lorq_options const &options) {
  if (options.terminal) return run_on_terminal(args, options);
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2];
  int in_fd = chosen_stdin(options);
  if (in_fd == -2) {
    if (pipe(in_pipe)) abort();
    in_fd = in_pipe[0];
  }
  int out_fd = chosen_stdout(options);
  if (out_fd == -2) {
    if (pipe(out_pipe)) abort();
    out_fd = out_pipe[1];
  }
  if (pipe(err_pipe)) abort();
  pid_t pid = fork_program(args, options, in_fd, out_fd, err_pipe[1]);
  release(in_fd, options.stdin_path);
  release(out_fd, options.stdout_path);
  if (in_pipe[0] >= 0) close(in_pipe[0]);
  if (out_pipe[1] >= 0) close(out_pipe[1]);
  close(err_pipe[1]);

  lorq_run run;
  int in_w = in_pipe[1];
  // With nothing to write, closing at once gives the program its end of input.
  if (in_w >= 0 && input.empty()) {
    close(in_w);
    in_w = -1;
  }
  // POLLOUT promises only some room. A blocking write of a large input could stall while the
  // program itself waits for its output to be read.
  if (in_w >= 0) fcntl(in_w, F_SETFL, O_NONBLOCK);
  size_t written = 0;
  int fds[2] = {out_pipe[0], err_pipe[0]};
  std::string *sinks[2] = {&run.out, &run.err};
  // A program may exit before reading its whole input. The write then fails with EPIPE instead of
  // killing the test process. The setting stays in force after this call.
  signal(SIGPIPE, SIG_IGN);
  // Ends once both outputs are closed, even if input is left over; a redirected standard output
  // starts at -1 and is never polled.
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd p[3];
    int n = 0;
    for (int i = 0; i < 2; i++)
      if (fds[i] >= 0) p[n++] = {fds[i], POLLIN, 0};
    if (in_w >= 0) p[n++] = {in_w, POLLOUT, 0};
    if (poll(p, n, -1) < 0) {
      if (errno == EINTR) continue;
      abort();
    }
    for (int k = 0; k < n; k++) {
      // Any event counts, not just POLLIN or POLLOUT: a hangup or error is resolved by the read or
      // write below, which then reports the end or the failure.
      if (!p[k].revents) continue;
      if (p[k].fd == in_w) {
        ssize_t w = write(in_w, input.data() + written, input.size() - written);
        if (w > 0) written += w;
        // Counting the rest as written makes the check below close the pipe and stop feeding.
        if (w < 0 && errno != EAGAIN) written = input.size();
        if (written == input.size()) {
          close(in_w);
          in_w = -1;
        }
        continue;
      }
      int i = p[k].fd == fds[0] ? 0 : 1;
      char buf[65536];
      ssize_t r = read(fds[i], buf, sizeof buf);
      if (r > 0) {
        sinks[i]->append(buf, r);
      } else if (r == 0 || errno != EINTR) {
        close(fds[i]);
        fds[i] = -1;
      }
    }
  }
  if (in_w >= 0) close(in_w);
  int status;
  rusage usage{};
  // `wait4` reports the usage of this one child, where `getrusage` would give the largest of the
  // children reaped so far.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.status = status_of(status);
  run.peak_kib = usage.ru_maxrss;
  return run;
}

// Whether args may search several files: a recursion option, or two words
// that name existing files (seen from the case's working directory; the
// pattern may count as one, which costs only a second run).
bool may_search_several_files(std::vector<std::string> const &args,
                              lorq_options const &o) {
  int files = 0;
  for (std::string const &a : args) {
    if (a == "--recursive" || a == "--directories=recurse" || a == "recurse")
      return true;
    // Takes a cluster of short options such as "-rl". Digits or "=" rule a word out, and a word
    // like "-er" is accepted too, at the price of a second run.
    if (a.size() > 1 && a[0] == '-' && a[1] != '-' &&
        a.find_first_of("0123456789=") == std::string::npos &&
        a.find_first_of("rR") != std::string::npos)
      return true;
    std::string path = a[0] == '/' || o.cwd.empty() ? a : o.cwd + "/" + a;
    struct stat st;
    // Directories count as well. For "-c", a pattern and one existing file the count is 1, so
    // there is no second run.
    if (!a.empty() && a[0] != '-' && stat(path.c_str(), &st) == 0) files++;
  }
  return files >= 2;
}

}  // namespace

lorq_run run_lorq(std::vector<std::string> const &args,
                  std::string const &input, lorq_options const &options) {
  lorq_run run = run_once(args, input, options);
  // Every search of several files gives the same results with eight
  // threads as with the default. Only a case that can run again is run
  // again: its own program, no terminal, output collected, input not a
  // descriptor that the first run consumed.
  bool repeatable = !options.single_run && options.program.empty() &&
                    !options.terminal && options.stdout_path.empty() &&
                    options.stdout_fd < 0 && !options.stdout_closed &&
                    options.stdin_fd < 0;
  // A `stdin_path` does not prevent the second run, because `run_once` opens the file afresh each
  // time.
  if (repeatable && may_search_several_files(args, options)) {
    std::vector<std::string> parallel = {"-j8"};
    parallel.insert(parallel.end(), args.begin(), args.end());
    // This run is only compared; the caller gets the first one. A difference fails the test
    // without stopping it.
    lorq_run again = run_once(parallel, input, options);
    std::string shown = "lorq";
    for (std::string const &a : parallel) shown += " '" + a + "'";
    shown += " in " + options.cwd;
    EXPECT_EQ(escaped(again.out), escaped(run.out)) << shown;
    EXPECT_EQ(escaped(again.err), escaped(run.err)) << shown;
    EXPECT_EQ(again.status, run.status) << shown;
  }
  return run;
}

temp_dir::temp_dir() {
  // `mkdtemp` writes the chosen name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/lorq-test-XXXXXX";
  if (!mkdtemp(tmpl)) abort();
  path = tmpl;
}

temp_dir::~temp_dir() {
  // With an error code `remove_all` reports a failure there instead of throwing, which from a
  // destructor would end the whole test run.
  std::error_code ec;
  // Undo chmod faults a case may have planted so that removal succeeds.
  std::filesystem::remove_all(path, ec);
}

std::string temp_dir::write(std::string const &name,
                            std::string const &bytes) const {
  std::string full = path + "/" + name;
  std::filesystem::create_directories(
      std::filesystem::path(full).parent_path());
  std::ofstream f(full, std::ios::binary);
  f.write(bytes.data(), bytes.size());
  // The stream is closed as it goes out of scope here, so the caller finds the bytes in the file.
  return full;
}

std::string read_file(std::string const &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string sorted_lines(std::string const &text, char end) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t e = text.find(end, at);
    // A last piece without `end` runs to the end of the text. "b\na" gives "b\n" and "a", which
    // sort and join to "ab\n".
    if (e == std::string::npos) e = text.size() - 1;
    lines.push_back(text.substr(at, e + 1 - at));
    at = e + 1;
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (auto const &l : lines) out += l;
  return out;
}

std::string escaped(std::string_view bytes) {
  std::string out;
  // As unsigned char the byte C3 is 195 and prints as \xc3; a signed char would make it negative.
  for (unsigned char c : bytes) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      // Doubling the backslash keeps a written "\n" of two characters apart from a real newline,
      // so two escaped strings are equal only when their bytes are.
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7f) {
      char b[8];
      snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}
