/*
 * Builds the options and session parameters a query starts with, then answers permission questions
 * from those options. new_for_session copies a session's actor and selection into Options, and
 * is_allowed and must_check_permissions judge that actor against the `ns` and `db` held there.
 * dive_by, with_futures and with_perms return changed copies, while refresh_session_param and
 * set_option write to the Options they are given. Built session parameters are shared through a
 * per-thread cache, so their values must stay immutable.
 */
#include "engine/ctx/options.h"

#include <algorithm>

#include "engine/cnf/settings.h"
#include "engine/iam/entities.h"
#include "engine/iam/policies.h"
#include "engine/sql/statement/auth.h"
#include "engine/sql/statement/clauses.h"
#include "engine/sql/value.h"

namespace engine::ctx {

namespace {

sql::Value text_or_none(const std::optional<std::string>& s) { return s ? sql::Value(*s) : sql::Value(); }
sql::Value copy_or_none(const std::shared_ptr<const sql::Value>& v) { return v ? *v : sql::Value(); }
SharedValue share(sql::Value v) { return std::make_shared<const sql::Value>(std::move(v)); }

// The names of the four parameters a session supplies, matched byte for byte: "token" is
// protected, "Token" is an ordinary variable.
bool is_protected(std::string_view name) {
  return name == "auth" || name == "token" || name == "access" || name == "session";
}

// Sets one field of the "session" object: NONE or NULL first becomes an
// empty object; other non-object values are left as they are.
void put_field(sql::Value& target, const std::string& field, sql::Value v) {
  if (target.is_nullish()) target = sql::Value(sql::Object{});
  if (target.is_object()) target.as_object().insert_or_assign(field, std::move(v));
}

}  // namespace

namespace {

// The four parameters as built for one session. The values are immutable, so
// a thread issuing query after query for the same session shares them
// instead of building them again; the session's own values are held, so the
// pointers compared cannot be reused by others.
struct BuiltParams {
  Session from;
  std::shared_ptr<const SessionParams> params;

  bool built_for(const Session& s) const {
    // Compares `tk` and `rd` by pointer, so equal claims in a new allocation cause a rebuild, not
    // a stale hit. `auth` and `realtime` are left out because no parameter is built from them; a
    // field that starts feeding a parameter must be compared here too, or the old parameters would
    // be served.
    return params && from.exp == s.exp && from.ip == s.ip && from.origin == s.origin && from.id == s.id &&
           from.ns == s.ns && from.db == s.db && from.ac == s.ac && from.tk == s.tk && from.rd == s.rd;
  }
};

}  // namespace

Session Session::system_editor() {
  Session s;
  s.auth = std::make_shared<const sql::Auth>(sql::Auth{iam::system_actor()});
  return s;
}

void Session::set_context_params(Context& ctx) const {
  // One entry per thread needs no lock; a thread that alternates between two sessions rebuilds on
  // each switch.
  thread_local BuiltParams last;
  if (!last.built_for(*this)) {
    last.from = *this;
    last.from.auth.reset();  // not part of the parameters; not kept past its session
    SessionParams p;
    p.access = share(text_or_none(ac));
    // The parameter called auth carries the record `rd`, not the actor held in the session's
    // `auth`.
    p.auth = share(copy_or_none(rd));
    p.token = share(copy_or_none(tk));
    sql::Object session;
    // Absent fields keep their key with a none value, so the object has the same nine keys for
    // each session.
    session.insert_or_assign("ac", text_or_none(ac));
    session.insert_or_assign("exp", exp ? sql::Value(*exp) : sql::Value());
    session.insert_or_assign("db", text_or_none(db));
    session.insert_or_assign("id", text_or_none(id));
    session.insert_or_assign("ip", text_or_none(ip));
    session.insert_or_assign("ns", text_or_none(ns));
    session.insert_or_assign("or", text_or_none(origin));
    session.insert_or_assign("rd", copy_or_none(rd));
    session.insert_or_assign("tk", copy_or_none(tk));
    p.session = share(sql::Value(std::move(session)));
    last.params = std::make_shared<const SessionParams>(std::move(p));
  }
  ctx.set_session_params(last.params);
}

Options Options::new_for_session(const DatastoreSwitches& ds, const Session& s) {
  Options o{.fast_paths = ds.fast_paths};
  o.dive = cnf::MAX_COMPUTATION_DEPTH.get();
  o.auth = s.auth;
  // The pointers stay null without a selection, which selected_ns, is_allowed and the others read
  // as missing; an empty name still counts as selected.
  if (s.ns) o.ns = std::make_shared<const std::string>(*s.ns);
  if (s.db) o.db = std::make_shared<const std::string>(*s.db);
  o.id = ds.node_id;
  o.auth_enabled = ds.auth_enabled;
  o.strict = ds.strict;
  o.live = s.realtime;
  return o;
}

Result<Options> Options::dive_by(std::uint8_t cost) const {
  // Tested before subtracting because `dive` is unsigned: with 2 left, a cost of 2 gives 0 and a
  // cost of 3 fails instead of wrapping to a huge budget.
  if (dive < cost) return fail(err::ComputationDepthExceeded());
  Options o = *this;
  o.dive -= cost;
  return o;
}

Options Options::with_futures(bool enabled) const {
  Options o = *this;
  if (o.futures != Futures::Never) o.futures = enabled ? Futures::Enabled : Futures::Disabled;
  return o;
}

Options Options::with_perms(bool p) const {
  Options o = *this;
  o.perms = p;
  return o;
}

const sql::Actor& Options::actor() const { return auth ? auth->actor : iam::anonymous(); }

Result<std::string_view> Options::selected_ns() const {
  if (!ns) return fail(err::NsEmpty());
  return std::string_view(*ns);
}

Result<std::string_view> Options::selected_db() const {
  if (!db) return fail(err::DbEmpty());
  return std::string_view(*db);
}

Result<Options::Selection> Options::selection() const {
  if (!ns) return fail(err::NsEmpty());
  if (!db) return fail(err::DbEmpty());
  return Selection{*ns, *db};
}

Result<void> Options::is_allowed(sql::Action action, sql::ResourceKind kind, const sql::Base& base) const {
  sql::Resource res{"", std::move(kind), sql::Level{}};
  if (std::holds_alternative<sql::Base::Root>(base.v)) {
    res.level = sql::Level{sql::Level::Root{}};
  } else if (std::holds_alternative<sql::Base::Ns>(base.v)) {
    if (!ns) return fail(err::NsEmpty());
    res.level = sql::Level{sql::Level::Namespace{*ns}};
  } else if (std::holds_alternative<sql::Base::Db>(base.v)) {
    if (!ns) return fail(err::NsEmpty());
    if (!db) return fail(err::DbEmpty());
    res.level = sql::Level{sql::Level::Database{*ns, *db}};
  } else {
    return fail(err::InvalidAuth());
  }
  const sql::Actor& who = actor();
  // Comes after the base is resolved, so a missing selection is reported even with authentication
  // off; a signed-in actor still goes to the policies.
  if (!auth_enabled && std::holds_alternative<sql::Level::No>(who.res.level.v)) return {};
  if (auto r = iam::is_allowed(who, action, res); !r) return fail(iam::into_error(std::move(r.error())));
  return {};
}

Result<bool> Options::must_check_permissions(sql::Action action) const {
  if (!perms) return false;
  const sql::Actor& who = actor();
  const auto& level = who.res.level.v;
  if (!auth_enabled && std::holds_alternative<sql::Level::No>(level)) return false;
  auto holds = [&](sql::Role r) { return std::ranges::find(who.roles, r) != who.roles.end(); };
  bool granted = holds(sql::Role::Editor) || holds(sql::Role::Owner) ||
                 (action == sql::Action::View && holds(sql::Role::Viewer));
  if (std::holds_alternative<sql::Level::Root>(level)) return !granted;
  if (const auto* l = std::get_if<sql::Level::Namespace>(&level)) {
    if (!ns) return fail(err::NsEmpty());
    return *ns == l->ns ? !granted : true;
  }
  if (const auto* l = std::get_if<sql::Level::Database>(&level)) {
    if (!ns) return fail(err::NsEmpty());
    // Compared before `db` is required: an actor of "a"/"x" facing namespace "b" with no database
    // gets true, not DbEmpty.
    if (*ns != l->ns) return true;
    if (!db) return fail(err::DbEmpty());
    return *db == l->db ? !granted : true;
  }
  // Record-level actors, and the anonymous one under authentication, end here whatever their
  // roles.
  return true;
}

Result<void> prepare_statement_options(Context& ctx, const Variables* vars) {
  if (!vars) return {};
  for (const auto& [name, value] : *vars) {
    if (is_protected(name)) return fail(err::InvalidParam(name));
    ctx.add_data(name, share(value));
  }
  return {};
}

Result<void> refresh_session_param(Options& opt, ContextPtr& handle, const std::optional<std::string>& ns,
                                   const std::optional<std::string>& db, std::source_location at) {
  // Unfrozen before `opt` is touched, so a failure here leaves the selection as it was.
  Context ctx = TRY(Context::unfreeze(handle, at));
  auto update = [&](const std::string& field, const std::string& text) {
    // Read afresh on each call, so the db update builds on the object that already holds the new
    // ns.
    const sql::Value* current = ctx.value("session");
    sql::Value session = current ? *current : sql::Value();
    put_field(session, field, sql::Value(text));
    ctx.add_value("session", share(std::move(session)));
  };
  if (ns) {
    opt.ns = std::make_shared<const std::string>(*ns);
    update("ns", *ns);
  }
  if (db) {
    opt.db = std::make_shared<const std::string>(*db);
    update("db", *db);
  }
  handle = Context::freeze(std::move(ctx));
  return {};
}

Result<void> set_option(Options& opt, std::string_view name, bool value, const OptionCheck& is_allowed) {
  // Runs before the name is looked at, so an unknown option needs the permission too; an empty
  // function skips the check.
  if (is_allowed) TRY(is_allowed(opt));
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (upper == "FUTURES") {
    // Never is final: after false, a later true leaves it in place.
    if (!value) opt.futures = Futures::Never;
    else if (opt.futures != Futures::Never) opt.futures = Futures::Enabled;
  } else if (upper == "IMPORT") {
    opt.import = value;
  } else if (upper == "FORCE") {
    opt.force = value ? Force(ForceAll{}) : Force(ForceNone{});
  }
  return {};
}

}  // namespace engine::ctx
