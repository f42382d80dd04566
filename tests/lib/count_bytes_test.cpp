#include "lib/count_bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

// Every length around the block size and the lane-fold limit (255 blocks),
// at every alignment, against a byte-by-byte count.
TEST(CountBytes, AgreesWithNaiveCount) {
  std::mt19937 random(7);
  std::string text(16 * 600, '\0');
  for (char &c : text) c = "\n\nab\0"[random() % 5];
  for (size_t start = 0; start < 16; start++)
    for (size_t size : {0, 1, 15, 16, 17, 31, 255 * 16 - 1, 255 * 16,
                        255 * 16 + 17, 16 * 599 - 15}) {
      for (unsigned char c : {'\n', '\0', 'z'}) {
        uint64_t want = 0;
        for (size_t i = start; i < start + size; i++)
          want += text[i] == char(c);
        EXPECT_EQ(count_bytes(text.data() + start, size, c), want)
            << "start " << start << " size " << size << " byte " << int(c);
      }
    }
}

TEST(CountBytes, EveryByteEqual) {
  std::string text(16 * 300 + 3, '\n');
  EXPECT_EQ(count_bytes(text.data(), text.size(), '\n'), text.size());
}
