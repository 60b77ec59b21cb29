/*
 * LIVE stores two entries for a live query: a short one under this node's id, which says where the
 * watched table is, and the full statement under that table. KILL is given only a UUID, so it goes
 * through the node entry to find the table entry, checks who may end the query, and deletes both.
 * Each then renews the table's marker for live queries and clears the transaction's catalogue
 * cache.
 */
#include "engine/dbs/stmt/live.h"

#include <string>

#include "base/describe_debug.h"
#include "base/uuid/uuid.h"
#include "engine/dbs/schema/frame.h"
#include "engine/eval/compute.h"
#include "engine/key/catalogue.h"
#include "engine/key/change.h"
#include "engine/kvs/live/live.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/stored.h"
#include "engine/sql/kind.h"
#include "engine/sql/statement/auth.h"
#include "engine/sql/statement/data.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/payload.h"

namespace engine::dbs::stmt {

namespace {

using sql::Value;

Error no_node_id() { return err::Unreachable("dbs/options:373: No Node ID is specified"); }

Result<void> realtime_and_selection(const ctx::Options& opt) {
  // Realtime is tested before the selection, so a session that lacks both is told about realtime.
  if (!opt.live) return fail(err::RealtimeDisabled());
  TRY(opt.selection());
  return {};
}

// The session as a live query keeps it. A token is kept only as its claims:
// should a raw token text ever stand in "tk", it is not stored.
Value stored_session(const Value& session) {
  // The change is made on a copy, so the session value in the context keeps its "tk". A "tk" that
  // is not a string, such as an object of claims, is stored unchanged.
  Value out = session;
  if (auto* o = out.get_if<sql::Object>()) {
    auto it = o->find("tk");
    if (it != o->end() && it->second.is(sql::ValueKind::Strand)) it->second = Value();
  }
  return out;
}

// Both the registration and the removal retire cached lists of the table's
// live queries.
Result<void> renew_lives_marker(kvs::Transaction& tx, const schema::Scope& sc, std::string_view tb) {
  TRY(schema::renew_marker(tx, sc, tb, &sql::DefineTableStatement::cache_lives_ts));
  schema::clear_catalogue_cache(tx);
  return {};
}

// Identities are compared through their debug text. An absent one on either side stands for a
// default Auth, which is also what LIVE stores for an anonymous session, so the two compare equal.
bool same_auth(const std::optional<sql::Auth>& stored, const std::shared_ptr<const sql::Auth>& caller) {
  const sql::Auth anonymous{};
  const sql::Auth& a = stored ? *stored : anonymous;
  const sql::Auth& b = caller ? *caller : anonymous;
  return base::debug_text(a) == base::debug_text(b);
}

}  // namespace

Result<Value> compute(const sql::LiveStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                      const Doc* doc) {
  TRY(realtime_and_selection(opt));
  if (!opt.id) return fail(no_node_id());
  // The statement is const and may hold expressions; this copy receives the identity, session,
  // evaluated target and node that belong in the stored record.
  sql::LiveStatement live = s;
  // An anonymous session is an identity too: without one stored the live
  // query would never be told anything.
  live.auth = opt.auth ? *opt.auth : sql::Auth{};
  if (const Value* session = ctx->value("session")) live.session = stored_session(*session);
  else live.session.reset();
  live.what = TRY(eval::compute(s.what, ctx, opt, doc));
  const auto* table = live.what.get_if<sql::Table>();
  if (!table) return fail(err::LiveStatement(live.what));
  live.node = *opt.id;
  const schema::Scope sc{*opt.ns, *opt.db};
  auto tx = TRY(ctx->tx());
  // The table is ensured before the keys are written, because renewing the marker at the end works
  // on the table's definition.
  TRY(tx->ensure_tb_for_document(sc.ns, sc.db, table->name, opt.strict));
  // This entry is what later leads KILL from the bare id to the namespace, database and table.
  TRY(tx->replace(key::node::lq::encode(*opt.id, live.id), kvs::Live{sc.ns, sc.db, table->name}));
  TRY(tx->replace(key::table::lq::encode(sc.ns, sc.db, table->name, live.id), live));
  TRY(renew_lives_marker(*tx, sc, table->name));
  return Value(live.id);
}

Result<Value> compute(const sql::KillStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  TRY(realtime_and_selection(opt));
  Value id = TRY(eval::compute(s.id, ctx, opt, nullptr));
  // The error quotes the id expression as written, so KILL $x names '$x' and not its value. A bad
  // id, an unknown query and a caller without the right all get this same error.
  auto refused = [&] { return fail(err::KillStatement(s.id)); };
  auto uuid = sql::convert_to_uuid(std::move(id));
  if (!uuid) return refused();
  const sql::Uuid lq = uuid->as_uuid();
  if (!opt.id) return fail(no_node_id());
  auto tx = TRY(ctx->tx());
  // The key is built from this node's own id, so a live query registered under another node is not
  // found and is refused.
  const auto node_key = key::node::lq::encode(*opt.id, lq);
  auto stored = TRY(tx->get(node_key));
  if (!stored) return refused();
  auto owner = rev::from_stored_value<kvs::Live>(*stored);
  if (!owner) return fail(err::Internal("the record of live query " + lq.to_string() + " does not read: " +
                                        owner.error().message()));
  const kvs::Live& at = *owner;
  const auto table_key = key::table::lq::encode(at.ns, at.db, at.tb, lq);
  // Only the session that started a live query ends it, or one that may
  // edit the table it watches.
  auto registered = TRY(tx->get(table_key));
  if (registered) {
    auto def = rev::from_stored_value<sql::LiveStatement>(*registered);
    if (!def) return fail(err::Internal("live query " + lq.to_string() + " does not read: " + def.error().message()));
    if (!same_auth(def->auth, opt.auth)) {
      // The Edit right is judged where the watched table lives, not where the caller is. With
      // test/a selected and a query that watches a table in test/b, the check must ask about
      // test/b.
      ctx::Options there = opt;
      there.ns = std::make_shared<const std::string>(at.ns);
      there.db = std::make_shared<const std::string>(at.db);
      if (!there.is_allowed(sql::Action::Edit, sql::ResourceKind{sql::ResourceKind::Table{}},
                            sql::Base{sql::Base::Db{}}))
        return refused();
    }
  }
  // Both entries go in the same transaction, so neither is left to point at a query that has
  // ended.
  TRY(tx->del(node_key));
  TRY(tx->del(table_key));
  TRY(renew_lives_marker(*tx, schema::Scope{at.ns, at.db}, at.tb));
  return Value();
}

}  // namespace engine::dbs::stmt
