// Generated values and keys: reading back what was written, and byte order
// against the order each key family documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>

#include "engine/key/catalogue.h"
#include "engine/key/change.h"
#include "engine/key/codec.h"
#include "engine/key/codec_walk.h"
#include "engine/key/index.h"
#include "engine/key/test_util.h"
#include "engine/key/thing.h"
#include "engine/sql/clause.h"
#include "engine/sql/statement/statement.h"

namespace engine::key {
namespace {

using namespace engine::sql;

// Random values, ids, kinds and statements from a seeded generator are fed to the key encoders.
// The first tests decode the keys and compare by encoding again. The order tests state the
// expected order a second time, in bytes_cmp, total_cmp and doc_cmp, and expect_same_order sets it
// against the sort by key bytes; several also check that keys fall inside the scan bounds of their
// family. Every draw advances the one engine, so adding or moving a call changes all later data of
// that test.
class Gen {
 public:
  // The tests pass constant seeds, so a failure repeats from run to run. Another standard library
  // may give other data, since the distributions' algorithms are not fixed by the standard.
  explicit Gen(std::uint32_t seed) : rng_(seed) {}

  // Gives 0 to n - 1. n must be at least 1: for 0 the upper limit wraps round to the largest
  // 64-bit number.
  std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_); }
  bool coin() { return below(2) == 0; }
  // A quarter of the draws lie in -10 to 9, which brings repeats and sign changes, a quarter are
  // the two extremes, and half are raw bits.
  std::int64_t i64() {
    switch (below(4)) {
      case 0: return static_cast<std::int64_t>(below(20)) - 10;
      case 1: return coin() ? INT64_MIN : INT64_MAX;
      default: return static_cast<std::int64_t>(rng_());
    }
  }
  // The small whole numbers run from -3 to 3 and include +0.0, so both zeros turn up and their
  // order gets tested.
  double f64() {
    switch (below(5)) {
      case 0: return static_cast<double>(below(7)) - 3.0;
      case 1: return coin() ? -0.0 : INFINITY;
      case 2: return std::bit_cast<double>(rng_());  // any bits, NaNs too
      default: return std::uniform_real_distribution<double>(-1e9, 1e9)(rng_);
    }
  }
  // Text without 0x00 (no faithful form) and not beginning with U+0001 (read
  // as a sequence's end where one may stand).
  double coordinate() { return std::uniform_real_distribution<double>(-1e250, 1e250)(rng_); }
  // Joins up to four pieces, so empty texts, repeats and texts that begin other texts are common.
  // The pieces mix control characters, ASCII and UTF-8 sequences with bytes above 0x7f. A new
  // piece must not contain 0x00 or begin with 0x01.
  std::string text() {
    static const char* const pieces[] = {"a", "b", "z", "A", "é", "ß", "€", "😀", "\x02", "\x7f", " ", "0"};
    std::string s;
    for (auto n = below(5); n > 0; --n) s += pieces[below(std::size(pieces))];
    return s;
  }
  Uuid uuid() {
    base::uuid::Bytes16 b;
    // The coin is thrown for each byte, so about half of them are drawn from just 0 and 1 and low
    // bytes appear at any position.
    for (auto& c : b) c = static_cast<std::uint8_t>(below(coin() ? 2 : 256));
    return Uuid(b);
  }
  Number number() {
    switch (below(3)) {
      case 0: return Number(i64());
      case 1: return Number(f64());
      default: {
        auto d = Decimal::from_parts(below(1000000), static_cast<std::uint32_t>(below(6)), coin());
        return Number(*d);
      }
    }
  }
  Datetime datetime() {
    static const std::uint32_t nanos[] = {0, 500000000, 1000, 1, 123456789};
    // The smallest draw gives -62135596800 and the largest 337864403199, so times on both sides of
    // the Unix epoch occur.
    auto secs = static_cast<std::int64_t>(below(400000000000ull)) - 62135596800ll;
    return *Datetime::from_unix(secs, nanos[below(5)]);
  }
  Id id(int depth) {
    // At depth 0 only the four cases without nested values can be drawn, which ends the recursion.
    // The order tests rely on this too: record_id calls id(0), and doc_cmp for ids has no case for
    // objects or ranges.
    switch (below(depth > 0 ? 7 : 4)) {
      case 0: return Id(i64());
      case 1: return Id(text());
      case 2: return Id(uuid());
      // The qualifier is needed because plain Gen means this class here.
      case 3: return Id(static_cast<sql::Gen>(below(3)));
      case 4: return Id(array(depth - 1));
      case 5: return Id(object(depth - 1));
      default: return Id(IdRange{id_bound(depth - 1), id_bound(depth - 1)});
    }
  }
  // Bounds hold only text or integer ids whatever the depth, so a range never contains another
  // range.
  Bound<Id> id_bound(int /*depth*/) {
    switch (below(3)) {
      case 0: return Bound<Id>::unbounded();
      case 1: return Bound<Id>::included(Id(text()));
      default: return Bound<Id>::excluded(Id(i64()));
    }
  }
  // Passes depth on unchanged. The callers lower it before calling, and the recursion ends only
  // because they do.
  Array array(int depth) {
    Array a;
    for (auto n = below(4); n > 0; --n) a.push_back(value(depth));
    return a;
  }
  Object object(int depth) {
    Object o;
    // Texts repeat often, and a repeated name overwrites the earlier value, so the object may hold
    // fewer fields than were drawn.
    for (auto n = below(4); n > 0; --n) o.insert_or_assign(text(), value(depth));
    return o;
  }
  Kind kind(int depth) {
    switch (below(depth > 0 ? 8 : 3)) {
      case 0: return Kind(Kind::Int{});
      case 1: return Kind(Kind::String{});
      // The added letter keeps the second table name from being empty or equal to the first.
      case 2: return Kind(Kind::Record{{Table{"t"}, Table{text() + "x"}}});
      case 3: return Kind(Kind::Option{Box<Kind>(kind(depth - 1))});
      case 4: return Kind(Kind::Array{Box<Kind>(kind(depth - 1)), coin() ? std::optional<std::uint64_t>(below(9)) : std::nullopt});
      case 5: return Kind(Kind::Either{{kind(depth - 1), kind(depth - 1)}});
      case 6: return Kind(Kind::Function{std::vector<Kind>{kind(depth - 1)}, std::nullopt});
      default: {
        Literal::Object o;
        o.fields.emplace(text(), kind(depth - 1));
        return Kind(Kind::Literal{Box<Literal>(Literal{std::move(o)})});
      }
    }
  }
  Idiom idiom(int depth) {
    std::vector<Part> parts;
    for (auto n = below(3); n > 0; --n) {
      // Cases 4 and up call value(depth - 1), so they can be drawn only when depth is above 0.
      // With no parts drawn, the idiom is empty.
      switch (below(depth > 0 ? 7 : 4)) {
        case 0: parts.push_back(Part{Part::Field{text()}}); break;
        case 1: parts.push_back(Part{Part::All{}}); break;
        case 2: parts.push_back(Part{Part::Index{number()}}); break;
        case 3: parts.push_back(Part{Part::Recurse{Recurse{Recurse::Fixed{static_cast<std::uint32_t>(below(9))}}, std::nullopt}}); break;
        case 4: parts.push_back(Part{Part::Where{value(depth - 1)}}); break;
        case 5: parts.push_back(Part{Part::Method{text(), {value(depth - 1)}}}); break;
        default: {
          Graph g;
          g.dir = static_cast<Dir>(below(3));
          g.what = {Table{text()}};
          if (coin()) g.cond = Cond{value(depth - 1)};
          parts.push_back(Part{Part::Graph{Box<Graph>(std::move(g))}});
        }
      }
    }
    return Idiom(std::move(parts));
  }
  // Covers six statement kinds with random content, nested in values.
  // EveryStatementVariantReadsBack goes through the variants one by one, with fixed content.
  Statement statement(int depth) {
    Statement s;
    switch (below(6)) {
      case 0: s.v.emplace<Statement::Begin>(BeginStatement{}); break;
      case 1: s.v.emplace<Statement::Sleep>(SleepStatement{Duration::from_millis(below(100000))}); break;
      case 2: s.v.emplace<Statement::Use>(UseStatement{text(), coin() ? std::optional<Ident>(text()) : std::nullopt}); break;
      case 3: s.v.emplace<Statement::Info>(InfoStatement{InfoStatement::Tb{text(), coin(), std::nullopt}}); break;
      case 4: s.v.emplace<Statement::Value>(Statement::Value(value(depth))); break;
      default: {
        DefineNamespaceStatement d;
        d.name = text();
        d.comment = coin() ? std::optional<Strand>(text()) : std::nullopt;
        d.if_not_exists = coin();
        DefineStatement def;
        // The definition is wrapped twice, first as an alternative of DefineStatement and then as
        // one of Statement, so the encoder has to go through both variants.
        def.v.emplace<DefineStatement::Namespace>(DefineStatement::Namespace{std::move(d)});
        s.v.emplace<Statement::Define>(Statement::Define(std::move(def)));
      }
    }
    return s;
  }
  Value value(int depth) {
    // Cases 0 to 7 are the leaves, and depth 0 allows no others. The rest call the generators with
    // depth - 1, so nesting stops after at most the depth first asked for. ValuesReadBackAsWritten
    // counts the kinds drawn, and a kind that no case builds would leave its count at zero and
    // fail there.
    const auto k = below(depth > 0 ? 30 : 8);
    switch (k) {
      case 0: return Value();
      case 1: return Value(Null{});
      case 2: return Value(coin());
      case 3: return Value(number());
      case 4: return Value(text());
      case 5: return Value(*Duration::from_parts(below(1ull << 40), below(1000000000)));
      case 6: return Value(datetime());
      case 7: return Value(uuid());
      case 8: return Value(array(depth - 1));
      case 9: return Value(object(depth - 1));
      case 10: {
        // Neither an empty line string nor a coordinate whose first key byte
        // is 0x01 can follow another element of a sequence: both read as the
        // sequence's end.
        Line l;
        // At least one point is always added, so the line is never empty.
        for (auto n = below(3) + 1; n > 0; --n) l.points.push_back(Point{coordinate(), coordinate()});
        switch (below(3)) {
          case 0: return Value(Geometry(Point{f64(), f64()}));  // alone, any bits
          case 1: return Value(Geometry(Polygon{l, {l}}));
          default: return Value(Geometry(Collection{{Geometry(l), Geometry(MultiPoint{l.points})}}));
        }
      }
      case 11: {
        Bytes b;
        // Unlike texts, these may hold 0x00 and 0x01 at any position, and must still read back
        // unchanged.
        for (auto n = below(5); n > 0; --n) b.data.push_back(static_cast<std::uint8_t>(below(256)));
        return Value(std::move(b));
      }
      case 12: return Value(Thing{text(), id(depth - 1)});
      case 13: return Value(Param{text()});
      case 14: return Value(idiom(depth - 1));
      case 15: return Value(Table{text()});
      case 16: return coin() ? Value(Mock{Mock::Count{text(), below(100)}}) : Value(Mock{Mock::Range{text(), below(9), below(99)}});
      case 17: return Value(*Regex::parse(coin() ? "a+b" : "^x.*$"));
      case 18: return Value(Cast{kind(depth - 1), value(depth - 1)});
      case 19: {
        Block b;
        b.entries.emplace_back();
        b.entries.back().v.emplace<BlockEntry::Value>(BlockEntry::Value(value(depth - 1)));
        b.entries.emplace_back();
        b.entries.back().v.emplace<BlockEntry::Break>(BlockEntry::Break(BreakStatement{}));
        return Value(std::move(b));
      }
      case 20: return Value(Range{Bound<Value>::included(value(depth - 1)), Bound<Value>::unbounded()});
      case 21: return Value(Edges{static_cast<Dir>(below(3)), Thing{text(), id(0)}, {Table{text()}}});
      case 22: return Value(Future{Block{}});
      // Draws enumerators 0 to 21. One added after those is not covered until this bound is
      // raised.
      case 23: return Value(static_cast<Constant>(below(22)));
      case 24: return Value(Function{Function::Normal{"string::len", {value(depth - 1)}}});
      case 25: {
        Subquery s;
        s.v.emplace<Subquery::Value>(Subquery::Value(value(depth - 1)));
        return Value(std::move(s));
      }
      case 26: return Value(Expression{Expression::Binary{value(depth - 1), Operator{Operator::Add{}}, value(depth - 1)}});
      case 27: {
        Query q;
        for (auto n = below(3); n > 0; --n) q.statements.push_back(statement(depth - 1));
        return Value(std::move(q));
      }
      case 28: return Value(Model{text(), "1.0", {value(depth - 1)}});
      default: return Value(Closure{{{text(), kind(0)}}, coin() ? std::optional<Kind>(kind(0)) : std::nullopt, value(depth - 1)});
    }
  }

 private:
  std::mt19937_64 rng_;
};

// Written, read back, written again: the same bytes, and an equal value
// where equality is defined.
TEST(KeyProperty, ValuesReadBackAsWritten) {
  Gen g(7);
  int kinds_seen[kValueKindCount] = {};
  for (int i = 0; i < 3000; ++i) {
    // Depth 3 lets all 30 cases be drawn, about 100 times each over 3000 rounds, so a zero count
    // at the end points to a missing kind and not to bad luck.
    const Value v = g.value(3);
    ++kinds_seen[v.kind_index()];
    auto k = to_key(v);
    ASSERT_TRUE(k) << k.error().message();
    auto back = decode<Value>(*k);
    ASSERT_TRUE(back) << test::show(*k) << ": " << back.error().message();
    auto again = to_key(*back);
    ASSERT_TRUE(again);
    // Bytes are compared rather than values because a NaN is not equal to itself, and a value
    // holding one would fail a comparison with ==.
    ASSERT_EQ(test::show(*again), test::show(*k));
  }
  for (std::size_t i = 0; i < kValueKindCount; ++i) EXPECT_GT(kinds_seen[i], 0) << kind_name(static_cast<ValueKind>(i));
}

// Every variant of the statement enumerations, with its fields as a reader
// builds them: every statement kind is written and read back.
template <class E, std::size_t... I>
void each_variant_reads_back(std::index_sequence<I...>) {
  // Called once for each index, in order. The index arrives as a type, so it can be used as a
  // template argument. A failed ASSERT returns from this lambda only, and the remaining variants
  // still run.
  auto one = [](auto index) {
    using V = decltype(E::v);
    E e = walk::make<E>();
    e.v.template emplace<decltype(index)::value>(walk::make<std::variant_alternative_t<decltype(index)::value, V>>());
    KeyWriter w;
    ASSERT_TRUE(encode(w, e)) << E::describe_name() << " " << decltype(index)::value;
    auto bytes = w.take();
    KeyReader r(bytes);
    E back = walk::make<E>();
    ASSERT_TRUE(decode_into(r, back)) << E::describe_name() << " " << decltype(index)::value;
    // The index must match and no bytes may be left over. Without these two checks, a decoder that
    // stopped early could be noticed only by writing the value again.
    EXPECT_EQ(back.v.index(), decltype(index)::value);
    EXPECT_TRUE(r.empty());
    KeyWriter again;
    ASSERT_TRUE(encode(again, back));
    EXPECT_EQ(test::show(again.bytes()), test::show(bytes)) << E::describe_name() << " " << decltype(index)::value;
  };
  (one(std::integral_constant<std::size_t, I>{}), ...);
}

TEST(KeyProperty, EveryStatementVariantReadsBack) {
  // The counts are written by hand and must follow the variants. One that is too large does not
  // compile, since std::variant_alternative_t rejects the index, but one that is too small
  // silently skips the last alternatives.
  each_variant_reads_back<Statement>(std::make_index_sequence<31>{});
  each_variant_reads_back<Subquery>(std::make_index_sequence<14>{});
  each_variant_reads_back<BlockEntry>(std::make_index_sequence<19>{});
  each_variant_reads_back<DefineStatement>(std::make_index_sequence<13>{});
}

TEST(KeyProperty, RecordAndEdgeKeysReadBack) {
  Gen g(11);
  for (int i = 0; i < 1000; ++i) {
    const std::string ns = g.text(), db = g.text(), tb = g.text(), ft = g.text();
    // Depth 2 allows ids that are arrays, objects or ranges, which puts variable-length parts in
    // the middle of the edge key, before the direction and the second table.
    const Id id = g.id(2), fk = g.id(2);
    auto k = *thing::encode(ns, db, tb, id);
    auto t = thing::decode(k);
    ASSERT_TRUE(t) << test::show(k);
    EXPECT_EQ(t->ns, ns);
    EXPECT_EQ(t->db, db);
    EXPECT_EQ(t->tb, tb);
    // Ids are compared through their keys, since a nested value may be a NaN.
    EXPECT_EQ(test::show(to_key(t->id)), test::show(to_key(id)));

    const auto dir = static_cast<Dir>(g.below(3));
    auto e = *graph::encode(graph::make(ns, db, tb, id, dir, Thing{ft, fk}));
    auto back = graph::decode(e);
    ASSERT_TRUE(back) << test::show(e);
    EXPECT_EQ(back->dir, dir);
    EXPECT_EQ(back->ft, ft);
    EXPECT_EQ(test::show(to_key(back->fk)), test::show(to_key(fk)));
    // Both ends are inclusive here, unlike the half-open bounds checked in the order tests.
    EXPECT_TRUE(*graph::prefix_edge_table(ns, db, tb, id, dir, ft) <= e &&
                e <= *graph::suffix_edge_table(ns, db, tb, id, dir, ft));
  }
}

// ---------------------------------------------------------------- order

int sign(auto c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }
int bytes_cmp(std::string_view a, std::string_view b) {
  // The cast matters where char is signed: the first byte of "é", 0xC3, would otherwise be
  // negative and sort before "a". When one text begins another, the shorter comes first.
  return sign(std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) <=> static_cast<unsigned char>(y);
  }));
}
// IEEE totalOrder.
int total_cmp(double a, double b) {
  auto key = [](double x) {
    auto u = std::bit_cast<std::int64_t>(x);
    // Flipping the lower 63 bits of a negative number reverses the order of the negatives, whose
    // bits grow with their magnitude. For example -0.0 is INT64_MIN and becomes -1, just below the
    // 0 of +0.0, while -2.0 ends up below -1.0.
    return u < 0 ? u ^ INT64_MAX : u;
  };
  return sign(key(a) <=> key(b));
}

// The documented order of values in keys, for the kinds the tests generate:
// kinds by index; numbers Int < Float < Decimal, then by value (floats in
// total order, decimals by their text); texts bytewise; arrays element by
// element, a longer array first when one begins with the other.
int doc_cmp(const Value& a, const Value& b);
int doc_cmp(const Array& a, const Array& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (int c = doc_cmp(a[i], b[i])) return c;
  // The operands are swapped so that the longer array sorts first. For [1] and [1, 2] the shared
  // part is equal and 2 <=> 1 gives 1, so [1] comes after [1, 2]. An empty array comes after every
  // other.
  return sign(b.size() <=> a.size());
}
int doc_cmp(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return sign(a.kind_index() <=> b.kind_index());
  switch (a.kind()) {
    case ValueKind::Bool: return sign(a.as_bool() <=> b.as_bool());
    case ValueKind::Number: {
      const auto &x = a.as_number(), &y = b.as_number();
      // The variant index decides before the value does, so the integer 5 sorts before the float
      // 1.0.
      if (x.v.index() != y.v.index()) return sign(x.v.index() <=> y.v.index());
      if (x.is_int()) return sign(x.as_int() <=> y.as_int());
      if (x.is_float()) return total_cmp(x.as_float(), y.as_float());
      // Text order is not numeric order: "10" sorts before "9".
      return bytes_cmp(x.as_decimal().to_string(), y.as_decimal().to_string());
    }
    case ValueKind::Strand: return bytes_cmp(a.as_strand(), b.as_strand());
    case ValueKind::Array: return doc_cmp(a.as_array(), b.as_array());
    // Kinds without a case count as equal, which leaves their order unchecked. Before scalar or
    // record_id yields a new kind, it needs a case above.
    default: return 0;
  }
}
// Ids: by variant, numbers numerically, texts and UUIDs bytewise, arrays as
// value arrays.
int doc_cmp(const Id& a, const Id& b) {
  if (a.v.index() != b.v.index()) return sign(a.v.index() <=> b.v.index());
  if (auto* x = std::get_if<std::int64_t>(&a.v)) return sign(*x <=> std::get<std::int64_t>(b.v));
  if (auto* x = std::get_if<std::string>(&a.v)) return bytes_cmp(*x, std::get<std::string>(b.v));
  if (auto* x = std::get_if<Uuid>(&a.v)) return sign(x->bytes() <=> std::get<Uuid>(b.v).bytes());
  if (auto* x = std::get_if<sql::Gen>(&a.v)) return sign(static_cast<int>(*x) <=> static_cast<int>(std::get<sql::Gen>(b.v)));
  // Only arrays may reach this line. For an object or range id std::get throws, so ids passed here
  // must come from record_id or be built like its ids.
  return doc_cmp(*std::get<Box<Array>>(a.v), *std::get<Box<Array>>(b.v));
}

Value scalar(Gen& g) {
  switch (g.below(5)) {
    case 0: return Value(g.i64());
    case 1: return Value(g.f64());
    // Small ranges make equal and neighbouring decimals likely.
    case 2: return Value(*Decimal::from_parts(g.below(2000), static_cast<std::uint32_t>(g.below(3)), g.coin()));
    case 3: return Value(g.coin());
    default: return Value(g.text());
  }
}
Id record_id(Gen& g) {
  if (g.below(5) == 0) {
    Array a;
    // Up to two elements out of 0, 1 and 2 allow just 13 different arrays. A few hundred ids
    // therefore hold many equal ones, and many where one array begins another.
    for (auto n = g.below(3); n > 0; --n) a.push_back(Value(static_cast<std::int64_t>(g.below(3))));
    return Id(std::move(a));
  }
  return g.id(0);
}

// Sorts the items by their keys and by the documented order; both must give
// the same sequence (items of equal documented order have equal keys).
template <class T, class KeyOf, class Cmp>
void expect_same_order(std::vector<T> items, KeyOf key_of, Cmp doc) {
  std::vector<std::pair<Key, std::size_t>> by_key;
  // Keys are paired with positions, so the items themselves are never moved or compared with each
  // other.
  for (std::size_t i = 0; i < items.size(); ++i) by_key.emplace_back(key_of(items[i]), i);
  std::sort(by_key.begin(), by_key.end());
  std::vector<std::size_t> by_doc(items.size());
  // The second sort starts from key order and is stable, so items that doc calls equal stay in key
  // order. A mismatch then means that doc puts some pair the opposite way round from their keys.
  // doc must be a consistent ordering, as std::stable_sort requires.
  for (std::size_t i = 0; i < items.size(); ++i) by_doc[i] = by_key[i].second;
  std::stable_sort(by_doc.begin(), by_doc.end(), [&](std::size_t a, std::size_t b) { return doc(items[a], items[b]) < 0; });
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Keys are compared and not positions, because duplicates among the items may stand in either
    // order.
    ASSERT_EQ(test::show(key_of(items[by_doc[i]])), test::show(by_key[i].first)) << "at " << i;
  }
}

TEST(KeyOrder, CatalogueEntriesByName) {
  Gen g(3);
  std::vector<std::string> names;
  for (int i = 0; i < 400; ++i) names.push_back(g.text());
  // The same names go through a family with parent names before the entry's own and through one
  // without, and both must sort by name bytes alone.
  expect_same_order(names, [](const std::string& n) { return *table::fd::encode("n", "d", "t", n); },
                    [](const std::string& a, const std::string& b) { return bytes_cmp(a, b); });
  expect_same_order(names, [](const std::string& n) { return *root::ns::encode(n); },
                    [](const std::string& a, const std::string& b) { return bytes_cmp(a, b); });
  for (const auto& n : names) {
    auto k = *database::az::encode("n", "d", n);
    // The scan is half-open: a key may equal the lower bound but must stay below the upper.
    EXPECT_TRUE(*database::az::prefix("n", "d") <= k && k < *database::az::suffix("n", "d"));
  }
}

TEST(KeyOrder, RecordsByIdPart) {
  Gen g(5);
  std::vector<Id> ids;
  for (int i = 0; i < 400; ++i) ids.push_back(record_id(g));
  expect_same_order(ids, [](const Id& id) { return *thing::encode("n", "d", "t", id); },
                    [](const Id& a, const Id& b) { return doc_cmp(a, b); });
  for (const auto& id : ids) {
    auto k = *thing::encode("n", "d", "t", id);
    // Both comparisons are strict, so neither bound can be the key of a record.
    EXPECT_TRUE(*thing::prefix("n", "d", "t") < k && k < *thing::suffix("n", "d", "t"));
  }
}

TEST(KeyOrder, EdgesByDirectionTableAndId) {
  Gen g(9);
  struct E {
    Dir dir;
    std::string ft;
    Id fk;
  };
  std::vector<E> edges;
  // Three directions and short, often repeated table names produce many ties, so the later parts
  // of the key get to decide the order as well.
  for (int i = 0; i < 400; ++i) edges.push_back({static_cast<Dir>(g.below(3)), g.text(), record_id(g)});
  expect_same_order(
      edges, [](const E& e) { return *graph::encode(graph::make("n", "d", "t", Id(1), e.dir, Thing{e.ft, e.fk})); },
      [](const E& a, const E& b) {
        if (a.dir != b.dir) return sign(static_cast<int>(a.dir) <=> static_cast<int>(b.dir));
        if (int c = bytes_cmp(a.ft, b.ft)) return c;
        return doc_cmp(a.fk, b.fk);
      });
}

TEST(KeyOrder, IndexEntriesByValuesThenId) {
  Gen g(13);
  struct E {
    Array values;
    std::optional<Id> id;
  };
  std::vector<E> entries;
  for (int i = 0; i < 500; ++i) {
    Array a;
    // One to three values, never none: the bounds check below takes the first value as the list's
    // beginning.
    for (auto n = g.below(3) + 1; n > 0; --n) a.push_back(scalar(g));
    entries.push_back({std::move(a), g.coin() ? std::optional<Id>(record_id(g)) : std::nullopt});
  }
  expect_same_order(
      entries,
      [](const E& e) { return *index::entry("n", "d", "t", "i", e.values, e.id ? &*e.id : nullptr); },
      [](const E& a, const E& b) {
        if (int c = doc_cmp(a.values, b.values)) return c;
        // With equal values, an entry without an id sorts before one that has an id.
        if (a.id.has_value() != b.id.has_value()) return a.id ? 1 : -1;
        return a.id ? doc_cmp(*a.id, *b.id) : 0;
      });
  // Each entry lies inside the bounds of its exact list and of each of its
  // list's beginnings.
  for (const auto& e : entries) {
    auto k = *index::entry("n", "d", "t", "i", e.values, e.id ? &*e.id : nullptr);
    EXPECT_TRUE(*index::values_beg("n", "d", "t", "i", e.values) <= k &&
                k < *index::values_end("n", "d", "t", "i", e.values));
    // For a list with a single value, this beginning is the whole list, so the composite bounds
    // must enclose that case as well.
    Array head(e.values.begin(), e.values.begin() + 1);
    EXPECT_TRUE(*index::values_composite_beg("n", "d", "t", "i", head) < k &&
                k < *index::values_composite_end("n", "d", "t", "i", head));
  }
}

TEST(KeyOrder, ChangeFeedAndTimestamps) {
  Gen g(17);
  struct C {
    std::uint64_t counter;
    std::string tb;
  };
  std::vector<C> changes;
  // About half the counters lie in 1 to 5, so many changes share a counter and the table name
  // decides. The others are spread over nearly the whole 64-bit range.
  for (int i = 0; i < 300; ++i) changes.push_back({g.coin() ? g.below(5) + 1 : g.below(UINT64_MAX), g.text()});
  auto stamp = [](std::uint64_t c) {
    Versionstamp vs{};
    // Stores the counter with its highest byte first, which makes byte order numeric. For 258, or
    // 0x0102, vs[6] becomes 1 and vs[7] becomes 2.
    for (int i = 0; i < 8; ++i) vs[i] = static_cast<std::uint8_t>(c >> (56 - 8 * i));
    return vs;
  };
  expect_same_order(
      changes, [&](const C& c) { return *change::encode("n", "d", stamp(c.counter), c.tb); },
      [](const C& a, const C& b) { return a.counter != b.counter ? sign(a.counter <=> b.counter) : bytes_cmp(a.tb, b.tb); });
  for (const auto& c : changes) {
    auto k = *change::encode("n", "d", stamp(c.counter), c.tb);
    EXPECT_TRUE(*change::prefix_from("n", "d", stamp(0)) < k && k < *change::suffix("n", "d"));
    // A scan starting at a change's own stamp must include that change, whatever its table name,
    // even an empty one.
    EXPECT_TRUE(*change::prefix_from("n", "d", stamp(c.counter)) <= k);
  }

  std::vector<std::uint64_t> seconds;
  // Adding 1 cannot overflow, because the draw is at most UINT64_MAX - 1.
  for (int i = 0; i < 300; ++i) seconds.push_back(g.coin() ? g.below(100) : g.below(UINT64_MAX) + 1);
  // Added by hand, since a random draw would hardly ever hit the largest second, which the last
  // scan below must include.
  seconds.push_back(UINT64_MAX);
  expect_same_order(seconds, [](std::uint64_t s) { return *database::ts::encode("n", "d", s); },
                    [](std::uint64_t a, std::uint64_t b) { return sign(a <=> b); });
  // The scan up to second T holds exactly the entries at or before T.
  for (std::uint64_t t : {std::uint64_t{0}, std::uint64_t{50}, UINT64_MAX - 1, UINT64_MAX}) {
    auto lo = *database::ts::prefix("n", "d");
    auto hi = *database::ts::scan_end("n", "d", t);
    for (auto s : seconds) {
      auto k = *database::ts::encode("n", "d", s);
      // Comparing the two conditions for equality tests both directions: no later entry gets in,
      // and none at or before t is left out.
      EXPECT_EQ(lo <= k && k < hi, s <= t) << s << " against " << t;
    }
  }
}

}  // namespace
}  // namespace engine::key
