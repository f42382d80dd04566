#include "src/search/json_output.h"

#include <time.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "lib/json_text.h"
#include "src/dos/dos_text.h"
#include "src/search/file_search.h"
#include "src/search/input_buffer.h"
#include "src/search/line_output.h"
#include "src/search/match_spans.h"
#include "src/search/unit_output.h"
#include "src/settings/settings.h"

namespace {

struct json_stats {
  uint64_t elapsed_nanos;
  uint64_t searches;
  uint64_t searches_with_match;
  uint64_t bytes_searched;
  uint64_t bytes_printed;
  uint64_t matched_lines;
  uint64_t matches;
};

// The file this thread searches; reset by json_file_start.
struct json_file {
  bool begun;         // its begin record is written
  int64_t binary_at;  // file offset of the binary marker, or -1
  uint64_t started;   // monotonic nanoseconds at its start
  uint64_t bytes_printed;
  uint64_t matches;
};
thread_local json_file current;

// A record is built here whole and written in one block; reused, never
// shrunk. Made at the thread's first record and freed by json_release: a
// thread_local string would have the C library allocate the registration
// of its destructor then, and abort the run when it cannot.
thread_local std::string *record_text;

std::string &record() {
  if (!record_text) record_text = new std::string;
  return *record_text;
}

// The run's sums, added to by every worker at the end of each file.
std::atomic<uint64_t> total_elapsed, total_searches, total_with_match,
    total_bytes, total_printed, total_lines, total_matches;
uint64_t run_started;

uint64_t now_nanos() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

void append_number(uint64_t value) {
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, value);
  record().append(digits, size_t(r.ptr - digits));
}

void append_elapsed(uint64_t nanos) {
  record().append("{\"secs\":");
  append_number(nanos / 1000000000u);
  record().append(",\"nanos\":");
  append_number(nanos % 1000000000u);
  char human[32];
  snprintf(human, sizeof human, "%.6fs", double(nanos) / 1e9);
  record().append(",\"human\":\"");
  record().append(human);
  record().append("\"}");
}

void append_stats(json_stats const &s) {
  record().append("{\"elapsed\":");
  append_elapsed(s.elapsed_nanos);
  record().append(",\"searches\":");
  append_number(s.searches);
  record().append(",\"searches_with_match\":");
  append_number(s.searches_with_match);
  record().append(",\"bytes_searched\":");
  append_number(s.bytes_searched);
  record().append(",\"bytes_printed\":");
  append_number(s.bytes_printed);
  record().append(",\"matched_lines\":");
  append_number(s.matched_lines);
  record().append(",\"matches\":");
  append_number(s.matches);
  record().push_back('}');
}

void append_path() {
  char const *name = file_search_state.current_file_name;
  append_json_data(&record(), name, strlen(name));
}

// Writes the record with its line end and empties it; counted as printed
// for the current file.
void write_record() {
  record().push_back('\n');
  current.bytes_printed += record().size();
  if (!output_failed()) output_bytes(record().data(), record().size());
  record().clear();
}

void begin_file() {
  if (current.begun) return;
  current.begun = true;
  record().append("{\"type\":\"begin\",\"data\":{\"path\":");
  append_path();
  record().append("}}");
  write_record();
}

// The file offset of a position in the current data, as -b prints it.
uint64_t file_offset_of(char const *p) {
  uint64_t offset = file_search_state.bytes_before_data +
                    uint64_t(p - input_buffer.data_begin);
  if (dos_text_kind == DOS_TEXT && !unix_byte_offsets)
    offset = uint64_t(external_offset(int64_t(offset)));
  return offset;
}

}  // namespace

void json_run_start() { run_started = now_nanos(); }

void json_file_start() {
  current = json_file{};
  current.binary_at = -1;
  current.started = now_nanos();
}

void json_print_line(char *line, char *line_end, bool selected) {
  begin_file();
  uint64_t number = number_line(line, line_end);
  record().append(selected ? "{\"type\":\"match\",\"data\":{\"path\":"
                           : "{\"type\":\"context\",\"data\":{\"path\":");
  append_path();
  record().append(",\"lines\":");
  append_json_data(&record(), line, size_t(line_end - line));
  record().append(",\"line_number\":");
  append_number(number);
  record().append(",\"absolute_offset\":");
  append_number(file_offset_of(line));
  record().append(",\"submatches\":[");
  if (selected && !invert_match) {
    size_t first_at;
    std::span<match_span const> const spans =
        collect_match_spans(line, line_end, &first_at);
    char const *separator = "";
    for (match_span const &m : spans) {
      record().append(separator);
      separator = ",";
      record().append("{\"match\":");
      append_json_data(&record(), line + m.start, m.length);
      record().append(",\"start\":");
      append_number(m.start);
      record().append(",\"end\":");
      append_number(m.start + m.length);
      record().push_back('}');
    }
    current.matches += spans.size();
  }
  record().append("]}}");
  write_record();
}

void json_note_binary(char const *at) {
  if (current.binary_at < 0) current.binary_at = int64_t(file_offset_of(at));
}

void json_file_end(int64_t count) {
  json_stats s{};
  s.elapsed_nanos = now_nanos() - current.started;
  s.searches = 1;
  s.searches_with_match = count > 0;
  s.bytes_searched = file_search_state.bytes_before_data +
                     uint64_t(input_buffer.data_end - input_buffer.data_begin);
  s.matched_lines = uint64_t(count);
  s.matches = current.matches;
  bool recorded = current.begun || (current.binary_at >= 0 && count > 0);
  if (recorded) begin_file();
  // The records before the end record: the end record cannot count itself.
  s.bytes_printed = current.bytes_printed;
  if (recorded) {
    record().append("{\"type\":\"end\",\"data\":{\"path\":");
    append_path();
    record().append(",\"binary_offset\":");
    if (current.binary_at >= 0)
      append_number(uint64_t(current.binary_at));
    else
      record().append("null");
    record().append(",\"stats\":");
    append_stats(s);
    record().append("}}");
    write_record();
  }
  total_elapsed += s.elapsed_nanos;
  total_searches += s.searches;
  total_with_match += s.searches_with_match;
  total_bytes += s.bytes_searched;
  total_printed += s.bytes_printed;
  total_lines += s.matched_lines;
  total_matches += s.matches;
  output_line_done();
  check_output_error();
  current = json_file{};
  current.binary_at = -1;
}

void json_print_summary() {
  json_stats s{total_elapsed, total_searches, total_with_match, total_bytes,
               total_printed, total_lines,    total_matches};
  record().append("{\"type\":\"summary\",\"data\":{\"elapsed_total\":");
  append_elapsed(now_nanos() - run_started);
  record().append(",\"stats\":");
  append_stats(s);
  record().append("}}\n");
  if (!output_failed()) output_bytes(record().data(), record().size());
  record().clear();
  check_output_error();
}

void json_release() {
  delete record_text;
  record_text = nullptr;
}
