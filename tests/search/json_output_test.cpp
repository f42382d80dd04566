// --json, read back by a real JSON parser (python3's json module, strict:
// no NaN, no raw control characters), which also checks every record
// against its schema and the offsets and texts against each other, and
// prints a summary of each record for the case to compare exactly. The
// elapsed times are checked for their form only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/search/output_table.h"
#include "tests/support/run_lorq.h"

namespace {

// argv[1]: "records" prints one line per record, "offsets" one line per
// submatch as -o -b prints it ("OFFSET:TEXT").
char const checker[] = R"py(
import base64, json, sys

def fail(what, raw):
    sys.stdout.write("BAD %s: %r\n" % (what, raw))
    sys.exit(1)

def data(t, raw):
    if not isinstance(t, dict) or len(t) != 1:
        fail("data object", raw)
    if "text" in t:
        if not isinstance(t["text"], str):
            fail("text", raw)
        return t["text"].encode("utf-8")
    if "bytes" not in t:
        fail("data key", raw)
    b = base64.b64decode(t["bytes"], validate=True)
    try:
        b.decode("utf-8")
        fail("bytes form of valid UTF-8", raw)
    except UnicodeDecodeError:
        return b

def number(n, raw):
    if type(n) is not int or n < 0:
        fail("number", raw)
    return n

def elapsed(e, raw):
    if not isinstance(e, dict) or set(e) != {"secs", "nanos", "human"}:
        fail("elapsed", raw)
    number(e["secs"], raw)
    if number(e["nanos"], raw) >= 10**9 or not isinstance(e["human"], str):
        fail("elapsed", raw)

STATS = ["searches", "searches_with_match", "bytes_searched",
         "bytes_printed", "matched_lines", "matches"]

def stats(s, raw):
    if not isinstance(s, dict) or set(s) != set(STATS) | {"elapsed"}:
        fail("stats", raw)
    elapsed(s["elapsed"], raw)
    return " ".join("%s=%d" % (k, number(s[k], raw)) for k in STATS)

def reject(name):
    raise ValueError(name)

mode = sys.argv[1]
out = []
printed = {}  # bytes of each path's records before its end record
total = 0
raw_all = sys.stdin.buffer.read()
if raw_all and not raw_all.endswith(b"\n"):
    fail("last record unterminated", raw_all[-40:])
for raw in raw_all.split(b"\n")[:-1]:
    # U+2028 and U+2029 are escaped, never raw.
    if b"\xe2\x80\xa8" in raw or b"\xe2\x80\xa9" in raw:
        fail("raw U+2028/2029", raw)
    r = json.loads(raw.decode("utf-8"), parse_constant=reject)
    if not isinstance(r, dict) or set(r) != {"type", "data"}:
        fail("record", raw)
    t, d = r["type"], r["data"]
    if t == "summary":
        if set(d) != {"elapsed_total", "stats"}:
            fail("summary", raw)
        elapsed(d["elapsed_total"], raw)
        if d["stats"]["bytes_printed"] != total:
            fail("summary bytes_printed", raw)
        out.append("summary " + stats(d["stats"], raw))
        continue
    path = data(d.get("path"), raw)
    if t == "begin":
        if set(d) != {"path"} or path in printed:
            fail("begin", raw)
        printed[path] = len(raw) + 1
        out.append("begin %r" % path)
    elif t in ("match", "context"):
        keys = {"path", "lines", "line_number", "absolute_offset", "submatches"}
        if set(d) != keys or path not in printed:
            fail(t, raw)
        printed[path] += len(raw) + 1
        line = data(d["lines"], raw)
        at = number(d["absolute_offset"], raw)
        subs = []
        for m in d["submatches"]:
            if set(m) != {"match", "start", "end"}:
                fail("submatch", raw)
            s, e = number(m["start"], raw), number(m["end"], raw)
            if not s < e <= len(line) or line[s:e] != data(m["match"], raw):
                fail("submatch bounds", raw)
            subs.append("%d-%d" % (s, e))
            if mode == "offsets":
                sys.stdout.buffer.write(b"%d:%s\n" % (at + s, line[s:e]))
        if t == "context" and subs:
            fail("context submatches", raw)
        out.append("%s %r %d@%d %r [%s]" % (t, path, number(d["line_number"], raw),
                                           at, line, " ".join(subs)))
    elif t == "end":
        if set(d) != {"path", "binary_offset", "stats"} or path not in printed:
            fail("end", raw)
        b = d["binary_offset"]
        if b is not None:
            number(b, raw)
        if d["stats"]["bytes_printed"] != printed[path]:
            fail("end bytes_printed", raw)
        total += printed.pop(path)
        out.append("end %r binary=%s %s" % (path, b, stats(d["stats"], raw)))
    else:
        fail("type", raw)
if printed:
    fail("begin without end", list(printed))
if mode == "records":
    sys.stdout.write("".join(line + "\n" for line in out))
)py";

struct checked {
  std::string records;  // the checker's lines, or its complaint
  std::string err;      // lorq's standard error
  int status;           // lorq's status
};

// Runs lorq with args in dir, then the checker over its output.
checked run_json(std::vector<std::string> args, std::string const &dir,
                 std::string const &mode = "records",
                 std::vector<std::string> const &env = {}) {
  lorq_options o;
  o.cwd = dir;
  // The elapsed times differ from run to run: the cases compare thread
  // counts themselves, after the checker.
  o.single_run = true;
  o.env = env;
  args.insert(args.begin(), "--json");
  lorq_run r = run_lorq(args, "", o);
  lorq_options py;
  py.program = "python3";
  py.single_run = true;
  lorq_run c = run_lorq({"-c", checker, mode}, r.out, py);
  EXPECT_EQ(c.status, 0) << c.out << c.err;
  return {c.out, r.err, r.status};
}

}  // namespace

TEST(JsonOutput, RecordsOfEveryKind) {
  temp_dir t;
  t.write("f", "a foo bar foo\nnothing\n  foo\n");
  t.write("esc", "tab\there \"q\" back\\slash \x01 foo\xe2\x80\xa8x\n");
  t.write("bad",
          "\xc3\xa9\xff"
          "foo\n");
  t.write(
      "\xff"
      "name",
      "foo\n");
  t.write("bin", std::string("foo\nab\0cd foo\n", 14));
  t.write("none", "x\n");
  t.write("dos", "a\r\nfoo\r\n");
  struct row {
    std::vector<std::string> args;
    std::string want;
  };
  std::vector<row> const rows = {
      {{"foo", "f"},
       "begin b'f'\n"
       "match b'f' 1@0 b'a foo bar foo\\n' [2-5 10-13]\n"
       "match b'f' 3@22 b'  foo\\n' [2-5]\n"
       "end b'f' binary=None searches=1 searches_with_match=1 "
       "bytes_searched=28 bytes_printed=434 matched_lines=2 matches=3\n"
       "summary searches=1 searches_with_match=1 bytes_searched=28 "
       "bytes_printed=434 matched_lines=2 matches=3\n"},
      // Escapes, invalid UTF-8 in a line and in a name; a file without a
      // selected line has no records but counts as searched.
      {{"foo", "esc", "bad",
        "\xff"
        "name",
        "none"},
       "begin b'esc'\n"
       "match b'esc' 1@0 b'tab\\there \"q\" back\\\\slash \\x01 "
       "foo\\xe2\\x80\\xa8x\\n' [26-29]\n"
       "end b'esc' binary=None searches=1 searches_with_match=1 "
       "bytes_searched=34 bytes_printed=259 matched_lines=1 matches=1\n"
       "begin b'bad'\n"
       "match b'bad' 1@0 b'\\xc3\\xa9\\xfffoo\\n' [3-6]\n"
       "end b'bad' binary=None searches=1 searches_with_match=1 "
       "bytes_searched=7 bytes_printed=223 matched_lines=1 matches=1\n"
       "begin b'\\xffname'\n"
       "match b'\\xffname' 1@0 b'foo\\n' [0-3]\n"
       "end b'\\xffname' binary=None searches=1 searches_with_match=1 "
       "bytes_searched=4 bytes_printed=227 matched_lines=1 matches=1\n"
       "summary searches=4 searches_with_match=3 bytes_searched=47 "
       "bytes_printed=709 matched_lines=3 matches=3\n"},
      // A binary file: no line records, the marker's offset.
      {{"foo", "bin"},
       "begin b'bin'\n"
       "end b'bin' binary=6 searches=1 searches_with_match=1 "
       "bytes_searched=14 bytes_printed=48 matched_lines=1 matches=0\n"
       "summary searches=1 searches_with_match=1 bytes_searched=14 "
       "bytes_printed=48 matched_lines=1 matches=0\n"},
      // -v: selected lines hold no match, context lines no submatches.
      {{"-v", "-A1", "foo", "f"},
       "begin b'f'\n"
       "match b'f' 2@14 b'nothing\\n' []\n"
       "context b'f' 3@22 b'  foo\\n' []\n"
       "end b'f' binary=None searches=1 searches_with_match=1 "
       "bytes_searched=28 bytes_printed=302 matched_lines=1 matches=0\n"
       "summary searches=1 searches_with_match=1 bytes_searched=28 "
       "bytes_printed=302 matched_lines=1 matches=0\n"},
      // Offsets in the file, carriage returns of DOS text counted.
      {{"foo", "dos"},
       "begin b'dos'\n"
       "match b'dos' 2@3 b'foo\\n' [0-3]\n"
       "end b'dos' binary=None searches=1 searches_with_match=1 "
       "bytes_searched=6 bytes_printed=215 matched_lines=1 matches=1\n"
       "summary searches=1 searches_with_match=1 bytes_searched=6 "
       "bytes_printed=215 matched_lines=1 matches=1\n"},
      {{"zzz", "f"},
       "summary searches=1 searches_with_match=0 bytes_searched=28 "
       "bytes_printed=0 matched_lines=0 matches=0\n"},
  };
  for (auto const &r : rows) {
    checked c = run_json(r.args, t.path);
    EXPECT_EQ(c.records, r.want) << r.args[0];
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(c.status, r.args[0] == "zzz" ? 1 : 0);
  }
}

// Every submatch's file offset and text are what -o -b prints, in both
// locales (the UTF-8 one matches a character where C sees two bytes).
TEST(JsonOutput, OffsetsAgreeWithOnlyMatchingOffsets) {
  temp_dir t;
  t.write("f",
          "a foo bar foo\nxx \xc3\xa9t\xc3\xa9 foo\n\xff"
          "fo\xc3\xa9\n");
  for (bool utf8 : {false, true}) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{"-E", "fo.|t"},
          {"-E", "o*"},
          {"-i", "FOO"},
          {"-w", "foo"},
          {"-E", ".\xc3\xa9"}}) {
      lorq_options o;
      o.cwd = t.path;
      if (utf8) o.env = {"LC_ALL=C.UTF-8"};
      std::vector<std::string> plain = {"-o", "-b"};
      plain.insert(plain.end(), args.begin(), args.end());
      plain.push_back("f");
      lorq_run want = run_lorq(plain, "", o);
      args.push_back("f");
      checked c = run_json(args, t.path, "offsets", o.env);
      EXPECT_EQ(escaped(c.records), escaped(want.out))
          << args[1] << (utf8 ? " in UTF-8" : " in C");
      EXPECT_EQ(c.status, want.status);
    }
  }
}

// Over a tree the records are the same at one and at eight threads: each
// file's records together, files in the one-thread order.
TEST(JsonOutput, TreeAtOneAndEightThreads) {
  temp_dir t;
  for (int i = 0; i < 20; i++)
    t.write("d" + std::to_string(i % 3) + "/f" + std::to_string(i),
            "foo " + std::to_string(i) + "\nbar\nfoo\n");
  checked one = run_json({"-j1", "-C1", "-r", "foo", "."}, t.path);
  checked eight = run_json({"-j8", "-C1", "-r", "foo", "."}, t.path);
  EXPECT_EQ(one.records, eight.records);
  EXPECT_NE(one.records.find("summary searches=20 searches_with_match=20"),
            std::string::npos)
      << one.records;
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(eight.status, 0);
}

// A file large enough to be cut into parts is searched whole under --json:
// the records at four threads are those of one.
TEST(JsonOutput, LargeFileAtFourThreads) {
  temp_dir t;
  t.write("big", lines_with_matches(300));
  checked one = run_json({"-C1", "foo", "big"}, t.path);
  checked four = run_json({"-j4", "-C1", "foo", "big"}, t.path, "records",
                          {"LORQ_TEST_ONLY_PART_SIZE=64"});
  EXPECT_EQ(four.records, one.records);
  EXPECT_NE(one.records.find("matched_lines=43"), std::string::npos)
      << one.records;
}

TEST(JsonOutput, RefusedWithCountsAndListings) {
  for (char const *option : {"-c", "-l", "-L", "-q"}) {
    lorq_run r = run_lorq({"--json", option, "x"}, "x\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("lorq: --json cannot be combined with ") +
                         option + "\n");
    EXPECT_EQ(r.status, 2);
  }
}
