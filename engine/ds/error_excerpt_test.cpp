// An error about a record whose id, or a value, is huge shows an excerpt of
// it: the message keeps its words around a kilobyte of the text.
#include <string>

#include "engine/ds/ds_test_env.h"

namespace engine::ds {
namespace {

std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  s.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// Each failing query names the text $k: a record id's key, the value a
// unique index holds twice, or an operand. With a short text the message is
// exactly head, the text as shown and tail; with a text of 200,000
// characters it is under 2 KB, starts as the short one does, and ends with
// the mark of the cut (after whole characters) and tail.
TEST(ErrorExcerpt, LongRecordIdsAndValuesAreCutInMessages) {
  const struct {
    const char* what;
    const char* schema;  // nullptr: none
    const char* failing;
    std::string head;
    std::string shown;
    std::string tail;
    int kept;  // the bytes of the key's text the long form keeps
  } rows[] = {
      {"a field's type", "DEFINE TABLE a SCHEMAFULL; DEFINE FIELD n ON a TYPE int;",
       "CREATE type::thing('a', $k) SET n = 'x'", "Found 'x' for field `n`, with record `a:", "\u27e8\u00e9\u00e9\u00e9\u27e9",
       "`, but expected a int", 1023},
      {"a field's ASSERT", "DEFINE FIELD m ON b ASSERT $value > 0;", "CREATE type::thing('b', $k) SET m = -1",
       "Found -1 for field `m`, with record `b:", "\u27e8\u00e9\u00e9\u00e9\u27e9", "`, but field must conform to: $value > 0",
       1023},
      {"a unique index", "DEFINE INDEX u ON c FIELDS s UNIQUE; CREATE c:1 SET s = $k;", "CREATE c:2 SET s = $k",
       "Database index `u` already contains ", "'\u00e9\u00e9\u00e9'", ", with record `c:1`", 1023},
      // The value a conversion refused, passed on from its error.
      {"a parameter's type", nullptr, "LET $x: int = $k", "Found ", "'\u00e9\u00e9\u00e9'",
       " for param $x, but expected a int", 1023},
      // An operand's plain text: a string's own characters, else its MarqueeQL text.
      {"a string operand", nullptr, "RETURN $k * 2", "Cannot perform multiplication with '", "\u00e9\u00e9\u00e9",
       "' and '2'", 1024},
      {"an object operand", nullptr, "RETURN { a: $k } - 1", "Cannot perform subtraction with '",
       "{ a: '\u00e9\u00e9\u00e9' }", "' and '1'", 1024},
      {"a thrown value", nullptr, "THROW $k", "An error occurred: ", "\u00e9\u00e9\u00e9", "", 1024},
  };
  for (const bool huge : {false, true}) {
    fixture::Engine e;
    const ctx::Variables vars{{"k", sql::Value(repeat("\u00e9", huge ? 200000 : 3))}};
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(r.what) + (huge ? ", huge" : ", short"));
      if (r.schema) {
        for (const std::string& line : e.run(r.schema, nullptr, &vars)) ASSERT_FALSE(line.starts_with("error")) << line;
      }
      const fixture::Lines out = e.run(r.failing, nullptr, &vars);
      ASSERT_EQ(out.size(), 1u);
      const std::string& m = out[0];
      if (!huge) {
        EXPECT_EQ(m, "error: " + r.head + r.shown + r.tail);
        continue;
      }
      EXPECT_LT(m.size(), 2048u) << m.substr(0, 200);
      const std::string opening = r.shown.substr(0, r.shown.find("\u00e9") + 2);
      EXPECT_TRUE(m.starts_with("error: " + r.head + opening)) << m.substr(0, 200);
      const std::string ending = "... (cut after " + std::to_string(r.kept) + " bytes)" + r.tail;
      EXPECT_TRUE(m.ends_with(ending)) << m.substr(m.size() - std::min<std::size_t>(m.size(), 200));
    }
  }
}

}  // namespace
}  // namespace engine::ds
