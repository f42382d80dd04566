#include "src/matchers/matcher_keywords.h"

#include <cctype>

#include "lib/xalloc.h"
#include "src/settings/settings.h"

thread_local unsigned char case_fold_table[256];

void matcher_keyword_set_create(keyword_set **out) {
  unsigned char const *translation = nullptr;
  if (ignore_case) {
    for (int b = 0; b < 256; ++b)
      case_fold_table[b] = static_cast<unsigned char>(tolower(b));
    translation = case_fold_table;
  }
  keyword_set *set = keyword_set_create(translation);
  if (!set) xalloc_die();
  *out = set;
}
