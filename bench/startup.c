// The start-up of lorq in a UTF-8 locale against LC_ALL=C.
//   build-bench/bench/startup [-n ROUNDS] LORQ [LORQ...]  (make bench)
// Each round runs every command once under LC_ALL=C and once under
// LC_ALL=C.UTF-8, for every binary in turn, on a one-line file; the time
// is the CPU (user plus system) of lorq's own process, from wait4 of a
// process spawned directly, with no shell or env in between. Prints the
// median of each series and the ratio C.UTF-8 / C of the medians.
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

static char const *const commands[][3] = {
    {"-E", "\\w+x", "\\w+x"},
    {"-i", "hello", "-i hello"},
    {"-E", "abcx", "abcx (the locale alone)"},
};
enum { COMMANDS = sizeof commands / sizeof commands[0] };

static double run(char const *lorq, char const *locale, char const *a,
                  char const *b, char const *file) {
  char lc_all[64];
  snprintf(lc_all, sizeof lc_all, "LC_ALL=%s", locale);
  char *env[] = {(char *)"PATH=/usr/bin:/bin", lc_all, NULL};
  char *argv[] = {(char *)lorq, (char *)a, (char *)b, (char *)file, NULL};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawn(&pid, lorq, &actions, NULL, argv, env) != 0) {
    perror(lorq);
    exit(2);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) != pid) {
    perror("wait4");
    exit(2);
  }
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
         (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

static int by_value(void const *x, void const *y) {
  double a = *(double const *)x, b = *(double const *)y;
  return (a > b) - (a < b);
}

static double median(double *v, int n) {
  qsort(v, (size_t)n, sizeof *v, by_value);
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int main(int argc, char **argv) {
  int rounds = 200, first = 1;
  if (argc > 2 && strcmp(argv[1], "-n") == 0) {
    rounds = atoi(argv[2]);
    first = 3;
  }
  int const binaries = argc - first;
  if (binaries < 1 || rounds < 1) {
    fprintf(stderr, "usage: %s [-n ROUNDS] LORQ [LORQ...]\n", argv[0]);
    return 2;
  }
  char file[] = "/tmp/lorq-startup-XXXXXX";
  int fd = mkstemp(file);
  if (fd < 0 || write(fd, "x\n", 2) != 2) {
    perror(file);
    return 2;
  }
  close(fd);
  size_t const series = (size_t)binaries * COMMANDS * 2;
  double *t = malloc(series * (size_t)rounds * sizeof *t);
  if (!t) return 2;
  for (int r = 0; r < rounds; r++)
    for (int b = 0; b < binaries; b++)
      for (int c = 0; c < COMMANDS; c++)
        for (int l = 0; l < 2; l++)
          t[((size_t)(b * COMMANDS + c) * 2 + l) * (size_t)rounds + r] =
              run(argv[first + b], l ? "C.UTF-8" : "C", commands[c][0],
                  commands[c][1], file);
  unlink(file);
  for (int b = 0; b < binaries; b++)
    for (int c = 0; c < COMMANDS; c++) {
      double *s = t + (size_t)(b * COMMANDS + c) * 2 * (size_t)rounds;
      double const plain = median(s, rounds);
      double const utf8 = median(s + rounds, rounds);
      printf("%s  %-24s C %.3f ms  C.UTF-8 %.3f ms  ratio %.3f\n",
             argv[first + b], commands[c][2], plain, utf8, utf8 / plain);
    }
  free(t);
  return 0;
}
