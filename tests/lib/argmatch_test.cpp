// Option arguments matched against a word list: exact words, unique
// prefixes, prefixes shared by words of one value, and the failure report.
#include "lib/argmatch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs parallel to the value table below, entry for entry; the closing nullptr ends the list and
// has no value of its own.
char const *const words[] = {"always", "yes",  "force", "never",
                             "no",     "none", "auto",  nullptr};
// Words with equal values are synonyms, so a prefix they share is accepted: "n" begins never, no
// and none, all 0, and gives the first index, 3. "a" begins always (1) and auto (2), so it is
// refused.
int const values[] = {1, 1, 1, 0, 0, 0, 2};

TEST(MatchArgument, Accepted) {
  struct row {
    char const *argument;
    int index;
  } const rows[] = {
      {"always", 0}, {"a", -1},     {"al", 0},  {"yes", 1},  {"y", 1},
      {"f", 2},      {"no", 4},     {"non", 5}, {"n", 3},    {"ne", 3},
      {"au", 6},     {"autos", -1}, {"", -1},   {"Yes", -1},
  };
  for (auto const &r : rows) {
    testing::internal::CaptureStderr();
    int index = match_argument("--when", r.argument, words, values);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(index, r.index) << r.argument;
    // Ties the message to the result: an accepted word must print nothing, a refused one must
    // print something.
    EXPECT_EQ(err.empty(), r.index >= 0) << r.argument;
  }
}

TEST(MatchArgument, FailureReport) {
  std::string const list =
      "Valid arguments are:\n"
      "  - 'always', 'yes', 'force'\n"
      "  - 'never', 'no', 'none'\n"
      "  - 'auto'\n";
  struct row {
    char const *argument;
    std::string err;
  } const rows[] = {
      {"a", ": ambiguous argument 'a' for '--when'\n" + list},
      {"x", ": invalid argument 'x' for '--when'\n" + list},
      {"it's", ": invalid argument 'it\\'s' for '--when'\n" + list},
  };
  for (auto const &r : rows) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(match_argument("--when", r.argument, words, values), -1);
    std::string err = testing::internal::GetCapturedStderr();
    // Compares from the first colon on, leaving out whatever stands before it. With no colon at
    // all, substr throws and the test fails.
    EXPECT_EQ(err.substr(err.find(':')), r.err) << r.argument;
  }
}

}  // namespace
