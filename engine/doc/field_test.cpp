/*
 * Runs the field steps by hand on a record built in memory and compares the result, or the first
 * error's text, with an expected string. A test defines a table in a store, then hands rows of
 * statement, stored record and expectation to `check`, which puts each through `shaped`. There the
 * data clause, the definitions and the cleanup act in turn on one document. No storing step runs,
 * so a row starts from its own stored text, not from the row before.
 */
#include "engine/doc/field.h"

#include "engine/doc/alter.h"
#include "engine/doc/doc_test_env.h"

namespace engine::doc {
namespace {

using namespace fixture;

// The record after the data clause, the field definitions and the cleanup,
// or the first error's text.
std::string shaped(Store& s, std::string_view stm_text, std::string_view stored, bool strict = false,
                   bool import = false) {
  // Strict and import are set on this call's own options, so one case cannot leak them into the
  // next.
  Exec r(s);
  r.opt.strict = strict;
  r.opt.import = import;
  sql::Statement stm = statement(stm_text);
  Document d = document("t:1", stored);
  StatementRef ref_ = ref(stm);
  // The definitions judge the data the clause has just put in, and the cleanup comes last to take
  // away the NONE they leave.
  if (auto e = alter_record_data(d, r.ctx, r.opt, ref_); !e) return e.error().message();
  if (auto e = process_table_fields(d, r.ctx, r.opt, ref_); !e) return e.error().message();
  if (auto e = cleanup_table_fields(d, r.ctx, r.opt, ref_); !e) return e.error().message();
  return d.current.value().to_string();
}

// A stored text of "NONE" stands for a record that does not exist yet.
struct Case {
  std::string_view stm;
  std::string_view stored;
  std::string_view expect;
};

// `canon` evens out key order and spacing, so a row may write `{ id: t:1, n: 1 }` or `{  }`
// freely. Import cannot be set from here; that test calls `shaped` itself.
void check(Store& s, std::initializer_list<Case> cases, bool strict = false) {
  for (const Case& c : cases) EXPECT_EQ(shaped(s, c.stm, c.stored, strict), canon(c.expect)) << c.stm;
}

// For ['a', 1] the error names the offending element 1, not the whole array, but quotes the full
// declared kind. The `id` definition accepts the key 1, so the rows turn on the other fields.
TEST(FieldDefinitions, TypesAreEnforcedWithTheRecordNamed) {
  Store s;
  s.define("DEFINE TABLE t; DEFINE FIELD n ON t TYPE int; DEFINE FIELD o ON t TYPE option<string>;"
           "DEFINE FIELD tags ON t TYPE option<array<string>>; DEFINE FIELD id ON t TYPE int;");
  check(s, {
               {"CREATE t:1 SET n = 'x'", "NONE", "Found 'x' for field `n`, with record `t:1`, but expected a int"},
               {"CREATE t:1 SET n = 1", "NONE", "{ id: t:1, n: 1 }"},
               {"CREATE t:1", "NONE", "Found NONE for field `n`, with record `t:1`, but expected a int"},
               {"CREATE t:1 SET n = 1, o = 2", "NONE",
                "Found 2 for field `o`, with record `t:1`, but expected a option<string>"},
               {"CREATE t:1 SET n = 1, tags = ['a', 1]", "NONE",
                "Found 1 for field `tags`, with record `t:1`, but expected a option<array<string>>"},
           });
  // The id field's key is checked against the declared type.
  Store k;
  k.define("DEFINE TABLE t; DEFINE FIELD id ON t TYPE string;");
  check(k, {{"CREATE t:1", "NONE", "Found 1 for field `id`, with record `t:1`, but expected a string"}});
}

// Without a schema only NONE goes, at any depth; a record without one is
// kept as it came.
TEST(FieldDefinitions, ASchemalessTableDropsNoneAtEveryDepth) {
  // Containers outlive their contents: `d: { e: NONE }` ends as `d: {}`, and [1, NONE, [NONE, 2]]
  // as [1, [2]]. NULL is a value and stays.
  Store s;
  s.define("DEFINE TABLE t;");
  check(s, {
               {"CREATE t:1 SET a = NONE, b = { c: NONE, d: { e: NONE } }, f = [1, NONE, [NONE, 2]]", "NONE",
                "{ b: { d: {} }, f: [1, [2]], id: t:1 }"},
               {"CREATE t:1 SET a = [], b = {}, c = NULL, d = [[{ e: 1 }]]", "NONE",
                "{ a: [], b: {}, c: NULL, d: [[{ e: 1 }]], id: t:1 }"},
               {"UPDATE t:1 SET b.c = NONE", "{ b: { c: 1, d: 2 } }", "{ b: { d: 2 }, id: t:1 }"},
           });
}

// DEFAULT fills a missing field on CREATE only: the first UPDATE leaves `a` absent, and setting
// `e` to NONE there fails its ASSERT instead of bringing back 1. VALUE runs on both, so `c = 2` is
// settled as 4. An absent optional `d` passes although its ASSERT wants more than 0, while a given
// 0 fails.
TEST(FieldDefinitions, DefaultValueAndAssertSettleTheField) {
  Store s;
  s.define("DEFINE TABLE t;"
           "DEFINE FIELD a ON t DEFAULT 'd';"
           "DEFINE FIELD b ON t VALUE 42;"
           "DEFINE FIELD c ON t VALUE $value * 2;"
           "DEFINE FIELD d ON t TYPE option<int> ASSERT $value > 0;"
           "DEFINE FIELD e ON t ASSERT $value != NONE DEFAULT 1;"
           "DEFINE FIELD f ON t VALUE $before;");
  check(s, {
               {"CREATE t:1 SET c = 2", "NONE", "{ a: 'd', b: 42, c: 4, e: 1, id: t:1 }"},
               {"UPDATE t:1 SET c = 2", "{ id: t:1, e: 1, f: 'old' }", "{ b: 42, c: 4, e: 1, f: 'old', id: t:1 }"},
               {"CREATE t:1 SET c = 1, d = 0", "NONE",
                "Found 0 for field `d`, with record `t:1`, but field must conform to: $value > 0"},
               {"UPDATE t:1 SET c = 1, e = NONE", "{ id: t:1, e: 1 }",
                "Found NONE for field `e`, with record `t:1`, but field must conform to: $value != NONE"},
           });
}

// `$value OR 1` would give 1, but the missing value is refused as an int before it is computed. A
// constant VALUE escapes this: `literal` may be absent and still ends as 42.
TEST(FieldDefinitions, TheFirstTypeCheckComesBeforeAComputedValue) {
  Store s;
  s.define("DEFINE TABLE t; DEFINE FIELD computed ON t TYPE int VALUE $value OR 1;"
           "DEFINE FIELD literal ON t TYPE int VALUE 42;");
  check(s, {
               {"CREATE t:1", "NONE", "Found NONE for field `computed`, with record `t:1`, but expected a int"},
               {"CREATE t:1 SET computed = 5", "NONE", "{ computed: 5, id: t:1, literal: 42 }"},
               {"UPDATE t:1 SET literal = 1", "{ computed: 5, id: t:1, literal: 42 }",
                "{ computed: 5, id: t:1, literal: 42 }"},
           });
  Store ids;
  ids.define("DEFINE TABLE t; DEFINE FIELD id ON t TYPE int;");
  for (auto [id, expect] : {std::pair{"t:1", "ok"},
                            std::pair{"t:abc", "Found 'abc' for field `id`, with record `t:abc`, but expected a int"}}) {
    // The statement stays `CREATE t:1` while the document's id varies, so the key under test is
    // the document's.
    Exec r(ids);
    sql::Statement stm = statement("CREATE t:1");
    Document d = document(id);
    ASSERT_TRUE(alter_record_data(d, r.ctx, r.opt, ref(stm)));
    EXPECT_EQ(message(process_table_fields(d, r.ctx, r.opt, ref(stm))), expect) << id;
  }
}

// A changed READONLY field is an error under SET, but CONTENT quietly keeps the stored 1. A
// READONLY field with a VALUE is computed on CREATE only; on UPDATE the stored 'x' is not replaced
// by 'computed'.
TEST(FieldDefinitions, ReadonlyAndIdCannotChange) {
  Store s;
  s.define("DEFINE TABLE t; DEFINE FIELD f ON t READONLY; DEFINE FIELD g ON t READONLY VALUE 'computed';"
           "DEFINE FIELD id ON t;");
  check(s, {
               {"UPDATE t:1 SET f = 2", "{ f: 1, g: 'x', id: t:1 }",
                "Found changed value for field `f`, with record `t:1`, but field is readonly"},
               {"UPDATE t:1 CONTENT { f: 2, g: 'x' }", "{ f: 1, g: 'x', id: t:1 }", "{ f: 1, g: 'x', id: t:1 }"},
               {"UPDATE t:1 SET h = 1", "{ f: 1, g: 'x', id: t:1 }", "{ f: 1, g: 'x', h: 1, id: t:1 }"},
               {"CREATE t:1 SET f = 2", "NONE", "{ f: 2, g: 'computed', id: t:1 }"},
           });
}

// `a.b` must be a string, yet a record without `a` passes, since there is no position to check.
// The top-level `c` is checked even when absent.
TEST(FieldDefinitions, NestedFieldsOfAnAbsentParentAreNotApplied) {
  Store s;
  s.define("DEFINE TABLE t; DEFINE FIELD a ON t TYPE option<object>; DEFINE FIELD a.b ON t TYPE string;"
           "DEFINE FIELD c ON t TYPE any ASSERT $value != NONE;");
  check(s, {
               {"CREATE t:1 SET c = 1", "NONE", "{ c: 1, id: t:1 }"},
               {"CREATE t:1 SET a = { b: 1 }, c = 1", "NONE",
                "Found 1 for field `a.b`, with record `t:1`, but expected a string"},
               {"CREATE t:1", "NONE", "Found NONE for field `c`, with record `t:1`, but field must conform to: $value != NONE"},
           });
}

TEST(FieldDefinitions, ImportAppliesNoDefinitionButStillCleansUp) {
  Store s;
  s.define("DEFINE TABLE t SCHEMAFULL; DEFINE FIELD n ON t TYPE int;");
  // 'x' survives in an int field because no type is checked, while `extra` and the NONE go in the
  // cleanup.
  EXPECT_EQ(shaped(s, "CREATE t:1 SET n = 'x', extra = 1, gone = NONE", "NONE", false, true),
            canon("{ id: t:1, n: 'x' }"));
}

// Content below a defined object stays only if the field is FLEXIBLE or its kind has a literal:
// `obj` is kept but emptied of `x`. The names `id`, `in`, `out` and `__` need no definition.
TEST(CleanupTableFields, SchemafullTablesKeepOnlyDefinedFields) {
  Store s;
  s.define("DEFINE TABLE t SCHEMAFULL; DEFINE FIELD name ON t; DEFINE FIELD meta ON t FLEXIBLE TYPE option<object>;"
           "DEFINE FIELD shape ON t TYPE option<{ a: int } | string>; DEFINE FIELD obj ON t TYPE option<object>;");
  check(s, {
               {"CREATE t:1 CONTENT { name: 'n', extra: 1 }", "NONE", "{ id: t:1, name: 'n' }"},
               {"CREATE t:1 CONTENT { meta: { x: { y: 1 } } }", "NONE", "{ id: t:1, meta: { x: { y: 1 } } }"},
               {"CREATE t:1 CONTENT { shape: { a: 1 } }", "NONE", "{ id: t:1, shape: { a: 1 } }"},
               {"CREATE t:1 CONTENT { obj: { x: 1 } }", "NONE", "{ id: t:1, obj: {  } }"},
               {"CREATE t:1 CONTENT { in: 1, out: 2, __: 3 }", "NONE", "{ __: 3, id: t:1, in: 1, out: 2 }"},
           });
  check(s, {{"CREATE t:1 CONTENT { name: 'n', extra: 1 }", "NONE",
             "Found field 'extra', but no such field exists for table 't'"}},
        true);
  // Strict mode refuses undefined fields only where the table is SCHEMAFULL; here `a` and `b` are
  // kept.
  Store loose;
  loose.define("DEFINE TABLE t SCHEMALESS;");
  check(loose, {{"CREATE t:1 CONTENT { a: 1, b: { c: NONE } }", "NONE", "{ a: 1, b: {  }, id: t:1 }"}}, true);
}

// The search does not enter arrays: `array<{ a: int }>` has no literal of its own.
TEST(Kinds, LiteralsAreFoundThroughOptionsAndAlternatives) {
  struct Case {
    std::string_view def;
    bool expect;
  };
  const Case cases[] = {
      {"{ a: int }", true},          {"option<{ a: int }>", true}, {"string | 'x'", true}, {"object", false},
      {"array<{ a: int }>", false}, {"any", false},                {"option<'x' | int>", true},
  };
  for (const Case& c : cases) {
    sql::Statement stm = statement("DEFINE FIELD f ON t TYPE " + std::string(c.def));
    const sql::DefineStatement& d = *std::get<sql::Statement::Define>(stm.v).v;
    const auto& fd = std::get<sql::DefineStatement::Field>(d.v).v;
    EXPECT_EQ(has_literal(*fd.kind), c.expect) << c.def;
  }
}

// Arithmetic, casts and the built-in function count as static when their operands are. One
// parameter inside an array is enough to make the whole array not static.
TEST(Values, StaticValuesNeedNoEvaluation) {
  struct Case {
    std::string_view v;
    bool expect;
  };
  const Case cases[] = {
      {"42", true},          {"'x'", true},      {"[1, { a: 2 }]", true}, {"<int> '1'", true},
      {"1 + 2", true},       {"math::max([1, 2])", true}, {"$value", false},     {"a.b", false},
      {"[1, $x]", false},    {"fn::custom()", false},     {"(SELECT * FROM t)", false}, {"NONE", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_static(val(c.v)), c.expect) << c.v;
}

}  // namespace
}  // namespace engine::doc
