// Keyword-set search loops over 64 MiB of generated text.
//
// The text is lower-case words separated by blanks and line ends, from a
// fixed seed. Keywords are drawn from the same letters, so the shift tables
// meet the byte mix they would meet in prose, and are planted into a copy of
// the text either once per 4 MiB (few hits) or once per 4 KiB (many hits).
// Each iteration searches the whole text, restarting one byte after every
// occurrence as the fixed-string matcher does, and reports bytes per second.
//
// The yardstick is memchr over the same text for a byte that never occurs:
// compare every case's bytes per second with it.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "src/keyword_set/keyword_set.h"

namespace {

constexpr size_t TEXT_BYTES = size_t{64} << 20;
constexpr size_t FEW_HITS_EVERY = size_t{4} << 20;
constexpr size_t MANY_HITS_EVERY = size_t{4} << 10;

std::string const &base_text() {
  static std::string text = [] {
    std::mt19937 random(64);
    std::string t;
    t.reserve(TEXT_BYTES);
    while (t.size() < TEXT_BYTES) {
      size_t length = 1 + random() % 9;
      for (size_t i = 0; i < length; ++i) t += char('a' + random() % 26);
      t += random() % 12 == 0 ? '\n' : ' ';
    }
    t.resize(TEXT_BYTES);
    return t;
  }();
  return text;
}

std::vector<std::string> make_keys(size_t count, size_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> keys;
  for (size_t k = 0; k < count; ++k) {
    size_t n = length ? length : 4 + random() % 7;  // 0: word-like lengths
    std::string key;
    for (size_t i = 0; i < n; ++i) key += char('a' + random() % 26);
    keys.push_back(key);
  }
  return keys;
}

// The base text with keys planted every `every` bytes, kept for the
// benchmark runs of one case.
std::string const &planted_text(std::vector<std::string> const &keys,
                                size_t every) {
  static std::string text;
  static std::vector<std::string> last_keys;
  static size_t last_every = 0;
  if (keys != last_keys || every != last_every || text.empty()) {
    text = base_text();
    std::mt19937 random(7);
    for (size_t at = every / 2; at + 64 < text.size(); at += every) {
      std::string const &key = keys[random() % keys.size()];
      memcpy(&text[at], key.data(), key.size());
    }
    last_keys = keys;
    last_every = every;
  }
  return text;
}

unsigned char const *fold_table() {
  static unsigned char table[256];
  for (int b = 0; b < 256; ++b)
    table[b] = static_cast<unsigned char>(tolower(b));
  return table;
}

keyword_set *make_set(std::vector<std::string> const &keys, bool folded) {
  keyword_set *set = keyword_set_create(folded ? fold_table() : nullptr);
  for (auto const &key : keys) keyword_set_add(set, key.data(), key.size());
  keyword_set_prepare(set);
  return set;
}

void run_search(benchmark::State &state, std::vector<std::string> const &keys,
                bool many, bool folded) {
  std::string const &text =
      planted_text(keys, many ? MANY_HITS_EVERY : FEW_HITS_EVERY);
  keyword_set *set = make_set(keys, folded);
  size_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    char const *p = text.data();
    char const *end = p + text.size();
    keyword_match match;
    for (;;) {
      size_t offset =
          keyword_set_search(set, p, static_cast<size_t>(end - p), &match);
      if (offset == SIZE_MAX) break;
      ++hits;
      p += offset + 1;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["hits"] = static_cast<double>(hits);
  keyword_set_destroy(set);
}

// Arguments: keyword length (one keyword), hits (0 few, 1 many), folded.
void BM_single_keyword(benchmark::State &state) {
  size_t length = static_cast<size_t>(state.range(0));
  std::vector<std::string> keys = make_keys(1, length, 16);
  // Every letter is common, so one byte has few hits only if it is no letter.
  if (length == 1 && state.range(1) == 0) keys = {"#"};
  run_search(state, keys, state.range(1) != 0, state.range(2) != 0);
}

// Arguments: keyword count (word-like lengths 4 to 10), hits, folded.
void BM_keyword_set(benchmark::State &state) {
  std::vector<std::string> keys =
      make_keys(static_cast<size_t>(state.range(0)), 0, 1000);
  run_search(state, keys, state.range(1) != 0, state.range(2) != 0);
}

// The byte loops alone, as the program runs them where the vector code
// does not: single-keyword mode without its prescan and multi-keyword mode
// without the start filter. Arguments: keys (1: one keyword of `length`
// bytes; more: that many of word-like lengths), length; few hits, no
// translation.
void BM_byte_loops(benchmark::State &state) {
  size_t const count = static_cast<size_t>(state.range(0));
  std::vector<std::string> keys =
      count == 1 ? make_keys(1, static_cast<size_t>(state.range(1)), 16)
                 : make_keys(count, 0, 1000);
  TESTING_ONLY_keyword_search_bytewise = true;
  run_search(state, keys, false, false);
  TESTING_ONLY_keyword_search_bytewise = false;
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

BENCHMARK(BM_memchr_yardstick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_single_keyword)
    ->ArgsProduct({{1, 4, 16, 64}, {0, 1}, {0, 1}})
    ->ArgNames({"length", "many", "folded"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_byte_loops)
    ->Args({1, 4})
    ->Args({1, 16})
    ->Args({1, 64})
    ->Args({2, 0})
    ->Args({10, 0})
    ->ArgNames({"keys", "length"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_keyword_set)
    ->ArgsProduct({{2, 10, 1000}, {0, 1}, {0, 1}})
    ->ArgNames({"keys", "many", "folded"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
