/*
 * Checks diff, the object form of its operations, and patch as their inverse. The tables fix the
 * exact operations and their order, and two tests cover strings on either side of the text diff's
 * work budget. The last test sends random pairs from DiffGen through diff, into_value and patch
 * and expects the new value back. The random seeds are constants, so a failure can be repeated
 * with the same build.
 */
#include <random>

#include "engine/sql/value_ops_test.h"

namespace engine::sql::value_ops {
namespace {

using testing::T;
using testing::V;

// Takes the list by value because into_value consumes each operation. No operations give an empty
// text, which is how a row says "no difference".
std::string ops_text(std::vector<Operation> ops) {
  std::string out;
  for (Operation& op : ops) {
    if (!out.empty()) out += "; ";
    out += T(into_value(std::move(op)));
  }
  return out;
}

TEST(ValueOpsDiff, Table) {
  // Order matters here, since operations are applied one after another. Shrinking `[1, 2, 3, 4]`
  // to two elements removes /3 before /2; the other way round, the first removal would shift the
  // element the second one names. For objects, removals come first, then changes and additions in
  // the new value's key order. 1 against 1.0 gives nothing because the two compare equal.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"[1, 2]", "[1, 2]", ""},
      {"{ a: [1, { b: 2 }] }", "{ a: [1.0, { b: 2 }] }", ""},
      {"1", "2", "{ op: 'replace', path: '', value: 2 }"},
      {"1", "'1'", "{ op: 'replace', path: '', value: '1' }"},
      {"'abc'", "5", "{ op: 'replace', path: '', value: 5 }"},
      {"{ a: 1, b: 2 }", "{ b: 3, c: 4 }",
       "{ op: 'remove', path: '/a' }; { op: 'replace', path: '/b', value: 3 }; { op: 'add', path: '/c', value: 4 }"},
      {"[1, 2, 3, 4]", "[1, 2]", "{ op: 'remove', path: '/3' }; { op: 'remove', path: '/2' }"},
      {"[1]", "[1, 2, 3]", "{ op: 'add', path: '/1', value: 2 }; { op: 'add', path: '/2', value: 3 }"},
      {"[1, { a: 1 }]", "[2, { a: 2 }]",
       "{ op: 'replace', path: '/0', value: 2 }; { op: 'replace', path: '/1/a', value: 2 }"},
      {"{ 'a/b': 1, 'c~d': 1, 'e.f': 1 }", "{ 'a/b': 2, 'c~d': 2, 'e.f': 2 }",
       "{ op: 'replace', path: '/a~1b', value: 2 }; { op: 'replace', path: '/c~0d', value: 2 }; "
       "{ op: 'replace', path: '/e.f', value: 2 }"},
      {"{ '': 1 }", "{ '': 2 }", "{ op: 'replace', path: '/', value: 2 }"},
      {"[0]", "[[0]]", "{ op: 'replace', path: '/0', value: [0] }"},
  };
  for (const auto& [old, now, want] : cases) EXPECT_EQ(ops_text(diff(V(old), V(now))), want) << old << " -> " << now;
}

TEST(ValueOpsDiff, StringsChangeByTextPatch) {
  auto ops = diff(V("{ s: 'abc' }"), V("{ s: 'abd' }"));
  ASSERT_EQ(ops.size(), 1u);
  const auto* c = std::get_if<OpChange>(&ops[0].v);
  // Stops the test here, as the pointer is dereferenced below.
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(to_path(c->path), "/s");
  EXPECT_EQ(c->value.as_strand(), "@@ -1,3 +1,3 @@\n ab\n-c\n+d\n");
}

// Past the text diff's work budget a string is replaced whole.
TEST(ValueOpsDiff, StringBeyondTheWorkBudgetIsReplaced) {
  std::mt19937 rng(7);
  std::string a, b;
  // Two unrelated texts over 16 letters share only short runs, so the diff finds no cheap path
  // through them.
  for (int i = 0; i < 60000; ++i) a += char('a' + rng() % 16), b += char('a' + rng() % 16);
  auto ops = diff(Value(a), Value(b));
  ASSERT_EQ(ops.size(), 1u);
  const auto* r = std::get_if<OpReplace>(&ops[0].v);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->value.as_strand(), b);
}

TEST(ValueOpsDiff, ObjectFormKeys) {
  const Idiom p({Part{Part::Field{"a"}}});
  const Idiom f({Part{Part::Field{"b"}}});
  // Keys print in sorted order, not in the order into_value adds them, so `from` comes first
  // although it is added last.
  const std::pair<Operation, const char*> cases[] = {
      {Operation{OpAdd{p, Value(1)}}, "{ op: 'add', path: '/a', value: 1 }"},
      {Operation{OpRemove{p}}, "{ op: 'remove', path: '/a' }"},
      {Operation{OpReplace{p, Value(1)}}, "{ op: 'replace', path: '/a', value: 1 }"},
      {Operation{OpChange{p, Value("x")}}, "{ op: 'change', path: '/a', value: 'x' }"},
      {Operation{OpCopy{p, f}}, "{ from: '/b', op: 'copy', path: '/a' }"},
      {Operation{OpMove{p, f}}, "{ from: '/b', op: 'move', path: '/a' }"},
      {Operation{OpTest{p, Value(Null{})}}, "{ op: 'test', path: '/a', value: NULL }"},
  };
  for (const auto& [op, want] : cases) EXPECT_EQ(T(into_value(op)), want);
}

// Random values built to share structure, so that the differences reach
// deep; keys hold the pointer's special characters and digit texts.
struct DiffGen {
  std::mt19937 rng;
  // `~1` is written as `~01` in a path; a reader that undid the escapes in the wrong order would
  // turn it into `/`. Digit texts such as "0" and "01" must stay object keys and not become
  // positions.
  static constexpr const char* kKeys[] = {"a", "b", "~", "/", "~1", "a/b~", ".", "", "0", "1", "01", "-", "-1", "+2", "é"};
  // The patch text is percent-encoded, so a literal `%20`, line breaks and multi-byte letters test
  // that it is read back exactly.
  static constexpr const char* kTexts[] = {"", "abc", "abd", "hello world", "l\xC3\xA9t\xC3\xA9", "~/", "%20",
                                           "The quick brown fox jumps over the lazy dog.", "\n\n"};
  // `n` must not be zero.
  std::size_t pick(std::size_t n) { return rng() % n; }

  Value scalar() {
    switch (pick(6)) {
      case 0: return Value(static_cast<std::int64_t>(pick(5)));
      // Gives 0, 0.5, 1 or 1.5, so some floats equal the integers above and must yield no
      // operation.
      case 1: return Value(static_cast<double>(pick(4)) / 2);
      case 2: return Value(Null{});
      case 3: return Value(pick(2) == 0);
      default: return Value(kTexts[pick(std::size(kTexts))]);
    }
  }
  Value value(int depth) {
    // Both 0 and 3 lead to a scalar, and at depth 0 nothing else is possible, which ends the
    // recursion.
    const std::size_t k = depth > 0 ? pick(4) : 0;
    if (k == 1) {
      Array a;
      for (std::size_t i = pick(4); i > 0; --i) a.push_back(value(depth - 1));
      return a;
    }
    if (k == 2) {
      Object o;
      // A key drawn twice overwrites its first value, so the object may end up smaller than the
      // count drawn.
      for (std::size_t i = pick(4); i > 0; --i) o.insert_or_assign(kKeys[pick(std::size(kKeys))], value(depth - 1));
      return o;
    }
    return scalar();
  }
  // A changed copy: some members kept, some edited, some dropped or added.
  Value mutate(const Value& v, int depth) {
    if (pick(5) == 0) return value(depth);
    if (const Array* a = v.get_if<Array>()) {
      Array out;
      // Dropping an element moves the later ones down, and diff compares by position, so one drop
      // can cause many operations.
      for (const Value& e : *a)
        if (pick(5) != 0) out.push_back(pick(2) ? e : mutate(e, depth - 1));
      for (std::size_t i = pick(3); i > 0; --i) out.push_back(value(depth - 1));
      return out;
    }
    if (const Object* o = v.get_if<Object>()) {
      Object out;
      for (const auto& [key, e] : *o)
        if (pick(5) != 0) out.insert_or_assign(key, pick(2) ? e : mutate(e, depth - 1));
      for (std::size_t i = pick(3); i > 0; --i) out.insert_or_assign(kKeys[pick(std::size(kKeys))], value(depth - 1));
      return out;
    }
    // Appending keeps a common prefix, which leads to a text patch instead of a replacement.
    if (v.is_strand() && pick(2)) return Value(v.as_strand() + kTexts[pick(std::size(kTexts))]);
    return scalar();
  }
};

// patch(old, diff(old, new)) gives new, through the object form as it
// leaves and comes back, at the root and below it.
TEST(ValueOpsDiff, PatchOfTheDifferenceGivesTheNewValue) {
  DiffGen g{std::mt19937(20261215)};
  for (int i = 0; i < 3000; ++i) {
    const Value old = g.value(4);
    const Value now = g.pick(4) == 0 ? g.value(4) : g.mutate(old, 4);
    Array list;
    for (Operation& op : diff(old, now)) list.push_back(into_value(std::move(op)));
    // patch edits its target, so it gets a copy and `old` remains for the failure message.
    Value target = old;
    const Value ops(std::move(list));
    auto r = patch(target, ops);
    ASSERT_TRUE(r) << r.error().message() << "\n" << T(old) << "\n" << T(ops);
    // Compared with eq and not as text: where 1 became 1.0, diff gives no operation and the target
    // keeps the 1.
    ASSERT_TRUE(target.eq(now)) << T(old) << "\n" << T(now) << "\n" << T(target) << "\n" << T(ops);
  }
}

}  // namespace
}  // namespace engine::sql::value_ops
