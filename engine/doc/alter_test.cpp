/*
 * Runs data clauses and id assignment on documents built in memory and compares the resulting
 * views as text. Most clause cases go through `altered`, which folds success and failure into one
 * string so that a single table can hold both. The remaining tests build the document themselves,
 * because they look at what is left after a failure, at the views that must not change, or at
 * `id_ptr`.
 */
#include "engine/doc/alter.h"

#include "engine/doc/doc_test_env.h"

namespace engine::doc {
namespace {

using namespace fixture;

// The current view after the statement's data clause, or the error text.
std::string altered(Store& s, std::string_view stm_text, std::string_view stored, DocumentWork work = WorkPlain{}) {
  // The document is `t:1` whatever record the statement names, and the clause is applied directly,
  // without the checks that a full run of a statement may involve.
  Exec r(s);
  sql::Statement stm = statement(stm_text);
  Document d = document("t:1", stored, std::move(work));
  auto done = alter_record_data(d, r.ctx, r.opt, ref(stm));
  if (!done) return done.error().message();
  return d.current.value().to_string();
}

// The cases share one store, but each gets its own execution and document, so no case sees the
// changes of another.
TEST(AlterRecordData, ClausesApplyInOrderAndKeepTheId) {
  Store s;
  struct Case {
    std::string_view stm;
    std::string_view stored;
    std::string_view expect;
  };
  // Some rows differ in small ways that matter. `tags -= 'a'` on `['a', 'b', 'a']` removes the
  // first match only, while `+?=` adds nothing when the element is already there. `+=` on a
  // missing field starts an array for a string and gives 1 for the number 1. The UNSET and REPLACE
  // rows that touch `id` show it being put back.
  const Case cases[] = {
      {"CREATE t:1", "NONE", "{ id: t:1 }"},
      {"UPDATE t:1", "{ a: 1 }", "{ a: 1, id: t:1 }"},
      {"CREATE t:1 SET a = 1, b = a + 1", "NONE", "{ a: 1, b: 2, id: t:1 }"},
      {"UPDATE t:1 SET n += 1", "{ id: t:1 }", "{ id: t:1, n: 1 }"},
      {"UPDATE t:1 SET n -= 1", "{ id: t:1, n: 5 }", "{ id: t:1, n: 4 }"},
      {"UPDATE t:1 SET tags -= 'a'", "{ id: t:1, tags: ['a', 'b', 'a'] }", "{ id: t:1, tags: ['b', 'a'] }"},
      {"UPDATE t:1 SET tags +?= 'b'", "{ id: t:1, tags: ['a', 'b'] }", "{ id: t:1, tags: ['a', 'b'] }"},
      {"UPDATE t:1 SET tags += 'a'", "{ id: t:1 }", "{ id: t:1, tags: ['a'] }"},
      {"UPDATE t:1 SET a = NONE", "{ a: 1, id: t:1 }", "{ id: t:1 }"},
      {"UPDATE t:1 SET a = NULL", "{ a: 1, id: t:1 }", "{ a: NULL, id: t:1 }"},
      {"UPDATE t:1 SET a = { RETURN 7; }", "{ id: t:1 }", "{ a: 7, id: t:1 }"},
      {"UPDATE t:1 UNSET a, id", "{ a: 1, b: 2, id: t:1 }", "{ b: 2, id: t:1 }"},
      {"UPDATE t:1 SET id = t:9", "{ id: t:1 }", "{ id: t:1 }"},
      {"UPDATE t:1 CONTENT { name: 'n' }", "{ a: 1, id: t:1 }", "{ id: t:1, name: 'n' }"},
      {"UPDATE t:1 REPLACE { name: 'n', id: t:9 }", "{ a: 1, id: t:1 }", "{ id: t:1, name: 'n' }"},
      {"UPDATE t:1 MERGE { a: NONE, b: 2 }", "{ a: 1, c: 3, id: t:1 }", "{ b: 2, c: 3, id: t:1 }"},
      {"UPDATE t:1 MERGE { a: { b: 1 } }", "{ a: { c: 2 }, id: t:1 }", "{ a: { b: 1, c: 2 }, id: t:1 }"},
      {"UPDATE t:1 UNSET missing.path", "{ a: 1, id: t:1 }", "{ a: 1, id: t:1 }"},
      {"UPDATE t:1 PATCH [{ op: 'replace', path: '/a', value: 2 }]", "{ a: 1, id: t:1 }", "{ a: 2, id: t:1 }"},
      {"UPDATE t:1 CONTENT 5", "{ id: t:1 }", "Can not use 5 in a CONTENT clause"},
      {"UPDATE t:1 REPLACE 5", "{ id: t:1 }", "Can not use 5 in a CONTENT clause"},
      {"UPDATE t:1 MERGE 5", "{ id: t:1 }", "Can not use 5 in a MERGE clause"},
      {"UPDATE t:1 PATCH 5", "{ id: t:1 }", "The JSON Patch contains invalid operations. Operations must be an array"},
  };
  // Expected texts pass through `canon`, so a row need not match the printed form exactly.
  for (const Case& c : cases) EXPECT_EQ(altered(s, c.stm, c.stored), canon(c.expect)) << c.stm;
}

TEST(AlterRecordData, AFailedItemLeavesTheEarlierOnesApplied) {
  Store s;
  Exec r(s);
  // Multiplying a number by an object fails during evaluation. By then `a` is already written, and
  // `c` is never reached.
  sql::Statement stm = statement("UPDATE t:1 SET a = 1, b = 1 * {}, c = 3");
  Document d = document("t:1", "{ id: t:1 }");
  EXPECT_FALSE(alter_record_data(d, r.ctx, r.opt, ref(stm)));
  EXPECT_EQ(sql::value_ops::pick(d.current.value(), val("a").as_idiom().parts).to_string(), "1");
  // `c` reads as NONE because it was never set, which shows that the loop stopped at the failing
  // item.
  EXPECT_TRUE(sql::value_ops::pick(d.current.value(), val("c").as_idiom().parts).is_none());
}

TEST(AlterRecordData, OnDuplicateKeyUpdateSeesTheInsertedValueAsInput) {
  Store s;
  sql::Statement stm = statement("INSERT INTO t { a: 5 } ON DUPLICATE KEY UPDATE a = $input.a + 1, b = $input");
  Exec r(s);
  // The stored `a` is 1 and the inserted one is 5, so a result of 6 can only come from `$input.a`;
  // reading the stored field would give 2. `b` takes the whole inserted object.
  Document d = document("t:1", "{ a: 1, id: t:1 }", WorkInsert{std::make_shared<const Value>(val("{ a: 5 }"))});
  ASSERT_TRUE(alter_record_data(d, r.ctx, r.opt, ref(stm)));
  EXPECT_EQ(d.current.value().to_string(), val("{ a: 6, b: { a: 5 }, id: t:1 }").to_string());
  // SET gets no input.
  EXPECT_EQ(altered(s, "UPDATE t:1 SET b = $input", "{ id: t:1 }"), "{ id: t:1 }");
}

// The views start out sharing one value, and writing to `current` must detach it instead of
// changing what the others point to.
TEST(AlterRecordData, OnlyTheCurrentViewChanges) {
  Store s;
  Exec r(s);
  sql::Statement stm = statement("UPDATE t:1 SET a = 2");
  Document d = document("t:1", "{ a: 1, id: t:1 }");
  ASSERT_TRUE(alter_record_data(d, r.ctx, r.opt, ref(stm)));
  EXPECT_EQ(d.current.value().to_string(), "{ a: 2, id: t:1 }");
  // The reduced current view keeps `a: 1` too: no field permissions apply under these options, so
  // `apply_items` leaves it alone.
  for (const RecordView* v : {&d.initial, &d.initial_reduced, &d.current_reduced}) {
    EXPECT_EQ(v->value().to_string(), "{ a: 1, id: t:1 }");
    // Still being shared shows that these views were not copied along the way, which comparing the
    // text alone would miss.
    EXPECT_TRUE(v->is_shared());
  }
  EXPECT_TRUE(d.changed());
  EXPECT_FALSE(document("t:1").changed());
}

TEST(AssignRecordId, ATableTargetTakesTheClausesIdOrARandomOne) {
  Store s;
  Exec r(s);
  sql::Statement named = statement("CREATE person SET id = 7");
  // The id is null and the table name is given, which is how a record coming from a table target
  // looks before its id is settled.
  Document d(nullptr, nullptr, "person", Value(), WorkPlain{}, false);
  ASSERT_TRUE(assign_record_id(d, r.ctx, r.opt, ref(named)));
  ASSERT_TRUE(d.id_ptr);
  // A bare key in the clause is joined with the target's table, so 7 becomes `person:7`.
  EXPECT_EQ(d.id_ptr->to_string(), "person:7");
  // Only `id_ptr` is set at this stage; the record itself has no id yet.
  EXPECT_FALSE(d.current.rid());

  sql::Statement bare = statement("CREATE person");
  Document g(nullptr, nullptr, "person", Value(), WorkPlain{}, false);
  ASSERT_TRUE(assign_record_id(g, r.ctx, r.opt, ref(bare)));
  ASSERT_TRUE(g.id_ptr);
  // Without an id in the clause the key is a random string, so only its kind and its length of 20
  // can be tested.
  const auto* key = std::get_if<std::string>(&g.id_ptr->id.v);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 20u);

  // A range names many records and cannot serve as the id of one, so the assignment must fail.
  sql::Statement range = statement("CREATE person SET id = person:1..3");
  Document bad(nullptr, nullptr, "person", Value(), WorkPlain{}, false);
  EXPECT_FALSE(assign_record_id(bad, r.ctx, r.opt, ref(range)));
}

}  // namespace
}  // namespace engine::doc
