/*
 * Runs cut and put over tables of a starting value, a path and the text expected afterwards. Both
 * functions edit in place and return nothing, so a row can only be judged by formatting the value
 * once the call is over. Rows where nothing may change count as much as the others, since a path
 * that doesn't fit is ignored without an error. A last test stores one value in two places and
 * then edits one of them.
 */
#include "engine/sql/fmt.h"
#include "engine/sql/value_ops_test.h"

namespace engine::sql::value_ops {
namespace {

using testing::P;
using testing::T;
using testing::V;

// Takes the Number as it is, so a row can hold a float or negative index and keep its numeric
// type, which decides the key on an object.
Idiom index_path(Number n) { return Idiom({Part{Part::Index{n}}}); }

TEST(ValueOpsCut, Table) {
  struct Case {
    const char* value;
    Idiom path;
    const char* want;
  };
  // In `[*][0]` the first part visits both members and the second erases their first element, so
  // `[1, 2]` becomes `[2]` and `[3]` becomes `[]`. `a[WHERE true].b` changes nothing: the array
  // hands the condition on to its elements, and an object has no branch for it.
  const Case cases[] = {
      {"{ a: 1 }", P(""), "{ a: 1 }"},
      {"[1, 2, 3]", P("[0]"), "[2, 3]"},
      {"[1, 2, 3]", P("[5]"), "[1, 2, 3]"},
      {"[1, 2, 3]", P("[-1]"), "[1, 2, 3]"},
      // A negative float is no position either (never element 0).
      {"[1, 2, 3]", index_path(Number(-1.5)), "[1, 2, 3]"},
      {"[1, 2, 3]", index_path(Number(1.0)), "[1, 3]"},
      {"[1, 2, 3]", index_path(Number(1.5)), "[1, 2, 3]"},
      {"[1, 2, 3]", P("[*]"), "[]"},
      {"{ a: 1, b: 2 }", P("[*]"), "{  }"},
      {"[]", P("[$]"), "[]"},
      {"[7, 8]", Idiom({Part{Part::First{}}}), "[8]"},
      {"[7, 8]", P("[$]"), "[7]"},
      {"{ tags: [{ name: 1, x: 2 }, 3, { name: 4 }] }", P("tags.name"), "{ tags: [{ x: 2 }, 3, {  }] }"},
      {"{ '1': true, '1f': false }", P("[1]"), "{ \"1f\": false }"},
      {"{ '1': true, '1f': false }", index_path(Number(1.0)), "{ \"1\": true }"},
      {"{ a: { b: 1, c: 2 } }", P("a.b"), "{ a: { c: 2 } }"},
      {"{ a: { b: 1 } }", P("a.x.y"), "{ a: { b: 1 } }"},
      {"{ a: [[{ b: 1 }], { b: 2 }] }", P("a.b"), "{ a: [[{  }], {  }] }"},
      {"{ a: [1, 2], b: [3] }", P("[*][0]"), "{ a: [2], b: [] }"},
      {"{ a: [{ b: 1, c: 1 }] }", P("a[0].b"), "{ a: [{ c: 1 }] }"},
      {"{ a: 1 }", P("a[WHERE true]"), "{ a: 1 }"},
      {"{ a: [{ b: 1 }] }", P("a[WHERE true].b"), "{ a: [{ b: 1 }] }"},
      {"5", P("a"), "5"},
      {"NONE", P("a"), "NONE"},
  };
  for (const Case& c : cases) {
    // Built anew for each row, because cut changes it in place.
    Value v = V(c.value);
    cut(v, c.path.parts);
    EXPECT_EQ(T(v), c.want) << c.value << " cut " << to_string(c.path);
  }
}

TEST(ValueOpsPut, Table) {
  struct Case {
    const char* value;
    Idiom path;
    const char* x;
    const char* want;
  };
  // What is missing becomes an object even under an index: `a[0]` on `{}` gives the key "0", not
  // an array. `[*]` on NONE first makes an empty object and then finds no member to fill. A field
  // put on an array reaches the elements one by one, so `true` stays, NONE turns into an object
  // and `{ b: 2 }` gains a key.
  const Case cases[] = {
      {"{ a: 1 }", P(""), "7", "7"},
      {"NONE", P("a.b"), "1", "{ a: { b: 1 } }"},
      {"{ a: NULL }", P("a.b"), "1", "{ a: { b: 1 } }"},
      {"{ a: true }", P("a.b"), "1", "{ a: true }"},
      {"{ a: 1 }", P("a.b"), "1", "{ a: 1 }"},
      {"NONE", P("[*]"), "1", "{  }"},
      {"[0, 0]", P("[*]"), "1", "[1, 1]"},
      {"{ p: 0, q: { r: 0 } }", P("[*]"), "1", "{ p: 1, q: 1 }"},
      {"[1]", P("[2]"), "9", "[1]"},
      {"[1]", P("[0]"), "9", "[9]"},
      {"[1]", index_path(Number(-0.5)), "9", "[1]"},
      {"[1, 2]", P("[$]"), "9", "[1, 9]"},
      {"[1, 2]", Idiom({Part{Part::First{}}}), "9", "[9, 2]"},
      {"[]", P("[$]"), "9", "[]"},
      {"[true, NONE, { b: 2 }]", P("a"), "1", "[true, { a: 1 }, { a: 1, b: 2 }]"},
      {"{}", P("[0].c"), "1", "{ \"0\": { c: 1 } }"},
      {"{}", P("a[0]"), "1", "{ a: { \"0\": 1 } }"},
      {"{ a: [{ b: 1 }, 5] }", P("a[*].c"), "[2]", "{ a: [{ b: 1, c: [2] }, 5] }"},
      {"{ a: NONE }", P("a"), "1", "{ a: 1 }"},
      {"{ a: { b: 1 } }", P("a"), "2", "{ a: 2 }"},
      {"{ a: 1 }", P("a[WHERE true]"), "2", "{ a: 1 }"},
      {"'text'", P("a"), "2", "'text'"},
      {"{}", P("->edge"), "1", "{ \"->edge\": 1 }"},
  };
  for (const Case& c : cases) {
    Value v = V(c.value);
    put(v, c.path.parts, V(c.x));
    EXPECT_EQ(T(v), c.want) << c.value << " put " << to_string(c.path);
  }
}

// Each place gets its own copy: changing one leaves the others.
TEST(ValueOpsPut, CopiesAreIndependent) {
  // Two elements are the smallest case that takes both branches of put_each: the first gets a
  // copy, the last the moved original.
  Value v = V("[{}, {}]");
  put(v, P("[*].x").parts, V("{ n: 1 }"));
  put(v, P("[0].x.n").parts, V("2"));
  EXPECT_EQ(T(v), "[{ x: { n: 2 } }, { x: { n: 1 } }]");
}

}  // namespace
}  // namespace engine::sql::value_ops
