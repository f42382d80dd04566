// Placeholder until the DOS text layer lands: bytes pass unchanged.
#include "src/dos/dos_text.h"

size_t strip_carriage_returns(char *, size_t count) { return count; }
int64_t external_offset(int64_t position) { return position; }
