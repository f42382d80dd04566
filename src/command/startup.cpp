#include "src/command/startup.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lib/diag.h"
#include "src/settings/settings.h"

namespace {

// The reason of a failed write to standard output, or 0 when none is known.
int output_error_number;

bool is_path_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

// Closes stream. Returns false when output was lost, with *error the
// system error of the failed close, or 0 when only an earlier write failed.
// A close that fails for a bad descriptor with nothing left to write is no
// loss: the stream was never usable and nothing was written to it.
bool close_stream(FILE *stream, int *error) {
  bool pending = __fpending(stream) != 0;
  bool earlier_failure = ferror(stream) != 0;
  // Bytes buffered after a failed write would leave a hole in the output.
  if (earlier_failure) __fpurge(stream);
  bool close_failed = fclose(stream) != 0;
  *error = 0;
  if (close_failed && (pending || errno != EBADF)) {
    *error = errno;
    return false;
  }
  return !earlier_failure;
}

}  // namespace

void set_program_name(char *argv0) {
  char *component = argv0;
  for (char *p = argv0; *p; p++)
    if (is_path_separator(*p)) component = p + 1;
  if (*component) {
    char *dot = strrchr(component, '.');
    if (dot && dot != component) *dot = '\0';
    memmove(argv0, component, strlen(component) + 1);
  }
  invocation_name = argv0;
}

void remember_output_error() {
  if (ferror(stdout) && !output_error_number) output_error_number = errno;
}

void close_output_at_exit() {
  if (write_error_reported) return;
  int error;
  if (!close_stream(stdout, &error)) {
    if (!error) error = output_error_number;
    // Standard output is closed now, so the message is written here rather
    // than through diag_print, which would flush it first.
    if (error)
      fprintf(stderr, "%s: write error: %s\n", invocation_name,
              strerror(error));
    else
      fprintf(stderr, "%s: write error\n", invocation_name);
    fflush(stderr);
    _exit(fatal_exit_status);
  }
  if (!close_stream(stderr, &error)) _exit(fatal_exit_status);
}
