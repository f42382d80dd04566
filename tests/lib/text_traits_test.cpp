/*
 * Checks that each text_traits routine finds a NUL or a CR LF pair in a span as plain string
 * searches do. The routines come from one list, and expect_traits compares each answer with naive,
 * over random spans and over spans with a pair or NUL put in place. A last test checks that the
 * call leaves no upper vector state behind.
 */
#include "lib/text_traits.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/vector_state.h"

namespace {

struct routine {
  char const *name;
  unsigned (*traits)(char const *, size_t);
};

std::vector<routine> routines() {
  std::vector<routine> all = {{"text_traits", text_traits},
                              {"plain", text_traits_plain}};
#if defined(HAVE_TEXT_TRAITS_VECTOR)
  all.push_back({"sse2", text_traits_sse2});
  // Asked at run time, since AVX2 instructions fault on a processor that lacks them.
  if (__builtin_cpu_supports("avx2")) all.push_back({"avx2", text_traits_avx2});
#endif
  return all;
}

unsigned naive(std::string const &s) {
  // A NUL anywhere decides the answer alone, even when a pair comes before it, so the two bits are
  // never returned together.
  if (s.find('\0') != std::string::npos) return TEXT_HAS_NUL;
  return s.find("\r\n") != std::string::npos ? unsigned{TEXT_HAS_CR_LF} : 0u;
}

// The NUL bit always; the pair bit only where no NUL can hide it.
void expect_traits(routine const &r, char const *p, size_t size,
                   std::string const &what) {
  std::string s(p, size);
  unsigned got = r.traits(p, size);
  unsigned want = naive(s);
  // With a NUL in the span a routine may or may not also report a pair, so the other bits are
  // dropped before comparing.
  if (want & TEXT_HAS_NUL) got &= TEXT_HAS_NUL;
  // A failed ASSERT returns only from this helper; the calling loops go on to the next span.
  ASSERT_EQ(got, want) << r.name << " " << what << " size " << size;
}

}  // namespace

// Every length 0-300 at every alignment: random bytes where carriage
// returns and line feeds are common and mostly not paired.
TEST(TextTraits, EveryLengthAndAlignment) {
  std::mt19937 random(11);
  for (auto const &r : routines())
    for (int round = 0; round < 3; round++) {
      // Room for the furthest span: start 63 plus size 300 ends at 363, within 364 bytes.
      std::string text(300 + 64, 'a');
      for (char &c : text) c = "a\n\r\ra"[random() % 5];
      // Breaks about seven in eight of the random pairs, so that many spans hold both bytes but no
      // pair.
      for (size_t i = 0; i + 1 < text.size(); i++)
        if (text[i] == '\r' && text[i + 1] == '\n' && random() % 8)
          text[i] = 'b';
      // Only the last round has a NUL; spans that miss it still check the pair bit.
      if (round == 2) text[random() % text.size()] = '\0';
      for (size_t start = 0; start < 64; start++)
        for (size_t size = 0; size <= 300; size++)
          expect_traits(r, text.data() + start, size,
                        "round " + std::to_string(round) + " start " +
                            std::to_string(start));
    }
}

// One pair or one NUL at every position, around every block edge, in
// spans full of lone carriage returns and line feeds before them.
TEST(TextTraits, EveryPositionOfAPairAndOfANul) {
  for (auto const &r : routines())
    for (size_t start : {0, 1, 31, 33})
      for (size_t size : {63, 64, 65, 130, 200}) {
        std::string base(start, 'x');
        for (size_t i = 0; i < size; i++) base += i % 3 == 0 ? '\n' : '\r';
        for (size_t at = 0; at + 1 < size; at++) {
          std::string pair = base;
          pair[start + at] = '\r';
          pair[start + at + 1] = '\n';
          if (at >= 1) pair[start + at - 1] = 'y';
          if (at + 2 < size) pair[start + at + 2] = 'y';
          expect_traits(r, pair.data() + start, size,
                        "pair at " + std::to_string(at));
          std::string nul = pair;
          // The NUL falls on either side of the pair: for size 65, at 1 puts it at 7, after the
          // pair, and at 10 puts it at 5, before.
          nul[start + (at * 7) % size] = '\0';
          expect_traits(r, nul.data() + start, size,
                        "nul at " + std::to_string((at * 7) % size));
        }
      }
}

TEST(TextTraits, VectorRoutineLeavesNoUpperState) {
  if (!upper_vector_state_observable() || !__builtin_cpu_supports("avx2"))
    GTEST_SKIP() << "no AVX2 or no XGETBV with ECX = 1";
  std::string plain(1000, 'a');
  // The pair, like the NUL below, follows 1000 plain bytes, so only the full-size call reaches it;
  // the shorter sizes end before it.
  std::string crlf = plain + "\r\n" + plain;
  std::string nul = plain + '\0' + plain;
  for (std::string const *s : {&plain, &crlf, &nul})
    for (size_t size : {size_t{40}, size_t{1000}, s->size()}) {
      clear_upper_vector_state();
      text_traits(s->data(), size);
      // Read straight after the call and kept in a variable, so that the code of EXPECT_FALSE
      // cannot disturb the state first.
      bool dirty = upper_vector_state_dirty();
      EXPECT_FALSE(dirty) << "size " << size;
    }
}
