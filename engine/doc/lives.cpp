// The live-query step: after a record change is stored, each live query of
// the table owned by this node whose condition holds and whose client may
// see the record gets a notification. Everything for one live query is
// evaluated as that client: its identity, its session parameters, its
// permissions, in a context of its own that shares only the transaction.
#include "engine/eval/data_id.h"
#include "engine/ctx/notification.h"
#include "engine/doc/alter.h"
#include "engine/doc/flow.h"
#include "engine/doc/permit.h"
#include "engine/doc/pluck.h"
#include "engine/eval/compute.h"
#include "engine/sql/statement/data.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/value_ops.h"

namespace engine::doc {

namespace {

using sql::Value;

struct Change {
  const char* event;
  ctx::NotificationAction action;
  bool deleted;
};

Change change_of(const Document& doc, StatementRef stm) {
  if (stm.kind() == StatementKind::Delete) return {"DELETE", ctx::NotificationAction::Delete, true};
  if (doc.initial.value().is_none()) return {"CREATE", ctx::NotificationAction::Create, false};
  return {"UPDATE", ctx::NotificationAction::Update, false};
}

SharedValue shared(Value v) { return std::make_shared<const Value>(std::move(v)); }

Result<ctx::ContextPtr> live_context(Document& doc, const ctx::ContextPtr& ctx, const sql::LiveStatement& lq,
                                     const Change& change) {
  ctx::Context c = ctx::Context::background();
  c.set_transaction(TRY(ctx->tx()));
  // Not a parameter of the statement: what runs subqueries in a condition.
  c.set_evaluator(ctx->evaluator());
  const Value& session = *lq.session;
  auto field = [&](std::string_view name) {
    const sql::Part part{sql::Part::Field{std::string(name)}};
    return sql::value_ops::pick(session, std::span<const sql::Part>(&part, 1));
  };
  c.add_value("access", shared(field("ac")));
  c.add_value("auth", shared(field("rd")));
  c.add_value("token", shared(field("tk")));
  c.add_value("session", shared(session));
  c.add_value("event", shared(Value(std::string(change.event))));
  SharedValue after = doc.current.value_shared();
  c.add_value("value", after);
  c.add_value("after", after);
  c.add_value("before", doc.initial.value_shared());
  return ctx::Context::freeze(std::move(c));
}

// A clause that lets a record through or not: an Ignore, or a value that
// is not truthy, stops it.
Result<bool> passes(Result<Value> r) {
  if (!r) {
    if (r.error().is(err::Kind::Ignore)) return false;
    return fail(std::move(r.error()));
  }
  return sql::value_ops::is_truthy(*r);
}

Result<bool> may_see(Document& doc, const ctx::ContextPtr& lctx, const ctx::Options& lopt, const RecordView& view) {
  if (!TRY(must_check(lopt, sql::Action::View))) return true;
  auto tb = TRY(doc.table(lctx, lopt));
  const sql::Permission& p = tb->permissions.select;
  if (std::holds_alternative<sql::Permission::None>(p.v)) return false;
  if (const auto* specific = std::get_if<sql::Permission::Specific>(&p.v))
    return passes(eval::compute_catch_return(specific->v, lctx, lopt.with_perms(false), &view.doc()));
  return true;
}

// The record as it was, with the fields the client may not select removed,
// as every other notification has them.
Result<Value> deleted_record(Document& doc, const ctx::ContextPtr& lctx, const ctx::Options& lopt) {
  const ctx::Options opt = lopt.with_futures(true);
  Value out;
  if (TRY(doc_reduced(doc, lctx, opt, ReduceMode::Initial))) out = doc.initial_reduced.value();
  else out = TRY(eval::compute_catch_return(doc.initial.value(), lctx, opt, &doc.initial.doc()));
  sql::value_ops::cut(out, eval::edge_marker_hide_path().parts);
  return out;
}

}  // namespace

Result<void> process_lives(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm) {
  if (opt.import || !opt.notifications || !doc.changed()) return {};
  auto lives = TRY(doc.table_lives(ctx, opt));
  const SharedThing id = TRY(doc.id());
  for (const sql::LiveStatement& lq : *lives) {
    const Change change = change_of(doc, stm);
    if (!lq.session || !lq.auth) continue;
    ctx::ContextPtr lctx = TRY(live_context(doc, ctx, lq, change));
    ctx::Options lopt = opt.with_perms(true);
    lopt.auth = std::make_shared<const sql::Auth>(*lq.auth);
    const RecordView& view = change.deleted ? doc.initial : doc.current;
    if (lq.cond && !TRY(passes(eval::compute_catch_return(lq.cond->v, lctx, lopt, &view.doc())))) continue;
    if (!TRY(may_see(doc, lctx, lopt, view))) continue;
    if (!opt.id) return fail(err::Unreachable("dbs/options:373: No Node ID is specified"));
    if (*opt.id != lq.node) continue;
    Value result = change.deleted ? TRY(deleted_record(doc, lctx, lopt)) : TRY(pluck(doc, lctx, lopt, StatementRef(lq)));
    // A closed channel: the client is gone, nobody else is told.
    if (!opt.notifications->send(ctx::Notification{lq.id, change.action, Value(*id), std::move(result)})) return {};
  }
  return {};
}

}  // namespace engine::doc
