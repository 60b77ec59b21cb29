// The calls evaluation makes upwards: subqueries run through the statement
// dispatcher, database parameters, functions and analyzers come from the
// catalogue.
#include <memory>
#include <optional>
#include <string>

#include "base/memory_account.h"
#include "engine/dbs/executor.h"
#include "engine/dbs/statement.h"
#include "engine/dbs/stored_function.h"
#include "engine/idx/ft/analyzer/analyzer.h"
#include "engine/idx/planner/executor.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/define.h"

namespace engine::dbs {

namespace {

// Every statement run from here is nested in the evaluation that asked for
// it: its errors say so on their way out.
Result<sql::Value> nested(Result<sql::Value> r) {
  if (!r) r.error().set_from_nested();
  return r;
}

class StatementEvaluator final : public ctx::Evaluator {
 public:
  Result<sql::Value> subquery(const sql::Subquery& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                              const Doc* doc) override {
    return nested(compute(s, ctx, opt, doc));
  }
  Result<sql::Value> block(const sql::Block& b, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                           const Doc* doc) override {
    return nested(compute_block(b, ctx, opt, doc));
  }
  // Built-in functions, closures and scripts are answered by evaluation
  // itself; what reaches here is a stored function.
  Result<sql::Value> function(const sql::Function& f, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                              const Doc* doc) override {
    if (const auto* c = std::get_if<sql::Function::Custom>(&f.v))
      return nested(call_stored_function(*c, ctx, opt, doc));
    if (std::holds_alternative<sql::Function::Script>(f.v))
      return fail(err::FeatureNotYetImplemented(std::string("scripting functions")));
    return fail(err::FeatureNotYetImplemented(std::string("function calls")));
  }
  Result<std::shared_ptr<const sql::DefineParamStatement>> db_param(std::string_view ns, std::string_view db,
                                                                     std::string_view name,
                                                                     const ctx::ContextPtr& ctx) override {
    std::shared_ptr<kvs::Transaction> tx = TRY(ctx->tx());
    return tx->get_db_param(ns, db, name);
  }
  Result<sql::Value> analyze(std::string_view ns, std::string_view db, std::string_view name, std::string text,
                             const ctx::ContextPtr& ctx, const ctx::Options& opt) override {
    std::shared_ptr<kvs::Transaction> tx = TRY(ctx->tx());
    std::optional<idx::ft::Analyzer> az;
    {
      // The definition's lookup fills the transaction's catalogue cache and
      // the analyzer takes its mapper from a shared one: a step that asks
      // for an analysis does not refuse them midway. The analysis takes
      // steps of its own.
      const base::memory::Unrefusing lookup;
      auto def = TRY(tx->get_db_analyzer(ns, db, name));
      if (!ctx->index_stores()) return fail(err::unreachable("No index stores"));
      az.emplace(TRY(idx::ft::Analyzer::make(ctx->index_stores()->mappers, std::move(def))));
    }
    return az->analyze(std::move(text), ctx, opt);
  }
  Result<bool> match_unplanned(const sql::Expression& e, const sql::Thing& rid, const sql::Value& l,
                               const sql::Value& r, const ctx::ContextPtr& ctx, const ctx::Options& opt) override {
    return idx::planner::answer_match(ctx, opt, rid, e, l, r);
  }
  Result<bool> must_check_view_permissions(const ctx::Options& opt) override {
    return opt.must_check_permissions(sql::Action::View);
  }
};

}  // namespace

std::shared_ptr<ctx::Evaluator> evaluator() {
  // It holds nothing, so every query context may share one.
  static const std::shared_ptr<ctx::Evaluator> shared = std::make_shared<StatementEvaluator>();
  return shared;
}

}  // namespace engine::dbs
