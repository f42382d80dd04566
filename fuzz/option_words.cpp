// Fuzz target for the two environment parsers: the input, up to its first
// NUL, is split as LORQ_OPTIONS words and parsed as LORQ_COLORS.
//
// Checked beyond memory safety (the word buffer is allocated at exactly the
// documented size, so a write past it shows under the address sanitizer):
// both passes of split_option_words count the same words, every word is
// non-empty and lies inside the buffer, and every color value that
// parse_color_list takes from the list is made of digits and ";" only.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src/command/color.h"
#include "src/command/env_options.h"
#include "src/command/run_settings.h"

namespace {

// Both parsers are linear; longer texts only repeat what shorter ones reach.
constexpr size_t max_input = 4096;

bool sgr_parameters(char const *value) {
  return strspn(value, "0123456789;") == strlen(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
  if (size > max_input) return 0;
  std::string const text(reinterpret_cast<char const *>(data),
                         strnlen(reinterpret_cast<char const *>(data), size));

  char *buffer = static_cast<char *>(malloc(text.size() + 1));
  size_t const counted = split_option_words(text.c_str(), buffer, nullptr);
  std::vector<char *> slots(counted + 1);
  if (split_option_words(text.c_str(), buffer, slots.data()) != counted)
    abort();
  for (size_t i = 0; i < counted; i++) {
    if (slots[i] < buffer || slots[i] >= buffer + text.size()) abort();
    if (!*slots[i]) abort();
    if (i > 0 && slots[i] != slots[i - 1] + strlen(slots[i - 1]) + 1) abort();
  }
  free(buffer);

  static char const *const defaults[] = {color_ms, color_mc, color_fn,
                                         color_ln, color_bn, color_se,
                                         color_sl, color_cx};
  char const **const values[] = {
      &run_settings.color_ms, &run_settings.color_mc, &run_settings.color_fn,
      &run_settings.color_ln, &run_settings.color_bn, &run_settings.color_se,
      &run_settings.color_sl, &run_settings.color_cx};
  // setenv keeps every value it replaces, so a long run would grow without
  // bound: the variable points into this buffer instead, rewritten in place.
  static char entry[sizeof "LORQ_COLORS=" + max_input] = "LORQ_COLORS=";
  static bool entry_set = false;
  if (!entry_set) {
    unsetenv("LORQ_COLOR");
    putenv(entry);
    entry_set = true;
  }
  memcpy(entry + strlen("LORQ_COLORS="), text.c_str(), text.size() + 1);
  parse_color_list();
  for (auto value : values)
    if (!sgr_parameters(*value)) abort();
  for (size_t i = 0; i < 8; i++) *values[i] = defaults[i];
  TESTING_ONLY_color_list_release();
  return 0;
}
