// Generated values written as JSON text read back as equal values, which
// write the same text again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "base/describe_debug.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/statement_ops.h"
#include "engine/sql/value.h"
#include "engine/syn/query.h"
#include "engine/syn/test_texts.h"
#include "sdk/json/parse.h"
#include "sdk/json/read.h"
#include "sdk/json/write.h"

namespace sdk::json {
namespace {

namespace sql = engine::sql;

// Builds random SQL values from one seeded generator. value picks a kind and calls the helpers,
// which call value again for nested parts with a greater depth. The draws all come from rng_ in
// call order, so adding or removing a single pick changes the values that follow it.
class ValueGen {
 public:
  explicit ValueGen(unsigned seed) : rng_(seed) {}

  sql::Value value(int depth) {
    // While depth is under 3 the pick also covers arrays (2 in 20) and objects (3 in 20); from
    // depth 3 on only the first 15 cases remain. Record ids, edges and ranges can still nest
    // there, so depth makes nesting rarer but sets no hard bound.
    switch (pick(depth < 3 ? 20 : 15)) {
      case 0: return sql::Value(sql::None{});
      case 1: return sql::Value(sql::Null{});
      case 2: return sql::Value(pick(2) == 1);
      case 3: return sql::Value(number());
      case 4: return sql::Value(text());
      // The nanoseconds stay under one second, so nothing carries into the seconds and the
      // unchecked result holds even for seconds near the 64-bit limit.
      case 5: return sql::Value(*sql::Duration::from_parts(u64(), pick(1000000000)));
      // Seconds run from -200000000000 to 199999999999, some 6300 years either side of 1970. The
      // result is dereferenced unchecked, so a wider range must still be one that from_unix
      // accepts.
      case 6: return sql::Value(*sql::Datetime::from_unix(static_cast<std::int64_t>(u64() % 400000000000) - 200000000000, pick(1000000000)));
      case 7: return sql::Value(uuid());
      case 8: {
        sql::Bytes b;
        for (std::size_t n = pick(5); n > 0; --n) b.data.push_back(static_cast<std::uint8_t>(pick(256)));
        return sql::Value(std::move(b));
      }
      case 9: return sql::Value(sql::Param{text()});
      case 10: return sql::Value(sql::Table{text()});
      case 11: return sql::Value(*sql::Regex::parse(pick(2) ? "a+b" : "^[0-9]{2,}$"));
      case 12: return sql::Value(thing(depth));
      case 13: {
        sql::Edges e;
        e.dir = static_cast<sql::Dir>(pick(3));
        e.from = thing(depth);
        for (std::size_t n = pick(3); n > 0; --n) e.what.push_back(sql::Table{text()});
        return sql::Value(std::move(e));
      }
      // Braces evaluate their elements left to right, so the first bound takes its draws before
      // the second.
      case 14: return sql::Value(sql::Range{bound(depth), bound(depth)});
      case 15:
      case 16: {
        sql::Array a;
        for (std::size_t n = pick(4); n > 0; --n) a.push_back(value(depth + 1));
        return sql::Value(std::move(a));
      }
      default: return sql::Value(object(depth));
    }
  }

 private:
  // The distribution includes both ends, hence n - 1. n must be at least 1, as 0 would wrap to the
  // largest size_t.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  // The shift by 0 to 63 bits spreads the magnitudes: a shift of 60 leaves at most 15, where
  // unshifted draws would nearly all be huge.
  std::uint64_t u64() { return rng_() >> pick(64); }

  sql::Number number() {
    switch (pick(3)) {
      case 0: return sql::Number(static_cast<std::int64_t>(u64()) * (pick(2) ? 1 : -1));
      case 1: {
        // Any finite bit pattern.
        for (;;) {
          // A draw whose bits spell NaN or an infinity is thrown away and drawn again, since such
          // a float would not survive the JSON text.
          const std::uint64_t bits = rng_();
          double d;
          std::memcpy(&d, &bits, 8);
          // One time in four the float is a whole number from -1000 to 999, which random bits
          // would hardly ever give.
          if (std::isfinite(d)) return sql::Number(pick(4) ? d : static_cast<double>(static_cast<std::int64_t>(bits % 2000) - 1000));
        }
      }
      default: {
        std::string t = std::to_string(static_cast<std::int64_t>(u64() % 100000000) - 50000000);
        // The fraction is not padded: 7 gives ".7" and 1200 gives ".1200", so trailing zeros occur
        // too.
        if (pick(2)) t += "." + std::to_string(pick(10000));
        return sql::Number(*sql::Decimal::parse(t));
      }
    }
  }
  std::string text() {
    // Mixes characters that JSON must escape with UTF-8 sequences of two, three and four bytes.
    // None holds a NUL, because strings, tables, params and object keys refuse one when read.
    static const char* const parts[] = {"a", "Z", "_", " ", "\"", "\\", "\n", "\x01", "é", "⟩", "😀", "snippets", "1"};
    std::string s;
    for (std::size_t n = pick(5); n > 0; --n) s += parts[pick(std::size(parts))];
    return s;
  }
  sql::Uuid uuid() {
    base::uuid::Bytes16 b;
    for (auto& x : b) x = static_cast<std::uint8_t>(pick(256));
    return sql::Uuid(b);
  }
  sql::Object object(int depth) {
    sql::Object o;
    // text() can repeat itself, often as the empty string, and a repeated key overwrites, so the
    // object may end up with fewer than n entries.
    for (std::size_t n = pick(4); n > 0; --n) o.insert_or_assign(text(), value(depth + 1));
    return o;
  }
  sql::Id id(int depth, bool ranges) {
    // Without ranges the last case is left out, so the bound of an id range is never itself a
    // range.
    switch (pick(ranges ? 7 : 6)) {
      case 0: return sql::Id(static_cast<std::int64_t>(u64()));
      case 1: {
        std::string s = text();
        if (pick(4) == 0) s.push_back('\0');  // plain text keeps NUL
        return sql::Id(std::move(s));
      }
      case 2: return sql::Id(uuid());
      case 3: {
        sql::Array a;
        for (std::size_t n = pick(3); n > 0; --n) a.push_back(value(depth + 1));
        return sql::Id(std::move(a));
      }
      case 4: return sql::Id(object(depth));
      case 5: return sql::Id(static_cast<sql::Gen>(pick(3)));
      default: return sql::Id(sql::IdRange{id_bound(depth), id_bound(depth)});
    }
  }
  sql::Bound<sql::Id> id_bound(int depth) {
    switch (pick(3)) {
      case 0: return sql::Bound<sql::Id>::unbounded();
      case 1: return sql::Bound<sql::Id>::included(id(depth + 1, false));
      default: return sql::Bound<sql::Id>::excluded(id(depth + 1, false));
    }
  }
  sql::Bound<sql::Value> bound(int depth) {
    switch (pick(3)) {
      case 0: return sql::Bound<sql::Value>::unbounded();
      case 1: return sql::Bound<sql::Value>::included(value(depth + 1));
      default: return sql::Bound<sql::Value>::excluded(value(depth + 1));
    }
  }
  sql::Thing thing(int depth) { return sql::Thing{text(), id(depth, true)}; }

  std::mt19937_64 rng_;
};

TEST(JsonReadRoundTrip, WrittenValuesReadBackEqual) {
  // The fixed seed brings a failing case up again on the next run with the same standard library.
  ValueGen gen(29);
  for (int i = 0; i < 3000; ++i) {
    const sql::Value v = gen.value(0);
    std::string text;
    ASSERT_TRUE(json_write(text, v));
    auto tree = parse(text);
    ASSERT_TRUE(tree) << text << "\n" << tree.error().message();
    auto back = read<sql::Value>(*tree);
    ASSERT_TRUE(back) << text << "\n" << back.error().message;
    EXPECT_EQ(*back, v) << text;
    std::string again;
    ASSERT_TRUE(json_write(again, *back));
    // The text comparison also catches differences that equality might overlook.
    EXPECT_EQ(again, text);
  }
}

// The parser's test texts through the JSON text: the query read back is
// the parsed one, its redacted fields compared as the text written for them.
TEST(JsonReadRoundTrip, ParserTestTextsReadBackAsTheParsedQueries) {
  std::size_t parsed = 0;
  for (const auto& [file, t] : engine::syn::test_texts::parser_test_texts()) {
    auto q = engine::syn::parse(t);
    if (!q) continue;
    // Counted before the skip below, so the final check measures how many texts parsed, not how
    // many were compared.
    ++parsed;
    std::string text;
    ASSERT_TRUE(json_write(text, *q)) << t;
    // Left out: a non-finite float is written as null, which no float reads.
    std::string want = base::debug_text(*q);
    // A plain text search: a query that merely mentions NaN in a string is left out as well.
    if (want.find("NaN") != std::string::npos || want.find("Float(inf)") != std::string::npos ||
        want.find("Float(-inf)") != std::string::npos)
      continue;
    // ALTER's explicit NONE (a two-level option set to none) reads as "not
    // changed": null is both.
    bool cleared = false;
    for (const std::string field : {"changefeed", "comment"}) {
      const std::string from = field + ": Some(None)", to = field + ": None";
      // Turns "comment: Some(None)" into "comment: None". The replacement no longer contains the
      // searched text, so the loop ends, and cleared is set only after a replacement was made.
      for (std::size_t at; (at = want.find(from)) != std::string::npos; cleared = true) want.replace(at, from.size(), to);
    }
    auto tree = parse(text);
    ASSERT_TRUE(tree) << t << "\n" << text;
    auto back = read<sql::Query>(*tree);
    ASSERT_TRUE(back) << file << ": " << t << "\n" << text << "\n" << back.error().message;
    EXPECT_EQ(base::debug_text(*back), want) << t << "\n" << text;
    // Full equality is asked only where the text lost nothing: a cleared option or a redacted
    // field reads back as something other than the original.
    if (!cleared && text.find(base::describe::kRedacted) == std::string::npos) {
      EXPECT_TRUE(sql::ops::eq(*back, *q)) << t;
    }
    std::string again;
    ASSERT_TRUE(json_write(again, *back));
    // Holds for cleared options too, as both forms are written as null.
    EXPECT_EQ(again, text) << t;
  }
  // Keeps the test from passing on an empty or mostly refused set of texts.
  EXPECT_GT(parsed, 500u) << "the parser's test texts are missing";
}

}  // namespace
}  // namespace sdk::json
