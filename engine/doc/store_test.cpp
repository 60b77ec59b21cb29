/*
 * Checks the last two steps of a record's write: its identity fields are put back into the current
 * value, then that value is stored under the record's key. The reset cases place a current value
 * in the document by hand and compare the result, or the error text, with the expected one. The
 * store cases mostly run the data clause, the reset and the store in that order, commit, and read
 * the record back; the rest call the store step directly to see when it skips or refuses a write.
 */
#include "engine/doc/store.h"

#include "engine/doc/alter.h"
#include "engine/doc/doc_test_env.h"

namespace engine::doc {
namespace {

using namespace fixture;

TEST(ResetRecordData, TheIdentityFieldsComeBack) {
  Store s;
  struct Case {
    std::string_view stored;
    bool relation;
    std::string_view current;  // what the clauses left
    // An object if it starts with a brace, otherwise the exact error message.
    std::string_view expect;
  };
  const Case cases[] = {
      {"NONE", false, "{ a: 1 }", "{ a: 1, id: t:1 }"},
      {"NONE", true, "{ a: 1 }", "{ __: true, a: 1, id: t:1, in: a:1, out: b:1 }"},
      {"{ __: true, id: t:1, in: a:1, out: b:1 }", true, "{ in: c:1 }", "{ __: true, id: t:1, in: a:1, out: b:1 }"},
      {"{ __: true, id: t:1, in: c:1, out: b:1 }", true, "{ }",
       "Found c:1 for the `in` field, which does not match the existing field value"},
      {"{ __: true, id: t:1, in: a:1, out: c:1 }", true, "{ }",
       "Found c:1 for the `out` field, which does not match the existing field value"},
      {"{ id: t:1, x: 1 }", true, "{ }", "Found NONE for the `in` field, which does not match the existing field value"},
      // An UPDATE of a stored relation keeps its ends.
      {"{ __: true, id: t:1, in: a:1, out: b:1 }", false, "{ in: z:1, out: NONE }",
       "{ __: true, id: t:1, in: a:1, out: b:1 }"},
      {"{ __: 'x', id: t:1, in: a:1 }", false, "{ in: z:1 }", "{ id: t:1, in: z:1 }"},
  };
  // The statement is the same UPDATE in each case; what makes a case a relation is the relate work
  // from a:1 to b:1 given to the document. In the last case the stored `__` is 'x' and not true,
  // so the record counts as plain: `in` keeps the new z:1 and the marker is dropped.
  for (const Case& c : cases) {
    Exec r(s);
    sql::Statement stm = statement("UPDATE t:1");
    Document d = c.relation ? document("t:1", c.stored, relate("a:1", "b:1")) : document("t:1", c.stored);
    d.current.set_value(val(c.current));
    auto done = reset_record_data(d, r.ctx, r.opt, ref(stm));
    std::string got = done ? d.current.value().to_string() : done.error().message();
    // Parsing the expected object and printing it again gives both sides the same layout, so the
    // comparison does not depend on spacing in the table.
    std::string want = c.expect.starts_with("{") ? val(c.expect).to_string() : std::string(c.expect);
    EXPECT_EQ(got, want) << c.stored << " / " << c.current;
  }
}

// Runs the data clause, the reset and the store for one record of a
// statement, and commits.
std::string stored_by(Store& s, std::string_view stm_text, std::string_view id, std::string_view stored,
                      bool retry = false) {
  Exec r(s);
  sql::Statement stm = statement(stm_text);
  Document d(std::make_shared<const sql::Thing>(thing(id)), nullptr, std::nullopt, val(stored), WorkPlain{}, retry);
  StatementRef sr = ref(stm);
  if (auto e = alter_record_data(d, r.ctx, r.opt, sr); !e) return e.error().message();
  if (auto e = reset_record_data(d, r.ctx, r.opt, sr); !e) return e.error().message();
  if (auto e = store_record_data(d, r.ctx, r.opt, sr); !e) return e.error().message();
  // Later calls read through transactions of their own, so the write has to be committed before
  // they can see it.
  auto c = r.tx->commit();
  return c ? "ok" : c.error().message();
}

TEST(StoreRecordData, WritesTheRecordUnderItsKey) {
  Store s;
  s.define("DEFINE TABLE t; DEFINE TABLE gone DROP;");
  EXPECT_EQ(stored_by(s, "CREATE t:1 SET a = 1", "t:1", "NONE"), "ok");
  EXPECT_EQ(s.record("t:1").to_string(), val("{ a: 1, id: t:1 }").to_string());
  // The document is told that nothing is stored while the key is in fact taken, so the conflict
  // shows up at the write itself.
  EXPECT_EQ(stored_by(s, "CREATE t:1 SET a = 2", "t:1", "NONE"), "Database record `t:1` already exists");
  EXPECT_EQ(stored_by(s, "UPSERT t:1 SET a = 2", "t:1", "NONE"), "Database record `t:1` already exists");
  // The same UPSERT with the retry flag set may write over the stored record: `a` goes from 1 to
  // 3.
  EXPECT_EQ(stored_by(s, "UPSERT t:1 SET a = 3", "t:1", "NONE", true), "ok");
  EXPECT_EQ(s.record("t:1").to_string(), val("{ a: 3, id: t:1 }").to_string());
  EXPECT_EQ(stored_by(s, "UPDATE t:1 SET a = 4", "t:1", "{ a: 3, id: t:1 }"), "ok");
  EXPECT_EQ(s.record("t:1").to_string(), val("{ a: 4, id: t:1 }").to_string());
  // A table that drops its records reports success and leaves nothing under the key.
  EXPECT_EQ(stored_by(s, "CREATE gone:1 SET a = 1", "gone:1", "NONE"), "ok");
  EXPECT_TRUE(s.record("gone:1").is_none());
  EXPECT_EQ(stored_by(s, "CREATE t:2 CONTENT { a: 1 }", "t:2", "NONE"), "ok");
  EXPECT_EQ(s.record("t:2").to_string(), val("{ a: 1, id: t:2 }").to_string());
}

TEST(StoreRecordData, AnUnchangedRecordIsNotWritten) {
  Store s;
  s.define("DEFINE TABLE t;");
  Exec r(s);
  sql::Statement stm = statement("UPDATE t:1 SET a = 1");
  Document d = document("t:1", "{ a: 1, id: t:1 }");
  ASSERT_TRUE(alter_record_data(d, r.ctx, r.opt, ref(stm)));
  EXPECT_FALSE(d.changed());
  // A read-only transaction would refuse any write.
  Exec ro(s);
  ro.tx = s.tx(false);
  ctx::Context c = ctx::Context::background();
  c.set_transaction(ro.tx);
  ro.ctx = ctx::Context::freeze(std::move(c));
  EXPECT_EQ(message(store_record_data(d, ro.ctx, ro.opt, ref(stm))), "ok");
  // Now the value differs from the initial one, so the store step does try to write. The refusal
  // shows that the "ok" above came from skipping the write.
  d.current.value_mut() = val("{ a: 2, id: t:1 }");
  EXPECT_EQ(message(store_record_data(d, ro.ctx, ro.opt, ref(stm))), "Couldn't write to a read only transaction");
}

TEST(StoreRecordData, NeedsANamespaceAndADatabase) {
  Store s;
  s.define("DEFINE TABLE t;");
  sql::Statement stm = statement("CREATE t:1");
  Exec r(s);
  Document d = document("t:1");
  d.current.value_mut() = val("{ id: t:1 }");
  r.opt.db = nullptr;
  EXPECT_EQ(message(store_record_data(d, r.ctx, r.opt, ref(stm))), "Specify a database to use");
  // Both names are missing now, and the namespace is the one reported first.
  r.opt.ns = nullptr;
  EXPECT_EQ(message(store_record_data(d, r.ctx, r.opt, ref(stm))), "Specify a namespace to use");
}

}  // namespace
}  // namespace engine::doc
