// The DFA scanner over 64 MiB of generated text.
//
// The text is lower-case words separated by blanks and line ends, from a
// fixed seed; each case plants its own matches into a copy about once per
// 4 KiB, so the scanner spends its time in the inner loop and leaves it now
// and then, as it does on real text. Every iteration scans the whole text
// the way the matcher does without must strings: one call, and after each
// answer a new call from the start of the next line. The tables are built
// during the first iteration and reused afterwards, so the figures are those
// of a warm cache.
//
// The yardstick is memchr over the same text for a byte that never occurs:
// compare every case's bytes per second with it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "src/dfa/dfa.h"
#include "src/matchers/regex_matcher.h"

namespace {

constexpr size_t TEXT_BYTES = size_t{64} << 20;
constexpr size_t PLANT_EVERY = size_t{4} << 10;

std::string const &base_text() {
  static std::string text = [] {
    std::mt19937 random(64);
    std::string t;
    t.reserve(TEXT_BYTES + 1);
    while (t.size() < TEXT_BYTES) {
      size_t length = 1 + random() % 9;
      for (size_t i = 0; i < length; ++i) t += char('a' + random() % 26);
      t += random() % 12 == 0 ? '\n' : ' ';
    }
    t.resize(TEXT_BYTES);
    t.back() = '\n';
    return t;
  }();
  return text;
}

// The base text with the words planted every PLANT_EVERY bytes (none: the
// base text), plus the writable byte the scanner needs after the end.
std::string planted_text(std::vector<std::string> const &words) {
  std::string text = base_text();
  std::mt19937 random(7);
  if (!words.empty())
    for (size_t at = PLANT_EVERY / 2; at + 64 < text.size();
         at += PLANT_EVERY) {
      std::string const &word = words[random() % words.size()];
      text[at] = ' ';
      memcpy(&text[at + 1], word.data(), word.size());
      text[at + 1 + word.size()] = ' ';
    }
  text.push_back('\0');
  return text;
}

void run_scan(benchmark::State &state, char const *pattern, bool fold,
              std::vector<std::string> const &planted) {
  std::string text = planted_text(planted);
  dfa_automaton *d = dfa_allocate();
  if (dfa_compile(pattern, strlen(pattern),
                  dfa_syntax{EXTENDED_SYNTAX_WORD, fold, '\n', 0}, d, 1))
    abort();
  char *const begin = text.data();
  char *const end = begin + text.size() - 1;
  size_t lines = 0;
  for (auto _ : state) {
    lines = 0;
    char *p = begin;
    while (p < end) {
      char *r = dfa_execute(d, p, end, 0, nullptr, nullptr);
      if (!r) break;
      ++lines;
      char *line_end = static_cast<char *>(memchr(r, '\n', end - r));
      p = line_end ? line_end + 1 : end;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(end - begin));
  state.counters["lines"] = static_cast<double>(lines);
  dfa_free(d);
  free(d);
}

void BM_memchr_yardstick(benchmark::State &state) {
  std::string const &text = base_text();
  for (auto _ : state) {
    void const *p = memchr(text.data(), 0xff, text.size());
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void BM_class_then_literal(benchmark::State &state) {
  run_scan(state, "[a-z]+ing", false, {"walking", "sing"});
}

void BM_ten_words(benchmark::State &state) {
  run_scan(state,
           "alpha|bravo|charlie|delta|echo|foxtrot|golf|hotel|india|juliet",
           false, {"hotel", "juliet"});
}

void BM_word_boundary(benchmark::State &state) {
  run_scan(state, "\\bfoo\\w*", false, {"foobar", "foo"});
}

void BM_folded_literal(benchmark::State &state) {
  run_scan(state, "hello", true, {"HeLLo", "hello"});
}

void BM_no_match(benchmark::State &state) {
  run_scan(state, "qu[0-9]x", false, {});
}

BENCHMARK(BM_memchr_yardstick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_class_then_literal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ten_words)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_word_boundary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_folded_literal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_no_match)->Unit(benchmark::kMillisecond);

}  // namespace
