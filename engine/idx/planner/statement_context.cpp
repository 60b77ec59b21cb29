/*
 * Gathers what planning reads from a statement and decides whether a table scan can do with record
 * keys alone. Both factories check the selection, then keep pointers to the options and clauses
 * and copy only the namespace and database names. keys_only judges the clauses first and reads the
 * table definition only if they allow it; cached_keys_only puts a memory per table in front of
 * that.
 */
#include "engine/idx/planner/statement_context.h"

#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/data.h"
#include "engine/sql/statement/define.h"

namespace engine::idx::planner {

namespace {

bool is_bare_count(const sql::Field& f) {
  const auto* s = std::get_if<sql::Field::Single>(&f.v);
  if (s == nullptr) return false;
  const sql::Function* fn = s->expr.get_if<sql::Function>();
  if (fn == nullptr) return false;
  const auto* n = std::get_if<sql::Function::Normal>(&fn->v);
  return n != nullptr && n->name == "count" && n->args.empty();
}

}  // namespace

Result<StatementContext> StatementContext::make(ctx::ContextPtr ctx, const ctx::Options& opt,
                                                const sql::SelectStatement& stm) {
  // Has to come first: it fails when no namespace or database is selected, and `ns` and `db` are
  // dereferenced below.
  TRY(opt.selection());
  StatementContext s;
  s.ctx_ = std::move(ctx);
  s.opt_ = &opt;
  s.ns_ = *opt.ns;
  s.db_ = *opt.db;
  s.fields_ = &stm.expr;
  s.with_ = stm.with ? &*stm.with : nullptr;
  s.order_ = stm.order ? &*stm.order : nullptr;
  s.cond_ = stm.cond ? &*stm.cond : nullptr;
  s.group_ = stm.group ? &*stm.group : nullptr;
  return s;
}

Result<StatementContext> StatementContext::for_condition(ctx::ContextPtr ctx, const ctx::Options& opt,
                                                         const sql::Cond& cond) {
  TRY(opt.selection());
  StatementContext s;
  s.ctx_ = std::move(ctx);
  s.opt_ = &opt;
  s.ns_ = *opt.ns;
  s.db_ = *opt.db;
  s.cond_ = &cond;
  return s;
}

Result<bool> StatementContext::keys_only(std::string_view tb) const {
  // for_condition leaves the fields null, so such a statement always reads whole records. An empty
  // field list answers false too.
  if (fields_ == nullptr) return false;
  bool keys = !fields_->fields.empty();
  for (const sql::Field& f : fields_->fields) keys = keys && is_bare_count(f);
  keys = keys && cond_ == nullptr && !(group_ != nullptr && !group_->groups.empty());
  if (keys && order_ != nullptr) {
    // An ordering that is not a list does not matter, since rows made of count() alone are the
    // same in any order.
    const auto* list = std::get_if<sql::OrderList>(&order_->v);
    keys = list == nullptr || list->orders.empty();
  }
  if (!keys) return false;
  if (!TRY(opt_->must_check_permissions(sql::Action::View))) return true;
  auto tx = TRY(ctx_->tx());
  auto def = tx->get_tb(ns_, db_, tb);
  // Only a specific permission has an expression to evaluate against the record's content; the
  // other kinds are settled without reading it.
  if (def) return !std::holds_alternative<sql::Permission::Specific>((*def)->permissions.select.v);
  if (def.error().is(err::Kind::TbNotFound)) return true;
  return fail(std::move(def.error()));
}

Result<bool> StatementContext::cached_keys_only(std::string_view tb) {
  if (auto it = keys_only_cache_.find(tb); it != keys_only_cache_.end()) return it->second;
  const bool keys = TRY(keys_only(tb));
  keys_only_cache_.emplace(std::string(tb), keys);
  return keys;
}

}  // namespace engine::idx::planner
