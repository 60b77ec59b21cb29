/*
 * Pins the exact bytes of the key form and the exact text of its failures. Tables pair a built
 * value with its expected hex; the loops below them encode the value, decode the hex and compare
 * what comes back. Small builders wrap statements in a query value, which is how they reach the
 * Value tables. Further tests feed handwritten input that encoding would not produce, and check
 * the limits on nesting and on 0x00 in names. A changed index, field order or integer width shows
 * up as a failing row wherever a table covers it.
 */
#include "engine/key/codec.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/key/test_util.h"
#include "engine/sql/clause.h"
#include "engine/sql/statement/statement.h"

namespace engine::key {
namespace {

using namespace engine::sql;
using test::hex;
using test::show;

// Builds a statement from the bare payload p and its alternative wrapper W. The caller names W and
// P is deduced, so stmt<Statement::Begin>(BeginStatement{}) is enough. W settles the index that is
// written: Begin gives 00 00 00 02.
template <class W, class P>
Statement stmt(P p) {
  Statement s;
  // Emplacing by type needs W to occur exactly once in the variant.
  s.v.template emplace<W>(W(std::move(p)));
  return s;
}
// The form is 00 00 00 1b for the query, the statements one after the other, then 01.
Value query(std::vector<Statement> list) { return Value(Query{std::move(list)}); }

// The parse result is dereferenced at once, so text has to be one the parser accepts; the tests
// pass literals.
Datetime dt(std::string_view text) { return *Datetime::parse_rfc3339(text); }

// A row checked in both directions: make builds the value and bytes is its expected form as spaced
// hex. what only labels a failure.
struct Case {
  const char* what;
  // A function, so that a row can assemble its value in several steps, as block BREAK does.
  std::function<Value()> make;
  const char* bytes;
};

// Worked examples of the value forms.
TEST(KeyForm, ValuesAsWritten) {
  // Four bytes of kind index come first, high byte first. Array [1] is index 8, then its element:
  // value index 3 (number), number index 0 (integer), the 64-bit integer, and 01 as the end.
  // Integers have the sign bit flipped, so 1 is 80 00 00 00 00 00 00 01. A positive float flips
  // its sign bit and a negative one all its bits: 1.0 is 3f f0 in memory order of significance and
  // becomes bf f0, while -1.0 starts as bf f0 00 and becomes 40 0f ff.
  const Case cases[] = {
      {"none", [] { return Value(); }, "00 00 00 00"},
      {"null", [] { return Value(Null{}); }, "00 00 00 01"},
      {"true", [] { return Value(true); }, "00 00 00 02 01"},
      {"false", [] { return Value(false); }, "00 00 00 02 00"},
      {"text ab", [] { return Value("ab"); }, "00 00 00 04 61 62 00"},
      {"empty array", [] { return Value(Array{}); }, "00 00 00 08 01"},
      {"empty object", [] { return Value(Object{}); }, "00 00 00 09 01"},
      {"array [1]", [] { return Value(Array{Value(1)}); }, "00 00 00 08 00 00 00 03 00 00 00 00 80 00 00 00 00 00 00 01 01"},
      {"object {a: null}", [] { return Value(Object{{"a", Value(Null{})}}); }, "00 00 00 09 61 00 00 00 00 01 01"},
      {"point", [] { return Value(Geometry(Point{1.0, -1.0})); },
       "00 00 00 0a 00 00 00 00 bf f0 00 00 00 00 00 00 40 0f ff ff ff ff ff ff"},
      {"polygon, two coordinates",
       [] { return Value(Geometry(Polygon{Line{{Point{0, 0}, Point{1, 1}}}, {}})); },
       "00 00 00 0a 00 00 00 02 80 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00 bf f0 00 00 00 00 00 00 bf f0 00 00 "
       "00 00 00 00 01 01"},
      {"mock count 3 of t", [] { return Value(Mock{Mock::Count{"t", 3}}); },
       "00 00 00 10 00 00 00 00 74 00 00 00 00 00 00 00 00 03"},
      {"math::PI", [] { return Value(Constant::MathPi); }, "00 00 00 17 00 00 00 12"},
      {"range 1..<5",
       [] { return Value(Range{Bound<Value>::included(Value(1)), Bound<Value>::excluded(Value(5))}); },
       "00 00 00 14 00 00 00 01 00 00 00 03 00 00 00 00 80 00 00 00 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 00 80 "
       "00 00 00 00 00 00 05"},
      {"float 1.5", [] { return Value(1.5); }, "00 00 00 03 00 00 00 01 bf f8 00 00 00 00 00 00"},
      {"decimal 1.50", [] { return Value(*Decimal::parse("1.50")); }, "00 00 00 03 00 00 00 02 31 2e 35 30 00"},
      {"decimal 0.000", [] { return Value(*Decimal::parse("0.000")); }, "00 00 00 03 00 00 00 02 30 2e 30 30 30 00"},
      {"duration 1.5s", [] { return Value(Duration::from_millis(1500)); },
       "00 00 00 05 00 00 00 00 00 00 00 01 1d cd 65 00"},
      {"datetime .500", [] { return Value(dt("2024-01-02T03:04:05.500Z")); },
       "00 00 00 06 32 30 32 34 2d 30 31 2d 30 32 54 30 33 3a 30 34 3a 30 35 2e 35 30 30 5a 00"},
      {"datetime year 10000", [] { return Value(dt("+10000-01-01T00:00:00Z")); },
       "00 00 00 06 2b 31 30 30 30 30 2d 30 31 2d 30 31 54 30 30 3a 30 30 3a 30 30 5a 00"},
      {"datetime 1 microsecond", [] { return Value(dt("2024-01-02T03:04:05.000001Z")); },
       "00 00 00 06 32 30 32 34 2d 30 31 2d 30 32 54 30 33 3a 30 34 3a 30 35 2e 30 30 30 30 30 31 5a 00"},
      {"bytes ab", [] { return Value(Bytes{{0xab}}); }, "00 00 00 0b 00 00 00 00 00 00 00 01 ab"},
      {"uuid", [] { return Value(Uuid(base::uuid::Bytes16{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})); },
       "00 00 00 07 00 00 00 00 00 00 00 10 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10"},
      {"record person:1", [] { return Value(Thing{"person", Id(1)}); },
       "00 00 00 0c 70 65 72 73 6f 6e 00 00 00 00 00 80 00 00 00 00 00 00 01"},
      {"path a", [] { return Value(Idiom({Part{Part::Field{"a"}}})); }, "00 00 00 0e 00 00 00 04 61 00 01"},
      {"path a.b", [] { return Value(Idiom({Part{Part::Field{"a"}}, Part{Part::Field{"b"}}})); },
       "00 00 00 0e 00 00 00 04 61 00 00 00 00 04 62 00 01"},
      {"path, recurse ..5",
       [] { return Value(Idiom({Part{Part::Recurse{Recurse{Recurse::Range{std::nullopt, 5}}, std::nullopt}}})); },
       "00 00 00 0e 00 00 00 0d 00 00 00 01 00 01 00 00 00 05 00 01"},
      {"path, recurse 3",
       [] { return Value(Idiom({Part{Part::Recurse{Recurse{Recurse::Fixed{3}}, std::nullopt}}})); },
       "00 00 00 0e 00 00 00 0d 00 00 00 00 00 00 00 03 00 01"},
      {"query BEGIN", [] { return query({stmt<Statement::Begin>(BeginStatement{})}); }, "00 00 00 1b 00 00 00 02 01"},
      {"query BEGIN; COMMIT",
       [] { return query({stmt<Statement::Begin>(BeginStatement{}), stmt<Statement::Commit>(CommitStatement{})}); },
       "00 00 00 1b 00 00 00 02 00 00 00 06 01"},
      {"empty block", [] { return Value(Block{}); }, "00 00 00 13 01"},
      {"block BREAK",
       [] {
         // BREAK is index 0d in BlockEntry and has no payload, so the 01 after it ends the entry
         // list, not the statement.
         Block b;
         b.entries.emplace_back();
         // Replaces the alternative of the default entry just added; the wrapper type picks the
         // index.
         b.entries.back().v.emplace<BlockEntry::Break>(BlockEntry::Break(BreakStatement{}));
         return Value(std::move(b));
       },
       "00 00 00 13 00 00 00 0d 01"},
      {"subquery NULL",
       [] {
         // In the expected bytes 19 is the subquery, 0 its plain value alternative and 1 the null
         // inside. No 01 follows, since a subquery holds one thing and not a sequence.
         Subquery s;
         s.v.emplace<Subquery::Value>(Subquery::Value(Value(Null{})));
         return Value(std::move(s));
       },
       "00 00 00 19 00 00 00 00 00 00 00 01"},
      {"ANALYZE t i", [] { return query({stmt<Statement::Analyze>(AnalyzeStatement{AnalyzeStatement::Idx{"t", "i"}})}); },
       "00 00 00 1b 00 00 00 01 00 00 00 00 74 00 69 00 01"},
      {"INFO index i on t",
       [] { return query({stmt<Statement::Info>(InfoStatement{InfoStatement::Index{"i", "t", false}})}); },
       "00 00 00 1b 00 00 00 0c 00 00 00 05 69 00 74 00 00 01"},
      {"INFO root structure", [] { return query({stmt<Statement::Info>(InfoStatement{InfoStatement::Root{true}})}); },
       "00 00 00 1b 00 00 00 0c 00 00 00 00 01 01"},
      {"INFO db", [] { return query({stmt<Statement::Info>(InfoStatement{InfoStatement::Db{false, std::nullopt}})}); },
       "00 00 00 1b 00 00 00 0c 00 00 00 02 00 00 01"},
      {"OPTION a", [] { return query({stmt<Statement::Option>(OptionStatement{"a", true})}); },
       "00 00 00 1b 00 00 00 10 61 00 01 01"},
      {"USE ns a", [] { return query({stmt<Statement::Use>(UseStatement{"a", std::nullopt})}); },
       "00 00 00 1b 00 00 00 1a 01 61 00 00 01"},
      {"USE ns a db b", [] { return query({stmt<Statement::Use>(UseStatement{"a", "b"})}); },
       "00 00 00 1b 00 00 00 1a 01 61 00 01 62 00 01"},
      {"SLEEP 1.5s", [] { return query({stmt<Statement::Sleep>(SleepStatement{Duration::from_millis(1500)})}); },
       "00 00 00 1b 00 00 00 17 00 00 00 00 00 00 00 01 1d cd 65 00 01"},
      {"SHOW since 5 limit 10",
       [] {
         // After statement index 16 come 00 for the absent first field, index 1 for Versionstamp
         // with 5 as 64 bits, and 01 with 0a as 32 bits for the limit. The last 01 ends the query.
         return query({stmt<Statement::Show>(ShowStatement{std::nullopt, ShowSince{ShowSince::Versionstamp{5}}, 10})});
       },
       "00 00 00 1b 00 00 00 16 00 00 00 00 01 00 00 00 00 00 00 00 05 01 00 00 00 0a 01"},
      {"KILL NONE", [] { return query({stmt<Statement::Kill>(KillStatement{Value()})}); },
       "00 00 00 1b 00 00 00 0e 00 00 00 00 01"},
      {"ACCESS a SHOW",
       [] {
         // 1e is ACCESS within Statement and 1 is SHOW within ACCESS. After the name (61 00) the
         // three absent options take one 00 each.
         return query({stmt<Statement::Access>(
             AccessStatement{AccessStatement::Show{AccessStatementShow{"a", std::nullopt, std::nullopt, std::nullopt}}})});
       },
       "00 00 00 1b 00 00 00 1e 00 00 00 01 61 00 00 00 00 01"},
      {"ACCESS a PURGE expired",
       [] {
         // PURGE is index 3. After the name come 00 for the absent option, 01 and 00 for the two
         // flags, then the zero duration as twelve 00 bytes: eight of seconds and four of
         // nanoseconds.
         return query({stmt<Statement::Access>(
             AccessStatement{AccessStatement::Purge{AccessStatementPurge{"a", std::nullopt, true, false, Duration()}}})});
       },
       "00 00 00 1b 00 00 00 1e 00 00 00 03 61 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 01"},
  };
  // A failed EXPECT lets the later rows run, but a row that does not decode ends the test, because
  // back is dereferenced after the check.
  for (const auto& c : cases) {
    const Value v = c.make();
    EXPECT_EQ(show(to_key(v)), show(hex(c.bytes))) << c.what;
    // Decoding starts from the table's bytes and not from the encoder's output, so a mistake made
    // alike in both directions cannot cancel out.
    auto back = decode<Value>(hex(c.bytes));
    ASSERT_TRUE(back) << c.what << ": " << back.error().message();
    // Comparing bytes again shows that reading kept what writing records: decimal 1.50 has to come
    // back with its trailing zero.
    EXPECT_EQ(show(to_key(*back)), show(hex(c.bytes))) << c.what << " read back";
  }
}

TEST(KeyForm, KindsAndOperators) {
  struct K {
    const char* what;
    std::function<Kind()> make;
    const char* bytes;
  };
  // An option is one tag byte, not an index. array<string, 5> is index 13, the element kind string
  // as 0c, 01 for a size that is present, then 5 as 64 bits; without a size it ends in a single
  // 00. Boxes add no bytes, so option<option<int>> is just three indexes in a row: 10, 10, 08.
  const K kinds[] = {
      {"array<string, 5>", [] { return Kind(Kind::Array{Box<Kind>(Kind(Kind::String{})), 5}); },
       "00 00 00 13 00 00 00 0c 01 00 00 00 00 00 00 00 05"},
      {"array<string>", [] { return Kind(Kind::Array{Box<Kind>(Kind(Kind::String{})), std::nullopt}); },
       "00 00 00 13 00 00 00 0c 00"},
      {"option<option<int>>",
       [] { return Kind(Kind::Option{Box<Kind>(Kind(Kind::Option{Box<Kind>(Kind(Kind::Int{}))}))}); },
       "00 00 00 10 00 00 00 10 00 00 00 08"},
      {"function", [] { return Kind(Kind::Function{std::nullopt, std::nullopt}); }, "00 00 00 14 00 00"},
      {"function(int) -> bool",
       [] {
         // Both parts are optional. The first 01 says that arguments follow, 08 is the one
         // argument int, the next 01 ends that list, and the third 01 announces the return kind,
         // 02 for bool.
         return Kind(Kind::Function{std::vector<Kind>{Kind(Kind::Int{})}, Box<Kind>(Kind(Kind::Bool{}))});
       },
       "00 00 00 14 01 00 00 00 08 01 01 00 00 00 02"},
      {"literal object b, a",
       [] {
         Literal::Object o;
         // b goes in before a, yet the expected bytes begin with 61 for a: the fields are written
         // in key order, so the order of insertion does not change the key.
         o.fields.emplace("b", Kind(Kind::Int{}));
         o.fields.emplace("a", Kind(Kind::Bool{}));
         return Kind(Kind::Literal{Box<Literal>(Literal{std::move(o)})});
       },
       "00 00 00 16 00 00 00 04 61 00 00 00 00 02 62 00 00 00 00 08 01"},
  };
  for (const auto& k : kinds) {
    KeyWriter w;
    ASSERT_TRUE(encode(w, k.make()));
    EXPECT_EQ(show(w.bytes()), show(hex(k.bytes))) << k.what;
    auto back = decode<Kind>(hex(k.bytes));
    ASSERT_TRUE(back) << k.what;
    // Here the decoded object itself is compared, not only its bytes.
    EXPECT_TRUE(*back == k.make()) << k.what;
  }

  // Operators, inside a unary expression on NONE: index 0 of Expression,
  // the operator, then the operand.
  struct O {
    Operator op;
    const char* bytes;
  };
  // Matches and Knn carry an option, Ann two plain 32-bit numbers. Matches{2} is index 17, tag 01
  // and the byte 02. Knn{10, Euclidean} is index 28, then 0a, tag 01 and distance index 2. Ann{10,
  // 40} ends in 00 00 00 28, where 28 is the number 40 and not an index.
  const O ops[] = {
      {Operator{Operator::Matches{std::nullopt}}, "00 00 00 17 00"},
      {Operator{Operator::Matches{2}}, "00 00 00 17 01 02"},
      {Operator{Operator::Knn{10, std::nullopt}}, "00 00 00 28 00 00 00 0a 00"},
      {Operator{Operator::Knn{10, Box<Distance>(Distance{Distance::Euclidean{}})}}, "00 00 00 28 00 00 00 0a 01 00 00 00 02"},
      {Operator{Operator::Ann{10, 40}}, "00 00 00 29 00 00 00 0a 00 00 00 28"},
  };
  for (const auto& o : ops) {
    // In the expected text 1a is the expression within Value, 0 its unary form, and the closing 00
    // 00 00 00 is NONE as the operand.
    auto got = to_key(Value(Expression{Expression::Unary{o.op, Value()}}));
    EXPECT_EQ(show(got), "00 00 00 1a 00 00 00 00 " + show(hex(o.bytes)) + " 00 00 00 00");
  }
  // Binary: left operand, operator, right operand.
  EXPECT_EQ(show(to_key(Value(Expression{Expression::Binary{Value(Null{}), Operator{Operator::Add{}}, Value()}}))),
            "00 00 00 1a 00 00 00 01 00 00 00 01 00 00 00 06 00 00 00 00");
}

// Id has indexes of its own, separate from those of Value: 0 integer, 1 text, 3 array, 5
// generated, 6 range. With the sign bit flipped, -1 (7f ff and on) compares below 42 (80 00 and
// on, ending in 2a) byte by byte.
TEST(KeyForm, IdsAsWritten) {
  // Gen::Ulid is index 5 and then enumerator 1. The range from 1 writes bound tag 1 for included,
  // the whole form of Id 1, then tag 0 for the open end with nothing after it.
  const std::pair<Id, const char*> ids[] = {
      {Id(42), "00 00 00 00 80 00 00 00 00 00 00 2a"},
      {Id(-1), "00 00 00 00 7f ff ff ff ff ff ff ff"},
      {Id("a"), "00 00 00 01 61 00"},
      {Id(Array{}), "00 00 00 03 01"},
      {Id(Gen::Ulid), "00 00 00 05 00 00 00 01"},
      {Id(Array{Value(1)}), "00 00 00 03 00 00 00 03 00 00 00 00 80 00 00 00 00 00 00 01 01"},
      {Id(IdRange{Bound<Id>::included(Id(1)), Bound<Id>::unbounded()}),
       "00 00 00 06 00 00 00 01 00 00 00 00 80 00 00 00 00 00 00 01 00 00 00 00"},
  };
  for (const auto& [id, bytes] : ids) {
    KeyWriter w;
    ASSERT_TRUE(encode(w, id));
    EXPECT_EQ(show(w.bytes()), show(hex(bytes)));
    auto back = decode<Id>(hex(bytes));
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == id) << bytes;
  }
}

// Reading: what is accepted beyond the written forms, and every failure text.
TEST(KeyForm, ReadingAndItsFailures) {
  // A row of input for decode, which need not be a form that encode writes. Rows on a bad index
  // use the first number past the end, so a new alternative moves the limit: with a 31st value
  // kind, 00 00 00 1e would no longer fail this way.
  struct R {
    const char* what;
    const char* bytes;
    const char* want;  // the written form of what is read, or "error: <message>"
  };
  // Rows that expect bytes show how reading normalises: bool 05 turns into 01, a missing list end
  // is supplied, the later of two equal object keys wins, and 1e2 is written as 100. In the
  // carrying duration 59 68 2f 00 is 1,500,000,000 nanoseconds, so 1 second becomes 2 and
  // 500,000,000 (1d cd 65 00) remain. With the seconds at their 64-bit maximum, a carry from 3b 9a
  // ca 00 (1,000,000,000) overflows.
  const R cases[] = {
      {"bool 05 is true", "00 00 00 02 05", "00 00 00 02 01"},
      {"kind 30", "00 00 00 1e", "error: Key decoding error: invalid value: integer `30`, expected variant index 0 <= i < 30"},
      {"kind cut short", "00 00", "error: Key decoding error: failed to fill whole buffer"},
      {"array ending after an element", "00 00 00 08 00 00 00 01", "00 00 00 08 00 00 00 01 01"},
      {"array cut inside an element", "00 00 00 08 00 00 00 01 00 00",
       "error: Key decoding error: failed to fill whole buffer"},
      {"object without end", "00 00 00 09 61 00 00 00 00 01",
       "error: Key decoding error: Encountered unexpected EOF when deserializing UTF8"},
      {"object key twice", "00 00 00 09 61 00 00 00 00 01 61 00 00 00 00 02 01 01", "00 00 00 09 61 00 00 00 00 02 01 01"},
      {"text without terminator", "00 00 00 04 61 62",
       "error: Key decoding error: Encountered unexpected EOF when deserializing UTF8"},
      {"text not UTF-8", "00 00 00 04 61 ff 00", "error: Key decoding error: Attempted to deserialize invalid UTF8"},
      {"bytes longer than the input", "00 00 00 0b 00 00 00 00 00 00 00 05 01 02 03",
       "error: Key decoding error: unexpected end of file"},
      {"uuid of 15 bytes", "00 00 00 07 00 00 00 00 00 00 00 0f 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f",
       "error: Key decoding error: UUID parsing failed: invalid length: expected 16 bytes, found 15"},
      {"duration carries", "00 00 00 05 00 00 00 00 00 00 00 01 59 68 2f 00", "00 00 00 05 00 00 00 00 00 00 00 02 1d cd 65 00"},
      {"duration overflows", "00 00 00 05 ff ff ff ff ff ff ff ff 3b 9a ca 00",
       "error: Key decoding error: overflow deserializing Duration"},
      {"decimal from scientific text", "00 00 00 03 00 00 00 02 31 65 32 00", "00 00 00 03 00 00 00 02 31 30 30 00"},
      {"decimal not a number", "00 00 00 03 00 00 00 02 78 00",
       "error: Key decoding error: invalid value: string \"x\", expected a Decimal type representing a fixed-point number"},
      {"number index 3", "00 00 00 03 00 00 00 03",
       "error: Key decoding error: invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {"datetime text", "00 00 00 06 78 00", "error: Key decoding error: input contains invalid characters"},
      {"datetime cut", "00 00 00 06 32 30 32 34 00", "error: Key decoding error: premature end of input"},
      {"regex", "00 00 00 11 28 00", "error: Key decoding error: invalid regex"},
      {"geometry index 7", "00 00 00 0a 00 00 00 07",
       "error: Key decoding error: invalid value: integer `7`, expected variant index 0 <= i < 7"},
      {"mock index 2", "00 00 00 10 00 00 00 02",
       "error: Key decoding error: invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {"edges direction 3", "00 00 00 15 00 00 00 03",
       "error: Key decoding error: invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {"constant 22", "00 00 00 17 00 00 00 16",
       "error: Key decoding error: invalid value: integer `22`, expected variant index 0 <= i < 22"},
      {"range bound 3", "00 00 00 14 00 00 00 03",
       "error: Key decoding error: invalid value: integer `3`, expected `Unbounded`, `Included` or `Excluded`"},
      {"closure return tag 2", "00 00 00 1d 01 02",
       "error: Key decoding error: expected `0` or `1` for option tag - found 2"},
      {"part 16", "00 00 00 0e 00 00 00 10",
       "error: Key decoding error: invalid value: integer `16`, expected variant index 0 <= i < 16"},
      {"kind 23 in a cast", "00 00 00 12 00 00 00 17",
       "error: Key decoding error: invalid value: integer `23`, expected variant index 0 <= i < 23"},
      {"operator 43", "00 00 00 1a 00 00 00 00 00 00 00 2b",
       "error: Key decoding error: invalid value: integer `43`, expected variant index 0 <= i < 43"},
      {"operator 42", "00 00 00 1a 00 00 00 00 00 00 00 2a 00 00 00 00", "00 00 00 1a 00 00 00 00 00 00 00 2a 00 00 00 00"},
      {"empty path", "00 00 00 0e 01", "00 00 00 0e 01"},
      {"path cut inside a field name", "00 00 00 0e 00 00 00 04 61",
       "error: Key decoding error: Encountered unexpected EOF when deserializing UTF8"},
      {"statement 31", "00 00 00 1b 00 00 00 1f",
       "error: Key decoding error: invalid value: integer `31`, expected variant index 0 <= i < 31"},
      {"subquery 14", "00 00 00 19 00 00 00 0e",
       "error: Key decoding error: invalid value: integer `14`, expected variant index 0 <= i < 14"},
      {"block entry 19", "00 00 00 13 00 00 00 13",
       "error: Key decoding error: invalid value: integer `19`, expected variant index 0 <= i < 19"},
      {"alter with inner index 1", "00 00 00 1b 00 00 00 1d 00 00 00 01",
       "error: Key decoding error: invalid value: integer `1`, expected variant index 0 <= i < 1"},
      {"statement list cut inside SLEEP", "00 00 00 1b 00 00 00 02 00 00 00 17 00 00 00 00 00 00 00 01",
       "error: Key decoding error: failed to fill whole buffer"},
      {"statement list cut inside OPTION", "00 00 00 1b 00 00 00 10 61",
       "error: Key decoding error: Encountered unexpected EOF when deserializing UTF8"},
      {"statement list without end", "00 00 00 1b 00 00 00 02", "00 00 00 1b 00 00 00 02 01"},
      {"polygon ending in its sequences", "00 00 00 0a 00 00 00 05", "00 00 00 0a 00 00 00 05 01"},
      {"multipolygon cut in a coordinate", "00 00 00 0a 00 00 00 05 80 00",
       "error: Key decoding error: failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    auto v = decode<Value>(hex(c.bytes));
    // A value that was read is encoded again, and a failure keeps its whole message, so either
    // outcome is one string to compare.
    std::string got = v ? show(to_key(*v)) : "error: " + v.error().message();
    // Only rows without the error prefix are parsed as hex; passing them through show gives both
    // sides the same formatting.
    std::string want = std::string_view(c.want).starts_with("error:") ? c.want : show(hex(c.want));
    EXPECT_EQ(got, want) << c.what;
  }
}

TEST(KeyForm, ReaderStopsAfterTheForm) {
  // The form is value index 0c, the name p (70 00), id index 0 and the integer 1. The bytes aa bb
  // behind it must neither be consumed nor cause an error.
  auto bytes = hex("00 00 00 0c 70 00 00 00 00 00 80 00 00 00 00 00 00 01 aa bb");
  // The reader is made here because the span overload of decode keeps its own, and what is left
  // over could not be asked for.
  KeyReader r(bytes);
  auto v = decode<Value>(r);
  ASSERT_TRUE(v);
  EXPECT_EQ(r.remaining(), 2u);
}

// A table named with 0x00 would make its prefix another table's record
// key; a string id with 0x00 would read back shorter.
TEST(KeyForm, RefusesNulInNamesAndIds) {
  using namespace std::string_literals;
  // The s suffix keeps the full length; as plain literals these would be cut at the first 0x00.
  // The byte stands in a table name, in a string id, and in an id inside an array, which shows
  // that the check reaches nested records.
  for (const Value& v : {Value(Thing{"a\0b"s, Id(1)}), Value(Thing{"t", Id("x\0y"s)}),
                         Value(Array{Value(Thing{"t", Id("\0"s)})})}) {
    auto k = to_key(v);
    ASSERT_FALSE(k);
    EXPECT_EQ(k.error().message(), "Key encoding error: a name or record id holds the byte 0x00");
  }
  // A text value is written as it is.
  EXPECT_TRUE(to_key(Value("a\0b"s)));
}

TEST(KeyForm, BoundsNesting) {
  Value deep = Value(Null{});
  // A Value takes one level and the list inside it none, so this nests ten levels and more past
  // the limit.
  for (unsigned i = 0; i < kMaxDepth + 10; ++i) deep = Value(Array{std::move(deep)});
  auto k = to_key(deep);
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error().message(), "Key encoding error: values nest too deeply");

  Key bytes;
  // Each 00 00 00 08 opens an array whose first element is the next four bytes. A list may end
  // where the input ends, so without the depth limit these 400,000 bytes would be complete, and
  // reading them would recurse 100,000 values deep.
  for (unsigned i = 0; i < 100000; ++i) bytes.insert(bytes.end(), {0, 0, 0, 8});
  auto v = decode<Value>(bytes);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(), "Key decoding error: values nest too deeply");

  Value ok = Value(Null{});
  // 100 arrays around NULL make 101 nested values, which has to stay within kMaxDepth.
  for (unsigned i = 0; i < 100; ++i) ok = Value(Array{std::move(ok)});
  auto kk = to_key(ok);
  ASSERT_TRUE(kk);
  auto back = decode<Value>(*kk);
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == ok);
}

}  // namespace
}  // namespace engine::key
