// Ending the run from several threads at once.
#include "lib/diag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "lib/xalloc.h"
#include "tests/support/run_lorq.h"

namespace {

// Threads that all run out of memory at once, with no unit of a parallel
// search to take the message (the large-file helpers): one message, and
// status 2, whichever thread gets there first.
TEST(Diag, FatalFromManyThreadsPrintsOnce) {
  child_result result = run_in_child([] {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; i++)
      threads.emplace_back([&ready] {
        ready.fetch_add(1);
        while (ready.load() < 8) {
        }
        xalloc_die();
      });
    for (auto &t : threads) t.join();
  });
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "lorq: memory exhausted\n");
}

}  // namespace
