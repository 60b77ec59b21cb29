/*
 * Exercises contexts, session parameters and options through their public calls. Most context
 * tests fill a `Context` while it is still a plain value, then move it into `Context::freeze`; the
 * resulting handle is what children are made from, so setup has to come before the freeze. Lookups
 * and cancellation are then checked from the child's side, where results may come from a level
 * above. The session tests write parameters into a background context and read them back by name.
 * The options tests start from `new_for_session` and check both the changed copy and what a
 * refused change leaves behind.
 */
#include "engine/ctx/context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "engine/ctx/options.h"
#include "engine/sql/value.h"

namespace engine::ctx {
namespace {

using sql::Value;

SharedValue v(Value x) { return std::make_shared<const Value>(std::move(x)); }

// Gives a missing name a text of its own, so that found and absent lookups go through the same
// comparison and a null result is never dereferenced.
std::string text_of(const Value* x) { return x ? x->as_raw_string() : "<nothing>"; }

TEST(Context, ChildShadowsAndParentKeepsItsOwn) {
  Context root = Context::background();
  root.add_value("x", v(Value(1)));
  root.add_value("x", v(Value(2)));  // same level: replaced
  ContextPtr parent = Context::freeze(std::move(root));
  Context child = Context::child(parent);
  // The child holds no `x` yet, so this 2 is the parent's; after the next `add_value` the child's
  // own 3 hides it without touching the parent.
  EXPECT_EQ(text_of(child.value("x")), "2");
  child.add_value("x", v(Value(3)));
  EXPECT_EQ(text_of(child.value("x")), "3");
  EXPECT_EQ(text_of(parent->value("x")), "2");
  EXPECT_EQ(text_of(child.value("y")), "<nothing>");
}

// A part set on a child is the child's and its own children's: the parent,
// a sibling made before and one made after keep the parent's, whichever
// part is set and whether or not the parent's parts were shared already.
TEST(Context, PartsSetOnAChildStayBelowIt) {
  // Each call allocates a new object, so two paths differ by address even if their text were
  // equal; the checks below compare addresses.
  auto path = [](const char* p) { return std::make_shared<const std::filesystem::path>(p); };
  struct Case {
    const char* name;
    std::function<void(Context&)> set;
    // The address of the part, with its type erased, so that three unrelated types fit one table
    // and are compared by identity rather than content.
    std::function<const void*(const Context&)> get;
  };
  // The setters in `cases` capture these three by reference, so they must be declared before the
  // table and outlive the loop.
  const auto dir = path("/child");
  const auto stores = std::make_shared<IndexStores>();
  const auto caps = std::make_shared<const Capabilities>(Capabilities::new_default());
  const Case cases[] = {
      {"temporary directory", [&](Context& c) { c.set_temporary_directory(dir); },
       [](const Context& c) -> const void* { return c.temporary_directory().get(); }},
      {"index stores", [&](Context& c) { c.set_index_stores(stores); },
       [](const Context& c) -> const void* { return c.index_stores().get(); }},
      {"capabilities", [&](Context& c) { c.set_capabilities(caps); },
       [](const Context& c) -> const void* { return c.capabilities().get(); }},
  };
  for (const Case& k : cases) {
    Context root = Context::background();
    root.set_temporary_directory(path("/root"));
    ContextPtr parent = Context::freeze(std::move(root));
    const void* was = k.get(*parent);
    // Made before `child` is changed, while `after` is made once the change is frozen. A write
    // that reached the parent's shared parts would show in one of them or in the parent itself.
    ContextPtr before = Context::freeze(Context::child(parent));
    Context child = Context::child(parent);
    k.set(child);
    ContextPtr changed = Context::freeze(std::move(child));
    ContextPtr after = Context::freeze(Context::child(parent));
    ContextPtr below = Context::freeze(Context::child(changed));
    EXPECT_NE(k.get(*changed), was) << k.name;
    EXPECT_EQ(k.get(*below), k.get(*changed)) << k.name;
    EXPECT_EQ(k.get(*parent), was) << k.name;
    EXPECT_EQ(k.get(*before), was) << k.name;
    EXPECT_EQ(k.get(*after), was) << k.name;
    // The other parts come along unchanged.
    EXPECT_EQ(changed->index_builder(), parent->index_builder()) << k.name;
    // In the temporary directory case this part differs on purpose, so it is compared only when
    // another part was set.
    if (k.name != std::string("temporary directory")) {
      EXPECT_EQ(changed->temporary_directory(), parent->temporary_directory()) << k.name;
    }
  }
}

TEST(Context, IsolatedLookupsStopExceptForSessionNames) {
  Context root = Context::background();
  root.add_value("session", v(Value("s")));
  root.add_value("auth", v(Value("a")));
  root.add_value("x", v(Value("x")));
  ContextPtr parent = Context::freeze(std::move(root));
  Context iso = Context::fork_isolated(parent);
  iso.add_value("own", v(Value("o")));
  EXPECT_EQ(text_of(iso.value("session")), "s");
  EXPECT_EQ(text_of(iso.value("auth")), "a");
  // `x` exists in the parent but is cut off by the isolation, while `session` and `auth` pass
  // through it.
  EXPECT_EQ(text_of(iso.value("x")), "<nothing>");
  // Names match by exact case, so this does not find the parent's `session`.
  EXPECT_EQ(text_of(iso.value("Session")), "<nothing>");
  EXPECT_EQ(text_of(iso.value("own")), "o");
  // An isolated level further up cuts the walk for every child below it.
  ContextPtr frozen = Context::freeze(std::move(iso));
  // A plain child of the isolated context: its lookup of `x` climbs to that level and ends there,
  // though the root above holds a value.
  Context below = Context::child(frozen);
  EXPECT_EQ(text_of(below.value("x")), "<nothing>");
  EXPECT_EQ(text_of(below.value("session")), "s");
}

TEST(Context, TimeoutsKeepTheEarlierDeadline) {
  Context c = Context::background();
  ASSERT_TRUE(c.add_timeout(base::time::Duration::from_secs(5)));
  // Copied out before the next timeout is added, so that the comparison is with the earlier
  // deadline and not with whatever the context holds later.
  Instant five = *c.deadline();
  ASSERT_TRUE(c.add_timeout(base::time::Duration::from_secs(10)));
  EXPECT_EQ(*c.deadline(), five);

  Context none = Context::background();
  ASSERT_TRUE(none.add_timeout(base::time::Duration::from_secs(10)));
  // Whole seconds are compared with one second of slack, as the clock may tick over between the
  // two readings: set at 100.9 the deadline has 110 seconds, and a reading at 101.0 asks for at
  // least 110.
  EXPECT_GE(none.deadline()->secs, Instant::now().secs + 9);

  // A timeout this long is refused as an error, and the deadline already set stays in force.
  auto huge = c.add_timeout(base::time::Duration::from_secs(std::numeric_limits<std::int64_t>::max()));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(), "Invalid timeout: 9223372036854775807 seconds");
  EXPECT_EQ(*c.deadline(), five);
  // Read as a signed 64-bit number this count would be -1, so it must be refused rather than
  // become a deadline in the past.
  EXPECT_FALSE(c.add_timeout(base::time::Duration::from_secs(std::numeric_limits<std::uint64_t>::max())));

  DatastoreParts ds;
  // Here the timeout comes from the datastore's settings, so the same refusal surfaces as the
  // failure of `for_query` and no context is produced.
  ds.query_timeout = base::time::Duration::from_secs(std::numeric_limits<std::int64_t>::max());
  auto q = Context::for_query(ds);
  ASSERT_FALSE(q);
  EXPECT_TRUE(q.error().is(err::Kind::InvalidTimeout));
}

TEST(Context, DoneLooksUpTheChain) {
  Context root = Context::background();
  // A zero timeout has already run out by the time it is checked, so the test needs no waiting.
  ASSERT_TRUE(root.add_timeout(base::time::Duration()));
  ContextPtr parent = Context::freeze(std::move(root));
  EXPECT_EQ(Context::child(parent).done(), Done::Timedout);

  ContextPtr live = Context::freeze(Context::background());
  Context child = Context::child(live);
  EXPECT_EQ(child.done(), Done::None);
  // The flag is raised after the child was made, which shows that `done` reads the parent's flag
  // at the time of the call instead of a state copied at creation.
  live->cancellation()->store(true);
  EXPECT_EQ(child.done(), Done::Cancelled);
  EXPECT_NE(child.cancellation(), live->cancellation()) << "each context has its own flag";
}

TEST(Context, UnfreezeNeedsTheSoleHandle) {
  ContextPtr handle = Context::freeze(Context::background());
  {
    // The child refers to its parent and so counts as a second holder; the inner scope ends its
    // life, which lets the `unfreeze` below succeed and empty the handle.
    Context child = Context::child(handle);
    auto r = Context::unfreeze(handle);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().ends_with(": Tried to unfreeze a Context with multiple references"));
    EXPECT_TRUE(handle) << "the handle is left as it was";
  }
  auto r = Context::unfreeze(handle);
  ASSERT_TRUE(r);
  EXPECT_FALSE(handle);
  EXPECT_FALSE(Context::background().tx());
}

TEST(Session, ParametersFromTheSession) {
  Session s;
  s.ns = "test";
  s.db = "main";
  s.exp = 1700000000;
  Context c = Context::background();
  s.set_context_params(c);
  // Unset fields are present as NONE rather than absent: the lookup is dereferenced, so it must
  // not return null.
  for (const char* name : {"access", "auth", "token"}) EXPECT_TRUE(c.value(name)->is_none()) << name;
  const auto& obj = c.value("session")->as_object();
  std::string keys;
  // Joining the entries in iteration order lets one comparison check the set of keys, their order
  // and their values.
  for (const auto& [k, val] : obj) keys += k + (val.is_none() ? "=NONE " : "=" + val.as_raw_string() + " ");
  EXPECT_EQ(keys, "ac=NONE db=main exp=1700000000 id=NONE ip=NONE ns=test or=NONE rd=NONE tk=NONE ");
  // The text above does not show the number's kind, so the integer form is checked separately.
  EXPECT_TRUE(obj.at("exp").as_number().is_int());
}

// One session after another on a thread: each query sees its own session's
// values, whatever the one before it had.
TEST(Session, EachSessionGetsItsOwnParameters) {
  auto claims = [](std::int64_t n) {
    sql::Object o;
    o.insert_or_assign("n", Value(n));
    return std::make_shared<const Value>(Value(std::move(o)));
  };
  Session a;
  a.ns = "test";
  a.db = "main";
  a.tk = claims(1);
  Session b = a;
  b.db = "other";
  Session c = a;
  c.tk = claims(2);
  Session d = a;
  d.exp = 5;
  d.ac = "api";
  // Session `a` runs twice in a row, then between and after sessions that differ from it in
  // database, token, or expiry and access. Anything kept from the previous session would appear as
  // a wrong value in the next row.
  struct Case {
    const Session* s;
    const char* db;
    const char* token;
    const char* ac;
  } cases[] = {{&a, "main", "{ n: 1 }", "NONE"}, {&a, "main", "{ n: 1 }", "NONE"}, {&b, "other", "{ n: 1 }", "NONE"},
               {&c, "main", "{ n: 2 }", "NONE"}, {&d, "main", "{ n: 1 }", "'api'"},  {&a, "main", "{ n: 1 }", "NONE"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.db + std::string(" ") + k.token + " " + k.ac);
    Context ctx = Context::background();
    k.s->set_context_params(ctx);
    const auto& obj = ctx.value("session")->as_object();
    EXPECT_EQ(obj.at("db").as_raw_string(), k.db);
    EXPECT_EQ(ctx.value("token")->to_string(), k.token);
    EXPECT_EQ(obj.at("tk").to_string(), k.token);
    // `to_string` quotes strings, hence `'api'` in the table, whereas the database is compared in
    // its raw form.
    EXPECT_EQ(ctx.value("access")->to_string(), k.ac);
    EXPECT_EQ(obj.at("ac").to_string(), k.ac);
    // Only `d` has an expiry; in the other rows the key must exist and hold NONE.
    EXPECT_EQ(obj.at("exp").is_none(), !k.s->exp);
  }
}

TEST(Session, BoundVariablesCannotTakeProtectedNames) {
  Context c = Context::background();
  // Protection goes by exact case, so `Session` is an ordinary variable name.
  Variables ok{{"Session", Value(1)}, {"x", Value(2)}};
  EXPECT_TRUE(prepare_statement_options(c, &ok));
  EXPECT_EQ(text_of(c.value("Session")), "1");
  EXPECT_TRUE(prepare_statement_options(c, nullptr));

  Context d = Context::background();
  // The refusal stops the binding midway and undoes nothing: `a` comes before the protected name
  // and stays set, `z` comes after it and is not reached.
  Variables bad{{"a", Value(1)}, {"session", Value(2)}, {"z", Value(3)}};
  auto r = prepare_statement_options(d, &bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "'session' is a protected variable and cannot be set");
  EXPECT_EQ(text_of(d.value("a")), "1");
  EXPECT_EQ(text_of(d.value("z")), "<nothing>");
}

TEST(Options, DepthBudget) {
  Options o = Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, Session{});
  EXPECT_EQ(o.dive, 120u);
  o.dive = 4;
  // The budget may be used up exactly, 4 - 4 = 0, and diving by 0 from there still works; one step
  // more fails instead of wrapping the unsigned count.
  auto zero = o.dive_by(4);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->dive, 0u);
  EXPECT_TRUE(zero->dive_by(0));
  auto over = zero->dive_by(1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "Reached excessive computation depth due to functions, subqueries, or futures");
}

TEST(Options, CopiesShareTheirParts) {
  Session s;
  s.ns = "n";
  Options o = Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, s);
  Options c = o.with_perms(false);
  // Equal addresses show that the copy shares the namespace string, while its flags are its own.
  EXPECT_EQ(c.ns.get(), o.ns.get());
  EXPECT_TRUE(o.perms);
  EXPECT_FALSE(c.perms);
  EXPECT_EQ(o.with_futures(true).futures, Futures::Enabled);
  // `Never` is final: asking for futures afterwards does not enable them.
  o.futures = Futures::Never;
  EXPECT_EQ(o.with_futures(true).futures, Futures::Never);
}

TEST(Options, OptionStatement) {
  Options o = Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, Session{});
  OptionCheck allow = [](const Options&) -> Result<void> { return {}; };
  ASSERT_TRUE(set_option(o, "futures", false, allow));
  // Option names ignore case, so this reaches the same option, but the earlier `false` has set
  // `Never` and `true` cannot lift it.
  ASSERT_TRUE(set_option(o, "FUTURES", true, allow));
  EXPECT_EQ(o.futures, Futures::Never);
  ASSERT_TRUE(set_option(o, "Import", true, allow));
  EXPECT_TRUE(o.import);
  ASSERT_TRUE(set_option(o, "force", true, allow));
  EXPECT_TRUE(std::holds_alternative<ForceAll>(o.force));
  // An unknown option name is accepted without an error.
  ASSERT_TRUE(set_option(o, "whatever", true, allow));

  OptionCheck refuse = [](const Options& opt) -> Result<void> {
    if (!opt.ns) return fail(err::NsEmpty());
    return {};
  };
  // The empty session gives no namespace, so `refuse` fails; the check has to come before the
  // change, as `import` must still be false.
  Options fresh = Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, Session{});
  auto r = set_option(fresh, "IMPORT", true, refuse);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Specify a namespace to use");
  EXPECT_FALSE(fresh.import);
}

TEST(Options, UseChangesNamespaceAndDatabase) {
  Session s;
  s.ns = "n1";
  s.db = "d1";
  Options o = Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, s);
  Context c = Context::background();
  s.set_context_params(c);
  ContextPtr handle = Context::freeze(std::move(c));
  // An absent argument keeps that part: only the database moves, from d1 to d2. The handle is the
  // only one here, so the context behind it can be updated.
  ASSERT_TRUE(refresh_session_param(o, handle, std::nullopt, std::string("d2")));
  EXPECT_EQ(*o.ns, "n1");
  EXPECT_EQ(*o.db, "d2");
  const auto& session = handle->value("session")->as_object();
  EXPECT_EQ(session.at("ns").as_raw_string(), "n1");
  EXPECT_EQ(session.at("db").as_raw_string(), "d2");

  // This child adds a second reference to the context, which makes the next refresh fail before it
  // alters the options.
  Context other = Context::child(handle);
  auto r = refresh_session_param(o, handle, std::string("n2"), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(*o.ns, "n1") << "nothing changes when the context is shared";
}

}  // namespace
}  // namespace engine::ctx
