/*
 * Checks how values of the query language compare, order, hash, print, copy and are destroyed.
 * Small builders at the top make the values; the table tests run pairs of them through == or
 * partial_cmp in both directions, and pairs expected equal must also give the same sip result. The
 * deep tests build trees with nest or deep_tree, then walk, copy or destroy them, in several cases
 * on a stack too small for recursion. Work sent to another stack is a lambda without captures, so
 * those tests share trees and counters through static variables, filled before the switch and
 * checked after it.
 */
#include "engine/sql/value.h"

#include <gtest/gtest.h>

#include "engine/sql/number_test_env.h"

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "base/describe_debug.h"
#include "base/hash/hash.h"
#include "base/stack.h"
#include "base/thread.h"
#include "engine/sql/clause.h"

namespace engine::sql {

// Values holding statements, built where the statement types are complete
// (statement/teardown_test.cpp): this file compiles without them.
namespace sample {
// The count matters to the order tests: block(0) must be empty, because an empty block is ordered
// before a non-empty one, while two non-empty blocks are unordered, even block(1) against
// block(1).
Value block(std::size_t entries);
// Expected to behave like a block here: future(0) is equivalent to itself in the kind test, and
// future(1) against future(1) is unordered in the order table.
Value future(std::size_t entries);
Value subquery(std::int64_t i);
Value query();
}  // namespace sample

namespace {

using sample::block;

using fixture::dec;
Value thing(std::string tb, Id id) { return Thing{std::move(tb), std::move(id)}; }
Value arr(std::initializer_list<Value> vs) { return Array(vs); }
Value obj(std::initializer_list<std::pair<const std::string, Value>> es) { return Object(es); }
Value point(double x, double y) { return Geometry{Point{x, y}}; }
Value cast(Value v) { return Cast{Kind{Kind::Int{}}, std::move(v)}; }
Value call(std::string name, std::vector<Value> args = {}) { return Function{Function::Normal{std::move(name), std::move(args)}}; }
Value range(Bound<Value> b, Bound<Value> e) { return Range{std::move(b), std::move(e)}; }
Bound<Value> inc(Value v) { return Bound<Value>::included(std::move(v)); }
Bound<Value> exc(Value v) { return Bound<Value>::excluded(std::move(v)); }
Bound<Value> unb() { return Bound<Value>::unbounded(); }
Value unary(Value v) { return Expression{Expression::Unary{Operator{Operator::Neg{}}, std::move(v)}}; }
Value binary(Value l, Value r) {
  return Expression{Expression::Binary{std::move(l), Operator{Operator::Add{}}, std::move(r)}};
}
using fixture::dur;
// Dereferences the result of from_unix unchecked, so pass only instants that it accepts.
Value dt(std::int64_t secs, std::uint32_t nanos = 0) { return *Datetime::from_unix(secs, nanos); }

// Wrappers that move their argument in (initializer lists copy).
Value in_array(Value v) {
  // Moving matters for deep trees: a copy at each wrap would copy 1 + 2 + ... + n levels to build
  // a tree of depth n, and would bring the copy code under test into the set-up.
  Array a;
  a.push_back(std::move(v));
  return a;
}
Value in_object(Value v) {
  Object o;
  o.emplace("k", std::move(v));
  return o;
}
Value in_call(Value v) {
  std::vector<Value> args;
  args.push_back(std::move(v));
  return Function{Function::Normal{"f", std::move(args)}};
}

// `depth` wraps of `leaf`.
template <class F>
Value nest(Value leaf, int depth, F wrap) {
  // Works from the inside out and holds one value throughout, so building needs no recursion:
  // nest(1, 3, in_array) gives [[[1]]], and a depth of 0 returns the leaf itself.
  for (int i = 0; i < depth; ++i) leaf = wrap(std::move(leaf));
  return leaf;
}

// The two key numbers are fixed, so the result depends on nothing but what v.hash feeds, and
// results from separate calls can be compared.
std::uint64_t sip(const Value& v) {
  base::hash::SipHasher13 h(7, 9);
  v.hash(h);
  return h.finish();
}

// One value of every kind, in kind order.
std::vector<Value> one_of_each_kind() {
  Uuid u = *Uuid::parse("abababab-abab-abab-abab-abababababab");
  // Position i must hold the value whose kind_index() is i, since FixedOrderAndLayout checks this
  // and uses positions such as 18 for the cast and 29 for the closure. The block and the future
  // are empty on purpose: each is compared with itself there and must come out equivalent, which a
  // non-empty block would not.
  return {
      Value(),
      Value(Null{}),
      Value(false),
      Value(0),
      Value(""),
      dur(0, 0),
      dt(0),
      Value(u),
      arr({}),
      obj({}),
      point(0, 0),
      Value(Bytes{}),
      thing("a", Id(1)),
      Value(Param{"p"}),
      Value(Idiom({Part{Part::Field{"a"}}})),
      Value(Table{"t"}),
      Value(Mock{Mock::Count{"t", 1}}),
      Value(Regex{"a", nullptr}),
      cast(1),
      block(0),
      range(inc(1), exc(2)),
      Value(Edges{Dir::Out, Thing{"a", Id(1)}, {}}),
      sample::future(0),
      Value(Constant::MathPi),
      call("f"),
      sample::subquery(1),
      unary(1),
      sample::query(),
      Value(Model{"m", "1", {}}),
      Value(Closure{{}, std::nullopt, Value(1)}),
  };
}

// Pins the position of each kind. Values of different kinds are ordered by that position whatever
// they hold, so moving a kind changes the result order: Value(0) at 3 comes before Value("") at 4.
TEST(ValueKinds, FixedOrderAndLayout) {
  // Checked while compiling: a payload that makes Value larger than 32 bytes stops the build
  // instead of failing a test run.
  static_assert(sizeof(Value) == 32);
  const auto vs = one_of_each_kind();
  ASSERT_EQ(vs.size(), kValueKindCount);
  for (std::size_t i = 0; i < vs.size(); ++i) {
    EXPECT_EQ(vs[i].kind_index(), i) << vs[i].kind_name();
    for (std::size_t j = 0; j < vs.size(); ++j) {
      // These three are unordered even against themselves, so i <=> i, which is equivalent, would
      // be the wrong expectation. Against other kinds they are still ordered by position and stay
      // in the check.
      if (i == j && (i == 18 || i == 24 || i == 25)) continue;  // casts, calls, subqueries: unordered
      EXPECT_EQ(vs[i].partial_cmp(vs[j]), i <=> j) << vs[i].kind_name() << " vs " << vs[j].kind_name();
    }
  }
  EXPECT_EQ(vs[12].kind_name(), "Thing");
  EXPECT_EQ(vs[29].kind_name(), "Closure");
  EXPECT_EQ(std::variant_size_v<decltype(Operator::v)>, 43u);
  // Index 42 is the last of the 43 alternatives. Together with the count it catches an alternative
  // that was added, dropped or moved across the end, and index 40 catches a shift just before it.
  EXPECT_EQ((base::describe::variants_of<Operator>[42].name), "Rem");
  EXPECT_EQ((base::describe::variants_of<Operator>[40].name), "Knn");
  EXPECT_EQ(std::variant_size_v<decltype(Kind::v)>, 23u);
  EXPECT_EQ(std::variant_size_v<decltype(Part::v)>, 16u);
  EXPECT_EQ(std::variant_size_v<decltype(Literal::v)>, 6u);
}

TEST(ValueObject, KeysInByteOrderAndUnique) {
  Object o;
  o["b"] = 1;
  o["a"] = 2;
  o["\xc3\xa9"] = 3;  // é sorts after every ASCII key
  o["Z"] = 4;
  // Assigns to an existing key, so the value 2 is replaced and five assignments leave four keys.
  o["a"] = 5;
  std::vector<std::string> keys;
  for (const auto& [k, _] : o) keys.push_back(k);
  // Upper case comes before lower case by byte value: "Z" is 0x5A and "a" is 0x61. The two-byte
  // key starts with 0xC3 and so comes last.
  EXPECT_EQ(keys, (std::vector<std::string>{"Z", "a", "b", "\xc3\xa9"}));
  EXPECT_EQ(o["a"], Value(5));
}

// Numbers are equal across representations, so 1, 1.0 and the decimal 1 match, also inside objects
// and path indexes. A NaN equals a NaN with the same sign but not the negated one. The point rows
// expect 0.0 to equal -0.0, which a comparison of the coordinates' bits would deny. Text is
// compared by bytes, so the two spellings of é differ, and a string never equals a record table or
// a bool with the same text.
TEST(ValueEq, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Value a, b;
    bool want;
  } cases[] = {
      {Value(), Value(Null{}), false},
      {arr({}), obj({}), false},
      {Value("true"), Value(true), false},
      {Value(1), Value(1.0), true},
      {Value(1), Value(dec("1")), true},
      {Value(dec("1.0")), Value(dec("1.00")), true},
      {Value(0), Value(-0.0), true},
      {Value(nan), Value(nan), true},
      {Value(nan), Value(-nan), false},
      {obj({{"a", 1}, {"b", 2}}), obj({{"b", 2}, {"a", 1}}), true},
      {obj({{"a", 1}}), obj({{"a", 1.0}}), true},
      {obj({{"a", 1}}), obj({{"A", 1}}), false},
      {Value("\xc3\xa9"), Value("e\xcc\x81"), false},
      {thing("t", Id(1)), thing("t", Id("1")), false},
      {thing("t", Id(1)), thing("u", Id(1)), false},
      {cast(1), Value(Cast{Kind{Kind::String{}}, Value(1)}), false},
      {Value(Regex{"a+", nullptr}), Value(Regex{"a+", nullptr}), true},
      {Value(Idiom({Part{Part::Index{Number(1)}}})), Value(Idiom({Part{Part::Index{Number(1.0)}}})), true},
      {Value(Idiom({Part{Part::Field{"b"}}})), Value(Idiom({Part{Part::Value{Value("b")}}})), false},
      {binary(1, 2), binary(2, 1), false},
      {binary(1, 2), Value(3), false},
      // Geometry equality is reflexive, NaN coordinates included.
      {point(nan, 1), point(nan, 1), true},
      {point(0.0, 1), point(-0.0, 1), true},
      {Value(Table{"a"}), Value("a"), false},
      {block(2), block(2), true},
      {block(1), block(2), false},
  };
  for (const auto& c : cases) {
    // Both directions are checked, because a rule that looks at the kind or payload of one side
    // first could answer differently when the sides are swapped.
    EXPECT_EQ(c.a == c.b, c.want) << c.a.to_string() << " vs " << c.b.to_string();
    EXPECT_EQ(c.b == c.a, c.want) << c.b.to_string() << " vs " << c.a.to_string();
    // Hashes are compared for equal pairs alone. Unequal values may collide, so a rule for them
    // would not hold in general.
    if (c.want) {
      EXPECT_EQ(sip(c.a), sip(c.b)) << c.a.to_string() << " equal but hashed apart";
    }
  }
}

// The first difference decides, even when a later part is unordered: [1, cast] against [2, cast]
// is less, because 1 and 2 settle it, while [1, cast] against [1, cast] reaches the casts and is
// unordered. For ranges the start bound is compared before the end. The row with two unbounded
// starts expects equivalent although the ends are 9 and 2, and the row with a cast in both starts
// expects equivalent although casts themselves are unordered.
TEST(ValueOrder, Table) {
  using P = std::partial_ordering;
  const P lt = P::less, eq = P::equivalent, gt = P::greater, un = P::unordered;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Value a, b;
    P want;
  } cases[] = {
      {Value(100), Value("1"), lt},
      {Value(nan), Value(1e308), gt},
      {Value("Z"), Value("a"), lt},
      {Value("a"), Value("ab"), lt},
      {Value("ab"), Value("b"), lt},
      {Value(""), Value("a"), lt},
      {arr({1, 2}), arr({1, 2, 3}), lt},
      {arr({1, 3}), arr({1, 2, 3}), gt},
      {arr({2}), arr({1, 9, 9}), gt},
      {arr({1, cast(1)}), arr({2, cast(1)}), lt},
      {arr({1, cast(1)}), arr({1, cast(1)}), un},
      {obj({{"a", 1}}), obj({{"a", 1}, {"b", 0}}), lt},
      {obj({{"a", 2}}), obj({{"a", 1}, {"b", 5}}), gt},
      {obj({{"b", 0}}), obj({{"a", 9}}), gt},
      {thing("a", Id(9)), thing("b", Id(1)), lt},
      {thing("t", Id(5)), thing("t", Id("a")), lt},
      {thing("t", Id("a")), thing("t", Id(Uuid())), lt},
      {thing("t", Id(Uuid())), thing("t", Id(Array{})), lt},
      {thing("t", Id(Array{})), thing("t", Id(Object{})), lt},
      {dur(1, 0), dur(1, 1), lt},
      {dt(5, 1), dt(5, 0), gt},
      {point(0, 0), Value(Geometry{Line{{Point{0, 0}}}}), lt},
      {point(1, 2), point(1, 3), lt},
      {point(1, 3), point(2, 0), lt},
      {point(1, nan), point(1, 2), un},
      {cast(1), cast(1), un},
      {call("f"), call("f"), un},
      {sample::subquery(1), sample::subquery(1), un},
      {block(0), block(1), lt},
      {block(0), block(0), eq},
      {block(1), block(1), un},
      {sample::future(1), sample::future(1), un},
      {range(inc(1), exc(2)), range(inc(1), exc(3)), lt},
      {range(inc(1), exc(9)), range(exc(1), exc(2)), lt},
      {range(unb(), exc(9)), range(inc(-5), exc(2)), lt},
      {range(unb(), exc(9)), range(unb(), inc(2)), eq},
      {range(inc(0), exc(2)), range(inc(0), inc(2)), lt},
      {range(inc(0), inc(2)), range(inc(0), unb()), lt},
      {range(inc(cast(1)), unb()), range(inc(cast(1)), unb()), eq},
      {unary(9), binary(1, 1), lt},
      {binary(1, 9), binary(2, 0), lt},
      {Value(Constant::MathE), Value(Constant::TimeEpoch), lt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.partial_cmp(c.b), c.want) << c.a.to_string() << " vs " << c.b.to_string();
    // Swapping the sides turns less into greater and back; equivalent and unordered stay as they
    // are.
    const P rev = c.want == lt ? gt : c.want == gt ? lt : c.want;
    EXPECT_EQ(c.b.partial_cmp(c.a), rev) << c.b.to_string() << " vs " << c.a.to_string();
    // cmp gives a total answer, so it reports 0 for unordered pairs as well as for equivalent
    // ones. For point(1, nan) against point(1, 2) it is 0, which is why a 0 from cmp alone does
    // not prove equality.
    EXPECT_EQ(c.a.cmp(c.b) == 0, c.want == eq || c.want == un);
  }
}

// Random trees of numbers in mixed representations: equal trees (numbers
// rewritten in another representation) must hash alike, and equality must
// match the total order.
TEST(ValueHash, AgreesWithEqualityOnRandomTrees) {
  // A fixed seed makes each run build the same trees, so a failure can be repeated.
  std::mt19937_64 rng(42);
  // Writes the same integer as an int, a double or a decimal. The integers used here are small
  // enough to be exact in all three.
  auto number = [&](std::int64_t n, int repr) -> Value {
    if (repr == 0) return Value(n);
    if (repr == 1) return Value(static_cast<double>(n));
    return Value(Decimal::from_i64(n));
  };
  // Returns two trees of the same shape with the same numbers, whose representations are drawn
  // separately. The lambda calls itself through the std::function, which is why it needs a named
  // type instead of auto.
  std::function<std::pair<Value, Value>(int)> tree = [&](int depth) -> std::pair<Value, Value> {
    // At depth 0 the shape is forced to a number, which ends the recursion.
    const int shape = depth == 0 ? 0 : static_cast<int>(rng() % 4);
    if (shape == 0) {
      // Gives -3 to 3. The cast comes before the subtraction, since 0 - 3 on the unsigned result
      // would wrap around. The narrow range makes equal trees likely in the pool below.
      const auto n = static_cast<std::int64_t>(rng() % 7) - 3;
      return {number(n, static_cast<int>(rng() % 3)), number(n, static_cast<int>(rng() % 3))};
    }
    if (shape == 1) {
      Array a, b;
      // Zero to three elements, so empty arrays occur too.
      for (std::size_t i = rng() % 4; i > 0; --i) {
        auto [x, y] = tree(depth - 1);
        a.push_back(std::move(x));
        b.push_back(std::move(y));
      }
      return {Value(std::move(a)), Value(std::move(b))};
    }
    if (shape == 2) {
      Object a, b;
      for (std::size_t i = rng() % 4; i > 0; --i) {
        auto [x, y] = tree(depth - 1);
        std::string k(1, static_cast<char>('a' + rng() % 5));
        // The key is one of a to e and may repeat. A repeat overwrites the entry in both objects
        // alike, so they stay equal.
        a[k] = std::move(x);
        b[k] = std::move(y);
      }
      return {Value(std::move(a)), Value(std::move(b))};
    }
    auto [x, y] = tree(depth - 1);
    // Puts the subtree in a record id, so that the comparison and the hash of ids are covered as
    // well.
    return {thing("t", Id(Array{x})), thing("t", Id(Array{y}))};
  };
  std::vector<Value> pool;
  for (int i = 0; i < 300; ++i) {
    auto [a, b] = tree(3);
    ASSERT_EQ(a, b) << a.to_string() << " vs " << b.to_string();
    ASSERT_EQ(sip(a), sip(b)) << a.to_string() << " vs " << b.to_string();
    pool.push_back(std::move(a));
  }
  for (const auto& x : pool)
    for (const auto& y : pool) {
      // Equality and cmp() == 0 may be equated here because the pool holds no casts, calls, blocks
      // or NaNs, whose unordered pairs also give 0. The double loop covers 300 x 300 = 90,000
      // pairs, each value against itself included.
      ASSERT_EQ(x == y, x.cmp(y) == 0) << x.to_string() << " vs " << y.to_string();
      if (x == y) {
        ASSERT_EQ(sip(x), sip(y));
      }
    }
}

TEST(ValueHash, DistinctFeeds) {
  // Both arrays hold the letters a, b, c in a row, so the hashes differ only if the feed marks
  // where each string ends.
  EXPECT_NE(sip(arr({"ab", "c"})), sip(arr({"a", "bc"})));
  EXPECT_NE(sip(Value(Bytes{{'a'}})), sip(Value("a")));
  EXPECT_NE(sip(thing("t", Id(1))), sip(thing("t", Id("1"))));
  EXPECT_NE(sip(Value(1)), sip(Value(2)));
  // One regex has no compiled form and the other was parsed, yet they must hash alike, because
  // equality looks at the pattern only.
  EXPECT_EQ(sip(Value(Regex{"x", nullptr})), sip(*Regex::parse("x")));
  base::hash::SipHashFn<Value> fn;
  EXPECT_EQ(fn(Value(1)), fn(Value(1.0)));
}

TEST(PathAndKindKeys, EqualityMatchesHash) {
  base::hash::SipHashFn<Idiom> h;
  // Index 1 is an int here and a decimal in b, so the two paths must be equal and share a hash, or
  // a map keyed by paths would miss entries. In c the same text stands in another alternative of
  // Part, which makes it a different path.
  const Idiom a({Part{Part::Field{"a"}}, Part{Part::Index{Number(1)}}});
  const Idiom b({Part{Part::Field{"a"}}, Part{Part::Index{Number(dec("1.0"))}}});
  const Idiom c({Part{Part::Field{"a"}}, Part{Part::Value{Value("1")}}});
  EXPECT_EQ(a, b);
  EXPECT_EQ(h(a), h(b));
  EXPECT_NE(a, c);
  EXPECT_EQ(a.partial_cmp(c), std::partial_ordering::less);  // Index sorts before Value
  const Kind k1{Kind::Array{make_box<Kind>(Kind{Kind::Int{}}), 3}};
  const Kind k2{Kind::Array{make_box<Kind>(Kind{Kind::Int{}}), std::nullopt}};
  EXPECT_NE(k1, k2);
  // The element kinds are the same, so the optional length decides: an absent one sorts before a
  // present one, here nullopt before 3.
  EXPECT_EQ(k2.partial_cmp(k1), std::partial_ordering::less);
  EXPECT_EQ(k1, Kind(k1));
}

// Trees a million levels deep, one per way of nesting: every walk finishes
// without overflowing the stack and without a thread per level, and every
// tree is taken apart without recursion. Sanitized builds look for memory
// faults, not for depth: a tenth of it still spans several fresh stacks there.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kDeepValues = 100'000;
#else
// walk_deep derives its limit on fresh stacks from the depth it is given, so changing this number
// changes that limit too.
constexpr int kDeepValues = 1'000'000;
#endif

// Runs `body` on a thread of `stack` bytes, far too small for a recursion
// down a deep tree, and waits for it.
void on_small_stack(std::size_t stack, std::function<void()> body) {
  // If the thread cannot start, the assertion leaves this helper only and body does not run. The
  // caller goes on, and its own check afterwards, such as trees.empty(), then fails as well.
  auto thread = base::thread::Thread::spawn(stack, std::move(body));
  ASSERT_TRUE(thread) << thread.error();
  thread->join();
}

// Builds the vector with push_back because an initializer list would copy the part, and with it
// the whole tree below.
Idiom idiom_of(Part p) {
  std::vector<Part> parts;
  parts.push_back(std::move(p));
  return Idiom(std::move(parts));
}

// Picks the tree by name, and a name that matches none of the tests falls through to the
// destructures at the end. A misspelt shape therefore builds the wrong tree instead of failing.
Value deep_tree(std::string_view shape, int depth) {
  if (shape == "arrays") return nest(1, depth, in_array);
  if (shape == "objects") return nest(1, depth, in_object);
  if (shape == "expressions") return nest(1, depth, [](Value v) { return unary(std::move(v)); });
  if (shape == "casts") return nest(1, depth, cast);
  if (shape == "calls") return nest(1, depth, in_call);
  if (shape == "ranges") return nest(1, depth, [](Value v) { return range(inc(std::move(v)), unb()); });
  // The depth lies in the cast's target kind, Option in Option down to Int, and not in nested
  // values. The root is a Cast, so walk_deep expects this shape to be unordered.
  if (shape == "kinds") {
    Kind k{Kind::Int{}};
    for (int i = 0; i < depth; ++i) k = Kind{Kind::Option{make_box<Kind>(std::move(k))}};
    return Value(Cast{std::move(k), Value(1)});
  }
  if (shape == "geometries") {
    Geometry g{Point{1, 1}};
    for (int i = 0; i < depth; ++i) {
      Collection c;
      // g is moved into the new collection first and then assigned from it, so each turn adds one
      // level around the same geometry without copying it.
      c.geometries.push_back(std::move(g));
      g = Geometry{std::move(c)};
    }
    return Value(std::move(g));
  }
  if (shape == "recursive paths") {
    Idiom i = idiom_of(Part{Part::Field{"a"}});
    for (int n = 0; n < depth; ++n) i = idiom_of(Part{Part::Recurse{Recurse{Recurse::Fixed{1}}, std::move(i)}});
    return Value(std::move(i));
  }
  // Destructures in destructures.
  std::vector<DestructurePart> d(1, DestructurePart{DestructurePart::Field{"a"}});
  for (int n = 0; n < depth; ++n) {
    // A fresh list takes the old one inside its single element and then replaces it, so d ends as
    // the outermost list.
    std::vector<DestructurePart> up;
    up.push_back(DestructurePart{DestructurePart::Destructure{"a", std::move(d)}});
    d = std::move(up);
  }
  return Value(idiom_of(Part{Part::Destructure{std::move(d)}}));
}

// Two equal trees compared, ordered, hashed and printed, then destroyed.
void walk_deep(std::string_view shape, int depth) {
  SCOPED_TRACE(shape);
  // Read before the trees are built, so building, walking and destroying both count towards the
  // limit. At depth 1,000,000 fewer than 1,000 fresh stacks may start, and at depth 100,000 fewer
  // than 100.
  const std::uint64_t threads = base::stack::threads_started();
  {
    const Value a = deep_tree(shape, depth);
    // Built separately from a, so that equality cannot rest on storage shared through a copy.
    const Value b = deep_tree(shape, depth);
    EXPECT_TRUE(a == b);
    // Looks at the root alone: a cast or a call there makes the whole comparison unordered before
    // the walk goes any deeper. The shape "kinds" falls under this rule too.
    const bool unordered = a.is(ValueKind::Cast) || a.is(ValueKind::Function);
    EXPECT_EQ(a.partial_cmp(b), unordered ? std::partial_ordering::unordered : std::partial_ordering::equivalent);
    EXPECT_EQ(sip(a), sip(b));
    // Every level prints at least one character, so a text longer than the depth shows that
    // printing was not cut short.
    EXPECT_GT(a.to_string().size(), static_cast<std::size_t>(depth));
    EXPECT_GT(base::debug_text(a).size(), static_cast<std::size_t>(depth));
  }
  // Each walk took a few fresh stacks at most; destroying took none.
  EXPECT_LT(base::stack::threads_started() - threads, static_cast<std::uint64_t>(depth / 1000));
}

TEST(ValueDeep, NestedArrays) { walk_deep("arrays", kDeepValues); }
TEST(ValueDeep, NestedObjects) { walk_deep("objects", kDeepValues); }
TEST(ValueDeep, NestedExpressions) { walk_deep("expressions", kDeepValues); }
TEST(ValueDeep, NestedKinds) { walk_deep("kinds", kDeepValues); }
TEST(ValueDeep, NestedGeometryCollections) { walk_deep("geometries", kDeepValues); }
TEST(ValueDeep, NestedPaths) {
  walk_deep("recursive paths", kDeepValues);
  walk_deep("destructures", kDeepValues);
}
TEST(ValueDeep, NestedPayloads) {
  // A tenth of the usual depth, which also lowers the limit on fresh stacks tenfold.
  for (std::string_view shape : {"casts", "calls", "ranges"}) walk_deep(shape, kDeepValues / 10);
}

// The names must match those tested in deep_tree, except the last, which reaches its tree by
// falling through.
constexpr std::string_view kShapes[] = {"arrays", "objects", "expressions", "kinds", "geometries",
                                        "recursive paths", "destructures"};

// Copies take the same bounded stacks as the walks.
TEST(ValueDeep, CopiesOfDeepTrees) {
  for (std::string_view shape : kShapes) {
    SCOPED_TRACE(shape);
    const Value v = deep_tree(shape, kDeepValues);
    // The copy constructor reports failure by throwing and try_copy by an error result, so both
    // ways are run on each tree.
    const Value copy = v;
    EXPECT_TRUE(copy == v);
    auto again = v.try_copy();
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(*again == v);
  }
}

// Runs f on the last fresh stack a walk may stand on, a small one: no further
// stack can be started from there.
void on_last_stack(void (*f)()) {
  // step asks for a fresh stack that runs step again, and so goes on until run_fresh refuses. The
  // innermost call then runs f, once: the calls further out see that their own run_fresh succeeded
  // and just return. The function travels as a void pointer, so f must be a plain function or a
  // lambda without captures.
  struct Chain {
    static void step(void* p) {
      if (!base::stack::run_fresh(step, p, std::size_t(4) << 20)) reinterpret_cast<void (*)()>(p)();
    }
  };
  ASSERT_TRUE(base::stack::run_fresh(Chain::step, reinterpret_cast<void*>(f), std::size_t(4) << 20));
}

// Where the tree is deeper than the stack left and no fresh one can start,
// try_copy gives the depth error and the copy constructor throws
// std::bad_alloc; neither overflows, and a shallow tree still copies there.
TEST(ValueDeep, CopiesWhereNoStackCanStart) {
  // Static, as are the counters, because the lambda below may not capture anything. The trees are
  // built here, where fresh stacks can still start.
  static std::vector<Value> trees;
  for (std::string_view shape : kShapes) trees.push_back(deep_tree(shape, kDeepValues));
  static int failed = 0, thrown = 0, copied = 0;
  on_last_stack([] {
    for (const Value& v : trees) {
      auto r = v.try_copy();
      // Counts the depth error alone, so a copy that fails for another reason leaves the total
      // short.
      if (!r && r.error().is(err::Kind::ComputationDepthExceeded)) ++failed;
      try {
        Value copy = v;
      } catch (const std::bad_alloc&) {
        ++thrown;
      }
    }
    // A hundred levels fit in the stack that is left, which shows that the refusal above depends
    // on depth and not on the place.
    auto shallow = nest(1, 100, in_array).try_copy();
    if (shallow && *shallow == nest(1, 100, in_array)) ++copied;
  });
  EXPECT_EQ(failed, static_cast<int>(std::size(kShapes)));
  EXPECT_EQ(thrown, static_cast<int>(std::size(kShapes)));
  EXPECT_EQ(copied, 1);
  // Takes the trees apart here instead of at program exit, when static objects are destroyed.
  trees.clear();
}

// Taking a tree apart starts no thread, even on a small stack.
TEST(ValueDeep, DestroyingStartsNoThread) {
  static std::uint64_t started = 0;
  static Value deep;
  deep = nest(1, kDeepValues, [](Value v) { return in_object(in_array(std::move(v))); });
  // Read after the tree is built, so the check covers destruction alone. The count is expected to
  // leave out the thread that on_small_stack itself spawns.
  started = base::stack::threads_started();
  // The assignment destroys the old tree on the small stack. Each of the kDeepValues wraps adds an
  // object and an array, so 256 KiB is far less than one frame per level.
  on_small_stack(256u << 10, [] { deep = Value(); });
  EXPECT_TRUE(deep.is_none());
  EXPECT_EQ(base::stack::threads_started(), started);
}

// Long arrays, such as a result's rows, go an element at a time: neither
// long arrays nested in long arrays nor a deep element of a long array may
// recurse per level (here on a stack far too small for it).
TEST(ValueDeep, LongArraysTakenApartOnASmallStack) {
  static std::vector<Value> trees;
  auto long_array = [](Value inner) {
    // One slot in the middle holds the nested value, so the elements before and after it have to
    // be handled as well.
    Array a(100);
    a[50] = std::move(inner);
    return Value(std::move(a));
  };
  // Three mixes follow: long arrays in long arrays, 10,000 levels of 100 slots or about a million
  // elements; one long array with a deep element; and long arrays that alternate with objects.
  trees.push_back(nest(1, 10'000, long_array));
  trees.push_back(long_array(deep_tree("arrays", kDeepValues)));
  trees.push_back(long_array(nest(1, 10'000, [&](Value v) { return in_object(long_array(std::move(v))); })));
  on_small_stack(256u << 10, [] { trees.clear(); });
  EXPECT_TRUE(trees.empty());
}

// A deep branch beside shallow members: small trees are destroyed in place,
// so the check must look at every member, else the destruction runs down
// the deep branch by recursion (here on a stack far too small for it).
TEST(ValueDeep, DeepBranchBesideShallowMembers) {
  static std::vector<Value> trees;
  // The depth runs down the right operand, with a plain number on the left at each level. At
  // 20,000 levels a 128 KiB stack leaves under 7 bytes per level, so recursion cannot get through.
  const auto deep = [] { return nest(1, 20'000, [](Value v) { return binary(Value(1), std::move(v)); }); };
  Array a;
  a.push_back(Value(1));
  a.push_back(Value(2));
  a.push_back(deep());
  trees.push_back(std::move(a));
  Object o;
  o.emplace("a", Value(1));
  // Keys are kept in byte order, so "z" puts the deep branch after the shallow entry "a".
  o.emplace("z", deep());
  trees.push_back(std::move(o));
  trees.push_back(binary(Value(1), deep()));
  // The deep branch is on the left here and on the right in the line above, so a check that looks
  // at one operand alone is caught.
  trees.push_back(binary(deep(), Value(1)));
  trees.push_back(unary(deep()));
  std::vector<Value> args;
  args.push_back(Value(1));
  args.push_back(deep());
  trees.push_back(call("f", std::move(args)));
  // The depth is hidden below three small wrappers, so a look at the direct members is not enough.
  trees.push_back(in_array(in_object(in_call(deep()))));
  on_small_stack(128u << 10, [] { trees.clear(); });
  EXPECT_TRUE(trees.empty());
}

TEST(ValueCopy, DeepAndIndependent) {
  Value a = obj({{"list", arr({1, "x", thing("t", Id("a"))})}});
  Value b = a;
  b.as_object()["list"].as_array().push_back(2);
  EXPECT_EQ(a.as_object().at("list").as_array().size(), 3u);
  EXPECT_EQ(b.as_object().at("list").as_array().size(), 4u);
  Value moved = std::move(b);
  // Stronger than what C++ promises for a moved-from object in general: a moved-from Value must be
  // none.
  EXPECT_TRUE(b.is_none());
  EXPECT_EQ(moved.as_object().at("list").as_array().size(), 4u);
}

// Texts share storage between copies: no change may show through another
// value, however the copy and the change interleave.
TEST(ValueCopy, SharedTextsStayIndependent) {
  const Value a("twenty characters!!!");
  Value b = a;
  b.as_strand() += "?";
  EXPECT_EQ(a.as_strand(), "twenty characters!!!");
  EXPECT_EQ(b.as_strand(), "twenty characters!!!?");

  // A mutable reference taken before the copy.
  Value c("held");
  // This reference can still be written through after the copies below are made, so those copies
  // must not share its storage. Otherwise the "!" added later would show in d and e.
  Strand& held = c.as_strand();
  Value d = c;
  Value e;
  // Copy assignment, next to the copy construction of d, since each has to respect the outstanding
  // reference.
  e = c;
  held += "!";
  EXPECT_EQ(c.as_strand(), "held!");
  EXPECT_EQ(d.as_strand(), "held");
  EXPECT_EQ(e.as_strand(), "held");

  // Plain kinds copy as bytes and stay equal to their source.
  for (const Value& v : {Value(), Value(Null{}), Value(true), Value(1.5), Value(dec("2.25")), Value(Constant::MathPi),
                         Value(Uuid()), Value(Duration::from_nanos(7))}) {
    Value w = v;
    EXPECT_TRUE(w.eq(v)) << v.kind_name();
    Value x("text");
    // Assigns a plain kind over a text and then a text over the plain kind. The first has to let
    // go of the text, and the second must not treat the plain bytes as one.
    x = v;
    EXPECT_TRUE(x.eq(v)) << v.kind_name();
    x = Value("back");
    EXPECT_EQ(x.as_strand(), "back");
  }
}

TEST(ValueDebug, Shapes) {
  struct Case {
    Value v;
    std::string_view want;
  } cases[] = {
      {Value(), "None"},
      {Value(true), "Bool(true)"},
      {Value(1), "Number(Int(1))"},
      {Value(1.0), "Number(Float(1.0))"},
      {Value(dec("1.50")), "Number(Decimal(1.50))"},
      {Value("a\"b"), "Strand(Strand(\"a\\\"b\"))"},
      {arr({1}), "Array(Array([Number(Int(1))]))"},
      {obj({{"k", Value(Null{})}}), "Object(Object({\"k\": Null}))"},
      {thing("t", Id(1)), "Thing(Thing { tb: \"t\", id: Number(1) })"},
      {Value(Table{"t"}), "Table(Table(\"t\"))"},
      {Value(Duration::from_secs(5400)), "Duration(Duration(5400s))"},
      {Value(Cast{Kind(Kind::Function{std::vector<Kind>{Kind(Kind::Int{})}, std::nullopt}), Value(1)}),
       "Cast(Cast(Function(Some([Int]), None), Number(Int(1))))"},
      {Value(Geometry(Point{1, 2.5})), "Geometry(Point(Point(Coord { x: 1.0, y: 2.5 })))"},
  };
  // The outer name is the value's kind and the inner one its payload type, hence
  // Strand(Strand(...)). A whole float keeps its ".0" and a decimal its trailing zero, as in 1.50.
  for (const auto& c : cases) EXPECT_EQ(base::debug_text(c.v), c.want);
}

}  // namespace
}  // namespace engine::sql
