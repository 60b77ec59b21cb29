// A parameter: the current document for $this and $self, else the nearest
// binding up the context chain, else the database's DEFINE PARAM.
// Variables bound by the application are data: an expression, path or
// future inside one is returned as it is, so a client cannot make the
// engine evaluate what it sends as a value.
#include "engine/eval/kinds.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/value_ops.h"

namespace engine::eval::detail {

Result<Value> param(const sql::Param& p, const ContextPtr& ctx, const Options& opt, const Doc* doc) {
  if (p.name == "this" || p.name == "self") {
    if (!doc) return Value();
    return compute_catch_return(doc->value, ctx, opt, doc);
  }
  if (ctx) {
    const ctx::Context::Binding b = ctx->binding(p.name);
    if (b.value && b.data) return b.value->try_copy();
    if (b.value) return compute_catch_return(*b.value, ctx, opt, doc);
  }

  TRY(opt.selection());
  ctx::Evaluator* e = TRY(evaluator(ctx, "a database parameter"));
  auto def = e->db_param(*opt.ns, *opt.db, p.name, ctx);
  if (!def) {
    if (def.error().is(err::Kind::PaNotFound)) return Value();
    return fail(std::move(def).error());
  }
  if (TRY(e->must_check_view_permissions(opt))) {
    const sql::Permission& perm = (*def)->permissions;
    if (std::holds_alternative<sql::Permission::None>(perm.v)) return fail(err::ParamPermissions(p.name));
    if (auto* s = std::get_if<sql::Permission::Specific>(&perm.v)) {
      Value allowed = TRY(compute_catch_return(s->v, ctx, opt.with_perms(false), doc));
      if (!sql::value_ops::is_truthy(allowed)) return fail(err::ParamPermissions(p.name));
    }
  }
  return compute_catch_return((*def)->value, ctx, opt, doc);
}

}  // namespace engine::eval::detail
