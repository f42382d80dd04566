#include "tests/install/run_command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "tests/support/run_lorq.h"

command_run run_command(std::vector<std::string> const &argv,
                        std::vector<std::string> const &env,
                        std::string const &cwd, std::string const &input) {
  temp_dir scratch;
  std::string in_path = scratch.write("in", input);
  std::string out_path = scratch / "out", err_path = scratch / "err";
  pid_t pid = fork();
  if (pid < 0) abort();
  if (pid == 0) {
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int fd = 3; fd < 256; fd++) close(fd);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<std::string> environment = {"LC_ALL=C", "PATH=/usr/bin:/bin"};
    for (char const *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (char const *value = getenv(name))
        environment.push_back(std::string(name) + "=" + value);
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char *> envp;
    for (auto &e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char *> argvp;
    for (auto &a : args) argvp.push_back(a.data());
    argvp.push_back(nullptr);
    std::string program = argv.at(0);
    if (program.find('/') == std::string::npos) {
      for (char const *dir : {"/usr/bin/", "/bin/"}) {
        if (access((dir + program).c_str(), X_OK) == 0) {
          program = dir + program;
          break;
        }
      }
    }
    execve(program.c_str(), argvp.data(), envp.data());
    _exit(127);
  }
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  command_run run;
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::string source_dir() {
  std::string fixtures = LORQ_FIXTURES;
  std::string suffix = "/tests/fixtures";
  return fixtures.substr(0, fixtures.size() - suffix.size());
}

std::string build_dir() {
  return std::filesystem::path(LORQ_BINARY).parent_path().string();
}

std::set<std::string> program_long_options() {
  std::set<std::string> names;
  std::regex table_entry(
      R"re(\{\s*"([a-z][a-z-]*)"\s*,\s*(no|required|optional)_argument)re");
  for (auto const &entry :
       std::filesystem::directory_iterator(source_dir() + "/src/command")) {
    if (entry.path().extension() != ".cpp") continue;
    std::string text = read_file(entry.path().string());
    for (std::sregex_iterator it(text.begin(), text.end(), table_entry), end;
         it != end; ++it)
      names.insert((*it)[1]);
  }
  std::string help = run_lorq({"--help"}).out;
  std::regex help_option(R"re((^|[ ,])--([a-z][a-z-]*[a-z]))re");
  for (std::sregex_iterator it(help.begin(), help.end(), help_option), end;
       it != end; ++it)
    names.insert((*it)[2]);
  return names;
}
