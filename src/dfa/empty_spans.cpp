/*
 * Holds the process-wide switch that empty_spans reads once per call.
 */
#include "src/dfa/empty_spans.h"

namespace {
// Starts zero, so skipping is on.
int no_span_skipped;
}  // namespace

bool dfa_spans_skipped() { return !no_span_skipped; }

void TESTING_ONLY_dfa_skip_no_span(int on) { no_span_skipped = on; }
