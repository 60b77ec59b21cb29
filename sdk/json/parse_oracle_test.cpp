// The tree the reader builds from generated JSON texts against what Python's
// json module reads from them: kinds, numbers to the bit, text to the byte,
// key order and repeated keys, and which texts are refused. Python reads a
// number beyond the float range as an infinity, which the tree refuses; no
// text here holds one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/json/parse.h"

namespace sdk::json {
namespace {

// Prints one row per text: the text in hex, a space, then its canonical form or the word error.
// Hex keeps line feeds and blanks inside a text from breaking the row format. The fixed seed
// repeats the same choices on each run, and the raw literal hands the backslashes to Python
// unchanged. Every fifth text is cut, extended or altered, though some of these remain valid, so
// json.loads decides what is expected. Integers outside the 64-bit ranges are turned into floats,
// as the tree holds them.
constexpr const char* kOracle = R"PY(
import json, random, struct
rng = random.Random(11)

def s_lit(s):
    out = '"'
    for ch in s:
        r = rng.randrange(6)
        if ch in '"\\' or ord(ch) < 0x20 or r == 0:
            if ch == '"': out += '\\"'
            elif ch == '\\': out += '\\\\'
            elif ch == '\n' and r < 3: out += '\\n'
            elif ch == '/' and r < 3: out += '\\/'
            elif ord(ch) > 0xFFFF:
                c = ord(ch) - 0x10000
                out += '\\u%04x\\u%04X' % (0xD800 + (c >> 10), 0xDC00 + (c & 0x3FF))
            else: out += '\\u%04x' % ord(ch)
        else: out += ch
    return out + '"'

def text():
    return ''.join(rng.choice(['a', 'Z', ' ', '"', '\\', '/', '\n', '\t', '\0', 'é', '€', '😀', '\x1f', 'k'])
                   for _ in range(rng.randrange(6)))

def number():
    k = rng.randrange(9)
    if k == 0: return str(rng.randrange(0, 2**64))
    if k == 1: return str(-rng.randrange(1, 2**63 + 1))
    if k == 2: return str(rng.choice([2**64, 2**64 + 1, -2**63 - 1, 10**30, -10**40]))
    if k == 3: return rng.choice(['-0', '0', '-0.0', '0.0', '1E2', '1e-2', '-1.5e+300', '4.9e-324', '2.5E-7'])
    if k == 4: return '%d.%d' % (rng.randrange(-10**6, 10**6), rng.randrange(10**8))
    if k == 5: return '%de%d' % (rng.randrange(-99, 99), rng.randrange(-320, 300))
    if k == 6: return repr(rng.uniform(-1e10, 1e10))
    return str(rng.randrange(-1000, 1000))

def ws():
    return rng.choice(['', '', ' ', '\n', '\t ', '\r\n'])

def value(depth):
    k = rng.randrange(8 if depth < 4 else 5)
    if k == 0: return rng.choice(['null', 'true', 'false'])
    if k in (1, 2): return number()
    if k in (3, 4): return s_lit(text())
    if k == 5:
        return '[' + ','.join(ws() + value(depth + 1) + ws() for _ in range(rng.randrange(4))) + ']'
    keys = ['a', 'b', 'a', '', 'é', 'k\u0000', 'B']
    return '{' + ','.join(ws() + s_lit(rng.choice(keys)) + ws() + ':' + ws() + value(depth + 1)
                          for _ in range(rng.randrange(5))) + '}'

def canon(v):
    if v is None: return 'n'
    if v is True: return 't'
    if v is False: return 'f'
    if isinstance(v, int):
        if 0 <= v < 2**64: return 'u%d' % v
        if -2**63 <= v < 0: return 'i%d' % v
        v = float(v)
    if isinstance(v, float): return 'd' + struct.pack('>d', v).hex()
    if isinstance(v, str): return 's' + v.encode('utf-8').hex() + ';'
    if isinstance(v, list): return '[' + ','.join(canon(e) for e in v) + ']'
    return '{' + ','.join(canon(k) + ':' + canon(e) for k, e in v.items()) + '}'

for i in range(3000):
    t = ws() + value(0) + ws()
    if i % 5 == 4:
        t = rng.choice([t[:rng.randrange(len(t))], t + rng.choice([',', ' x', ' 1', ']']), '[' + t, t.replace(':', ' ', 1)])
    try:
        want = canon(json.loads(t))
    except ValueError:
        want = 'error'
    print(t.encode('utf-8').hex(), want)
)PY";

// Lower case, high digit first, to match Python's bytes.hex(). The loop variable is unsigned
// because a byte such as 0xC3 could be negative as a plain char and index before the table; here
// it gives "c3".
std::string hex(std::string_view s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) out += d[c >> 4], out += d[c & 15];
  return out;
}

// Must spell each value exactly as canon in the script does. The leading letter carries the kind,
// so 1 gives "u1" and 1.0 gives "d3ff0000000000000" and the two cannot be confused. Recursion is
// shallow here, as the generator opens no container below its fourth level.
std::string canon(const Json& j) {
  switch (j.kind()) {
    case Json::Kind::Null: return "n";
    case Json::Kind::Bool: return j.as_bool() ? "t" : "f";
    case Json::Kind::U64: return "u" + std::to_string(j.as_u64());
    case Json::Kind::I64: return "i" + std::to_string(j.as_i64());
    case Json::Kind::F64: {
      const double d = j.as_f64();
      std::uint64_t bits;
      std::memcpy(&bits, &d, 8);
      std::string b(8, '\0');
      // Takes the top byte first, which gives the big-endian order of struct.pack('>d') on any
      // host. Comparing bits also tells -0.0 from 0.0, which compare equal as values.
      for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(bits >> (56 - 8 * i));
      return "d" + hex(b);
    }
    case Json::Kind::String: return "s" + hex(j.as_string()) + ";";
    case Json::Kind::Array: {
      std::string s = "[";
      for (std::size_t i = 0; i < j.as_array().size(); ++i) s += (i ? "," : "") + canon(j.as_array()[i]);
      return s + "]";
    }
    case Json::Kind::Object: {
      std::string s = "{";
      bool first = true;
      for (const auto& [k, v] : j.as_object()) {
        // Keys are written like string values and in stored order, so order is tested too. For
        // {"a":1,"b":2,"a":3} both sides must give {s61;:u3,s62;:u2}.
        s += (first ? "s" : ",s") + hex(k) + ";:" + canon(v);
        first = false;
      }
      return s + "}";
    }
  }
  // Every kind returns above; this only gives the function a value on its last path.
  return "?";
}

TEST(JsonParseOracle, AgreesWithPython) {
  // The quoted EOF stops the shell from expanding dollar signs and backslashes in the script,
  // which Python reads from standard input. No line of the script may be just EOF.
  const std::string cmd = std::string("/usr/bin/python3 - <<'EOF'\n") + kOracle + "\nEOF\n";
  FILE* f = popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr) << "python3 is needed for this test";
  std::string out;
  char buf[4096];
  // Reads to the end before pclose, so the script can finish writing and its exit status is
  // meaningful.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  ASSERT_EQ(pclose(f), 0) << "python3 is needed for this test";
  std::size_t rows = 0, accepted = 0;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    // A last line without a line feed is still taken whole, and the loop then ends.
    at = end == std::string::npos ? out.size() : end + 1;
    const auto sp = line.find(' ');
    ASSERT_NE(sp, std::string::npos);
    std::string text;
    // Two hex digits make one byte. A text cut down to nothing puts the space at position 0, so
    // the loop does not run and the empty text is parsed.
    for (std::size_t i = 0; i + 1 < sp; i += 2) text += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    const std::string want = line.substr(sp + 1);
    auto got = parse(text);
    EXPECT_EQ(got ? canon(*got) : "error", want) << text << (got ? "" : "\n" + got.error().message());
    ++rows;
    // Counts by Python's verdict, not the reader's.
    accepted += want != "error";
  }
  // Matches the script's range(3000), so lost rows are noticed.
  EXPECT_EQ(rows, 3000u);
  // Four in five texts, 2400, are left undamaged, so a lower count means the generator no longer
  // yields mostly valid JSON.
  EXPECT_GT(accepted, 2000u);
}

}  // namespace
}  // namespace sdk::json
