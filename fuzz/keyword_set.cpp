// Fuzz target for the keyword sets: a set and a text from the input, checked
// against a naive leftmost-longest search.
//
// Input: one options byte (bit 0: fold case through a "C"-locale table; bit
// 1: an identity table, which forces the multi-keyword search; bit 2: the
// single-keyword search's byte loops alone, without its vector prescan), one
// byte giving the number of keys (1 to 8), then each key as a length byte (0 to
// 31) and its bytes; everything after the keys is the text. Eight keys of
// up to 31 bytes already give every trie shape, shared suffix and shift
// that the preparation computes; more would only slow the naive search.
// The text is copied into a block of exactly its size, so that a read past
// either end shows under the address sanitizer. A wrong answer aborts.
#include "src/keyword_set/keyword_set.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src/keyword_set/keyword_set_internal.h"

namespace {

// The naive search tries every start against every key: the text is kept
// short enough for that to stay quick.
constexpr size_t max_text = 4096;

struct answer {
  size_t offset = SIZE_MAX;
  size_t length = 0;
  int32_t index = 0;
};

answer naive(std::vector<std::string> const &keys, uint8_t const *text,
             size_t size, unsigned char const *tr) {
  for (size_t start = 0; start <= size; ++start) {
    answer best;
    for (size_t i = 0; i < keys.size(); ++i) {
      std::string const &key = keys[i];
      if (key.size() > size - start) continue;
      if (best.offset != SIZE_MAX && key.size() <= best.length) continue;
      size_t j = 0;
      while (j < key.size() &&
             (tr ? tr[static_cast<unsigned char>(key[j])] == tr[text[start + j]]
                 : static_cast<unsigned char>(key[j]) == text[start + j]))
        ++j;
      if (j == key.size()) best = {start, key.size(), static_cast<int32_t>(i)};
    }
    if (best.offset != SIZE_MAX) return best;
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
  if (size < 2) return 0;
  static unsigned char fold[256];
  static unsigned char identity[256];
  for (int b = 0; b < 256; ++b) {
    fold[b] = static_cast<unsigned char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
    identity[b] = static_cast<unsigned char>(b);
  }
  unsigned char const *tr = data[0] & 1   ? fold
                            : data[0] & 2 ? identity
                                          : nullptr;
  size_t count = 1 + data[1] % 8;
  size_t at = 2;
  std::vector<std::string> keys;
  for (size_t k = 0; k < count && at < size; ++k) {
    size_t length = data[at++] % 32;
    if (length > size - at) length = size - at;
    keys.emplace_back(reinterpret_cast<char const *>(data + at), length);
    at += length;
  }
  if (keys.empty()) return 0;
  size_t text_size = size - at;
  if (text_size > max_text) text_size = max_text;

  keyword_set *set = keyword_set_create(tr);
  for (auto const &key : keys)
    if (keyword_set_add(set, key.data(), key.size())) abort();
  if (keyword_set_prepare(set)) abort();

  auto *text = static_cast<uint8_t *>(malloc(text_size ? text_size : 1));
  memcpy(text, data + at, text_size);
  keyword_match match{-1, 0, 0};
  TESTING_ONLY_keyword_search_bytewise = (data[0] & 4) != 0;
  size_t offset = keyword_set_search(set, reinterpret_cast<char const *>(text),
                                     text_size, &match);
  TESTING_ONLY_keyword_search_bytewise = false;
  answer want = naive(keys, text, text_size, tr);
  if (offset != want.offset) abort();
  if (offset != SIZE_MAX &&
      (match.offset != want.offset || match.length != want.length ||
       match.index != want.index))
    abort();
  free(text);
  keyword_set_destroy(set);
  return 0;
}
