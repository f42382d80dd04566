#include "lib/count_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/support/vector_state.h"

namespace {

struct routine {
  char const *name;
  uint64_t (*count)(char const *, size_t, unsigned char);
};

// The routines this processor runs, count_bytes itself first.
std::vector<routine> routines() {
  std::vector<routine> all = {{"count_bytes", count_bytes},
                              {"plain", count_bytes_plain}};
#if defined(HAVE_COUNT_BYTES_SSE2)
  all.push_back({"sse2", count_bytes_sse2});
  if (__builtin_cpu_supports("avx2")) all.push_back({"avx2", count_bytes_avx2});
#endif
  return all;
}

// The oracle, by the standard library rather than by a copy of the plain
// routine.
uint64_t naive(char const *p, size_t size, unsigned char c) {
  return uint64_t(std::count(p, p + size, static_cast<char>(c)));
}

}  // namespace

// Every length 0-300 at every alignment against a byte-by-byte count, with
// the searched byte dense and the bytes next to it that a misplaced load or
// mask would count (0xFF included: a signed compare would see -1).
TEST(CountBytes, EveryLengthAndAlignment) {
  std::mt19937 random(7);
  std::string text(300 + 64 + 32, '\0');
  for (char &c : text) c = "\n\n\n\x0b\x0b\xff\0a"[random() % 8];
  for (auto const &r : routines())
    for (size_t start = 0; start < 64; start++)
      for (size_t size = 0; size <= 300; size++)
        for (int c : {int{'\n'}, 0, 0xFF}) {
          char const *p = text.data() + start;
          ASSERT_EQ(r.count(p, size, static_cast<unsigned char>(c)),
                    naive(p, size, static_cast<unsigned char>(c)))
              << r.name << " start " << start << " size " << size << " byte "
              << int(c);
        }
}

// Runs of the searched byte long enough to wrap any byte lane, or any
// narrower sum, that is not folded in time; around the fold boundaries of
// every block width.
TEST(CountBytes, LongRunsOverflowNoAccumulator) {
  std::string text(255 * 128 * 3 + 200, '\n');
  for (auto const &r : routines())
    for (size_t size :
         {size_t{255 * 16}, size_t{255 * 32 + 1}, size_t{255 * 64 + 33},
          size_t{255 * 128}, size_t{255 * 128 + 127},
          size_t{255 * 128 * 2 + 31}, text.size()}) {
      EXPECT_EQ(r.count(text.data(), size, '\n'), size)
          << r.name << " size " << size;
      EXPECT_EQ(r.count(text.data() + 1, size - 1, '\0'), 0u) << r.name;
    }
}

TEST(CountBytes, VectorRoutineLeavesNoUpperState) {
  if (!upper_vector_state_observable() || !__builtin_cpu_supports("avx2"))
    GTEST_SKIP() << "no AVX2 or no XGETBV with ECX = 1";
  std::string text(1000, '\n');
  for (size_t size : {5, 20, 40, 300, 1000}) {
    clear_upper_vector_state();
    count_bytes(text.data(), size, '\n');
    bool dirty = upper_vector_state_dirty();
    EXPECT_FALSE(dirty) << "size " << size;
  }
}
