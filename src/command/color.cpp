// The LORQ_COLOR / LORQ_COLORS readers.
//
// LORQ_COLORS is a ":"-separated list of capabilities, each a name, or a name
// "=" a value of digits and ";". Unknown names are ignored; a second "=", an
// "=" with no name, or any other character inside a value stops the parse
// there, keeping the entries completed before it.
#include "src/command/color.h"

#include <cstdlib>
#include <cstring>

#include "lib/xalloc.h"
#include "src/command/run_settings.h"

namespace {

// The copies of LORQ_COLORS that color values point into, kept until exit
// (plain pointers, so that no exit-time destructor drops them).
char **color_list_copies;
size_t color_list_copy_count;

void mt_hook() { run_settings.color_mc = color_ms; }
void rv_hook() { run_settings.color_mode = -1; }
void ne_hook() {
  run_settings.color_start_format = "\33[%sm";
  run_settings.color_end_text = "\33[m";
}

struct color_capability {
  char const *name;   // null ends the table
  char const **slot;  // null for the boolean capabilities
  void (*hook)();
};

// Searched in order; "mt" comes first so that it sets color_ms and its hook
// then copies that into color_mc.
color_capability const color_capabilities[] = {
    {"mt", &run_settings.color_ms, mt_hook},
    {"ms", &run_settings.color_ms, nullptr},
    {"mc", &run_settings.color_mc, nullptr},
    {"fn", &run_settings.color_fn, nullptr},
    {"ln", &run_settings.color_ln, nullptr},
    {"bn", &run_settings.color_bn, nullptr},
    {"se", &run_settings.color_se, nullptr},
    {"sl", &run_settings.color_sl, nullptr},
    {"cx", &run_settings.color_cx, nullptr},
    {"rv", nullptr, rv_hook},
    {"ne", nullptr, ne_hook},
    {nullptr, nullptr, nullptr},
};

void apply_capability(char const *name, char const *value) {
  for (color_capability const *c = color_capabilities; c->name; c++) {
    if (strcmp(c->name, name) != 0) continue;
    if (value && c->slot) *c->slot = value;
    if (c->hook) c->hook();
    return;
  }
}

}  // namespace

void parse_color_list() {
  char const *single = getenv("LORQ_COLOR");
  if (single && *single) run_settings.color_ms = run_settings.color_mc = single;

  char const *list = getenv("LORQ_COLORS");
  if (!list || !*list) return;
  char *p = xstrdup(list);
  color_list_copies = static_cast<char **>(
      xrealloc(color_list_copies,
               (color_list_copy_count + 1) * sizeof *color_list_copies));
  color_list_copies[color_list_copy_count++] = p;
  char *name = p;
  char *value = nullptr;
  for (;; p++) {
    char c = *p;
    if (c == ':' || c == '\0') {
      *p = '\0';
      apply_capability(name, value);
      if (c == '\0') return;
      name = p + 1;
      value = nullptr;
    } else if (c == '=') {
      if (p == name || value) return;
      *p = '\0';
      value = p + 1;
    } else if (value && !((c >= '0' && c <= '9') || c == ';')) {
      return;
    }
  }
}

void TESTING_ONLY_color_list_release() {
  for (size_t i = 0; i < color_list_copy_count; i++) free(color_list_copies[i]);
  free(color_list_copies);
  color_list_copies = nullptr;
  color_list_copy_count = 0;
}
