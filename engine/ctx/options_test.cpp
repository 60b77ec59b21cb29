/*
 * Holds the permission decisions of Options, and the built-in system session, to expected
 * outcomes, mostly in tables. The helpers `user` and `options` assemble an actor and the options
 * around it by hand, the method under test runs on them, and `outcome` flattens the result to
 * text, so success, a yes or no and an error all compare as plain strings. The expected error
 * texts are spelled out here, so rewording a message in the engine breaks these tests as well.
 */
#include "engine/ctx/options.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/iam/entities.h"
#include "engine/iam/policies.h"
#include "engine/sql/statement/auth.h"
#include "engine/sql/statement/clauses.h"

namespace engine::ctx {
namespace {

using sql::Action;
using sql::Level;
using sql::ResourceKind;
using sql::Role;
using K = sql::ResourceKind;

// The outcome of a check: allowed, or the error's text.
const std::string kAllowed = "allowed";
// The prefix is there because is_allowed passes a policy refusal through iam::into_error;
// selection and scope errors are made directly and carry none.
const std::string kRefused = "IAM error: Not enough permissions to perform this action";

std::string outcome(const Result<void>& r) { return r ? kAllowed : r.error().message(); }
// Gives three kinds of outcome: true reads as "check", false as "skip", and an error as its
// message. The outer test asks whether there is a value at all, the inner one what it is, so an
// error is not mistaken for false.
std::string outcome(const Result<bool>& r) { return r ? (*r ? "check" : "skip") : r.error().message(); }

// Makes an actor that is present in the options. A default Level{} with no roles gives the
// explicit anonymous actor, which actor() finds in `auth`; with a null pointer it falls back to
// iam::anonymous() instead.
std::shared_ptr<const sql::Auth> user(Level level, std::vector<Role> roles) {
  auto a = std::make_shared<sql::Auth>();
  a->actor.res.level = std::move(level);
  a->actor.res.kind = ResourceKind{K::Actor{}};
  a->actor.roles = std::move(roles);
  return a;
}
Level root() { return Level{Level::Root{}}; }
Level in_ns(std::string ns) { return Level{Level::Namespace{std::move(ns)}}; }
Level in_db(std::string ns, std::string db) { return Level{Level::Database{std::move(ns), std::move(db)}}; }
// The record id is fixed, as no expected outcome depends on it. With permissions on,
// must_check_permissions sends such an actor to its last return without comparing names or roles.
Level record(std::string ns, std::string db) { return Level{Level::Record{std::move(ns), std::move(db), "user:1"}}; }

// Fills only what the permission methods need and leaves the rest at its defaults, so `perms` is
// true until a test changes it. A null `auth` stays null and stands for nobody signed in.
Options options(std::shared_ptr<const sql::Auth> auth, std::optional<std::string> ns, std::optional<std::string> db,
                bool auth_enabled) {
  Options o{.fast_paths = FastPaths::all()};
  o.auth = std::move(auth);
  if (ns) o.ns = std::make_shared<const std::string>(*ns);
  if (db) o.db = std::make_shared<const std::string>(*db);
  o.auth_enabled = auth_enabled;
  return o;
}

sql::Base base_root() { return sql::Base{sql::Base::Root{}}; }
sql::Base base_ns() { return sql::Base{sql::Base::Ns{}}; }
sql::Base base_db() { return sql::Base{sql::Base::Db{}}; }
// The one base here that is_allowed has no branch for, so it ends in InvalidAuth even for a root
// Owner.
sql::Base base_sc() { return sql::Base{sql::Base::Sc{"main"}}; }

// One row of the is_allowed table. Rows are filled by position, so reordering the fields changes
// what each value means; `ns` and `db` are the selection in the options, not the actor's own
// level.
struct AllowedCase {
  const char* name;
  std::shared_ptr<const sql::Auth> auth;
  std::optional<std::string> ns, db;
  bool auth_enabled;
  Action action;
  ResourceKind kind;
  sql::Base base;
  std::string expect;
};

TEST(OptionsIsAllowed, DecidesByLevelRoleAndSelection) {
  const auto none = std::optional<std::string>();
  // Separate texts let a row show which selection is asked for first: "anon off db missing ns" has
  // database "x" but no namespace, and must report the namespace.
  const std::string ns_empty = "Specify a namespace to use";
  const std::string db_empty = "Specify a database to use";
  const std::string bad_auth = "There was a problem with authentication";
  // Two rows traced: "anon off db missing db" selects only "a", so the database branch fails with
  // DbEmpty before the anonymous bypass is reached. "ns name is not a prefix" puts the actor in
  // "te" and asks about "test", which must be refused because names have to match whole.
  const std::vector<AllowedCase> cases = {
      // Authentication off: the anonymous actor passes without a decision,
      // but a missing selection or a scope base is still reported.
      {"anon off root", nullptr, none, none, false, Action::Edit, K{K::Namespace{}}, base_root(), kAllowed},
      {"anon off db", nullptr, "a", "x", false, Action::Edit, K{K::Actor{}}, base_db(), kAllowed},
      {"anon off ns missing", nullptr, none, none, false, Action::Edit, K{K::Database{}}, base_ns(), ns_empty},
      {"anon off db missing ns", nullptr, none, "x", false, Action::Edit, K{K::Table{}}, base_db(), ns_empty},
      {"anon off db missing db", nullptr, "a", none, false, Action::Edit, K{K::Table{}}, base_db(), db_empty},
      {"anon off scope", nullptr, "a", "x", false, Action::Edit, K{K::Table{}}, base_sc(), bad_auth},
      {"explicit anon off", user(Level{}, {}), "a", "x", false, Action::Edit, K{K::Table{}}, base_db(), kAllowed},
      // Authentication on: nobody signed in is refused everything.
      {"anon on root view", nullptr, none, none, true, Action::View, K{K::Any{}}, base_root(), kRefused},
      {"anon on db edit", nullptr, "a", "x", true, Action::Edit, K{K::Table{}}, base_db(), kRefused},
      {"anon on scope", nullptr, "a", "x", true, Action::Edit, K{K::Table{}}, base_sc(), bad_auth},
      // A signed-in actor is decided even with authentication off.
      {"root viewer view", user(root(), {Role::Viewer}), "a", "x", false, Action::View, K{K::Table{}}, base_db(),
       kAllowed},
      {"root viewer edit", user(root(), {Role::Viewer}), "a", "x", false, Action::Edit, K{K::Table{}}, base_db(),
       kRefused},
      {"root editor ns", user(root(), {Role::Editor}), none, none, true, Action::Edit, K{K::Namespace{}},
       base_root(), kAllowed},
      {"root editor actor", user(root(), {Role::Editor}), none, none, true, Action::Edit, K{K::Actor{}},
       base_root(), kRefused},
      {"root owner actor", user(root(), {Role::Owner}), none, none, true, Action::Edit, K{K::Actor{}}, base_root(),
       kAllowed},
      {"root no roles view", user(root(), {}), none, none, true, Action::View, K{K::Any{}}, base_root(), kRefused},
      {"root owner scope", user(root(), {Role::Owner}), "a", "x", true, Action::Edit, K{K::Table{}}, base_sc(),
       bad_auth},
      // A namespace editor: its own namespace and the databases in it.
      {"ns editor own db", user(in_ns("test"), {Role::Editor}), "test", "any", true, Action::Edit, K{K::Table{}},
       base_db(), kAllowed},
      {"ns editor other ns", user(in_ns("test"), {Role::Editor}), "other", "any", true, Action::Edit,
       K{K::Table{}}, base_db(), kRefused},
      {"ns editor root", user(in_ns("test"), {Role::Editor}), "test", "any", true, Action::Edit,
       K{K::Namespace{}}, base_root(), kRefused},
      {"ns editor model", user(in_ns("test"), {Role::Editor}), "test", "any", true, Action::Edit, K{K::Model{}},
       base_db(), kRefused},
      {"ns editor actor", user(in_ns("test"), {Role::Editor}), "test", "any", true, Action::Edit, K{K::Actor{}},
       base_db(), kRefused},
      {"ns editor config", user(in_ns("test"), {Role::Editor}), "test", "any", true, Action::Edit, K{K::Config{}},
       base_db(), kRefused},
      {"ns editor view any", user(in_ns("test"), {Role::Editor}), "test", none, true, Action::View, K{K::Any{}},
       base_ns(), kAllowed},
      {"ns editor twice", user(in_ns("test"), {Role::Editor, Role::Editor}), "test", "any", true, Action::Edit,
       K{K::Table{}}, base_db(), kAllowed},
      // Owners edit the IAM kinds too, only at or below their level.
      {"ns owner actor own", user(in_ns("test"), {Role::Owner}), "test", none, true, Action::Edit, K{K::Actor{}},
       base_ns(), kAllowed},
      {"ns owner actor root", user(in_ns("test"), {Role::Owner}), "test", none, true, Action::Edit, K{K::Actor{}},
       base_root(), kRefused},
      {"ns name is not a prefix", user(in_ns("te"), {Role::Owner}), "test", none, true, Action::Edit,
       K{K::Database{}}, base_ns(), kRefused},
      // A database user: that database only.
      {"db owner own", user(in_db("a", "x"), {Role::Owner}), "a", "x", true, Action::Edit, K{K::Actor{}}, base_db(),
       kAllowed},
      {"db owner other db", user(in_db("a", "x"), {Role::Owner}), "a", "y", true, Action::Edit, K{K::Table{}},
       base_db(), kRefused},
      {"db owner its ns", user(in_db("a", "x"), {Role::Owner}), "a", "x", true, Action::Edit, K{K::Database{}},
       base_ns(), kRefused},
      {"db no roles", user(in_db("a", "x"), {}), "a", "x", true, Action::View, K{K::Table{}}, base_db(), kRefused},
      // Record users never edit the schema.
      {"record owner", user(record("a", "x"), {Role::Owner}), "a", "x", true, Action::Edit, K{K::Table{}},
       base_db(), kRefused},
      {"record viewer", user(record("a", "x"), {Role::Viewer}), "a", "x", false, Action::View, K{K::Table{}},
       base_db(), kRefused},
  };
  for (const auto& c : cases) {
    Options o = options(c.auth, c.ns, c.db, c.auth_enabled);
    // The name is printed on failure, and EXPECT lets the remaining rows run.
    EXPECT_EQ(outcome(o.is_allowed(c.action, c.kind, c.base)), c.expect) << c.name;
  }
}

// The Editor's list is exactly the non-IAM kinds; every kind is Owner's.
TEST(OptionsIsAllowed, EditorKindsAreTheNonIamOnes) {
  // The flag says whether an Editor may edit the kind; it is false for Any, Model, Access, Config
  // and Actor. Owner and Viewer are expected to get the same answers for every kind, so they need
  // no column. A new kind has to be added by hand, as the list is not derived from the variant.
  const std::vector<std::pair<ResourceKind, bool>> kinds = {
      {K{K::Any{}}, false},     {K{K::Namespace{}}, true}, {K{K::Database{}}, true}, {K{K::Record{}}, true},
      {K{K::Table{}}, true},    {K{K::Document{}}, true},  {K{K::Option{}}, true},   {K{K::Function{}}, true},
      {K{K::Analyzer{}}, true}, {K{K::Parameter{}}, true}, {K{K::Model{}}, false},   {K{K::Event{}}, true},
      {K{K::Field{}}, true},    {K{K::Index{}}, true},     {K{K::Access{}}, false},  {K{K::Config{}}, false},
      {K{K::Actor{}}, false},
  };
  // All three actors sit at root with the same selection, so their level covers "a"/"x" and a
  // refusal can come only from the role.
  Options editor = options(user(root(), {Role::Editor}), "a", "x", true);
  Options owner = options(user(root(), {Role::Owner}), "a", "x", true);
  Options viewer = options(user(root(), {Role::Viewer}), "a", "x", true);
  for (const auto& [kind, editable] : kinds) {
    // A failure shows the position of the alternative in the variant, not the row in the list.
    const auto at = kind.v.index();
    EXPECT_EQ(outcome(editor.is_allowed(Action::Edit, kind, base_db())), editable ? kAllowed : kRefused) << at;
    EXPECT_EQ(outcome(owner.is_allowed(Action::Edit, kind, base_db())), kAllowed) << at;
    EXPECT_EQ(outcome(viewer.is_allowed(Action::View, kind, base_db())), kAllowed) << at;
    EXPECT_EQ(outcome(viewer.is_allowed(Action::Edit, kind, base_db())), kRefused) << at;
  }
}

// Unlike AllowedCase it has `perms` and no kind or base: must_check_permissions takes only the
// action and judges by the selection.
struct CheckCase {
  const char* name;
  std::shared_ptr<const sql::Auth> auth;
  std::optional<std::string> ns, db;
  bool auth_enabled;
  bool perms;
  Action action;
  std::string expect;
};

TEST(OptionsMustCheckPermissions, GrantsOnlyWithinTheActorsOwnLevel) {
  const auto none = std::optional<std::string>();
  const std::string ns_empty = "Specify a namespace to use";
  const std::string db_empty = "Specify a database to use";
  // Here "check" is no refusal; it means the PERMISSIONS clauses decide. In "root, auth off" the
  // actor is not anonymous, so the bypass does not apply, and without roles the answer is "check".
  // "db editor other ns, no db" compares "a" with "b" first and gets "check", while the same actor
  // in "a" without a database gets the DbEmpty text.
  const std::vector<CheckCase> cases = {
      {"perms off, anon under auth", nullptr, none, none, true, false, Action::Edit, "skip"},
      {"perms off, record user", user(record("a", "x"), {}), "a", "x", true, false, Action::View, "skip"},
      {"anon, auth off", nullptr, none, none, false, true, Action::Edit, "skip"},
      {"anon, auth on", nullptr, none, none, true, true, Action::View, "check"},
      {"root viewer view", user(root(), {Role::Viewer}), none, none, true, true, Action::View, "skip"},
      {"root viewer edit", user(root(), {Role::Viewer}), none, none, true, true, Action::Edit, "check"},
      {"root editor view", user(root(), {Role::Editor}), none, none, true, true, Action::View, "skip"},
      {"root editor edit", user(root(), {Role::Editor}), none, none, true, true, Action::Edit, "skip"},
      {"root owner view", user(root(), {Role::Owner}), none, none, true, true, Action::View, "skip"},
      {"root owner edit", user(root(), {Role::Owner}), none, none, true, true, Action::Edit, "skip"},
      {"root no roles view", user(root(), {}), none, none, true, true, Action::View, "check"},
      {"root no roles edit", user(root(), {}), "a", "x", true, true, Action::Edit, "check"},
      {"root, auth off", user(root(), {}), none, none, false, true, Action::Edit, "check"},
      {"roles in any order", user(root(), {Role::Owner, Role::Viewer}), none, none, true, true, Action::Edit,
       "skip"},
      {"ns owner same ns", user(in_ns("a"), {Role::Owner}), "a", none, true, true, Action::Edit, "skip"},
      {"ns owner other ns", user(in_ns("a"), {Role::Owner}), "b", none, true, true, Action::Edit, "check"},
      {"ns owner no ns", user(in_ns("a"), {Role::Owner}), none, none, true, true, Action::Edit, ns_empty},
      {"ns viewer edit", user(in_ns("a"), {Role::Viewer}), "a", none, true, true, Action::Edit, "check"},
      {"ns name bytewise", user(in_ns("a"), {Role::Owner}), "A", none, true, true, Action::Edit, "check"},
      {"db editor same", user(in_db("a", "x"), {Role::Editor}), "a", "x", true, true, Action::Edit, "skip"},
      {"db editor other db", user(in_db("a", "x"), {Role::Editor}), "a", "y", true, true, Action::Edit, "check"},
      {"db editor other ns, no db", user(in_db("a", "x"), {Role::Editor}), "b", none, true, true, Action::Edit,
       "check"},
      {"db editor same ns, no db", user(in_db("a", "x"), {Role::Editor}), "a", none, true, true, Action::Edit,
       db_empty},
      {"db editor no ns", user(in_db("a", "x"), {Role::Editor}), none, none, true, true, Action::Edit, ns_empty},
      {"db viewer view", user(in_db("a", "x"), {Role::Viewer}), "a", "x", true, true, Action::View, "skip"},
      {"record owner", user(record("a", "x"), {Role::Owner}), "a", "x", true, true, Action::View, "check"},
      {"record owner, auth off", user(record("a", "x"), {Role::Owner}), none, none, false, true, Action::Edit,
       "check"},
  };
  for (const auto& c : cases) {
    Options o = options(c.auth, c.ns, c.db, c.auth_enabled);
    // Set afterwards because `options` has no argument for it; when false, the method returns
    // before looking at actor or selection.
    o.perms = c.perms;
    EXPECT_EQ(outcome(o.must_check_permissions(c.action)), c.expect) << c.name;
  }
}

TEST(SessionSystemEditor, EditorAtRootWithNothingSelected) {
  const Session s = Session::system_editor();
  // ASSERT stops the test here on null, as the next line dereferences the pointer.
  ASSERT_TRUE(s.auth);
  EXPECT_EQ(engine::iam::display(s.auth->actor), "/Actor::system_auth(Editor)");
  // One combined test: it fails if a single one of these is set, without telling which.
  EXPECT_FALSE(s.ns || s.db || s.ac || s.tk || s.rd || s.exp);
}

}  // namespace
}  // namespace engine::ctx
