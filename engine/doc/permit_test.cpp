/*
 * Runs the permission steps one at a time against a small store and compares the text they give,
 * `ok` for success and kIgnored for a record left out. Each test defines tables, parses a
 * statement, builds a document and passes both to a step with a session's context and options.
 * Those options carry the identity and the selected database, so a test sets them before the call.
 * The field tests go further and look at the record or output that results.
 */
#include "engine/doc/permit.h"

#include "engine/doc/alter.h"
#include "engine/doc/check.h"
#include "engine/doc/doc_test_env.h"
#include "engine/doc/field.h"
#include "engine/doc/pluck.h"

namespace engine::doc {
namespace {

using namespace fixture;
using sql::Level;
using sql::Role;

// With the default empty role list the identity has no role to act by, so the table's clauses
// decide for it.
std::shared_ptr<const sql::Auth> user(Level level, std::vector<Role> roles = {}) {
  auto a = std::make_shared<sql::Auth>();
  a->actor.res.level = std::move(level);
  a->actor.res.kind = sql::ResourceKind{sql::ResourceKind::Actor{}};
  a->actor.roles = std::move(roles);
  return a;
}
// The defaults match the namespace and database the tests select; a caller that names others gets
// a user signed in elsewhere.
std::shared_ptr<const sql::Auth> record_user(std::string ns = "test", std::string db = "test") {
  return user(Level{Level::Record{std::move(ns), std::move(db), "user:1"}});
}
std::shared_ptr<const sql::Auth> root(std::vector<Role> roles) { return user(Level{Level::Root{}}, std::move(roles)); }

// A statement's run for the session `auth`, with authentication on.
struct Session : Exec {
  // The base sets up context and options for the store first, then the identity goes over what the
  // options held.
  Session(Store& s, std::shared_ptr<const sql::Auth> auth) : Exec(s) {
    opt.auth = std::move(auth);
    opt.auth_enabled = true;
  }
};

// The checks differ on clauses with a condition: the quick one refuses on NONE but lets a WHERE
// through undecided, and the table one evaluates it. An UPDATE that drops `a` is therefore `ok`
// and then ignored. A DELETE is judged on the stored record, so a stored `a` of 2 is ignored
// though the current one is 1. An UPSERT of a record that does not exist falls under create.
TEST(TablePermissions, TheStatementsPermissionDecides) {
  Store s;
  s.define("DEFINE TABLE t PERMISSIONS FOR select NONE, FOR create NONE, FOR update WHERE a = 1,"
           " FOR delete WHERE a = 1;");
  struct Case {
    std::shared_ptr<const sql::Auth> auth;
    std::string_view stm;
    std::string_view stored;
    std::string_view current;  // empty: as stored
    std::string_view quick;
    std::string_view table;
  };
  const std::string_view rec = "{ a: 1, id: t:1 }";
  // A Viewer may SELECT despite the NONE, because its role covers reading, but its UPSERT is left
  // to the clause. An Editor's role counts in its own database and not in another.
  const Case cases[] = {
      {record_user(), "SELECT * FROM t", rec, "", kIgnored, kIgnored},
      {record_user(), "UPDATE t:1", rec, "", "ok", "ok"},
      {record_user(), "UPDATE t:1", rec, "{ id: t:1 }", "ok", kIgnored},
      {record_user(), "UPSERT t:1", "NONE", "{ a: 1, id: t:1 }", kIgnored, kIgnored},
      {record_user(), "DELETE t:1", rec, "NONE", "ok", "ok"},
      {record_user(), "DELETE t:1", "{ a: 2, id: t:1 }", "{ a: 1 }", "ok", kIgnored},
      {root({Role::Owner}), "SELECT * FROM t", rec, "", "ok", "ok"},
      {root({Role::Viewer}), "SELECT * FROM t", rec, "", "ok", "ok"},
      {root({Role::Viewer}), "UPSERT t:1", "NONE", "", kIgnored, kIgnored},
      {root({}), "UPDATE t:1", rec, "{ id: t:1 }", "ok", kIgnored},
      {user(Level{Level::Database{"test", "test"}}, {Role::Editor}), "UPSERT t:1", "NONE", "", "ok", "ok"},
      {user(Level{Level::Database{"test", "other"}}, {Role::Editor}), "UPSERT t:1", "NONE", "", kIgnored, kIgnored},
  };
  for (const Case& c : cases) {
    Session r(s, c.auth);
    sql::Statement stm = statement(c.stm);
    Document d = document("t:1", c.stored);
    // The initial side keeps the stored text, which lets a case tell the two sides apart.
    if (!c.current.empty()) d.current.set_value(val(c.current));
    EXPECT_EQ(message(check_permissions_quick(d, r.ctx, r.opt, ref(stm))), c.quick) << c.stm << " on " << c.stored;
    EXPECT_EQ(message(check_permissions_table(d, r.ctx, r.opt, ref(stm))), c.table) << c.stm << " on " << c.stored;
  }
  // Without authentication nobody is checked; a document without an id
  // passes at once.
  Exec open(s);
  sql::Statement sel = statement("SELECT * FROM t");
  Document d = document("t:1", rec);
  EXPECT_EQ(message(check_permissions_table(d, open.ctx, open.opt, ref(sel))), "ok");
  Session r(s, record_user());
  // The same session and SELECT are ignored for t:1 in the cases above, so the missing id is what
  // lets this document through.
  Document plain(nullptr, nullptr, std::nullopt, val("{ a: 1 }"), WorkPlain{}, false);
  EXPECT_EQ(message(check_permissions_quick(plain, r.ctx, r.opt, ref(sel))), "ok");
  EXPECT_EQ(message(check_permissions_table(plain, r.ctx, r.opt, ref(sel))), "ok");
}

TEST(TablePermissions, AReturnInsideTheClauseIsItsValue) {
  Store s;
  // The RETURN ends the clause alone and hands over its value: `a` of 1 gives true and passes, `a`
  // of 2 gives false and the record is ignored.
  s.define("DEFINE TABLE t PERMISSIONS FOR update WHERE { RETURN a = 1; };");
  sql::Statement stm = statement("UPDATE t:1");
  for (auto [stored, expect] : {std::pair{"{ a: 1, id: t:1 }", "ok"}, std::pair{"{ a: 2, id: t:1 }", kIgnored}}) {
    Session r(s, record_user());
    Document d = document("t:1", stored);
    EXPECT_EQ(message(check_permissions_table(d, r.ctx, r.opt, ref(stm))), expect) << stored;
  }
}

TEST(TablePermissions, ARecordUserStaysInItsDatabase) {
  Store s;
  // FULL rules out a refusal by the clause, so what fails below fails for the namespace or
  // database.
  s.define("DEFINE TABLE t PERMISSIONS FULL;");
  sql::Statement stm = statement("UPDATE t:1");
  struct Case {
    std::shared_ptr<const sql::Auth> auth;
    std::string_view expect;
  };
  const Case cases[] = {
      {record_user("test", "test"), "ok"},
      {record_user("test", "other"), "You don't have permission to change to the test database"},
      {record_user("other", "test"), "You don't have permission to change to the test namespace"},
  };
  for (const Case& c : cases) {
    Session r(s, c.auth);
    Document d = document("t:1", "{ id: t:1 }");
    EXPECT_EQ(message(check_permissions_table(d, r.ctx, r.opt, ref(stm))), c.expect);
  }
  Session r(s, record_user());
  // With no database selected the step reports the missing selection rather than falling back on
  // the table's FULL.
  r.opt.db = nullptr;
  Document d = document("t:1", "{ id: t:1 }");
  EXPECT_EQ(message(check_permissions_table(d, r.ctx, r.opt, ref(stm))), "Specify a database to use");
}

TEST(TablePermissions, AMissingTableNeedsTheRightToDefineIt) {
  Store s;
  // `ghost` stays undefined, so the step has to settle whether the session may define it.
  s.define("DEFINE TABLE other;");
  sql::Statement stm = statement("CREATE ghost:1");
  {
    Session r(s, record_user());
    Document d = document("ghost:1");
    std::string m = message(check_table_type(d, r.ctx, r.opt, ref(stm)));
    EXPECT_TRUE(m.starts_with("IAM error: ")) << m;
  }
  Session r(s, root({Role::Owner}));
  Document d = document("ghost:1");
  EXPECT_EQ(message(check_table_type(d, r.ctx, r.opt, ref(stm))), "ok");
}

TEST(FieldPermissions, ARecordUserCannotWriteOrSeeGuardedFields) {
  Store s;
  s.define("DEFINE TABLE t PERMISSIONS FULL;"
           "DEFINE FIELD locked ON t PERMISSIONS FOR select FULL, FOR create NONE, FOR update NONE;"
           "DEFINE FIELD secret ON t PERMISSIONS FOR select NONE, FOR create FULL, FOR update FULL;"
           "DEFINE FIELD guarded ON t PERMISSIONS FOR update WHERE $value > 0;");
  // Runs the write steps in order and returns the first error's text or the current record,
  // unfiltered for reading, which is why `secret` shows in the first result.
  auto shaped = [&](std::string_view stm_text, std::string_view stored) {
    Session r(s, record_user());
    sql::Statement stm = statement(stm_text);
    Document d = document("t:1", stored);
    StatementRef sr = ref(stm);
    if (auto e = alter_record_data(d, r.ctx, r.opt, sr); !e) return e.error().message();
    if (auto e = process_table_fields(d, r.ctx, r.opt, sr); !e) return e.error().message();
    if (auto e = cleanup_table_fields(d, r.ctx, r.opt, sr); !e) return e.error().message();
    return d.current.value().to_string();
  };
  EXPECT_EQ(shaped("CREATE t:1 SET locked = 1, secret = 2", "NONE"), val("{ id: t:1, secret: 2 }").to_string());
  // A refused change falls back on the stored value: `locked` goes from 5 back to 1, and `guarded`
  // from -1, which fails `$value > 0`, back to 3.
  EXPECT_EQ(shaped("UPDATE t:1 SET locked = 5, guarded = -1", "{ guarded: 3, id: t:1, locked: 1 }"),
            val("{ guarded: 3, id: t:1, locked: 1 }").to_string());
  EXPECT_EQ(shaped("UPDATE t:1 SET guarded = 4", "{ guarded: 3, id: t:1 }"), val("{ guarded: 4, id: t:1 }").to_string());

  // Output: a field with SELECT NONE never shows, whatever the form.
  for (std::string_view stm_text : {"SELECT * FROM t", "UPDATE t:1", "UPDATE t:1 RETURN BEFORE",
                                    "UPDATE t:1 RETURN secret, locked", "SELECT secret AS s, locked FROM t"}) {
    Session r(s, record_user());
    sql::Statement stm = statement(stm_text);
    Document d = document("t:1", "{ id: t:1, locked: 1, secret: 2 }");
    auto out = pluck(d, r.ctx, r.opt, ref(stm));
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_TRUE(sql::value_ops::pick(*out, val("secret").as_idiom().parts).is_none()) << stm_text << ": " << out->to_string();
    // `locked` must survive in each form, so an output that is merely empty does not pass.
    EXPECT_EQ(sql::value_ops::pick(*out, val("locked").as_idiom().parts).to_string(), "1") << stm_text;
  }
  // A projection that renames the field is filtered only by the paths of
  // the output; the reduced record already lacks the field.
  Session r(s, record_user());
  sql::Statement renamed = statement("SELECT secret AS s FROM t");
  Document d = document("t:1", "{ id: t:1, secret: 2 }");
  auto out = pluck(d, r.ctx, r.opt, ref(renamed));
  ASSERT_TRUE(out);
  EXPECT_TRUE(sql::value_ops::pick(*out, val("s").as_idiom().parts).is_none()) << out->to_string();
}

}  // namespace
}  // namespace engine::doc
