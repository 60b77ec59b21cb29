// Python's json module as the oracle of the text form: every text parses,
// keys come in the order written, strings escape as json.dumps escapes, and
// every float is repr's shortest digits (a single's own for the two BM25
// constants) laid out as the writer lays them out.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

#include "engine/sql/statement/statement.h"
#include "engine/sql/value.h"
#include "engine/syn/query.h"
#include "engine/syn/test_texts.h"
#include "sdk/json/write.h"

namespace engine::sql {
namespace {

// Draws random values for the oracle from one seeded generator. Nesting ends because value, id and
// geometry pass a depth down and, past a limit, pick from their leaf cases alone. UUIDs do not
// come from rng_, so the seed does not fix them.
class ValueGen {
 public:
  explicit ValueGen(std::uint32_t seed) : rng_(seed) {}

  std::uint64_t bits() { return std::uniform_int_distribution<std::uint64_t>()(rng_); }
  // Uniform over 0 to n - 1. n must be at least 1, since n - 1 wraps around for zero.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  // About a third of the draws are fixed edge cases, a third are raw bit patterns, which may be
  // NaN, infinite or subnormal, and a third are scaled integers of ordinary size.
  double real() {
    static const double kFixed[] = {0.0,  -0.0,    1.0,    0.1,    1e16,   1e15,  9.999999999999998e15, 1e-5,
                                    1e-6, 9.5e-6,  5e-324, 1.7976931348623157e308, 123.456, -2.5e300, 0.3,
                                    NAN,  INFINITY, -INFINITY};
    if (pick(3) == 0) return kFixed[pick(std::size(kFixed))];
    if (pick(2) == 0) return std::bit_cast<double>(bits());
    // Shifting by 11 leaves 53 bits, which a double holds exactly; the exponent runs from -100 to
    // 39.
    return std::ldexp(static_cast<double>(bits() >> 11), static_cast<int>(pick(140)) - 100);
  }
  // Joins up to five pieces, chosen for their escapes and for UTF-8 of two, three and four bytes.
  std::string text() {
    static const char* const kPieces[] = {"a", "\"", "\\", "\n", "\r", "\t", "\b", "\f", "\x01", "\x1f", "\x7f",
                                          "/", "\xc3\xa9", "\xe2\x9f\xa8", "\xf0\x9f\x98\x80", " ", "None", "0"};
    std::string s;
    for (std::size_t i = pick(6); i > 0; --i) s += kPieces[pick(std::size(kPieces))];
    // The pieces are C strings and would end at a NUL, so it is appended separately.
    if (pick(8) == 0) s.push_back('\0');
    return s;
  }
  // Cases 4 and 5 hold a nested value, so they are left out once depth passes 2.
  Id id(int depth) {
    switch (pick(depth > 2 ? 4 : 6)) {
      case 0: return Id(static_cast<std::int64_t>(bits()));
      case 1: return Id(text());
      case 2: return Id(Gen(pick(3)));
      case 3: return Id(Uuid::new_v4());
      case 4: return Id(Array{value(depth + 1)});
      default: {
        Object o;
        o.emplace(text(), value(depth + 1));
        return Id(std::move(o));
      }
    }
  }
  Point point() { return Point{real(), real()}; }
  Line line() { return Line{{point(), point()}}; }
  // Case 4, the collection, is the one that recurses; past depth 2 it is not drawn.
  Geometry geometry(int depth) {
    switch (pick(depth > 2 ? 4 : 5)) {
      case 0: return Geometry{point()};
      case 1: return Geometry{line()};
      case 2: return Geometry{Polygon{line(), {line()}}};
      case 3: return Geometry{MultiPoint{{point()}}};
      default: return Geometry{Collection{{geometry(depth + 1), geometry(depth + 1)}}};
    }
  }
  // Cases 0 to 13 hold no further value and are the whole choice past depth 3. A new leaf kind
  // must go below 14 and both counts must grow with it.
  Value value(int depth = 0) {
    switch (pick(depth > 3 ? 14 : 20)) {
      case 0: return Value(None{});
      case 1: return Value(Null{});
      case 2: return Value(pick(2) == 0);
      case 3: return Value(static_cast<std::int64_t>(bits()));
      case 4: return Value(real());
      // The random shift spreads mantissas from one bit to 64; the scale runs from 0 to 28.
      case 5: return Value(*Decimal::from_parts(bits() >> pick(64), static_cast<std::uint32_t>(pick(29)), pick(2)));
      case 6: return Value(text());
      case 7: return Value(*Duration::from_parts(bits(), bits() % 1'000'000'000));
      case 8: return Value(Datetime::from_unix_nanos(static_cast<std::int64_t>(bits())));
      case 9: return Value(Uuid::new_v7());
      case 10: return Value(Bytes{{static_cast<std::uint8_t>(bits()), 0, 255}});
      case 11: return Value(Param{text()});
      // Draws constants numbered 0 to 21; one with a higher number would not be generated.
      case 12: return Value(Constant(pick(22)));
      case 13: return Value(Mock{Mock::Range{text(), bits(), bits()}});
      case 14: {
        Array a;
        for (std::size_t i = pick(4); i > 0; --i) a.push_back(value(depth + 1));
        return Value(std::move(a));
      }
      case 15: {
        Object o;
        for (std::size_t i = pick(4); i > 0; --i) o.emplace(text(), value(depth + 1));
        return Value(std::move(o));
      }
      case 16: return Value(Thing{text(), id(depth)});
      case 17: return Value(geometry(depth));
      case 18: return Value(Range{Bound<Value>::included(value(depth + 1)), Bound<Value>::unbounded()});
      default:
        return Value(Edges{Dir(pick(3)), Thing{text(), id(depth)}, {Table{text()}, Table{text()}}});
    }
  }

 private:
  std::mt19937_64 rng_;
};

struct Written {
  std::string origin;
  std::string text;
};

// Python's reading of each text, written back by the same rules; a line
// starting "! " for a text it refuses.
std::vector<std::string> oracle(const std::vector<Written>& texts) {
  // Without the variable, the script is looked up from the current directory.
  const char* root = std::getenv("PINEBOX_SOURCE_DIR");
  const auto script = std::filesystem::path(root ? root : ".") / "tools/json/json_oracle.py";
  // The process id keeps test processes running at the same time from sharing a file.
  const auto input = std::filesystem::temp_directory_path() / ("pinebox-json-" + std::to_string(::getpid()));
  {
    // The inner scope closes the stream, so the file is fully written before Python opens it. One
    // text per line works because line breaks inside strings are escaped.
    std::ofstream out(input, std::ios::binary);
    for (const auto& w : texts) out << w.text << '\n';
  }
  const std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + input.string() + "'";
  std::vector<std::string> lines;
  FILE* f = popen(cmd.c_str(), "r");
  if (f) {
    std::string all;
    char buf[1 << 16];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) all.append(buf, n);
    const int status = pclose(f);
    // A failed script yields no lines at all, so the caller's size check fails instead of
    // comparing partial output.
    if (status == 0) {
      std::istringstream in(all);
      for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
  }
  std::filesystem::remove(input);
  return lines;
}

// The text and the tree are first compared with each other, then all the texts go to Python in one
// run, as starting an interpreter per value would be slow.
TEST(JsonOracle, GeneratedValuesAndParsedStatements) {
  std::vector<Written> texts;
  ValueGen gen(20261216);
  for (int i = 0; i < 3000; ++i) {
    const Value v = gen.value();
    Written w{"generated value " + std::to_string(i), ""};
    ASSERT_TRUE(sdk::json::json_write(w.text, v));
    auto tree = sdk::json::json_value(v);
    ASSERT_TRUE(tree);
    ASSERT_EQ(sdk::json::to_text(*tree), w.text);
    texts.push_back(std::move(w));
  }
  for (const auto& [file, t] : syn::test_texts::parser_test_texts()) {
    if (t.empty()) continue;
    auto q = syn::parse(t);
    // Texts that the parser refuses are skipped, as there is no statement to write.
    if (!q) continue;
    for (const auto& s : q->statements) {
      Written w{file + ": " + t, ""};
      ASSERT_TRUE(sdk::json::json_write(w.text, s));
      auto tree = sdk::json::json_value(s);
      ASSERT_TRUE(tree);
      // Only the BM25 singles may differ between the forms.
      if (w.text.find(R"("Bm":{)") == std::string::npos) {
        // Quotes inside strings are escaped, so a string that merely contains the marker does not
        // switch this comparison off.
        EXPECT_EQ(sdk::json::to_text(*tree), w.text) << w.origin;
      }
      // Statements with BM25 constants still go to Python, even though their tree was not
      // compared.
      texts.push_back(std::move(w));
    }
  }
  // The generated values alone make 3000, so more means that at least one statement was parsed and
  // written.
  ASSERT_GT(texts.size(), 3000u) << "the parser's test texts are missing";
  const auto back = oracle(texts);
  ASSERT_EQ(back.size(), texts.size()) << "python3 is needed for this test";
  std::size_t failures = 0;
  // Stops after 20 mismatches, so one broad error does not flood the log.
  for (std::size_t i = 0; i < texts.size() && failures < 20; ++i)
    if (back[i] != texts[i].text) {
      ++failures;
      ADD_FAILURE() << texts[i].origin << "\nwritten: " << texts[i].text << "\npython:  " << back[i];
    }
}

}  // namespace
}  // namespace engine::sql
