/*
 * Holds the stored form to fixed bytes and fixed error texts, first for the primitives of a frame,
 * then for values, ids, path parts and definitions. The tables spell bytes as hex, so a changed
 * revision number, variant index or field order shows up as a failing row. Rows for older
 * revisions check that they read into the current shape. A seeded generator then supplies values
 * for the round trip, partial read and truncation tests, and the last test drives write and read
 * past the nesting they may use.
 */
#include "engine/rev/stored.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/rev/rev_test_env.h"

#include <functional>
#include <random>

#include "base/stack.h"
#include "engine/rev/fields.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/value.h"

namespace engine::rev {
namespace {

using namespace engine::sql;
using namespace fixture;


// An integer up to 250 is one byte; above that a marker FB, FC, FD or FE announces 2, 4, 8 or 16
// little-endian bytes. Signed numbers are folded first, n to 2n and a negative n to -2n-1, so -1
// gives 01, 1 gives 02 and INT64_MIN gives 2^64-1, eight FF bytes after FD. A decimal is 16 bytes:
// byte 2 holds the scale, the top bit of byte 3 the sign, and the mantissa starts at byte 4, so
// 1.5 has 01 at byte 2 and 0F at byte 4.
TEST(Frame, PrimitiveForms) {
  struct Case {
    std::string_view what;
    Bytes8 got;
    std::string_view want;
  };
  // Runs one writer on a fresh buffer, so that no row sees the bytes of another.
  auto with = [](auto f) {
    Out o;
    f(o);
    return o;
  };
  const Case cases[] = {
      {"varint 250", with([](Out& o) { write_varint(o, 250); }), "FA"},
      {"varint 251", with([](Out& o) { write_varint(o, 251); }), "FB FB 00"},
      {"varint 65535", with([](Out& o) { write_varint(o, 65535); }), "FB FF FF"},
      {"varint 65536", with([](Out& o) { write_varint(o, 65536); }), "FC 00 00 01 00"},
      {"varint 2^32", with([](Out& o) { write_varint(o, 1ull << 32); }), "FD 00 00 00 00 01 00 00 00"},
      {"varint 2^64", with([](Out& o) { write_varint(o, u128{1} << 64); }),
       "FE 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00"},
      {"i64 -1", with([](Out& o) { write_zigzag(o, -1); }), "01"},
      {"i64 1", with([](Out& o) { write_zigzag(o, 1); }), "02"},
      {"i64 max", with([](Out& o) { write_zigzag(o, INT64_MAX); }), "FD FE FF FF FF FF FF FF FF"},
      {"i64 min", with([](Out& o) { write_zigzag(o, INT64_MIN); }), "FD FF FF FF FF FF FF FF FF"},
      {"i16 min", with([](Out& o) { write_zigzag16(o, INT16_MIN); }), "FB FF FF"},
      {"empty string", with([](Out& o) { write_string(o, ""); }), "00"},
      {"f64 1.5", with([](Out& o) { write_f64(o, 1.5); }), "00 00 00 00 00 00 F8 3F"},
      {"f32 1.5", with([](Out& o) { write_f32(o, 1.5f); }), "00 00 C0 3F"},
      {"decimal 1.5", with([](Out& o) { write_decimal(o, *Decimal::from_parts(15, 1, false)); }),
       "00 00 01 00 0F 00 00 00 00 00 00 00 00 00 00 00"},
      {"decimal -1.5", with([](Out& o) { write_decimal(o, *Decimal::from_parts(15, 1, true)); }),
       "00 00 01 80 0F 00 00 00 00 00 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(c.got), c.want) << c.what;
}

TEST(Frame, VarintsReadBackAtEveryWidth) {
  // The values sit at the changes of width: 250 is the last single byte, 65535 the last behind FB,
  // 0xFFFFFFFF the last behind FC and UINT64_MAX the last behind FD.
  const u128 values[] = {0, 250, 251, 65535, 65536, 0xFFFFFFFFu, 1ull << 32, UINT64_MAX, u128{1} << 64};
  for (u128 v : values) {
    Out o;
    write_varint(o, v);
    Input in(o);
    // The limit is in bits; 128 admits the FE form that 2^64 needs, while a narrower target
    // refuses a marker too wide for it.
    auto r = read_varint(in, 128);
    ASSERT_TRUE(r);
    EXPECT_TRUE(*r == v);
    // Nothing left over shows that the payload was consumed to its exact width, which the next
    // field in a stream depends on.
    EXPECT_EQ(in.remaining(), 0u);
  }
  // The two extremes fold to the top of the unsigned range, INT64_MAX to 2^64-2 and INT64_MIN to
  // 2^64-1, so a bit lost in unfolding would show here.
  for (std::int64_t v : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{77}, INT64_MIN, INT64_MAX}) {
    Out o;
    write_zigzag(o, v);
    Input in(o);
    EXPECT_EQ(read_zigzag(in).value(), v);
  }
  // A longer form than needed still reads.
  auto longer = unhex("FB 07 00");
  Input in(longer);
  // The writer gives 7 as the single byte 07, so writing a value again after reading it may give
  // fewer bytes than were read.
  EXPECT_TRUE(read_varint(in, 16).value() == 7);
}

// A stored scale may exceed the 28 digits a decimal keeps, and reading then rounds to 28. At scale
// 29 the mantissa 15 is 1.5 units of the last place and becomes 2, while 14 becomes 1. At scale 31
// the mantissa 1499 is 1.499 units and must become 1: rounding one digit at a time would go 1499,
// 150, 15, 2, so the excess digits have to be judged together.
TEST(Frame, DecimalScalesAbove28RoundHalfUp) {
  struct Case {
    std::uint32_t scale;
    std::uint64_t mantissa;
    std::string_view want;
  };
  const Case cases[] = {{29, 15, "0.0000000000000000000000000002"},
                        {29, 14, "0.0000000000000000000000000001"},
                        {30, 150, "0.0000000000000000000000000002"},
                        {31, 1499, "0.0000000000000000000000000001"},
                        {31, 1500, "0.0000000000000000000000000002"}};
  for (const auto& c : cases) {
    Bytes8 b(16, 0);
    b[2] = static_cast<std::uint8_t>(c.scale);
    b[3] = 0x7F;  // stray bits outside the mask are dropped, the sign too
    // The low 64 bits of the mantissa fill bytes 4 to 11, lowest first; bytes 12 to 15 keep the
    // zero they were built with.
    for (int i = 0; i < 8; ++i) b[4 + i] = static_cast<std::uint8_t>(c.mantissa >> (8 * i));
    Input in(b);
    auto d = read_decimal(in);
    ASSERT_TRUE(d) << c.scale;
    EXPECT_EQ(d->to_string(), c.want) << c.scale << " " << c.mantissa;
  }
}

// Values: the stored bytes, and reading them back gives the same value.
TEST(Stored, ValueForms) {
  // Only the body is set, so the closure row shows 00 for no arguments, 00 for no return kind and
  // then the body, 02 03 01 00 02.
  Closure plain_closure;
  plain_closure.body = Value(1);
  struct Case {
    std::string_view what;
    Value v;
    std::string_view want;
  };
  // A revision comes before the variant index or fields it governs. Int 5 is 02 for Value, 03 for
  // the number variant, 01 for Number, 00 for an integer and 0A, the folded 5. The datetime at 1.5
  // s has its second folded to 02 and 500000000 nanoseconds, 0x1DCD6500, behind FC; a duration's
  // seconds are unsigned, so the same span starts with 01. Object keys come out sorted: b and a
  // are stored as a, b.
  const Case cases[] = {
      {"none", Value(), "02 00"},
      {"null", Value(Null{}), "02 01"},
      {"false", Value(false), "02 02 00"},
      {"true", Value(true), "02 02 01"},
      {"int 5", Value(5), "02 03 01 00 0A"},
      {"int -1", Value(-1), "02 03 01 00 01"},
      {"float 1.5", Value(1.5), "02 03 01 01 00 00 00 00 00 00 F8 3F"},
      {"decimal 1.5", Value(*Decimal::from_parts(15, 1, false)),
       "02 03 01 02 00 00 01 00 0F 00 00 00 00 00 00 00 00 00 00 00"},
      {"string", Value("abc"), "02 04 01 03 61 62 63"},
      {"empty string", Value(""), "02 04 01 00"},
      {"duration 1.5s", Value(Duration::from_millis(1500)), "02 05 01 01 FC 00 65 CD 1D"},
      {"datetime", Value(*Datetime::from_unix(1, 500'000'000)), "02 06 01 02 FC 00 65 CD 1D"},
      {"datetime before 1970", Value(*Datetime::from_unix(-1, 0)), "02 06 01 01 00"},
      {"array", Value(Array{Value(1), Value("a")}), "02 08 01 02 02 03 01 00 02 02 04 01 01 61"},
      {"object", Value(Object{{"a", Value(Null{})}}), "02 09 01 01 01 61 02 01"},
      {"object order", Value(Object{{"b", Value(Null{})}, {"a", Value()}}), "02 09 01 02 01 61 02 00 01 62 02 01"},
      {"point", Value(Geometry(Point{1, 2})), "02 0A 01 00 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 40"},
      {"empty collection", Value(Geometry(Collection{})), "02 0A 01 06 00"},
      {"collection of a point", Value(Geometry(Collection{{Geometry(Point{0, 0})}})),
       "02 0A 01 06 01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"polygon", Value(Geometry(Polygon{Line{{Point{0, 0}}}, {}})),
       "02 0A 01 02 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"bytes", Value(sql::Bytes{{1, 2}}), "02 0B 01 02 01 02"},
      {"person:1", Value(Thing{"person", Id(1)}), "02 0C 01 06 70 65 72 73 6F 6E 02 00 02"},
      {"person:ann", Value(Thing{"person", Id("ann")}), "02 0C 01 06 70 65 72 73 6F 6E 02 01 03 61 6E 6E"},
      {"param", Value(Param{"x"}), "02 0D 01 01 01 78"},
      {"table", Value(Table{"t"}), "02 0F 01 01 74"},
      {"mock", Value(Mock{Mock::Count{"t", 3}}), "02 10 01 00 01 74 03"},
      {"regex", Value(*Regex::parse("a+")), "02 11 01 02 61 2B"},
      {"value range", Value(Range{Bound<Value>::included(1), Bound<Value>::excluded(5)}),
       "02 14 01 01 02 03 01 00 02 02 02 03 01 00 0A"},
      {"edges", Value(Edges{Dir::Out, Thing{"a", Id(1)}, {}}), "02 15 01 01 01 01 01 61 02 00 02 01 00"},
      {"pi", Value(Constant::MathPi), "02 17 01 12"},
      {"function", Value(Function{Function::Normal{"f", {Value(1)}}}), "02 18 01 00 01 66 01 02 03 01 00 02"},
      {"model", Value(Model{"m", "1", {}}), "02 1C 01 01 6D 01 31 00"},
      {"closure", Value(plain_closure), "02 1D 01 00 00 02 03 01 00 02"},
  };
  for (const auto& c : cases) {
    auto bytes = stored(c.v);
    EXPECT_EQ(hex(bytes), c.want) << c.what;
    // The expected literal is read, not the bytes just written, so a fault in the writer cannot
    // hide one in the reader.
    auto back = from_stored_value<Value>(unhex(c.want));
    ASSERT_TRUE(back) << c.what << ": " << back.error().message();
    EXPECT_EQ(hex(stored(*back)), c.want) << c.what;
    // Equal bytes alone would miss a member that neither direction carries; comparing with the
    // original value can catch it.
    EXPECT_TRUE(*back == c.v) << c.what;
  }
}

// A range is variant 6 with a revision, then two bounds: 01 and an id for an included one, 00
// alone for an unbounded one. The range from 1 to 5 is thus 02 06 01, then 01 02 00 02, then 01 02
// 00 0A. A UUID is its 16 raw bytes with no length in front.
TEST(Stored, IdForms) {
  const std::pair<Id, std::string_view> cases[] = {
      {Id(Gen::Ulid), "02 05 01 01"},
      {Id(IdRange{Bound<Id>::included(1), Bound<Id>::included(5)}), "02 06 01 01 02 00 02 01 02 00 0A"},
      {Id(IdRange{Bound<Id>::included(1), Bound<Id>::unbounded()}), "02 06 01 01 02 00 02 00"},
      {Id(Uuid()), "02 02 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
  };
  for (const auto& [id, want] : cases) {
    EXPECT_EQ(hex(stored(id)), want);
    auto back = from_stored_value<Id>(unhex(want));
    ASSERT_TRUE(back) << want;
    EXPECT_TRUE(*back == id) << want;
  }
}

// The direct writer of record ids gives the general walk's bytes for number
// and text keys at every length of varint, and declines every other key.
TEST(Stored, PlainThingFormsAreTheWalksForms) {
  // The keys sit around the changes of width after folding: -126 folds to 251, the first to need
  // FB, 250 folds to 500, and 70000 to 140000, which needs FC. The last row does the same for
  // lengths, with a table name of 251 bytes and a text of 70000.
  const Thing plain[] = {
      {"person", Id(1)},      {"person", Id(0)},          {"t", Id(-1)},
      {"t", Id(250)},         {"t", Id(-126)},            {"t", Id(70000)},
      {"t", Id(INT64_MIN)},   {"t", Id(INT64_MAX)},       {"person", Id("ann")},
      {"", Id("")},           {"snippets", Id("ütf-8 ✓")}, {std::string(251, 'a'), Id(std::string(70000, 'k'))},
  };
  for (const Thing& t : plain) {
    // The byte already there shows that the writer appends instead of starting the buffer over.
    std::vector<std::uint8_t> fast{0xAB};
    ASSERT_TRUE(write_plain_thing(fast, t)) << t.tb;
    std::vector<std::uint8_t> walked{0xAB};
    const auto w = stored(t);
    walked.insert(walked.end(), w.begin(), w.end());
    EXPECT_EQ(hex(fast), hex(walked)) << t.tb;
  }
  const Thing other[] = {{"t", Id(Uuid())}, {"t", Id(Array{Value(1)})}, {"t", Id(Gen::Rand)}};
  for (const Thing& t : other) {
    std::vector<std::uint8_t> out{0xAB};
    EXPECT_FALSE(write_plain_thing(out, t));
    // The single byte left shows that a refusal leaves nothing behind, so a caller can go on to
    // the general walk with the same buffer.
    EXPECT_EQ(out.size(), 1u);
  }
}

// A failure deep inside nested range bounds: each level quotes the one below,
// and with escapes the text would double per level.
TEST(Stored, NestedBoundErrorsStayShort) {
  // The input is an id of revision 2, variant 6, range revision 1 and an included bound whose own
  // id has the unknown variant 9. One level of range puts the inner message inside Deserialize
  // once.
  std::string one = "Versioned error: A deserialization error occured: Deserialize(\"Invalid discriminant `9` for enum `Id` revision `2`\")";
  auto r = from_stored_value<Id>(unhex("02 06 01 01 02 09"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), one);
  std::string bytes;
  // Each round opens a further range inside the first bound of the one before, so the bad variant
  // sits below 200 ranges.
  for (int i = 0; i < 200; ++i) bytes += "02 06 01 01 ";
  bytes += "02 09";
  auto deep = from_stored_value<Id>(unhex(bytes));
  ASSERT_FALSE(deep);
  // Text that doubled 200 times could not stay below 8 KiB, so the limit catches that growth
  // without fixing the exact wording.
  EXPECT_LT(deep.error().message().size(), 8u * 1024);
}

// What reading gives: the value's text, or the engine's error text.
TEST(Stored, ReadingValues) {
  // Some rows in numbers. FB 10 27 is 10000, which unfolds to 5000; the same number behind FC
  // reads alike. Nanoseconds 0x59682F00 are 1.5 s, so a duration of 1 s carries to 2s500ms, and
  // with the largest seconds that carry overflows; a datetime at second 0 refuses the same excess
  // instead of carrying. 76 is 118 and unfolds to second 59. In text, E2 82 at the end is an
  // incomplete sequence while E2 28 is an invalid one, and both report the index of E2.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"02 00", "NONE"},
      {"01 00", "NONE"},
      {"03 00", "Versioned error: A deserialization error occured: Invalid revision `3` for type `Value`"},
      {"02 1E", "Versioned error: A deserialization error occured: Invalid discriminant `30` for enum `Value` revision `2`"},
      {"01 1E", "Versioned error: A deserialization error occured: Invalid discriminant `30` for enum `Value` revision `1`"},
      {"02 02 01", "true"},
      {"02 02 02", "Versioned error: Tried to deserialize a boolean value with an invalid byte value."},
      {"02 02", "Versioned error: An IO error occured: failed to fill whole buffer"},
      {"FB 02 00 00", "NONE"},
      {"FC 00 00 01 00 00",
       "Versioned error: Encountered integer which doesn't fit the target integer type during deserialization."},
      {"FE 00", "Versioned error: Encountered integer which doesn't fit the target integer type during deserialization."},
      {"FF 00", "Versioned error: Encountered invalid integer encoding."},
      {"02 04 01 01 FF", "Versioned error: Invalid UTF-8 characters in string: invalid utf-8 sequence of 1 bytes from index 0"},
      {"02 04 01 02 61 E2", "Versioned error: Invalid UTF-8 characters in string: incomplete utf-8 byte sequence from index 1"},
      {"02 03 01 03", "Versioned error: A deserialization error occured: Invalid discriminant `3` for enum `Number` revision `1`"},
      // Faults after runs of ASCII longer than a word, and text that is fine.
      {"02 04 01 0A 61 61 61 61 61 61 61 61 61 FF", "Versioned error: Invalid UTF-8 characters in string: invalid utf-8 sequence of 1 bytes from index 9"},
      {"02 04 01 0A 61 61 61 61 61 61 61 61 E2 82", "Versioned error: Invalid UTF-8 characters in string: incomplete utf-8 byte sequence from index 8"},
      {"02 04 01 0B 61 61 61 61 61 61 61 61 E2 28 A1", "Versioned error: Invalid UTF-8 characters in string: invalid utf-8 sequence of 1 bytes from index 8"},
      {"02 04 01 0A 61 61 61 61 61 61 61 61 C3 A9", "'aaaaaaaaé'"},
      {"02 04 02 00", "Versioned error: A deserialization error occured: Invalid revision `2` for type `Strand`"},
      // The shortest forms of texts, numbers, NONE and NULL at their bounds.
      {"01 04 01 01 78", "'x'"},
      {"02 04 01 00", "''"},
      {"02 04 01 03 61 62", "Versioned error: An IO error occured: failed to fill whole buffer"},
      {"02 01", "NULL"},
      {"01 01", "NULL"},
      {"02 03 01 00 FA", "125"},
      {"02 03 01 00 01", "-1"},
      {"02 03 01 00", "Versioned error: An IO error occured: failed to fill whole buffer"},
      {"02 03 02 00 02", "Versioned error: A deserialization error occured: Invalid revision `2` for type `Number`"},
      {"02 03 00 00 02", "Versioned error: A deserialization error occured: Invalid revision `0` for type `Number`"},
      {"02 03 01 01", "Versioned error: An IO error occured: failed to fill whole buffer"},
      {"02 03 01 00 FB 10 27", "5000"},
      {"02 03 01 00 FC 10 27 00 00", "5000"},
      {"02 03 01 00 FB 10", "Versioned error: An IO error occured: failed to fill whole buffer"},
      {"02 03 01 00 FE 00", "Versioned error: Encountered integer which doesn't fit the target integer type during deserialization."},
      {"02 0C 01 01 74 02 00 FB 10 27", "t:5000"},
      {"02 0C 01 01 74 02 01 01 61", "t:a"},
      {"02 0C 01 01 74 02 01 01 FF", "Versioned error: Invalid UTF-8 characters in string: invalid utf-8 sequence of 1 bytes from index 0"},
      {"02 0C 01 01 74 02 00", "Versioned error: An IO error occured: failed to fill whole buffer"},
      {"02 08 01 03 02 04 01 01 61 02 03 01 00 04 02 01", "['a', 2, NULL]"},
      {"02 08 01 02 02 04 01 01 61", "Versioned error: An IO error occured: failed to fill whole buffer"},
      {"02 08 01 05 02 00", "Versioned error: An IO error occured: failed to fill whole buffer"},
      {"02 08 01 02 02 04 01 01 61 02 04 01 01 FF", "Versioned error: Invalid UTF-8 characters in string: invalid utf-8 sequence of 1 bytes from index 0"},
      {"02 04 00 00", "Versioned error: A deserialization error occured: Invalid revision `0` for type `Strand`"},
      // Objects: keys out of order still sort, a repeated key takes the later
      // value, a key cut short ends the read.
      {"02 09 01 02 01 62 02 03 01 00 02 01 61 02 04 01 01 78", "{ a: 'x', b: 1 }"},
      {"02 09 01 02 01 61 02 03 01 00 02 01 61 02 03 01 00 04", "{ a: 2 }"},
      {"02 09 01 01 05 61", "Versioned error: An IO error occured: failed to fill whole buffer"},
      {"02 09 01 01 01 61 02 08 01 02 02 04 01 01 78 02 00", "{ a: ['x', NONE] }"},
      {"02 08 01 02 02 04 01 01 78 02 1E", "Versioned error: A deserialization error occured: Invalid discriminant `30` for enum `Value` revision `2`"},
      {"02 0C 01 06 70 65 72 73 6F 6E 02 00 02 FF FF", "person:1"},
      // The first revision's range form is a record id over an id range.
      {"01 14 01 06 70 65 72 73 6F 6E 01 02 00 02 00", "person:1.."},
      {"02 14 01 07 02 00", "Versioned error: A deserialization error occured: Unknown variant index"},
      {"02 14 01 01 03 00 00",
       "Versioned error: A deserialization error occured: Deserialize(\"Invalid revision `3` for type `Value`\")"},
      // A corrupt count fails on the input, not on an allocation.
      {"02 08 01 FD FF FF FF FF FF FF FF 0F 02 00", "Versioned error: An IO error occured: failed to fill whole buffer"},
      {"02 04 01 FD FF FF FF FF FF FF FF 0F", "Versioned error: An IO error occured: failed to fill whole buffer"},
      {"02 05 01 01 FC 00 2F 68 59", "2s500ms"},
      {"02 06 01 00 FC 00 2F 68 59", "Versioned error: A deserialization error occured: invalid datetime"},
      {"02 05 01 FD FF FF FF FF FF FF FF FF FC 00 2F 68 59", "Versioned error: A deserialization error occured: duration overflow"},
      {"02 06 01 00 FC 00 94 35 77", "Versioned error: A deserialization error occured: invalid datetime"},
      {"02 06 01 76 FC 00 65 CD 1D", "d'1970-01-01T00:00:59.500Z'"},
      {"02 06 01 76 FC 00 F9 02 95", "Versioned error: A deserialization error occured: invalid datetime"},
      {"02 11 01 01 28", "Versioned error: A deserialization error occured: invalid regex"},
      {"02 18 01 04", "Versioned error: A deserialization error occured: Invalid discriminant `4` for enum `Function` revision `1`"},
      {"02 0D 02", "Versioned error: A deserialization error occured: Invalid revision `2` for type `Param`"},
      {"02 1D 01 00 02", "Versioned error: A deserialization error occured: Invalid option value 2"},
  };
  for (const auto& [bytes, want] : cases) {
    auto r = from_stored_value<Value>(unhex(bytes));
    // One column holds both outcomes, the text of the value or the message of the error, so a row
    // that changes from one to the other fails too.
    EXPECT_EQ(r ? r->to_string() : r.error().message(), want) << bytes;
  }
}

// A part is revision 3 and a variant index, then the fields of the variant. Recursing exactly 3
// times gives 0D, then 01 00 03 for the nested Recurse and 00 for the absent second member. The
// range from 1 with no upper end gives 01 01, then 01 01 for the present 1, 00 for the missing end
// and again 00 for the second member.
TEST(Stored, PathForms) {
  const std::pair<Part, std::string_view> cases[] = {
      {Part{Part::All{}}, "03 00"},
      {Part{Part::Optional{}}, "03 0C"},
      {Part{Part::RepeatRecurse{}}, "03 0F"},
      {Part{Part::Field{"a"}}, "03 04 01 01 61"},
      {Part{Part::Recurse{Recurse{Recurse::Fixed{3}}, std::nullopt}}, "03 0D 01 00 03 00"},
      {Part{Part::Recurse{Recurse{Recurse::Range{1, std::nullopt}}, std::nullopt}}, "03 0D 01 01 01 01 00 00"},
  };
  for (const auto& [part, want] : cases) {
    EXPECT_EQ(hex(stored(part)), want);
    // The helper gives the hex of the value written again, so a form in the current revision must
    // come back unchanged.
    EXPECT_EQ(read_hex<Part>(want), want);
  }
  // Older revisions numbered the variants after Method without the later ones.
  const std::pair<std::string_view, std::string_view> old[] = {
      {"01 0B", "03 0C"},                      // Optional
      {"02 0B 00", "03 0B 00"},                // Destructure
      {"02 0C", "03 0C"},                      // Optional
      {"01 0C", "A deserialization error occured: Invalid discriminant `12` for enum `Part` revision `1`"},
      {"02 0D", "A deserialization error occured: Invalid discriminant `13` for enum `Part` revision `2`"},
  };
  // Index 0B meant Optional in revision 1; in revision 2 it means Destructure and Optional is 0C,
  // as in the current one. Failing rows expect only a part of the message, and the substring match
  // serves them and the rows of bytes alike.
  for (const auto& [bytes, want] : old) EXPECT_THAT(read_hex<Part>(bytes), ::testing::HasSubstr(want)) << bytes;
}

TEST(Stored, DefinitionForms) {
  DefineNamespaceStatement ns;
  ns.id = 1;
  ns.name = "app";
  // Revision 3, an id that is present and 1, the name as its own revision, length 3 and the
  // letters, then 00 for an absent option and two flags that are off.
  EXPECT_EQ(hex(stored(ns)), "03 01 01 01 03 61 70 70 00 00 00");

  DefineTableStatement tb;
  tb.name = "person";
  const Permission full{Permission::Full{}};
  // The nine 01 bytes in the expected head come from here: one revision, then a revision and the
  // variant Full for each of the four permissions.
  tb.permissions = Permissions{full, full, full, full};
  const auto table = stored(tb);
  // The head of 28 bytes and the tail of 80 zero bytes make 108; the two are compared apart below.
  EXPECT_EQ(table.size(), 108u);
  EXPECT_EQ(hex(Bytes8(table.begin(), table.begin() + 28)),
            "05 00 01 06 70 65 72 73 6F 6E 00 00 00 01 01 01 01 01 01 01 01 01 00 00 00 01 00 00");
  EXPECT_EQ(Bytes8(table.begin() + 28, table.end()), Bytes8(80, 0));

  const std::optional<ChangeFeed> day = ChangeFeed{Duration::from_secs(86400), true};
  // 01 marks the option as present and 02 is the revision of the change feed. 86400 is 0x15180, so
  // it needs FC and four bytes; the 00 after them is the nanoseconds and the last 01 the flag.
  EXPECT_EQ(hex(stored(day)), "01 02 FC 80 51 01 00 00 01");
  EXPECT_EQ(hex(stored(TableType{TableType::Relation{Relation{std::nullopt, std::nullopt, true}}})),
            "01 02 02 00 00 01");
}

// Older revisions read into the current shape, with the defaults of what
// they lacked; what they read is written back in the current revision.
TEST(Stored, OldDefinitionRevisions) {
  const std::string_view names = "Invalid revision `";
  // Revision 1 ends after the option, so both flags are filled in as 00. The revision 2 form below
  // has the first flag, which keeps its 01, and gains only the second.
  EXPECT_EQ(read_hex<DefineNamespaceStatement>("01 01 01 01 03 61 70 70 00"), "03 01 01 01 03 61 70 70 00 00 00");
  EXPECT_EQ(read_hex<DefineNamespaceStatement>("02 00 01 01 61 00 01"), "03 00 01 01 61 00 01 00");
  EXPECT_THAT(read_hex<DefineNamespaceStatement>("00"),
              ::testing::HasSubstr(std::string(names) + "0` for type `DefineNamespaceStatement`"));
  // The number after the current revision is refused just like 0; neither is read as the nearest
  // known form.
  EXPECT_THAT(read_hex<DefineNamespaceStatement>("04"),
              ::testing::HasSubstr(std::string(names) + "4` for type `DefineNamespaceStatement`"));
  EXPECT_THAT(read_hex<DefineTableStatement>("06"),
              ::testing::HasSubstr(std::string(names) + "6` for type `DefineTableStatement`"));
  // A first-revision table: no flags after the comment, kind Any, nil stamps;
  // its first-revision change feed keeps no diffs.
  const std::string perms = "01 01 01 01 01 01 01 01 01";
  const std::string tb1 = "01 00 01 01 74 00 00 00 " + perms + " 01 01 01 00 00";
  const std::string tb5 = "05 00 01 01 74 00 00 00 " + perms + " 01 02 01 00 00 00 00 01 00 00";
  const auto r = read_hex<DefineTableStatement>(tb1);
  EXPECT_EQ(r.substr(0, tb5.size()), tb5);
  // Hex takes three characters for each byte after the first, so the 80 bytes that follow the
  // compared head add 80 * 3.
  EXPECT_EQ(r.size(), tb5.size() + 80 * 3);
  EXPECT_THAT(read_hex<TableType>("01 03"),
              ::testing::HasSubstr("Invalid discriminant `3` for enum `TableType` revision `1`"));
  // The relation inside has a revision of its own: it goes from 01 to 02 and gains a flag that is
  // off, while TableType stays at 01.
  EXPECT_EQ(read_hex<TableType>("01 02 01 00 00"), "01 02 02 00 00 00");
  EXPECT_THAT(read_hex<DefineTableStatement>("05 00 01 01 74 02"),
              ::testing::HasSubstr("Tried to deserialize a boolean value"));
  EXPECT_THAT(read_hex<DefineTableStatement>("05 00 01 01 74 00 00 02"), ::testing::HasSubstr("Invalid option value 2"));
  // A first-revision user gets a token lifetime of an hour.
  EXPECT_EQ(read_hex<DefineUserStatement>("01 01 01 61 01 00 01 68 01 63 00 00"),
            "04 01 01 61 01 00 01 68 01 63 00 01 01 01 FB 10 0E 00 00 00 00 00");
  // Fields: `readonly` came second, the flags after the comment later.
  const std::string none = "01 01 00 01 00 01 00 01 00";
  // One zero is added before the permissions, for `readonly`, and two more come after the last
  // byte of the old form.
  EXPECT_EQ(read_hex<DefineFieldStatement>("01 01 00 01 01 74 00 00 00 00 00 " + none + " 00"),
            "04 01 00 01 01 74 00 00 00 00 00 00 " + none + " 00 00 00");
}

// The wrapper's first revision: other indexes, and the legacy token and
// scope definitions read as access methods.
TEST(Stored, OldDefinitionWrapper) {
  const std::string ns = "03 00 01 01 61 00 00 00";
  // Only the wrapper's revision changes: the namespace statement inside is already current, and
  // its index is 0 in both.
  EXPECT_EQ(read_hex<DefineStatement>("01 00 " + ns), "02 00 " + ns);
  // Index 13 of revision 1 is 12 in revision 2, so a stored index has to be translated and cannot
  // be carried over.
  EXPECT_EQ(read_hex<DefineStatement>("01 0D 01 01 00 01 01 00 01 00 00 00"), "02 0C 01 01 00 01 01 00 01 00 00 00");
  EXPECT_THAT(read_hex<DefineStatement>("01 0E"),
              ::testing::HasSubstr("Invalid discriminant `14` for enum `DefineStatement` revision `1`"));
  // 13 is an index that revision 1 accepts, so this shows that the limit depends on the revision
  // read.
  EXPECT_THAT(read_hex<DefineStatement>("02 0D"),
              ::testing::HasSubstr("Invalid discriminant `13` for enum `DefineStatement` revision `2`"));
  // A table under the first revision sits at 7, under the second at 5.
  auto tb = from_stored_value<DefineStatement>(unhex("01 07 01 00 01 01 74 00 00 00 01 01 01 01 01 01 01 01 01 00 00"));
  ASSERT_TRUE(tb) << tb.error().message();
  // The variant held in memory follows the current numbering, hence 5 and not the stored 7.
  EXPECT_EQ(tb->v.index(), 5u);

  // After the wrapper's 01 and the index 05 comes a scope of revision 2: the name s, the key k,
  // four zero bytes and a flag that is on.
  auto scope = from_stored_value<DefineStatement>(unhex("01 05 02 01 01 73 01 6B 00 00 00 00 01"));
  ASSERT_TRUE(scope) << scope.error().message();
  const auto* access = std::get_if<DefineStatement::Access>(&scope->v);
  // The assertion has to end the test on null, since the lines below dereference the pointer.
  ASSERT_TRUE(access);
  EXPECT_EQ(access->v.name, "s");
  // The stored bytes name neither a base nor an hour, so the reader fills both in; the last byte,
  // 01, arrives as `if_not_exists`.
  EXPECT_TRUE(std::holds_alternative<Base::Db>(access->v.base.v));
  EXPECT_TRUE(access->v.if_not_exists);
  EXPECT_EQ(access->v.duration.token, Duration::from_secs(3600));
  const auto* record = std::get_if<AccessType::Record>(&access->v.kind.v);
  ASSERT_TRUE(record);
  ASSERT_TRUE(record->v.jwt.issue);
  // The scope's key becomes the issuing key of the record access, and Hs512 is supplied although
  // the stored form names no algorithm.
  EXPECT_EQ(record->v.jwt.issue->key, "k");
  EXPECT_EQ(record->v.jwt.issue->alg, Algorithm::Hs512);

  // Token: name t, base root, HS256, key k, no comment (first revision: no flag).
  auto token = from_stored_value<DefineStatement>(unhex("01 04 01 01 01 74 01 00 01 04 01 6B 00"));
  ASSERT_TRUE(token) << token.error().message();
  const auto* jwt_access = std::get_if<DefineStatement::Access>(&token->v);
  ASSERT_TRUE(jwt_access);
  const auto* jwt = std::get_if<AccessType::Jwt>(&jwt_access->v.kind.v);
  ASSERT_TRUE(jwt);
  // A legacy token becomes an access that only verifies, so the issuing side is absent and both
  // key and algorithm sit under `verify`.
  EXPECT_FALSE(jwt->v.issue);
  const auto* key = std::get_if<JwtAccessVerify::Key>(&jwt->v.verify.v);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->v.alg, Algorithm::Hs256);
  EXPECT_EQ(key->v.key, "k");

  // A record access stored with its own authentication clause cannot be read.
  EXPECT_EQ(read_hex<DefineAccessStatement>("03 01 01 61 01 00 02 00 02 00 00 01 01 00 01 01 06 01 6B 00 00"),
            "Versioned error: A user generated conversion error occured: The \"AUTHENTICATE\" clause has been moved "
            "to \"DEFINE ACCESS\"");
}

// ---------------------------------------------------------------- generated values

struct Gen {
  // Every draw comes from this one engine, so a fixed seed fixes the sequence, and an added or
  // removed draw changes the values after it.
  std::mt19937_64 rng;
  // Gives 0 to n - 1, so n must not be 0.
  std::uint64_t pick(std::uint64_t n) { return rng() % n; }
  // With only six words, object keys repeat often and hit names that FieldsReadAlone asks for. The
  // empty text and multi-byte UTF-8 are among them, where a length in bytes differs from one in
  // characters.
  std::string text() {
    static const char* words[] = {"", "a", "person", "ünï", "x y", "名前"};
    return words[pick(6)];
  }
  Id id(int depth) {
    // At depth 0 only the first four cases come up, none of which holds another value, and that
    // ends the recursion. The bound of a range takes id(0), so a range drawn here does not hold a
    // range.
    switch (pick(depth > 0 ? 7 : 4)) {
      case 0: return Id(static_cast<std::int64_t>(rng()));
      case 1: return Id(text());
      case 2: {
        base::uuid::Bytes16 b{};
        for (auto& c : b) c = static_cast<std::uint8_t>(rng());
        return Id(Uuid(b));
      }
      // Inside this struct the plain name means the struct itself, so the other type needs its
      // namespace.
      case 3: return Id(sql::Gen(pick(3)));
      case 4: return Id(Array{value(depth - 1)});
      case 5: return Id(Object{{text(), value(depth - 1)}});
      default: return Id(IdRange{Bound<Id>::included(id(0)), Bound<Id>::unbounded()});
    }
  }
  Kind kind(int depth) {
    // Cases 3 and up hold further kinds and are drawn only while depth is left.
    switch (pick(depth > 0 ? 6 : 3)) {
      case 0: return Kind(Kind::Int{});
      case 1: return Kind(Kind::String{});
      case 2: return Kind(Kind::Record{{Table{text()}}});
      case 3: return Kind(Kind::Option{Box<Kind>(new Kind(kind(depth - 1)))});
      case 4: return Kind(Kind::Either{{kind(depth - 1), kind(depth - 1)}});
      default: return Kind(Kind::Array{Box<Kind>(new Kind(kind(depth - 1))), pick(2) ? std::optional<std::uint64_t>(pick(9)) : std::nullopt});
    }
  }
  Geometry geometry(int depth) {
    // Dividing by 7 gives mostly inexact doubles that fill the mantissa. The second coordinate is
    // -0.0 when its draw is 0; that compares equal to 0.0 as a double, so it is the comparison of
    // bytes in the round trip that shows a lost sign.
    auto pt = [&] { return Point{static_cast<double>(rng() % 1000) / 7, -static_cast<double>(rng() % 1000)}; };
    switch (pick(depth > 0 ? 7 : 6)) {
      case 0: return Geometry(pt());
      case 1: return Geometry(Line{{pt(), pt()}});
      case 2: return Geometry(Polygon{Line{{pt(), pt(), pt()}}, {Line{{pt()}}}});
      case 3: return Geometry(MultiPoint{{pt()}});
      // The second line has no points, which puts a count of 0 inside a larger form.
      case 4: return Geometry(MultiLine{{Line{{pt()}}, Line{}}});
      case 5: return Geometry(MultiPolygon{{Polygon{Line{{pt()}}, {}}}});
      default: return Geometry(Collection{{geometry(depth - 1), geometry(0)}});
    }
  }
  Value value(int depth) {
    // Depth 0 draws only cases 0 to 7, which hold nothing nested. The draw of 29 has no label of
    // its own and lands in the default.
    const std::uint64_t k = pick(depth > 0 ? 30 : 8);
    switch (k) {
      case 0: return Value();
      case 1: return Value(Null{});
      case 2: return Value(pick(2) == 1);
      case 3: {
        switch (pick(3)) {
          case 0: return Value(static_cast<std::int64_t>(rng()));
          // An integer divided by 3 is always finite, so neither an infinity nor NaN, which is
          // unequal to itself, gets into the equality checks.
          case 1: return Value(static_cast<double>(static_cast<std::int64_t>(rng())) / 3);
          // Scales stop at 28, since reading rounds above that and the value would no longer equal
          // the one written. The three draws are function arguments, whose order the language
          // leaves open, so the values may differ between compilers.
          default: return Value(*Decimal::from_parts(rng(), static_cast<std::uint32_t>(pick(29)), pick(2)));
        }
      }
      case 4: return Value(text());
      // Nanoseconds below one second keep the parts in normal form, so no carry into the seconds
      // takes place.
      case 5: return Value(*Duration::from_parts(rng(), pick(1'000'000'000)));
      // The seconds span 50,000,000,000 to each side of 1970, about 1584 years, so about half of
      // the datetimes have negative seconds.
      case 6: return Value(*Datetime::from_unix(static_cast<std::int64_t>(rng() % 100'000'000'000) - 50'000'000'000,
                                                 static_cast<std::uint32_t>(pick(1'000'000'000))));
      case 7: return Value(Table{text()});
      case 8: return Value(Array{value(depth - 1), value(depth - 1)});
      // No word of the pool is k, so the object has two distinct keys.
      case 9: return Value(Object{{text(), value(depth - 1)}, {"k", value(depth - 1)}});
      case 10: return Value(geometry(depth));
      case 11: return Value(sql::Bytes{{static_cast<std::uint8_t>(rng()), 0, 255}});
      case 12: return Value(Thing{text(), id(depth)});
      case 13: return Value(Param{text()});
      case 14: return Value(Idiom({Part{Part::Field{text()}}, Part{Part::All{}}, Part{Part::Index{Number(3)}},
                                   Part{Part::Where{value(depth - 1)}}}));
      // The two ends are drawn apart, so the first may be the larger; the round trip expects them
      // back as they are.
      case 15: return Value(Mock{Mock::Range{text(), rng(), rng()}});
      case 16: return Value(*Regex::parse("^[a-z]+$"));
      case 17: return Value(Cast{kind(2), value(depth - 1)});
      case 18: return Value(Range{Bound<Value>::excluded(value(depth - 1)), Bound<Value>::unbounded()});
      case 19: return Value(Edges{Dir(pick(3)), Thing{text(), id(0)}, {Table{"e"}, Table{text()}}});
      case 20: return Value(static_cast<Constant>(pick(22)));
      case 21: return Value(Function{Function::Custom{text(), {value(depth - 1)}}});
      case 22: return Value(Function{Function::Script{Script{"return 1"}, {}}});
      case 23: return Value(Function{Function::Anonymous{value(depth - 1), {value(depth - 1)}}});
      case 24: return Value(Expression{Expression::Binary{value(depth - 1), Operator{Operator::Add{}}, value(depth - 1)}});
      case 25: return Value(Expression{Expression::Unary{Operator{Operator::Not{}}, value(depth - 1)}});
      case 26: return Value(Model{text(), "1.0.0", {value(depth - 1)}});
      case 27: {
        Closure c;
        c.args = {{text(), kind(1)}};
        if (pick(2)) c.returns = kind(1);
        c.body = value(depth - 1);
        return Value(std::move(c));
      }
      case 28: return Value(Uuid());
      default: return Value(Query{{Statement{Statement::Value{value(depth - 1)}}}});
    }
  }
};

// write -> read is the identity: the value read equals the value written and
// writes the same bytes again; a byte more at the end changes nothing.
TEST(Stored, GeneratedValuesRoundTrip) {
  Gen g{std::mt19937_64(42)};
  for (int i = 0; i < 3000; ++i) {
    const Value v = g.value(3);
    auto bytes = stored(v);
    // The stray byte shows that the read ends by the stored counts and lengths and not at the end
    // of the slice.
    bytes.push_back(0xAB);
    auto back = from_stored_value<Value>(bytes);
    ASSERT_TRUE(back) << v.to_string() << ": " << back.error().message();
    EXPECT_TRUE(*back == v) << v.to_string() << " vs " << back->to_string();
    // The stray byte has to go before the comparison, since the rewritten form does not have it.
    bytes.pop_back();
    EXPECT_EQ(stored(*back), bytes) << v.to_string();
  }
}

// A few top-level fields read alone are those of the whole read (NONE where
// missing), into slots still holding the last record's; bytes the whole
// read refuses, every strict prefix among them, are refused.
TEST(Stored, FieldsReadAlone) {
  Gen g{std::mt19937_64(3)};
  // No object drawn below has the key zz, so its slot must come out as NONE each time.
  const std::vector<std::string_view> names = {"k", "a", "person", "zz"};
  // Sized once and not grown afterwards, because `slots` keeps pointers to its elements.
  std::vector<Value> held(names.size());
  std::vector<Value*> slots;
  for (Value& v : held) slots.push_back(&v);
  for (int i = 0; i < 1500; ++i) {
    Object o;
    // About two draws in three take a word and the rest take k. A key that comes up twice replaces
    // its value, so an object may hold fewer entries than were drawn.
    for (std::uint64_t n = g.pick(6); n > 0; --n) o.insert_or_assign(g.pick(3) ? g.text() : "k", g.value(2));
    const auto bytes = stored(Value(o));
    ASSERT_TRUE(read_fields(bytes, names, slots)) << hex(bytes);
    for (std::size_t j = 0; j < names.size(); ++j) {
      auto it = o.find(names[j]);
      EXPECT_TRUE(*slots[j] == (it == o.end() ? Value() : it->second)) << hex(bytes) << " " << names[j];
    }
    // Trying every prefix costs about the square of the length, so only every sixteenth object, 94
    // of the 1500, goes through it.
    if (i % 16 == 0) {
      for (std::size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(read_fields(std::span(bytes.data(), n), names, slots)) << hex(bytes) << " at " << n;
    }
  }
  // In the first row a is 1, z is NONE and a is then 'x', so a read may not stop at the first
  // match. The faulty record id has an id revision of 3, and the faulty nested value is the
  // variant 1E inside an array.
  const std::pair<std::string_view, bool> cases[] = {
      // A repeated field takes the later value; keys out of order are found.
      {"02 09 01 03 01 61 02 03 01 00 02 01 7A 02 00 01 61 02 04 01 01 78", true},
      // Faults in fields that are not asked for: a text, a record id, a
      // nested value, a key.
      {"02 09 01 02 01 61 02 03 01 00 02 01 62 02 04 01 01 FF", false},
      {"02 09 01 02 01 61 02 03 01 00 02 01 62 02 0C 01 01 74 03 00", false},
      {"02 09 01 02 01 61 02 03 01 00 02 01 62 02 08 01 01 02 1E", false},
      {"02 09 01 02 01 61 02 03 01 00 02 01 FF 02 00", false},
      // Not an object.
      {"02 08 01 01 02 00", false},
      {"02 00", false},
  };
  for (const auto& [text, ok] : cases) {
    const auto bytes = unhex(text);
    EXPECT_EQ(read_fields(bytes, names, slots), ok) << text;
    // The slots are checked only after a successful read; slot 1 belongs to the name a.
    if (ok) {
      EXPECT_EQ(slots[1]->to_string(), "'x'") << text;
    }
  }
}

// Every strict prefix of a stored value fails; none stops the program.
TEST(Stored, TruncatedValuesFail) {
  Gen g{std::mt19937_64(9)};
  for (int i = 0; i < 200; ++i) {
    const auto bytes = stored(g.value(2));
    // The first slice is empty. Counts and lengths come before what they measure, so a cut at any
    // point leaves something announced but missing, and no prefix can pass for a whole value.
    for (std::size_t n = 0; n < bytes.size(); ++n)
      EXPECT_FALSE(from_stored_value<Value>(std::span(bytes.data(), n))) << hex(bytes) << " at " << n;
  }
}

// Builds from the inside out in a loop, so building takes no stack per level. Depth 0 gives the
// empty array and depth 2 gives [[[]]], one array more than the depth.
Value nested_arrays(int depth) {
  Value v = Value(Array{});
  for (int i = 0; i < depth; ++i) {
    Array a;
    // Moving hands the finished tree to the new level; a copy would go through the whole tree at
    // each level.
    a.push_back(std::move(v));
    v = Value(std::move(a));
  }
  return v;
}

// Runs f deep inside a walk: on a small fresh stack beneath `taken` others,
// so that the walk may take only the fresh stacks that are left.
struct Descent {
  // Fresh stacks still to be entered before the function runs.
  unsigned left;
  // Borrowed, so the function must outlive the descent; it does, because with_stacks_taken returns
  // only after it.
  const std::function<void()>* f;
  // Goes false when a fresh stack could not be had, at this level or further down.
  bool started = true;
};
// Each call enters one fresh stack of 1 MiB and calls itself there with one less to go; at 0 it
// runs the function. With 2 taken the counts go 2, 1, 0, and the function runs on the second fresh
// stack.
void descend(void* p) {
  auto* d = static_cast<Descent*>(p);
  if (d->left == 0) return (*d->f)();
  // Lives in this frame, which stays in place while the nested call runs, so its flag can be read
  // afterwards.
  Descent next{d->left - 1, d->f};
  if (!base::stack::run_fresh(&descend, &next, std::size_t(1) << 20)) d->started = false;
  // Passes a failure from below to the level above, so the outermost flag answers for the whole
  // chain.
  d->started = d->started && next.started;
}
void with_stacks_taken(unsigned taken, const std::function<void()>& f) {
  Descent d{taken, &f};
  descend(&d);
  // If a stack was refused the function never ran, and without this check the test would pass with
  // nothing tested.
  ASSERT_TRUE(d.started);
}

// A million levels fit in the fresh stacks a walk may take, and write and
// read back whole. With one fresh stack left the same tree is beyond reach:
// the write fails with the depth error instead of storing something else.
TEST(Stored, DeepValues) {
  const Value deep = nested_arrays(1'000'000);
  const auto bytes = stored(deep);
  // Every array takes four bytes, 02 08 01 and a count that is 01 for the outer ones and 00 for
  // the innermost. A million levels around the innermost make 4,000,004 bytes.
  EXPECT_EQ(bytes.size(), 1'000'001u * 4);
  auto back = from_stored_value<Value>(bytes);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_TRUE(*back == deep);

  // The tree and its bytes are made outside, where the walk still has its full allowance; only the
  // calls in the lambda run short of stacks.
  with_stacks_taken(base::stack::kMaxNested - 1, [&] {
    auto w = to_stored_value(deep);
    ASSERT_FALSE(w) << w->size() << " bytes written";
    EXPECT_EQ(w.error().message(), err::Error(err::ComputationDepthExceeded()).message());
    // The same refusal one layer down, where the error is the walk's own and not yet turned into
    // an engine error.
    Out out;
    auto direct = write_versioned(out, deep);
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error(), write_too_deep());
    // Reading is bounded the same way.
    auto read = from_stored_value<Value>(bytes);
    ASSERT_FALSE(read);
    // The read error has already become an engine error here, so the expected one is converted too
    // and the messages are compared.
    EXPECT_EQ(read.error().message(), to_error(read_too_deep()).message());
  });
}

}  // namespace
}  // namespace engine::rev
