// The Perl-compatible matcher on PCRE2.
//
// The compiled pattern (with its JIT code) and its character tables are made
// once by perl_matcher_compile and read by every thread; each scratch has
// its own match data, match context and JIT stack. JIT
// compilation is used when the library offers it and silently skipped when
// it does not; matching then goes through the interpreter.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "src/matchers/perl_matcher.h"

#include <pcre2.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/diag.h"
#include "lib/utf8.h"
#include "lib/xalloc.h"
#include "src/matchers/matcher.h"
#include "src/settings/settings.h"

struct perl_compiled {
  pcre2_code *code;
  uint8_t const *tables;  // from pcre2_maketables; as long as code
  bool jit;               // the pattern was JIT-compiled
  // A byte every match contains, in both letter cases (equal when it has no
  // other case); -1 when the pattern names none. Lines without it are
  // skipped without running the engine.
  int required_byte;
  int required_other;
};

struct perl_scratch {
  pcre2_match_context *match_context;
  pcre2_match_data *match_data;  // only pair 0 is read
  pcre2_jit_stack *jit_stack;    // null when JIT is not in use
};

namespace {

// Pairs in the match data. A pattern with more groups still matches (the
// result is then 0) and pair 0 is set.
constexpr uint32_t MATCH_PAIRS = 100;

// The JIT stack grows on demand up to this size; deeper recursion is
// reported as a backtracking limit, not as a failure of the program.
constexpr size_t JIT_STACK_START = 32 * 1024;
constexpr size_t JIT_STACK_MAX = 8 * 1024 * 1024;

std::string pcre_error_text(int code) {
  PCRE2_UCHAR message[256];
  if (pcre2_get_error_message(code, message, sizeof message) < 0)
    return "unknown PCRE error " + std::to_string(code);
  return reinterpret_cast<char const *>(message);
}

// The engine knows a code unit that starts every match, or one that every
// match holds later on. Either settles which lines can match at all. Both
// letter cases are looked for: the pattern may fold case in a part of its
// own, which the engine's answer does not tell.
void note_required_byte(perl_compiled *c) {
  c->required_byte = c->required_other = -1;
  uint32_t type = 0;
  uint32_t unit = 0;
  bool first =
      pcre2_pattern_info(c->code, PCRE2_INFO_FIRSTCODETYPE, &type) == 0 &&
      type == 1 &&
      pcre2_pattern_info(c->code, PCRE2_INFO_FIRSTCODEUNIT, &unit) == 0;
  bool last =
      !first &&
      pcre2_pattern_info(c->code, PCRE2_INFO_LASTCODETYPE, &type) == 0 &&
      type == 1 &&
      pcre2_pattern_info(c->code, PCRE2_INFO_LASTCODEUNIT, &unit) == 0;
  // A match never spans lines here, so a required line end cannot occur.
  if ((!first && !last) || unit > 0xFF || unit == line_end_byte) return;
  c->required_byte = int(unit);
  c->required_other =
      tolower(int(unit)) != int(unit) ? tolower(int(unit)) : toupper(int(unit));
}

// The first required byte in [p, z), or z when there is none. The two
// caches hold each byte's next position from an earlier call over the same
// stretch (null: not looked for yet), so the stretch is read once per byte.
char const *find_required(perl_compiled const *c, char const *p, char const *z,
                          char const **next_byte, char const **next_other) {
  auto next = [p, z](char const **cache, int byte) {
    if (!*cache || *cache < p) {
      char const *hit =
          static_cast<char const *>(memchr(p, byte, size_t(z - p)));
      *cache = hit ? hit : z;
    }
    return *cache;
  };
  char const *a = next(next_byte, c->required_byte);
  if (c->required_other == c->required_byte) return a;
  char const *b = next(next_other, c->required_other);
  return a < b ? a : b;
}

}  // namespace

perl_compiled *perl_engine_compile(char const *pattern, size_t size,
                                   std::string *error) {
  if (memchr(pattern, '\n', size)) {
    *error = "the -P option only supports a single pattern";
    return nullptr;
  }
  // Worst case: a 3-byte prefix, every byte turned into 4, a 3-byte suffix
  // and the NUL.
  if (size > SIZE_MAX / 4 - 7) xalloc_die();
  char *work = static_cast<char *>(xmalloc(4 * (size + 7)));

  // -x asks for the whole line, which already bounds the match by non-word
  // context, so with -w as well the line wrapping alone applies.
  char *out = work;
  if (line_regexp) {
    memcpy(out, "^(", 2);
    out += 2;
  } else if (word_regexp) {
    memcpy(out, "\\b(", 3);
    out += 3;
  }
  // NUL bytes cannot reach PCRE2 as themselves here; each becomes the octal
  // escape \000. A backslash that escaped the NUL (an odd run of them before
  // it) is dropped, since \000 already stands for the byte.
  char const *in = pattern;
  char const *const end = pattern + size;
  for (;;) {
    char const *nul =
        static_cast<char const *>(memchr(in, 0, size_t(end - in)));
    if (!nul) break;
    memcpy(out, in, size_t(nul - in));
    out += nul - in;
    size_t backslashes = 0;
    for (char const *p = nul; p > pattern && p[-1] == '\\'; --p) ++backslashes;
    if (backslashes % 2) --out;
    memcpy(out, "\\000", 4);
    out += 4;
    in = nul + 1;
  }
  memcpy(out, in, size_t(end - in));
  out += end - in;
  if (line_regexp) {
    memcpy(out, ")$", 2);
    out += 2;
  } else if (word_regexp) {
    memcpy(out, ")\\b", 3);
    out += 3;
  }
  *out = 0;

  uint8_t const *tables = pcre2_maketables(nullptr);
  pcre2_compile_context *compile_context =
      pcre2_compile_context_create(nullptr);
  if (!tables || !compile_context) xalloc_die();
  pcre2_set_character_tables(compile_context, tables);

  uint32_t options = PCRE2_MULTILINE;
  if (ignore_case) options |= PCRE2_CASELESS;
  // In a UTF-8 locale the pattern and the lines are read as characters;
  // invalid bytes in a line match nothing and never sit inside a match.
  // A leading ".*" would anchor the pattern at line starts, and it cannot
  // cross an invalid byte: what follows one would never be tried.
  if (utf8_locale)
    options |= PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF |
               PCRE2_NO_DOTSTAR_ANCHOR;
  int error_code;
  PCRE2_SIZE error_offset;
  pcre2_code *code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(work), size_t(out - work),
                    options, &error_code, &error_offset, compile_context);
  pcre2_compile_context_free(compile_context);
  free(work);
  if (!code) {
    if (error_code == PCRE2_ERROR_HEAP_FAILED) xalloc_die();
    pcre2_maketables_free(nullptr, tables);
    *error = pcre_error_text(error_code);
    return nullptr;
  }
  auto *c = new perl_compiled{};
  c->code = code;
  c->tables = tables;
  note_required_byte(c);
  c->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  return c;
}

perl_scratch *perl_scratch_create(perl_compiled const *compiled) {
  auto *s = new perl_scratch{};
  s->match_data = pcre2_match_data_create(MATCH_PAIRS, nullptr);
  s->match_context = pcre2_match_context_create(nullptr);
  if (!s->match_data || !s->match_context) xalloc_die();
  if (compiled->jit) {
    s->jit_stack =
        pcre2_jit_stack_create(JIT_STACK_START, JIT_STACK_MAX, nullptr);
    if (!s->jit_stack) xalloc_die();
    pcre2_jit_stack_assign(s->match_context, nullptr, s->jit_stack);
  }
  return s;
}

void perl_scratch_free(perl_scratch *s) {
  if (!s) return;
  pcre2_match_data_free(s->match_data);
  pcre2_match_context_free(s->match_context);
  pcre2_jit_stack_free(s->jit_stack);
  delete s;
}

void perl_compiled_free(perl_compiled *c) {
  if (!c) return;
  pcre2_code_free(c->code);
  pcre2_maketables_free(nullptr, c->tables);
  delete c;
}

size_t perl_engine_execute(perl_compiled const *c, perl_scratch *ps,
                           char *buffer, size_t size, size_t *found_length,
                           char const *search_from) {
  char const *const S = buffer;
  char const *const Z = buffer + size;
  unsigned char const t = line_end_byte;
  // Offset of search_from from the current line's start; negative once the
  // walk has passed it.
  ptrdiff_t k = search_from ? search_from - S : 0;

  char const *next_byte = nullptr;
  char const *next_other = nullptr;
  for (char const *P = S; P < Z;) {
    if (!search_from && c->required_byte >= 0) {
      char const *hit = find_required(c, P, Z, &next_byte, &next_other);
      if (hit == Z) return MATCH_NONE;
      char const *before =
          static_cast<char const *>(memrchr(P, t, size_t(hit - P)));
      if (before) P = before + 1;
    }
    char const *E = static_cast<char const *>(memchr(P, t, size_t(Z - P)));
    if (!E) E = Z;
    char const *N = E < Z ? E + 1 : Z;
    if (search_from && search_from >= E) {
      k -= N - P;
      P = N;
      continue;
    }
    PCRE2_SPTR subject = reinterpret_cast<PCRE2_SPTR>(P);
    PCRE2_SIZE start = k > 0 ? PCRE2_SIZE(k) : 0;
    // PCRE2 would read a start inside a character as invalid bytes and
    // could match there; the next character is where a match may start.
    if (utf8_locale && start > 0 && !utf8_is_boundary(P, P + start, E)) {
      char32_t code_point;
      char const *c = utf8_character_start(P, P + start, E);
      start = PCRE2_SIZE(c - P) + utf8_decode(c, E, &code_point);
    }
    int rc = c->jit ? pcre2_jit_match(c->code, subject, size_t(E - P), start, 0,
                                      ps->match_data, ps->match_context)
                    : pcre2_match(c->code, subject, size_t(E - P), start, 0,
                                  ps->match_data, ps->match_context);
    if (rc >= 0) {
      PCRE2_SIZE const *pair = pcre2_get_ovector_pointer(ps->match_data);
      if (search_from) {
        *found_length = pair[1] - pair[0];
        return pair[0] + size_t(P - S);
      }
      // The match lies inside [P, E), so its line is [P, N).
      *found_length = size_t(N - P);
      return size_t(P - S);
    }
    switch (rc) {
      case PCRE2_ERROR_NOMATCH:
        k -= N - P;
        P = N;
        continue;
      case PCRE2_ERROR_NOMEMORY:
        xalloc_die();
      case PCRE2_ERROR_MATCHLIMIT:
      case PCRE2_ERROR_DEPTHLIMIT:
      case PCRE2_ERROR_HEAPLIMIT:
      case PCRE2_ERROR_JIT_STACKLIMIT:
        fatal("exceeded PCRE's backtracking limit");
      default:
        // Nothing else can arise with the options and sizes used here.
        abort();
    }
  }
  return MATCH_NONE;
}
