// Fuzz target for the file-name filters: patterns and names from the input,
// under every option the filters know.
//
// Input: one options byte, then lines; lines before the first empty one are
// patterns, the rest are names. Checked beyond memory safety: a filter of
// keep patterns rejects exactly the names the same patterns as drop
// patterns do not reject, and a plain literal pattern always rejects itself.
#include "src/search/filter.h"

#include <fnmatch.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// fnmatch backtracks on runs of stars; long patterns only slow the run
// without reaching new code.
constexpr size_t max_input = 2048;
constexpr size_t max_pattern = 64;

bool plain(std::string const &p) {
  return p.find_first_of("?*[]\\") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
  if (size == 0 || size > max_input) return 0;
  int const flag_choices[] = {0, FNM_NOESCAPE, FNM_LEADING_DIR, FNM_CASEFOLD};
  int options = FILTER_WILDCARDS * ((data[0] & 1) == 0) |
                FILTER_ANCHORED * ((data[0] & 2) != 0) |
                flag_choices[(data[0] >> 2) & 3];
  std::string text(reinterpret_cast<char const *>(data + 1), size - 1);
  std::vector<std::string> patterns, names;
  bool in_names = false;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    line = line.substr(0, strlen(line.c_str()));  // up to a NUL
    if (line.empty() && !in_names)
      in_names = true;
    else if (in_names)
      names.push_back(line);
    else if (line.size() <= max_pattern)
      patterns.push_back(line);
    start = end + 1;
  }
  // The filters keep pointers to wildcard texts: these outlive them.
  name_filter *drop = filter_create();
  name_filter *keep = filter_create();
  for (auto const &p : patterns) {
    filter_add(drop, p.c_str(), options);
    filter_add(keep, p.c_str(), options | FILTER_INCLUDE);
  }
  for (auto const &n : names)
    if (filter_excludes(keep, n.c_str()) == filter_excludes(drop, n.c_str()) &&
        !patterns.empty())
      abort();
  for (auto const &p : patterns)
    if (plain(p) && !filter_excludes(drop, p.c_str())) abort();
  filter_free(drop);
  filter_free(keep);
  return 0;
}
