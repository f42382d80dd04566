// The engine's public operations and the scanner. Compiling runs the phases
// in order (parse, must strings, position analysis) and leaves an automaton
// with one state and no tables. Scanning is where the time goes, so the
// scanner is shaped around one inner loop that does a single table load per
// byte: it runs only through the tables of states that cannot accept, and a
// line-end byte leads to "no state" in every table, so the line-end byte
// written as a sentinel at the end of the text stops the loop without a
// bounds test. Everything else (acceptance, which needs a look at the next
// byte's context; line counting; building a missing table; restarting after
// a line end) happens in the slow path after the loop stops, which it does
// only on a state that may accept, a state whose table is not built, or on
// no state at all.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "lib/xalloc.h"
#include "src/dfa/dfa.h"
#include "src/dfa/dfa_internal.h"
#include "src/settings/settings.h"

void dfa_context_make(dfa_context *context, dfa_syntax const &syntax) {
  context->syntax_flags = syntax.syntax_bits;
  context->fold_case = syntax.fold ? 1 : 0;
  context->line_end_byte = syntax.eol;
  byte_set_clear(&context->word_bytes);
  byte_set_clear(&context->line_break_bytes);
  for (unsigned c = 0; c < 256; c++) {
    if (c == 0 || c == syntax.eol) {
      context->byte_context[c] = CTX_LINE;
      byte_set_add(&context->line_break_bytes, c);
    } else if (is_word_byte(static_cast<unsigned char>(c))) {
      context->byte_context[c] = CTX_WORD;
      byte_set_add(&context->word_bytes, c);
    } else {
      context->byte_context[c] = CTX_OTHER;
    }
  }
}

dfa_automaton *dfa_allocate() {
  return static_cast<dfa_automaton *>(xmalloc(sizeof(dfa_automaton)));
}

std::atomic<int> TESTING_ONLY_dfa_compiles;

char const *initialise_and_parse(dfa_automaton *d, char const *pattern,
                                 size_t length, dfa_syntax const &syntax) {
  dfa_initialise(d, syntax);
  dfa_compile_state state{};
  state.syntax = &d->syntax;
  state.automaton = d;
  state.warnings_are_errors = !syntax.warnings_allowed;
  return parse_pattern(&state, pattern, length);
}

char const *dfa_compile(char const *pattern, size_t length,
                        dfa_syntax const &syntax, dfa_automaton *automaton,
                        int search_mode) {
  TESTING_ONLY_dfa_compiles.fetch_add(1, std::memory_order_relaxed);
  if (char const *error =
          initialise_and_parse(automaton, pattern, length, syntax)) {
    dfa_release_front(automaton);
    return error;
  }
  dfamust(automaton);
  analyse_positions(automaton, search_mode);
  return nullptr;
}

dfa_size dfa_measure(char const *pattern, size_t length,
                     dfa_syntax const &syntax) {
  dfa_automaton d;
  if (initialise_and_parse(&d, pattern, length, syntax)) {
    dfa_release_front(&d);
    return {};
  }
  analyse_positions(&d, 0);
  // The last two tokens are END and CONCAT: a position is last when END
  // follows it, and END is no position of the pattern's own.
  auto const end = uint32_t(d.token_count - 2);
  dfa_size size{size_t(d.token_count), 0, 0, 0};
  for (int i = 0; i < d.token_count; i++) {
    position_list const &f = d.follow_sets[i];
    size.follows += size_t(f.count);
    for (int k = 0; k < f.count; k++)
      size.last += f.entries[k].token_index == end;
  }
  position_list const &start = d.states[0].positions;
  for (int k = 0; k < start.count; k++)
    size.first += start.entries[k].token_index != end;
  dfa_free(&d);
  return size;
}

must_string *dfa_must_list(dfa_automaton const *automaton) {
  return automaton->must_list;
}

void dfa_instance_init(dfa_automaton *d, dfa_automaton const *compiled) {
  dfa_automaton const *const c =
      compiled->compiled ? compiled->compiled : compiled;
  assert(c->state_count >= 1);  // compiled
  memset(d, 0, sizeof *d);
  d->syntax = c->syntax;
  d->compiled = c;
  d->byte_sets = c->byte_sets;
  d->byte_set_count = c->byte_set_count;
  d->byte_set_capacity = c->byte_set_capacity;
  d->token_list = c->token_list;
  d->token_count = c->token_count;
  d->token_capacity = c->token_capacity;
  d->verify_answers = c->verify_answers;
  d->max_depth = c->max_depth;
  d->leaf_count = c->leaf_count;
  d->follow_sets = c->follow_sets;
  d->start_positions = c->start_positions;
  d->start_rules = c->start_rules;
  d->start_finals = c->start_finals;
  d->start_separating = c->start_separating;
  d->search_mode = c->search_mode;
  d->must_list = c->must_list;
  d->reversed = c->reversed;
  // State 0 as analyse_positions made it: the same number, the same set.
  intern_own_state(d, &c->states[0].positions, c->states[0].context);
}

dfa_automaton *dfa_instance(dfa_automaton const *compiled) {
  dfa_automaton *d = dfa_allocate();
  dfa_instance_init(d, compiled);
  return d;
}

namespace {
// TESTING_ONLY_dfa_cache_budget's figure; 0 for the default.
std::atomic<size_t> budget_for_tests;
}  // namespace

void TESTING_ONLY_dfa_cache_budget(size_t bytes) { budget_for_tests = bytes; }

// The table store of a fresh automaton: one slot per array (plus the front
// slot of ordinary_tables), all empty; then the table of state 0. A budget
// set already (a bounds record's) stays.
void set_up_table_store(dfa_automaton *d) {
  d->table_capacity = 1;
  d->tables_built = 0;
  if (!d->cache_budget_max) d->cache_budget_max = DFA_CACHE_BUDGET;
  if (size_t forced = budget_for_tests.load()) d->cache_budget_max = forced;
  if (!d->cache_budget || d->cache_budget > d->cache_budget_max)
    d->cache_budget = std::min(DFA_CACHE_BUDGET_START, d->cache_budget_max);
  if (d->pinned_states < 1) d->pinned_states = 1;
  int **ordinary = static_cast<int **>(xnmalloc(2, sizeof(int *)));
  ordinary[0] = ordinary[1] = nullptr;
  d->ordinary_tables = ordinary + 1;
  d->accepting_tables = static_cast<int **>(xmalloc(sizeof(int *)));
  d->accepting_tables[0] = nullptr;
  d->accept_contexts = static_cast<int *>(xmalloc(sizeof(int)));
  d->line_end_targets = static_cast<int *>(xmalloc(sizeof(int)));
  d->accept_contexts[0] = 0;
  d->line_end_targets[0] = -1;
  d->cached_states = nullptr;
  d->cached_capacity = 0;
  build_transition_table(d, 0);
}

bool table_cache_thrashes(dfa_automaton *d, uint64_t scanned) {
  if (!table_cache_full(d)) return false;
  // The cache is full and about to be flushed: when its tables cost more
  // to build than the bytes they served would have by position sets (about
  // a set's positions per byte), the text reaches states faster than
  // tables pay off.
  uint64_t const now = d->bytes_scanned + scanned;
  int const set_size =
      d->start_rules ? d->start_positions.count : d->states[0].positions.count;
  bool const thrash =
      d->build_work - d->work_at_discard >
      (now - d->bytes_at_discard) * uint64_t(set_size + 1) * SET_STEP_WORK;
  d->bytes_at_discard = now;
  d->work_at_discard = d->build_work;
  if (thrash)
    d->simulated_bytes_left = SIMULATED_STRETCH;
  else if (d->cache_budget < d->cache_budget_max)
    d->cache_budget = std::min(2 * d->cache_budget, d->cache_budget_max);
  return thrash;
}

int build_table_if_missing(dfa_automaton *d, int s) {
  // A state interned outside a table build (by the simulation, or as a
  // start state) may lie beyond the slots of the per-state arrays.
  if (s >= d->table_capacity ||
      (!d->ordinary_tables[s] && !d->accepting_tables[s]))
    return build_transition_table(d, s);
  return s;
}

char *dfa_execute(dfa_automaton *automaton, char *begin, char *end,
                  int allow_line_spanning, int *line_count, int *backref_out) {
  dfa_automaton *const d = automaton;
  assert(begin <= end);
  assert(d->state_count >= 1);  // compiled
  if (d->table_capacity == 0) set_up_table_store(d);

  unsigned char const eol = d->syntax.line_end_byte;
  unsigned char *p = reinterpret_cast<unsigned char *>(begin);
  unsigned char *const stop = reinterpret_cast<unsigned char *>(end);
  unsigned char const saved = *stop;
  *stop = eol;

  int lines = 0;
  int s = 0;     // current state, or -1
  int prev = 0;  // the state that consumed the byte before p
  int *const *ordinary = d->ordinary_tables;
  // A stretch scanned by position sets carries over from the last call.
  bool simulate = d->simulated_bytes_left || d->simulation_forced;
  for (;;) {
    if (simulate) {
      simulate = false;
      if (!d->simulated_bytes_left) d->simulated_bytes_left = SIMULATED_STRETCH;
      int backref = 0;
      int r =
          simulate_scan(d, s, &p, stop, allow_line_spanning, &lines, &backref);
      if (r == SIMULATION_MATCH) {
        if (backref_out) *backref_out = backref | d->verify_answers;
        if (line_count) *line_count += lines;
        d->bytes_scanned +=
            uint64_t(p - reinterpret_cast<unsigned char *>(begin));
        *stop = saved;
        return reinterpret_cast<char *>(p);
      }
      if (r == SIMULATION_END) break;
      // The tables take over from the state reached, measured afresh.
      d->bytes_at_discard =
          d->bytes_scanned +
          uint64_t(p - reinterpret_cast<unsigned char *>(begin));
      d->work_at_discard = d->build_work;
      s = prev = build_table_if_missing(d, r);
      ordinary = d->ordinary_tables;
      continue;
    }
    // The inner loop runs while the current state has an ordinary table:
    // while it cannot accept and its table is built (slot -1 never has one).
    // One test takes the scanner out of it, a null entry in `next`: an
    // accepting state, a state without a table and "no state" all have
    // none, and a target whose table was built after the row was is learnt
    // on the spot, so the loop stops exactly where following ordinary_tables
    // would.
    //
    // PERF: the loop follows the fast_row beside each ordinary table rather
    // than the table and then ordinary_tables: one dependent load per byte
    // instead of two. bench/dfa_bench.cpp, BM_no_match: 263 MB/s before,
    // 511 MB/s after (BM_memchr_yardstick about 17 GB/s on that machine).
    if (ordinary[s]) {
      fast_row *row = fast_row_of(ordinary[s]);
      for (;;) {
        fast_row *next;
        while ((next = row->next[*p++]) != nullptr) {
          // PERF: a run of bytes that keep the state (the restart state of
          // a search keeps itself on most bytes) goes through a loop whose
          // loads do not wait for each other, as the row is fixed. Whole
          // runs on mixed.txt, loaded machine: -c -E '[0-9]+' 0.55 s before,
          // 0.34 s after; -c -E '[A-Z][a-z]+' 0.82 s, 0.49 s; the seven
          // \w{5} of bench/run's no_literal unchanged (0.89 s, 0.84 s).
          if (next == row)
            while ((next = row->next[*p++]) == row) {
            }
          if (!next) break;
          row = next;
        }
        prev = row->state;
        s = row->table[p[-1]];
        // The target's table may have been built after this row was: learn
        // it and go on; otherwise this is where the plain loop stops too.
        if (!ordinary[s]) break;
        row = row->next[p[-1]] = fast_row_of(ordinary[s]);
      }
    }

    if (s >= 0) {
      // p <= stop here: the sentinel leads every table to -1.
      int const *accepting = d->accepting_tables[s];
      if (accepting) {
        if (d->accept_contexts[s] & d->syntax.byte_context[*p]) {
          if (backref_out)
            *backref_out = d->states[s].has_backref | d->verify_answers;
          if (line_count) *line_count += lines;
          d->bytes_scanned +=
              uint64_t(p - reinterpret_cast<unsigned char *>(begin));
          *stop = saved;
          return reinterpret_cast<char *>(p);
        }
        prev = s;
        s = accepting[*p++];
        continue;
      }
      simulate = table_cache_thrashes(
          d, uint64_t(p - reinterpret_cast<unsigned char *>(begin)));
      if (simulate) continue;
      // A flush renumbers s, and voids prev: the loop sets it again before
      // a line end reads it.
      s = build_transition_table(d, s);
      ordinary = d->ordinary_tables;
      continue;
    }

    // No state. A byte was consumed to get here, so p > begin.
    if (p > stop) break;  // the sentinel: the text is used up
    if (p[-1] == eol) {
      lines++;
      // A text that ends with its line end has no line after it. Starting
      // over at the sentinel would let a pattern that matches an empty line
      // report a match at end, outside every line of the text.
      if (p == stop && !allow_line_spanning) break;
      s = allow_line_spanning ? d->line_end_targets[prev] : 0;
      // Outside search mode a line end may lead nowhere; start over then
      // rather than stay on "no state" at the same byte.
      if (s < 0) s = 0;
    } else {
      s = 0;
    }
  }
  if (line_count) *line_count += lines;
  d->bytes_scanned += uint64_t(stop - reinterpret_cast<unsigned char *>(begin));
  *stop = saved;
  return nullptr;
}

void TESTING_ONLY_dfa_force_simulation(dfa_automaton *automaton, int on) {
  automaton->simulation_forced = on;
}

void dfa_free(dfa_automaton *automaton) {
  dfa_automaton *const d = automaton;
  if (d->compiled) {
    // The front half is the compiled automaton's.
    d->follow_sets = nullptr;
    d->follow_storage = nullptr;
    d->follow_storage_count = 0;
    d->byte_sets = nullptr;
    d->token_list = nullptr;
    d->must_list = nullptr;
    d->start_positions = d->start_finals = d->start_separating =
        position_list{nullptr, 0, 0};
    d->start_rules = nullptr;
  }
  free(d->start_positions.entries);
  free(d->start_finals.entries);
  free(d->start_separating.entries);
  free(d->start_rules);
  d->start_positions = d->start_finals = d->start_separating =
      position_list{nullptr, 0, 0};
  d->start_rules = nullptr;
  free_transition_space(d);
  for (size_t i = 0; i < d->follow_storage_count; i++)
    free(d->follow_storage[i].entries);
  free(d->follow_storage);
  d->follow_storage = nullptr;
  d->follow_storage_count = 0;
  free(d->follow_sets);
  d->follow_sets = nullptr;
  free_simulation(d);
  dfa_release_front(d);
  for (int i = 0; i < d->state_count; i++) free(d->states[i].positions.entries);
  free(d->states);
  d->states = nullptr;
  d->state_count = d->state_capacity = 0;
  free(d->state_buckets);
  free(d->next_in_bucket);
  d->state_buckets = d->next_in_bucket = nullptr;
  d->state_bucket_count = 0;
  if (d->table_capacity) {
    release_tables(d);
    free(d->ordinary_tables - 1);
    free(d->accepting_tables);
    free(d->accept_contexts);
    free(d->line_end_targets);
    free(d->cached_states);
  }
  d->ordinary_tables = d->accepting_tables = nullptr;
  d->accept_contexts = d->line_end_targets = d->cached_states = nullptr;
  d->table_capacity = d->tables_built = d->cached_capacity = 0;
}
