// The kinds that run statements or calls: subqueries, futures, blocks and
// function calls go up through the context's evaluator.
#include "engine/eval/kinds.h"
#include "engine/sql/stack.h"
#include "engine/sql/statement/statement.h"

namespace engine::eval::detail {

Result<Value> subquery(const sql::Subquery& s, const ContextPtr& ctx, const Options& opt, const Doc* doc) {
  ctx::Context child = ctx::Context::child(ctx);
  if (doc) child.add_value("parent", std::make_shared<const Value>(TRY(doc->value.try_copy())));
  const ContextPtr inner = ctx::Context::freeze(std::move(child));
  Result<Value> r = [&]() -> Result<Value> {
    if (auto* v = std::get_if<sql::Subquery::Value>(&s.v)) return compute_catch_return(v->v, inner, opt, doc);
    ctx::Evaluator* e = TRY(evaluator(inner, "a subquery"));
    return e->subquery(s, inner, opt, doc);
  }();
  if (!r && r.error().is(err::Kind::Return)) return returned_value(r.error());
  return r;
}

Result<Value> future(const sql::Future& f, const ContextPtr& ctx, const Options& opt, const Doc* doc) {
  if (opt.futures != ctx::Futures::Enabled) return Value(sql::Future(f));
  return sql::deep([&] { return block(f.block, ctx, opt, doc); });
}

Result<Value> block(const sql::Block& b, const ContextPtr& ctx, const Options& opt, const Doc* doc) {
  ctx::Evaluator* e = TRY(evaluator(ctx, "a block"));
  return e->block(b, ctx, opt, doc);
}

Result<Value> function(const sql::Function& f, const ContextPtr& ctx, const Options& opt, const Doc* doc) {
  ctx::Evaluator* e = TRY(evaluator(ctx, "a function call"));
  return e->function(f, ctx, opt, doc);
}

}  // namespace engine::eval::detail
