// `search::analyze`: a defined analyzer run over a text, through the
// evaluator, since analyzers live in the index layer above this one.
#include "engine/ctx/evaluator.h"
#include "engine/fnc/builtin.h"

namespace engine::fnc::body {

Result<sql::Value> search_analyze(Call& c, Args& a) {
  sql::Value& name = a.get<sql::Value>(0);
  sql::Value& text = a.get<sql::Value>(1);
  if (!name.is_strand() || !text.is_strand()) return sql::Value();
  if (!c.ctx || !*c.ctx || !c.opt) return fail(err::Unreachable("search::analyze called without a context"));
  const ctx::ContextPtr& ctx = *c.ctx;
  TRY(ctx->tx());
  if (!c.opt->ns) return fail(err::NsEmpty());
  if (!c.opt->db) return fail(err::DbEmpty());
  ctx::Evaluator* e = ctx->evaluator().get();
  if (!e) return fail(err::Unreachable("search::analyze called without an evaluator"));
  return e->analyze(*c.opt->ns, *c.opt->db, name.as_strand(), std::move(text.as_strand()), ctx, *c.opt);
}

}  // namespace engine::fnc::body
