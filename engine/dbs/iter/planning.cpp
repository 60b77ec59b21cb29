#include "engine/dbs/iter/planning.h"

#include <algorithm>

#include "engine/idx/planner/tree.h"

namespace engine::dbs::iter {

Result<PlanningContext> PlanningContext::make(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                              const sql::SelectStatement& stm) {
  return PlanningContext(TRY(idx::planner::StatementContext::make(ctx, opt, stm)));
}

Result<PlanningContext> PlanningContext::for_condition(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                                       const sql::Cond& cond) {
  return PlanningContext(TRY(idx::planner::StatementContext::for_condition(ctx, opt, cond)));
}

Result<void> PlanningContext::prepare_answers(Iterator& it, bool tables) {
  const sql::Cond* cond = stx_.cond();
  if (cond == nullptr) return {};
  std::vector<std::string> prepared;
  std::vector<std::string> collecting;
  bool named = false;
  for (const Iterable& e : it.entries()) {
    const std::string* tb = nullptr;
    if (const auto* t = std::get_if<Iterable::Thing>(&e.v)) tb = &t->id.tb;
    else if (const auto* r = std::get_if<Iterable::Range>(&e.v)) tb = &r->tb;
    else if (const auto* w = std::get_if<Iterable::Table>(&e.v); w && tables) tb = &w->tb;
    else if (const std::string* m = Iterator::pending_mock_table(e)) tb = m;
    if (tb == nullptr || planner_->executor(*tb) || std::ranges::find(prepared, *tb) != prepared.end()) continue;
    if (!named) {
      if (!idx::planner::names_index_operator(cond->v)) return {};
      named = true;
    }
    prepared.push_back(*tb);
    if (TRY(planner_->prepare_answers(stx_, *tb))) collecting.push_back(*tb);
  }
  if (collecting.empty()) return {};
  std::vector<Iterable> collect;
  // The tables a SELECT planned are read as planned.
  if (!tables) {
    for (const Iterable& e : it.entries())
      if (std::holds_alternative<Iterable::Table>(e.v) || std::holds_alternative<Iterable::Index>(e.v)) collect.push_back(e);
  }
  for (std::string& tb : collecting) collect.push_back(Iterable{Iterable::Table{std::move(tb), false}});
  it.set_collect_targets(std::move(collect));
  return {};
}

Result<void> PlanningContext::get_iterable(Iterator& it, std::string tb) {
  std::vector<idx::planner::PlannedIterable> planned;
  TRY(planner_->get_iterable(stx_, std::move(tb), planned));
  using P = idx::planner::PlannedIterable;
  for (P& p : planned) {
    if (auto* t = std::get_if<P::Table>(&p.v)) it.add_target(Iterable{Iterable::Table{std::move(t->tb), t->keys_only}});
    else {
      auto& ix = std::get<P::Index>(p.v);
      auto exe = planner_->get_query_executor(ix.tb);
      it.add_target(Iterable{Iterable::Index{std::move(ix.tb), ix.ir, std::move(exe)}});
    }
  }
  return {};
}

}  // namespace engine::dbs::iter
