#include "engine/dbs/iter/planning.h"

#include "engine/doc/document.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/data.h"
#include "engine/sql/statement/define.h"

namespace engine::dbs::iter {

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

PlanningContext::PlanningContext(ctx::ContextPtr ctx, const ctx::Options& opt, const sql::SelectStatement& stm)
    : ctx_(std::move(ctx)), opt_(&opt), stm_(&stm) {}

Result<PlanningContext> PlanningContext::make(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                              const sql::SelectStatement& stm) {
  PlanningContext p(ctx, opt, stm);
  p.ns_ = std::string(TRY(doc::selected_ns(opt)));
  p.db_ = std::string(TRY(doc::selected_db(opt)));
  return p;
}

Result<bool> PlanningContext::range_keys_only(std::string_view tb) {
  if (auto it = keys_only_.find(tb); it != keys_only_.end()) return it->second;
  bool keys = true;
  for (const sql::Field& f : stm_->expr.fields) keys = keys && is_bare_count(f);
  keys = keys && !stm_->cond && !(stm_->group && !stm_->group->groups.empty());
  if (keys && stm_->order) {
    const auto* list = std::get_if<sql::OrderList>(&stm_->order->v);
    keys = list == nullptr || list->orders.empty();
  }
  if (keys && TRY(opt_->must_check_permissions(sql::Action::View))) {
    auto tx = TRY(ctx_->tx());
    auto def = tx->get_tb(ns_, db_, tb);
    if (def) {
      keys = !std::holds_alternative<sql::Permission::Specific>((*def)->permissions.select.v);
    } else if (!def.error().is(err::Kind::TbNotFound)) {
      return fail(std::move(def.error()));
    }
  }
  keys_only_.emplace(std::string(tb), keys);
  return keys;
}

Result<void> PlanningContext::get_iterable(Iterator& it, std::string tb) {
  const bool keys = TRY(range_keys_only(tb));
  it.add_target(Iterable{Iterable::Table{std::move(tb), keys}});
  return {};
}

}  // namespace engine::dbs::iter
