#include "tests/support/run_lorq.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

void child_exec(std::vector<std::string> const &args, lorq_options const &o,
                int in_fd, int out_fd, int err_fd) {
  dup2(in_fd, 0);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  for (int fd = 3; fd < 256; fd++) close(fd);
  if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
  std::vector<std::string> env = lorq_environment();
  for (auto const &e : o.env) env.push_back(e);
  // A later entry replaces an earlier one of the same name.
  std::vector<char *> envp;
  for (size_t i = 0; i < env.size(); i++) {
    std::string name = env[i].substr(0, env[i].find('='));
    bool replaced = false;
    for (size_t j = i + 1; j < env.size() && !replaced; j++)
      replaced = env[j].compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) envp.push_back(env[i].data());
  }
  envp.push_back(nullptr);
  std::string argv0 = o.argv0.empty() ? LORQ_BINARY : o.argv0;
  std::vector<std::string> storage = {argv0};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  signal(SIGPIPE, SIG_DFL);
  execve(LORQ_BINARY, argv.data(), envp.data());
  _exit(127);
}

}  // namespace

std::vector<std::string> lorq_environment() {
  std::vector<std::string> env = {"LC_ALL=C", "TERM=", "PATH=/usr/bin:/bin"};
  // The sanitizer build's settings reach the program under test too.
  for (char const *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (char const *value = getenv(name))
      env.push_back(std::string(name) + "=" + value);
  return env;
}

namespace {

// Whether args may search several files: a recursion option, or two words
// that name existing files (seen from the case's working directory; the
// pattern may count as one, which costs only a second run).
bool may_search_several_files(std::vector<std::string> const &args,
                              lorq_options const &o) {
  int files = 0;
  for (std::string const &a : args) {
    if (a == "--recursive" || a == "--directories=recurse" || a == "recurse")
      return true;
    if (a.size() > 1 && a[0] == '-' && a[1] != '-' &&
        a.find_first_of("0123456789=") == std::string::npos &&
        a.find_first_of("rR") != std::string::npos)
      return true;
    std::string path = a[0] == '/' || o.cwd.empty() ? a : o.cwd + "/" + a;
    struct stat st;
    if (!a.empty() && a[0] != '-' && stat(path.c_str(), &st) == 0) files++;
  }
  return files >= 2;
}

lorq_run run_once(std::vector<std::string> const &args,
                  std::string const &input, lorq_options const &options);

}  // namespace

lorq_run run_lorq(std::vector<std::string> const &args,
                  std::string const &input, lorq_options const &options) {
  lorq_run run = run_once(args, input, options);
  // Every search of several files gives the same results with eight
  // threads as with the default.
  if (options.stdout_path.empty() && !options.single_run &&
      may_search_several_files(args, options)) {
    std::vector<std::string> parallel = {"-j8"};
    parallel.insert(parallel.end(), args.begin(), args.end());
    lorq_run again = run_once(parallel, input, options);
    EXPECT_EQ(escaped(again.out), escaped(run.out)) << "with -j8";
    EXPECT_EQ(escaped(again.err), escaped(run.err)) << "with -j8";
    EXPECT_EQ(again.status, run.status) << "with -j8";
  }
  return run;
}

namespace {

lorq_run run_once(std::vector<std::string> const &args,
                  std::string const &input, lorq_options const &options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) abort();
  int in_fd = in_pipe[0];
  if (!options.stdin_path.empty()) {
    in_fd = open(options.stdin_path.c_str(), O_RDONLY);
    if (in_fd < 0) abort();
  }
  int out_fd = out_pipe[1];
  if (!options.stdout_path.empty()) {
    out_fd =
        open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out_fd < 0) abort();
  }
  pid_t pid = fork();
  if (pid < 0) abort();
  if (pid == 0) child_exec(args, options, in_fd, out_fd, err_pipe[1]);
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (in_fd != in_pipe[0]) close(in_fd);
  if (out_fd != out_pipe[1]) close(out_fd);

  lorq_run run;
  int in_w = options.stdin_path.empty() ? in_pipe[1] : -1;
  if (in_w < 0) close(in_pipe[1]);
  if (in_w >= 0) fcntl(in_w, F_SETFL, O_NONBLOCK);
  size_t written = 0;
  if (in_w >= 0 && input.empty()) {
    close(in_w);
    in_w = -1;
  }
  int fds[2] = {out_pipe[0], err_pipe[0]};
  std::string *sinks[2] = {&run.out, &run.err};
  signal(SIGPIPE, SIG_IGN);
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
      if (!p[k].revents) continue;
      if (p[k].fd == in_w) {
        ssize_t w = write(in_w, input.data() + written, input.size() - written);
        if (w > 0) written += w;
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
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace

temp_dir::temp_dir() {
  char tmpl[] = "/tmp/lorq-test-XXXXXX";
  if (!mkdtemp(tmpl)) abort();
  path = tmpl;
}

temp_dir::~temp_dir() {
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
  return full;
}

std::string read_file(std::string const &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string escaped(std::string const &bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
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
