#include "lib/diag.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

char const *invocation_name = "lorq";
char const *diag_origin;
thread_local diag_sink_fn diag_sink;

namespace {

// The C library spells numbers it does not know as "Unknown error N".
char const *error_text(int errnum) {
  char const *text = strerror(errnum);
  if (!text || !*text || strncmp(text, "Unknown error", 13) == 0)
    text = "Unknown system error";
  return text;
}

}  // namespace

thread_local run_end_fn run_end_hook;

namespace {

// Set by the first thread that ends the process. Another thread that
// would end it too (a helper out of memory at the same moment) must
// neither print nor exit a second time: it waits for the process to go.
std::atomic<bool> run_ending;
thread_local bool run_ending_here;

void claim_the_end() {
  if (run_ending_here) return;
  if (run_ending.exchange(true, std::memory_order_acq_rel))
    for (;;) pause();
  run_ending_here = true;
}

// Set before a second thread starts; read by whichever thread ends the run.
std::atomic<bool> threads_running;

}  // namespace

void threads_may_run() {
  threads_running.store(true, std::memory_order_release);
}

void end_process(int status) {
  claim_the_end();
  quick_exit(status);
}

void end_run(int status) {
  if (run_end_hook) run_end_hook(status);
  claim_the_end();
  // A message another thread could not print, handed here (diag_defer).
  diag_print_deferred();
  if (threads_running.load(std::memory_order_acquire)) quick_exit(status);
  exit(status);
}

namespace {

// Appends to [*text, *text + *used) within *capacity bytes, moving to the
// heap (owned by the caller once *text != stack) when the text outgrows it.
void append_text(char **text, size_t *used, size_t *capacity, char *stack,
                 char const *format, ...) __attribute__((format(printf, 5, 6)));

void append_vtext(char **text, size_t *used, size_t *capacity, char *stack,
                  char const *format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(*text + *used, *capacity - *used, format, copy);
  va_end(copy);
  if (n < 0) return;
  if (size_t(n) >= *capacity - *used) {
    size_t capacity_needed = *used + size_t(n) + 1;
    char *bigger = static_cast<char *>(malloc(capacity_needed));
    if (!bigger) return;  // the message is cut short rather than lost
    memcpy(bigger, *text, *used);
    if (*text != stack) free(*text);
    *text = bigger;
    *capacity = capacity_needed;
    vsnprintf(*text + *used, *capacity - *used, format, args);
  }
  *used += size_t(n);
}

void append_text(char **text, size_t *used, size_t *capacity, char *stack,
                 char const *format, ...) {
  va_list args;
  va_start(args, format);
  append_vtext(text, used, capacity, stack, format, args);
  va_end(args);
}

// The text diag_vprint writes, as one message for the sink.
void sink_message(int errnum, char const *format, va_list args) {
  char stack[1024];
  char *text = stack;
  size_t used = 0;
  size_t capacity = sizeof stack;
  append_text(&text, &used, &capacity, stack, "%s: ", invocation_name);
  if (diag_origin)
    append_text(&text, &used, &capacity, stack, "%s: ", diag_origin);
  append_vtext(&text, &used, &capacity, stack, format, args);
  if (errnum)
    append_text(&text, &used, &capacity, stack, ": %s", error_text(errnum));
  append_text(&text, &used, &capacity, stack, "\n");
  diag_sink(text, used);
  if (text != stack) free(text);
}

}  // namespace

void diag_vprint(int errnum, char const *format, va_list args) {
  if (diag_sink) {
    sink_message(errnum, format, args);
    return;
  }
  // After a failed write the buffered rest would land behind a hole.
  if (ferror(stdout))
    __fpurge(stdout);
  else
    fflush(stdout);
  fprintf(stderr, "%s: ", invocation_name);
  if (diag_origin) fprintf(stderr, "%s: ", diag_origin);
  vfprintf(stderr, format, args);
  if (errnum) fprintf(stderr, ": %s", error_text(errnum));
  putc('\n', stderr);
  fflush(stderr);
}

void diag_print(int errnum, char const *format, ...) {
  va_list args;
  va_start(args, format);
  diag_vprint(errnum, format, args);
  va_end(args);
}

namespace {

// A fatal message is being printed on this thread.
thread_local bool in_fatal;
// A fatal message that could not go through the sink (a unit's record that
// cannot grow to hold "memory exhausted"), kept without allocating until
// the hook prints it in its turn; empty when none.
thread_local char deferred[DIAG_DEFERRED_MAX];

// Prints a fatal message, or, when a fatal error comes while one is being
// printed through the sink, keeps it for diag_print_deferred instead of
// trying the sink again.
void fatal_vprint(int errnum, char const *format, va_list args) {
  if (!run_end_hook) claim_the_end();
  if (!in_fatal || !diag_sink) {
    in_fatal = true;
    diag_vprint(errnum, format, args);
    return;
  }
  diag_sink = nullptr;
  size_t used = 0;
  int n = vsnprintf(deferred, sizeof deferred, format, args);
  if (n > 0)
    used = size_t(n) < sizeof deferred ? size_t(n) : sizeof deferred - 1;
  if (errnum)
    snprintf(deferred + used, sizeof deferred - used, ": %s",
             error_text(errnum));
}

}  // namespace

char const *diag_deferred() { return deferred[0] ? deferred : nullptr; }

void diag_defer(char const *text) {
  snprintf(deferred, sizeof deferred, "%s", text);
}

void diag_print_deferred() {
  if (!deferred[0]) return;
  diag_print(0, "%s", deferred);
  deferred[0] = '\0';
}

void fatal_error(int status, int errnum, char const *format, ...) {
  va_list args;
  va_start(args, format);
  fatal_vprint(errnum, format, args);
  va_end(args);
  end_run(status);
}

void fatal(char const *format, ...) {
  va_list args;
  va_start(args, format);
  fatal_vprint(0, format, args);
  va_end(args);
  end_run(2);
}
