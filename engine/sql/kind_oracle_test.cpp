// Text casts checked against a table that Python's int, float, decimal, uuid
// and datetime computed (tools/kinds/kind_oracle.py regenerates it).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "engine/sql/kind.h"
#include "engine/syn/record_id.h"

namespace engine::sql {
namespace {

// Renders the bits rather than a rounded decimal, so the match is exact and 0.0 and -0.0 stay
// apart: 1.5 gives 3ff8000000000000. NaN has many bit patterns, so it gets one word. The buffer
// holds 16 digits and the terminator.
std::string float_text(double f) {
  if (std::isnan(f)) return "nan";
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(f)));
  return buf;
}

// The cast's result in the table's form, "!" for a refusal.
std::string cast(const std::string& kind, const std::string& text) {
  // A table row naming a kind outside this map makes at() throw, so a new kind needs its entry
  // here.
  static const std::map<std::string, Kind, std::less<>> kinds = {
      {"int", Kind{Kind::Int{}}},         {"float", Kind{Kind::Float{}}}, {"number", Kind{Kind::Number{}}},
      {"decimal", Kind{Kind::Decimal{}}}, {"uuid", Kind{Kind::Uuid{}}},   {"datetime", Kind{Kind::Datetime{}}},
  };
  auto r = convert_to(Value(text), kinds.at(kind), syn::cast_readers());
  // A ConvertTo refusal is the expected kind of failure; another error yields text that shows up
  // as a mismatch.
  if (!r) return r.error().is(err::Kind::ConvertTo) ? "!" : "unexpected " + r.error().message();
  const Value& v = *r;
  if (v.is_number()) {
    const Number& n = v.as_number();
    std::string prefix = kind == "number" ? (n.is_int() ? "int " : "float ") : "";
    if (n.is_int()) return prefix + std::to_string(n.as_int());
    if (n.is_float()) return prefix + float_text(n.as_float());
    return n.as_decimal().to_string();
  }
  if (v.is(ValueKind::Uuid)) return v.as_uuid().to_string();
  if (v.is(ValueKind::Datetime)) return v.as_datetime().to_rfc3339();
  return "unexpected " + v.to_string();
}

TEST(KindOracle, TextCastsAgreeWithPython) {
  const char* root = std::getenv("PINEBOX_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/engine/sql/kind_oracle.txt");
  ASSERT_TRUE(in) << "kind_oracle.txt not found";
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    // Splits at the first and the last tab, so the text between may itself hold tabs. With one tab
    // or none both positions coincide and the test stops.
    const auto a = line.find('\t'), b = line.rfind('\t');
    ASSERT_NE(a, b) << line;
    const std::string kind = line.substr(0, a), text = line.substr(a + 1, b - a - 1), want = line.substr(b + 1);
    EXPECT_EQ(cast(kind, text), want) << kind << " <" << text << ">";
    ++rows;
  }
  // Keeps a truncated table from passing on few rows.
  EXPECT_GT(rows, 1000);
}

}  // namespace
}  // namespace engine::sql
