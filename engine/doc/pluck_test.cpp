/*
 * Checks what pluck returns for a single record, without running a whole statement. The `output`
 * helper fixes the stored and current record by hand, calls pluck and turns value or error into
 * text, so a record left out shows up as the Ignore error's message. The last test turns to
 * doc_reduced, which makes the filtered copies that pluck's forms read, and to other steps that
 * read them.
 */
#include "engine/doc/pluck.h"

#include "engine/doc/alter.h"
#include "engine/doc/check.h"
#include "engine/doc/doc_test_env.h"

namespace engine::doc {
namespace {

using namespace fixture;

// The output of one record: stored as `stored`, changed to `current`.
std::string output(Store& s, std::string_view stm_text, std::string_view stored, std::string_view current,
                   bool auth = false) {
  Exec r(s);
  // With checks on and no identity set, the session is the anonymous one, to which the table and
  // field clauses apply.
  r.opt.auth_enabled = auth;
  sql::Statement stm = statement(stm_text);
  Document d = document("t:1", stored);
  // The initial side keeps `stored`, which gives BEFORE and DIFF something to differ from.
  d.current.set_value(val(current));
  auto out = pluck(d, r.ctx, r.opt, ref(stm));
  return out ? out->to_string() : out.error().message();
}

TEST(Pluck, TheOutputClauseShapesTheRecord) {
  Store s;
  s.define("DEFINE TABLE t;");
  struct Case {
    std::string_view stm;
    std::string_view expect;
  };
  // `a` changes and `b` is new, so the forms can be told apart: DIFF gives a replace and an add,
  // BEFORE lacks `b`, and SELECT reads the current side.
  const std::string_view before = "{ a: 1, id: t:1 }";
  const std::string_view after = "{ a: 2, b: 3, id: t:1 }";
  const Case cases[] = {
      {"UPDATE t:1", "{ a: 2, b: 3, id: t:1 }"},
      {"UPDATE t:1 RETURN AFTER", "{ a: 2, b: 3, id: t:1 }"},
      {"UPDATE t:1 RETURN BEFORE", "{ a: 1, id: t:1 }"},
      {"UPDATE t:1 RETURN NONE", "Conditional clause is not truthy"},
      {"UPDATE t:1 RETURN NULL", "NULL"},
      {"UPDATE t:1 RETURN DIFF",
       "[{ op: 'replace', path: '/a', value: 2 }, { op: 'add', path: '/b', value: 3 }]"},
      {"UPDATE t:1 RETURN a, $before.a AS was, $after.b AS now", "{ a: 2, now: 3, was: 1 }"},
      {"DELETE t:1", "Conditional clause is not truthy"},
      {"DELETE t:1 RETURN BEFORE", "{ a: 1, id: t:1 }"},
      {"SELECT a, b FROM t", "{ a: 2, b: 3 }"},
      {"SELECT * OMIT b FROM t", "{ a: 2, id: t:1 }"},
      {"SELECT VALUE b FROM t", "3"},
      {"SHOW CHANGES FOR TABLE t SINCE 1", "Conditional clause is not truthy"},
  };
  for (const Case& c : cases) EXPECT_EQ(output(s, c.stm, before, after), canon(c.expect)) << c.stm;
}

TEST(Pluck, TheRelationMarkerNeverShows) {
  Store s;
  s.define("DEFINE TABLE t;");
  // Both sides carry the marker, so it would show whether a form reads the initial or the current
  // record.
  const std::string_view edge = "{ __: true, id: t:1, in: a:1, out: b:1 }";
  for (std::string_view stm : {"SELECT * FROM t", "RELATE a:1->t->b:1", "UPDATE t:1 RETURN BEFORE"})
    EXPECT_EQ(output(s, stm, edge, edge), canon("{ id: t:1, in: a:1, out: b:1 }")) << stm;
}

TEST(Pluck, SelectPermissionsHideRecordsAndFields) {
  Store s;
  // In the cases below an `a` of 0 fails this condition and drops the whole record, while a `half`
  // of 'other' costs just that field.
  s.define("DEFINE TABLE t PERMISSIONS FOR select WHERE a > 0;"
           "DEFINE FIELD secret ON t PERMISSIONS FOR select NONE;"
           "DEFINE FIELD half ON t PERMISSIONS FOR select WHERE $value = 'shown';"
           "DEFINE TABLE hidden PERMISSIONS NONE;");
  const std::string_view rec = "{ a: 1, half: 'shown', id: t:1, secret: 's' }";
  // Without authentication nothing is checked.
  EXPECT_EQ(output(s, "SELECT * FROM t", rec, rec), canon(rec));
  // With authentication on, the anonymous session is checked.
  struct Case {
    std::string_view stm;
    std::string_view current;
    std::string_view expect;
  };
  const Case cases[] = {
      {"SELECT * FROM t", rec, "{ a: 1, half: 'shown', id: t:1 }"},
      {"SELECT * FROM t", "{ a: 1, half: 'other', id: t:1, secret: 's' }", "{ a: 1, id: t:1 }"},
      {"SELECT * FROM t", "{ a: 0, id: t:1, secret: 's' }", "Conditional clause is not truthy"},
      {"UPDATE t:1 RETURN secret, a", rec, "{ a: 1 }"},
      {"UPDATE t:1 RETURN NULL", rec, "NULL"},
      {"UPDATE t:1 RETURN BEFORE", rec, "{ a: 1, half: 'shown', id: t:1 }"},
      // A DELETE is judged on the record as it was.
      {"DELETE t:1 RETURN BEFORE", "NONE", "{ a: 1, id: t:1 }"},
  };
  // In the DELETE case the table clause reads the stored `a` and passes, but `$value` comes from
  // the current record, which is NONE, so `half` goes although it was stored as 'shown'.
  for (const Case& c : cases) EXPECT_EQ(output(s, c.stm, rec, c.current, true), canon(c.expect)) << c.stm;

  Exec r(s);
  r.opt.auth_enabled = true;
  sql::Statement sel = statement("SELECT * FROM hidden");
  Document d = document("hidden:1", "{ id: hidden:1 }");
  EXPECT_EQ(message(pluck(d, r.ctx, r.opt, ref(sel))), "Conditional clause is not truthy");
  // The quick check refuses on NONE too, having no condition to evaluate.
  EXPECT_EQ(message(check_permissions_quick(d, r.ctx, r.opt, ref(sel))), "Conditional clause is not truthy");
}

TEST(Reduced, TheRequesterSeesOnlyPermittedFields) {
  Store s;
  s.define("DEFINE TABLE t; DEFINE FIELD secret ON t PERMISSIONS FOR select NONE;"
           "DEFINE FIELD tags.* ON t PERMISSIONS FOR select WHERE $value != 'x';");
  Exec r(s);
  Document d = document("t:1", "{ id: t:1, secret: 1, tags: ['a', 'x', 'b', 'x'] }");
  auto off = doc_reduced(d, r.ctx, r.opt, ReduceMode::Both);
  ASSERT_TRUE(off);
  EXPECT_FALSE(*off);
  EXPECT_EQ(d.current_reduced.value().to_string(), d.current.value().to_string());
  r.opt.auth_enabled = true;
  // The same document is asked again once checks are on, so the answer given with them off must
  // not be kept.
  auto reduced = doc_reduced(d, r.ctx, r.opt, ReduceMode::Both);
  ASSERT_TRUE(reduced && *reduced);
  // Positions 1 and 3 hold 'x', and both must go even though removing one can shift the other.
  EXPECT_EQ(d.initial_reduced.value().to_string(), val("{ id: t:1, tags: ['a', 'b'] }").to_string());
  EXPECT_EQ(d.current_reduced.value().to_string(), val("{ id: t:1, tags: ['a', 'b'] }").to_string());
  // Reducing works on copies; the full record keeps its hidden fields, or a later write would lose
  // them.
  EXPECT_EQ(d.current.value().to_string(), val("{ id: t:1, secret: 1, tags: ['a', 'x', 'b', 'x'] }").to_string());

  // A WHERE condition and a SET item read the reduced record.
  sql::Statement where = statement("UPDATE t WHERE secret = 1");
  // On the full record `secret = 1` would hold.
  EXPECT_EQ(message(check_where(d, r.ctx, r.opt, ref(where))), "Conditional clause is not truthy");
  sql::Statement set = statement("UPDATE t:1 SET copy = secret, n = 1");
  ASSERT_TRUE(alter_record_data(d, r.ctx, r.opt, ref(set)));
  // `secret` reads as NONE, so `copy` is not created, while `n` lands in the full record and in
  // the reduced one.
  EXPECT_EQ(d.current.value().to_string(), val("{ id: t:1, n: 1, secret: 1, tags: ['a', 'x', 'b', 'x'] }").to_string());
  EXPECT_EQ(d.current_reduced.value().to_string(), val("{ id: t:1, n: 1, tags: ['a', 'b'] }").to_string());
}

}  // namespace
}  // namespace engine::doc
