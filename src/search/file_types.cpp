// The file-type table and the selection made from it.
//
// The selection keeps two flat lists of patterns, the union of the -t
// types and that of the --type-not types, each pattern classified once:
// "*.ext"-like patterns compare a suffix, names without wildcards compare
// whole, the rest go through the wildcard matcher.
#include "src/search/file_types.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lib/glob_match.h"

namespace {

// The built-in table, in name order.
struct builtin_type {
  char const *name;
  char const *patterns;  // separated by ","
};
builtin_type const builtin_types[] = {
    {"asm", "*.asm,*.s,*.S"},
    {"awk", "*.awk"},
    {"c", "*.c,*.h"},
    {"cmake", "CMakeLists.txt,*.cmake"},
    {"cpp", "*.C,*.cc,*.cpp,*.cxx,*.c++,*.H,*.h,*.hh,*.hpp,*.hxx,*.inl"},
    {"cs", "*.cs"},
    {"css", "*.css,*.less,*.sass,*.scss"},
    {"csv", "*.csv"},
    {"diff", "*.diff,*.patch"},
    {"docker", "Dockerfile,*.dockerfile"},
    {"go", "*.go"},
    {"haskell", "*.hs,*.lhs"},
    {"html", "*.htm,*.html,*.xhtml"},
    {"java", "*.java"},
    {"js", "*.cjs,*.js,*.jsx,*.mjs"},
    {"json", "*.json"},
    {"kotlin", "*.kt,*.kts"},
    {"lisp", "*.cl,*.el,*.lisp,*.scm"},
    {"lua", "*.lua"},
    {"m4", "*.ac,*.m4"},
    {"make", "GNUmakefile,Makefile,makefile,*.mak,*.mk"},
    {"man", "*.[0-9],*.man"},
    {"markdown", "*.markdown,*.md,*.mdown"},
    {"ocaml", "*.ml,*.mli"},
    {"perl", "*.PL,*.perl,*.pl,*.pm,*.pod,*.t"},
    {"php", "*.php,*.phtml"},
    {"protobuf", "*.proto"},
    {"python", "*.py,*.pyi,*.pyw"},
    {"r", "*.R,*.r"},
    {"rst", "*.rst"},
    {"ruby", "Gemfile,Rakefile,*.gemspec,*.rb"},
    {"rust", "*.rs"},
    {"scala", "*.sbt,*.scala"},
    {"shell", "*.bash,*.ksh,*.sh,*.zsh"},
    {"sql", "*.sql"},
    {"swift", "*.swift"},
    {"tex", "*.bib,*.cls,*.ltx,*.sty,*.tex"},
    {"toml", "*.toml"},
    {"ts", "*.cts,*.mts,*.ts,*.tsx"},
    {"txt", "*.txt"},
    {"vim", "*.vim"},
    {"xml", "*.svg,*.xml,*.xsd,*.xsl,*.xslt"},
    {"yaml", "*.yaml,*.yml"},
};

// Entry of the working table, built from a built-in row or a --type-add definition; unlike the
// built-in rows it owns its strings, so patterns can be appended to it.
struct file_type {
  std::string name;
  std::vector<std::string> patterns;  // in the order added
};

enum pattern_kind { WHOLE_NAME, SUFFIX, WILDCARDS };

// Holds a pointer, not a copy: growing the table or a type's pattern list after file_types_resolve
// could move the strings and leave text dangling, so definitions must all be added before it.
struct selected_pattern {
  std::string const *text;  // in the table, which no longer changes
  pattern_kind kind;
};

// Filled with the built-in types on first use.
std::vector<file_type> table;
std::vector<file_type_choice> choices;
std::vector<selected_pattern> chosen;    // from -t
std::vector<selected_pattern> excluded;  // from --type-not
bool active;

// Emptiness marks the table as not yet filled; no code removes a type, so the fill happens once.
// Going through here rather than to table directly ensures that added types join the built-in
// ones.
std::vector<file_type> &types() {
  if (table.empty()) {
    for (builtin_type const &b : builtin_types) {
      file_type t{b.name, {}};
      // Splits at commas: "*.c,*.h" gives "*.c" from the 3 bytes before the comma, then "*.h" by
      // strlen, and the missing comma ends the loop.
      for (char const *p = b.patterns;;) {
        char const *comma = strchr(p, ',');
        t.patterns.emplace_back(p, comma ? size_t(comma - p) : strlen(p));
        if (!comma) break;
        p = comma + 1;
      }
      table.push_back(std::move(t));
    }
  }
  return table;
}

// The pointer returned is into the table, so it holds only until a type is next added.
file_type *find_type(std::string const &name) {
  for (file_type &t : types())
    if (t.name == name) return &t;
  return nullptr;
}

bool valid_type_name(std::string const &name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!isalnum(c) && c != '_' && c != '-' && c != '+') return false;
  return true;
}

// Appends without looking for duplicates: a pattern shared by two selected types is listed twice,
// which costs a comparison but does not change the result.
void select_patterns(file_type const &type,
                     std::vector<selected_pattern> *into) {
  for (std::string const &p : type.patterns) {
    // A prefix spanning the whole pattern means no wildcard at all, as in "Makefile". "*.py" is
    // literal after its star and becomes SUFFIX, while "*.[0-9]" has a bracket there and stays
    // WILDCARDS.
    size_t prefix = glob_literal_prefix(p.data(), p.size());
    pattern_kind kind = WILDCARDS;
    if (prefix == p.size())
      kind = WHOLE_NAME;
    else if (p[0] == '*' &&
             glob_literal_prefix(p.data() + 1, p.size() - 1) == p.size() - 1)
      kind = SUFFIX;
    into->push_back({&p, kind});
  }
}

bool any_matches(std::vector<selected_pattern> const &list, char const *name,
                 size_t length) {
  for (selected_pattern const &s : list) {
    std::string const &p = *s.text;
    switch (s.kind) {
      case WHOLE_NAME:
        if (p.size() == length && memcmp(p.data(), name, length) == 0)
          return true;
        break;
      case SUFFIX:
        // The length test comes first because the subtraction would otherwise point before name.
        // For "main.c" and "*.c", the last 2 bytes, from offset 4, are compared with ".c". The
        // star may stand for nothing, so a file named ".c" matches too.
        if (length >= p.size() - 1 && memcmp(name + length - (p.size() - 1),
                                             p.data() + 1, p.size() - 1) == 0)
          return true;
        break;
      case WILDCARDS:
        if (glob_match(p.data(), p.size(), name, length, 0)) return true;
        break;
    }
  }
  return false;
}

}  // namespace

// Parses the whole definition into a local list before touching the table, so that a bad pattern
// late in the text leaves nothing half added.
bool file_types_add(char const *definition) {
  char const *colon = strchr(definition, ':');
  if (!colon) return false;
  std::string name(definition, size_t(colon - definition));
  if (!valid_type_name(name)) return false;
  std::vector<std::string> patterns;
  for (char const *p = colon + 1;;) {
    char const *comma = strchr(p, ',');
    size_t length = comma ? size_t(comma - p) : strlen(p);
    // Catches "x:", a doubled comma and a trailing comma alike, since each leaves an empty piece.
    if (length == 0) return false;
    patterns.emplace_back(p, length);
    if (!comma) break;
    p = comma + 1;
  }
  file_type *type = find_type(name);
  if (!type) {
    types().push_back({name, {}});
    // Taken after the push, which may have moved the table's elements.
    type = &types().back();
  }
  for (std::string &p : patterns) type->patterns.push_back(std::move(p));
  return true;
}

void file_types_select(char const *name, bool negated, char const *origin) {
  choices.push_back({name, negated, origin});
}

// Checks all names before selecting any pattern, so a failure leaves both lists and active
// unchanged. Meant to run once: a second call would append the same patterns again. The pointer
// returned is into choices.
file_type_choice const *file_types_resolve() {
  for (file_type_choice const &c : choices)
    if (!find_type(c.name)) return &c;
  for (file_type_choice const &c : choices)
    select_patterns(*find_type(c.name), c.negated ? &excluded : &chosen);
  active = !choices.empty();
  return nullptr;
}

void file_types_list(FILE *out) {
  // Sorts pointers rather than the table itself, since added types sit after the built-in ones in
  // the order they were defined.
  std::vector<file_type const *> sorted;
  for (file_type const &t : types()) sorted.push_back(&t);
  std::sort(
      sorted.begin(), sorted.end(),
      [](file_type const *a, file_type const *b) { return a->name < b->name; });
  for (file_type const *t : sorted) {
    fprintf(out, "%s:", t->name.c_str());
    char const *separator = " ";
    for (std::string const &p : t->patterns) {
      fprintf(out, "%s%s", separator, p.c_str());
      separator = ", ";
    }
    fputc('\n', out);
  }
}

bool file_types_active() { return active; }

// An empty chosen list imposes no limit, and an exclusion wins over a choice: with -t c and
// --type-not cpp, "a.c" is kept, but "a.h" is rejected because both types list "*.h".
bool file_types_reject(char const *name) {
  size_t length = strlen(name);
  if (!chosen.empty() && !any_matches(chosen, name, length)) return true;
  return !excluded.empty() && any_matches(excluded, name, length);
}
