/*
 * Drives the checks in `check.cpp` one at a time, each on a document built for the case, and
 * compares the text of the outcome. A passing check reads as `ok`, a failing one as its error
 * message, so the tables pin down the exact wording as well as the decision. Statement and
 * document are chosen separately, which lets a row combine a statement with a record it does not
 * name.
 */
#include "engine/doc/check.h"

#include "engine/doc/doc_test_env.h"

namespace engine::doc {
namespace {

using namespace fixture;

// The statement supplies only its kind, while the table being checked comes from the `id` column.
// That is why rows can say `t` and still be about `rel` or `norm`.
TEST(TableType, TheTablesKindRefusesTheWrongRecord) {
  Store s;
  // One table of each type, plus a relation with declared ends, to show that the message prints
  // the full definition and not just the word RELATION.
  s.define("DEFINE TABLE rel TYPE RELATION; DEFINE TABLE rel_io TYPE RELATION IN a OUT b ENFORCED;"
           "DEFINE TABLE norm TYPE NORMAL; DEFINE TABLE any TYPE ANY;");
  struct Case {
    std::string_view stm;
    std::string_view id;
    bool relation_work;
    std::string_view expect;
  };
  // The double space before the type is part of the expected text. The last three rows pair
  // statements with records of either sort and still expect `ok`, because UPDATE, DELETE and
  // SELECT are not checked against the table's type.
  const Case cases[] = {
      {"CREATE t:1", "rel:1", false, "Found record: `rel:1` which is not a relation, but expected a  RELATION"},
      {"UPSERT t:1", "rel:1", false, "Found record: `rel:1` which is not a relation, but expected a  RELATION"},
      {"CREATE t:1", "rel_io:1", false,
       "Found record: `rel_io:1` which is not a relation, but expected a  RELATION IN record<a> OUT record<b> ENFORCED"},
      {"RELATE a:1->t->b:1", "norm:1", true, "Found record: `norm:1` which is a relation, but expected a  NORMAL"},
      {"INSERT RELATION INTO t {}", "norm:1", true,
       "Found record: `norm:1` which is a relation, but expected a  NORMAL"},
      {"INSERT INTO t {}", "rel:1", false, "Found record: `rel:1` which is not a relation, but expected a  RELATION"},
      {"CREATE t:1", "norm:1", false, "ok"},
      {"RELATE a:1->t->b:1", "rel:1", true, "ok"},
      {"INSERT RELATION INTO t {}", "any:1", true, "ok"},
      {"INSERT INTO t {}", "any:1", false, "ok"},
      {"UPDATE t:1", "rel:1", false, "ok"},
      {"DELETE t:1", "rel:1", false, "ok"},
      {"SELECT * FROM t", "norm:1", true, "ok"},
  };
  for (const Case& c : cases) {
    Exec r(s);
    sql::Statement stm = statement(c.stm);
    // Relation work carries the ends `a:1` and `b:1`. The stored value is NONE, as for a record
    // that does not exist yet.
    Document d = c.relation_work ? document(c.id, "NONE", relate("a:1", "b:1")) : document(c.id);
    EXPECT_EQ(message(check_table_type(d, r.ctx, r.opt, ref(stm))), c.expect) << c.stm << " into " << c.id;
  }
}

TEST(TableType, AMissingTableIsDefinedUnlessStrict) {
  Store s;
  s.define("DEFINE TABLE other;");
  sql::Statement stm = statement("CREATE ghost:1");
  {
    // Kept in its own block so that this execution is gone before the strict one starts. The
    // second half needs `ghost` to be undefined again, so the definition made here must not
    // outlast the block.
    Exec r(s);
    Document d = document("ghost:1");
    EXPECT_EQ(message(check_table_type(d, r.ctx, r.opt, ref(stm))), "ok");
    // Read through the same transaction that ran the check, since that is where the new definition
    // can be seen.
    auto tb = r.tx->get_tb("test", "test", "ghost");
    ASSERT_TRUE(tb) << tb.error().message();
    // A table defined on the fly accepts both plain records and relations.
    EXPECT_TRUE(std::holds_alternative<sql::TableType::Any>((*tb)->kind.v));
  }
  Exec r(s);
  r.opt.strict = true;
  Document d = document("ghost:1");
  EXPECT_EQ(message(check_table_type(d, r.ctx, r.opt, ref(stm))), "The table 'ghost' does not exist");
  // Neither an id nor a table name is given, so the check has to fail with an error instead of
  // passing or crashing.
  Document no_id(nullptr, nullptr, std::nullopt, Value(), WorkPlain{}, false);
  EXPECT_TRUE(message(check_table_type(no_id, r.ctx, r.opt, ref(stm))).find("Expected a document id to be present") !=
              std::string::npos);
}

TEST(DataFields, TheIdAndTheEndsMustNameTheRecord) {
  Store s;
  struct Case {
    std::string_view stm;
    std::string_view id;
    bool relation_work;
    std::string_view expect;
  };
  // Rows worth noting: `other:1` passes for `person:1` because only the key is compared, while
  // `1.0` does not match the integer key 1. `id += person:2` is refused like a plain assignment,
  // so the operator makes no difference. When both `id` and `in` are wrong, the `id` error is the
  // one reported. The last row has no data clause at all: the target itself is a range.
  const Case cases[] = {
      {"CREATE person:1 SET id = person:1", "person:1", false, "ok"},
      {"CREATE person:1 SET id = 1", "person:1", false, "ok"},
      {"CREATE person:1 SET id = other:1", "person:1", false, "ok"},
      {"CREATE person:1 SET id = person:2", "person:1", false,
       "Found person:2 for the `id` field, but a specific record has been specified"},
      {"CREATE person:1 SET id = 1.0", "person:1", false,
       "Found 1f for the `id` field, but a specific record has been specified"},
      {"CREATE person:1 SET id = 'x'", "person:1", false,
       "Found 'x' for the `id` field, but a specific record has been specified"},
      {"CREATE person:x SET id = 'x'", "person:x", false, "ok"},
      {"CREATE person:[1, 2] SET id = [1, 2]", "person:[1, 2]", false, "ok"},
      {"CREATE person:1 SET id = person:1..3", "person:1", false,
       "Found person:1..3 for the Record ID but this is not a valid id"},
      {"CREATE person:1 CONTENT { id: person:2 }", "person:1", false,
       "Found person:2 for the `id` field, but a specific record has been specified"},
      {"CREATE person:1 SET id += person:2", "person:1", false,
       "Found person:2 for the `id` field, but a specific record has been specified"},
      {"CREATE person:1 UNSET id", "person:1", false, "ok"},
      {"CREATE person:1", "person:1", false, "ok"},
      {"RELATE a:1->e->b:1 SET in = a:1, out = b:1", "e:1", true, "ok"},
      {"RELATE a:1->e->b:1 SET in = c:9", "e:1", true,
       "Found c:9 for the `in` field, but the value does not match the `in` record id"},
      {"RELATE a:1->e->b:1 SET out = c:9", "e:1", true,
       "Found c:9 for the `out` field, but the value does not match the `out` record id"},
      {"RELATE a:1->e->b:1 SET id = e:2, in = c:9", "e:1", true,
       "Found e:2 for the `id` field, but a specific record has been specified"},
      {"RELATE a:1->e->b:1 SET in = a:1..3", "e:1", true,
       "Found a:1..3 for the incoming relation, but this is not a valid Record ID"},
      {"RELATE a:1->e->b:1 SET out = b:1..3", "e:1", true,
       "Found b:1..3 for the outgoing relation, but this is not a valid Record ID"},
      {"RELATE a:1->e->b:1", "e:1", true, "ok"},
      {"CREATE person:1..3", "person:1..3", false, "Found person:1..3 for the Record ID but this is not a valid id"},
  };
  for (const Case& c : cases) {
    Exec r(s);
    sql::Statement stm = statement(c.stm);
    // The ends given here are the ones the RELATE rows name, so a row fails only through its
    // clause.
    Document d = c.relation_work ? document(c.id, "NONE", relate("a:1", "b:1")) : document(c.id);
    EXPECT_EQ(message(check_data_fields(d, r.ctx, r.opt, ref(stm))), c.expect) << c.stm;
  }
}

// The relation's value is passed as the third argument of `relate`. It is examined only when the
// statement has no data clause.
TEST(DataFields, InsertedRelationsAreCheckedOnTheirValue) {
  Store s;
  sql::Statement stm = statement("INSERT RELATION INTO e {}");
  sql::Statement dup = statement("INSERT RELATION INTO e {} ON DUPLICATE KEY UPDATE in = c:1");
  struct Case {
    std::string_view data;
    const sql::Statement* stm;
    std::string_view expect;
  };
  // The last row shows that the clause replaces the value. `{ in: c:1 }` has no `out` and would be
  // refused if it were checked, but `dup` brings a clause, and only that is examined. Its `in =
  // c:1` passes against `a:1` because both keys are 1.
  const Case cases[] = {
      {"{ in: a:1, out: b:1 }", &stm, "ok"},
      {"{ id: e:1, in: a:1, out: b:1 }", &stm, "ok"},
      {"{ id: e:2, in: a:1, out: b:1 }", &stm,
       "Found e:2 for the `id` field, but a specific record has been specified"},
      {"{ in: c:9, out: b:1 }", &stm, "Found c:9 for the `in` field, but the value does not match the `in` record id"},
      {"{ in: c:1 }", &dup, "ok"},
  };
  for (const Case& c : cases) {
    Exec r(s);
    Document d = document("e:1", "NONE", relate("a:1", "b:1", c.data));
    EXPECT_EQ(message(check_data_fields(d, r.ctx, r.opt, ref(*c.stm))), c.expect) << c.data;
  }
  // A plain inserted record and a generated id are not looked at.
  Exec r(s);
  // `e:9` is not the record `e:1`, yet the check passes: plain insert work returns before any
  // value is compared.
  Document plain = document("e:1", "NONE", WorkInsert{std::make_shared<const Value>(val("{ id: e:9 }"))});
  EXPECT_EQ(message(check_data_fields(plain, r.ctx, r.opt, ref(stm))), "ok");
  sql::Statement create = statement("CREATE person SET id = person:9");
  // The id is already set, but the table name marks it as generated, so the clause's `person:9` is
  // not compared with `person:1`.
  Document generated(std::make_shared<const sql::Thing>(thing("person:1")), nullptr, "person", Value(), WorkPlain{},
                     false);
  EXPECT_EQ(message(check_data_fields(generated, r.ctx, r.opt, ref(create))), "ok");
}

// Calls `id_is` directly, without a store, since it depends on nothing but the key and the value.
TEST(IdIs, KeysMatchValuesOfTheirOwnKind) {
  struct Case {
    std::string_view id;
    std::string_view v;
    bool expect;
  };
  // Keys match by kind as well as content: the integer key 1 is not named by `1.0`, `1dec` or
  // `'1'`. An array has to be equal as a whole, so `[1]` does not name `[1, 'a']`. A record id
  // from another table matches when its key does, as `u:1` does for `t:1`.
  const Case cases[] = {
      {"t:1", "1", true},          {"t:1", "1.0", false},     {"t:1", "1dec", false},  {"t:1", "'1'", false},
      {"t:x", "'x'", true},        {"t:x", "'y'", false},     {"t:[1, 'a']", "[1, 'a']", true},
      {"t:[1, 'a']", "[1]", false}, {"t:{ a: 1 }", "{ a: 1 }", true}, {"t:1", "u:1", true},
      {"t:1", "u:2", false},       {"t:u'0191c4b1-3f4d-7c3e-8d3c-6d2a4b0e9f10'", "u'0191c4b1-3f4d-7c3e-8d3c-6d2a4b0e9f10'", true},
  };
  for (const Case& c : cases) EXPECT_EQ(id_is(thing(c.id).id, val(c.v)), c.expect) << c.id << " / " << c.v;
}

TEST(Where, TheConditionDecidesOnTheCurrentRecord) {
  Store s;
  struct Case {
    std::string_view cond;
    bool pass;
  };
  // A condition need not be a comparison, because whatever it yields is tested for truthiness. A
  // record id and a non-empty object count as true; NULL, NONE and 0 do not. The two `n` rows
  // depend on the stored `n: 1`.
  const Case cases[] = {
      {"'x'", true},   {"1", true},     {"{ a: 1 }", true}, {"t:1", true},  {"n = 1", true}, {"n = 2", false},
      {"NULL", false}, {"NONE", false}, {"''", false},      {"0", false},   {"<bytes>''", false},
  };
  for (const Case& c : cases) {
    Exec r(s);
    sql::Statement stm = statement("UPDATE t WHERE " + std::string(c.cond));
    Document d = document("t:1", "{ id: t:1, n: 1 }");
    // A record left out by the condition is reported through `Ignore`, and this is the text of
    // that error.
    EXPECT_EQ(message(check_where(d, r.ctx, r.opt, ref(stm))), c.pass ? "ok" : "Conditional clause is not truthy")
        << c.cond;
  }
  Exec r(s);
  // A statement without a condition passes whatever the record holds.
  sql::Statement create = statement("CREATE t:1");
  Document d = document("t:1");
  EXPECT_EQ(message(check_where(d, r.ctx, r.opt, ref(create))), "ok");
}

}  // namespace
}  // namespace engine::doc
