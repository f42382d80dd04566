/*
 * Runs the same splitter twice over the variable: the first pass counts the words so that the
 * vector can be sized, the second records where each one starts.
 */
#include "src/command/env_options.h"

#include <cstdlib>
#include <cstring>

#include "lib/xalloc.h"

namespace {

bool is_word_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// The largest argument count the new vector may reach.
constexpr size_t max_argument_count = (size_t{1} << 30) - 2;

}  // namespace

size_t split_option_words(char const *text, char *buffer, char **slots) {
  size_t count = 0;
  char *out = buffer;
  for (;;) {
    while (is_word_separator(*text)) text++;
    if (!*text) return count;
    if (slots) slots[count] = out;
    count++;
    while (*text && !is_word_separator(*text)) {
      if (text[0] == '\\' && text[1]) text++;
      *out++ = *text++;
    }
    *out++ = '\0';
  }
}

int prepend_env_options(int *argc, char ***argv) {
  char const *text = getenv("LORQ_OPTIONS");
  if (!text || !*text) return 0;
  // Each word's NUL takes the place of a separator or of the final NUL, so the output never
  // outgrows the text.
  char *buffer = static_cast<char *>(xmalloc(strlen(text) + 1));
  size_t words = split_option_words(text, buffer, nullptr);
  if (words == 0) {
    free(buffer);
    return 0;
  }
  size_t old_count = static_cast<size_t>(*argc);
  // Subtracting avoids a sum that wraps.
  if (words > max_argument_count || old_count > max_argument_count - words)
    xalloc_die();
  size_t new_count = old_count + words;
  char **vector = static_cast<char **>(xnmalloc(new_count + 1, sizeof *vector));
  vector[0] = (*argv)[0];
  // The slots point into buffer, so it must outlive the vector.
  split_option_words(text, buffer, vector + 1);
  for (size_t i = 1; i < old_count; i++) vector[words + i] = (*argv)[i];
  vector[new_count] = nullptr;
  *argc = static_cast<int>(new_count);
  *argv = vector;
  return static_cast<int>(words);
}
