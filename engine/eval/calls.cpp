// The kinds that run statements or calls. Built-in functions and methods run
// here through the function library; subqueries, blocks and stored
// functions go up through the context's evaluator.
#include "engine/eval/calls.h"

#include "engine/eval/closure.h"
#include "engine/eval/effects.h"
#include "engine/eval/kinds.h"
#include "engine/fnc/dispatch.h"
#include "engine/fnc/permission.h"
#include "engine/sql/stack.h"
#include "engine/sql/statement/statement.h"

namespace engine::eval {

Result<sql::Value> CallHost::run(const sql::Function& f) { return detail::function(f, ctx_, opt_, doc_); }

Result<sql::Value> CallHost::compute(const sql::Value& v) { return compute_catch_return(v, ctx_, opt_, doc_); }

Result<sql::Value> CallHost::compute_owned(sql::Value v) {
  if (computes_to_itself(v, opt_.dive)) return v;
  return compute_catch_return(v, ctx_, opt_, doc_);
}

Result<sql::Value> CallHost::call(const sql::Closure& f, std::vector<sql::Value> args) {
  return detail::call_closure(f, std::move(args), ctx_, opt_, doc_);
}

}  // namespace engine::eval

namespace engine::eval::detail {

namespace {

Result<void> allowed(const ContextPtr& ctx, std::string_view name) {
  if (!ctx || !ctx->capabilities()) return {};
  return fnc::allows_function(*ctx->capabilities(), name);
}

// In argument order; the first failure ends the evaluation.
Result<std::vector<Value>> arguments(const std::vector<Value>& exprs, const ContextPtr& ctx, const Options& opt,
                                     const Doc* doc) {
  std::vector<Value> out;
  out.reserve(exprs.size());
  for (const Value& e : exprs) out.push_back(TRY(compute_catch_return(e, ctx, opt, doc)));
  return out;
}

Result<Value> builtin(const sql::Function::Normal& f, const ContextPtr& ctx, const Options& opt, const Doc* doc) {
  TRY(allowed(ctx, f.name));
  std::vector<Value> args = TRY(arguments(f.args, ctx, opt, doc));
  CallHost host(ctx, opt, doc);
  fnc::Call call{f.name, &ctx, &opt, doc, &host};
  return fnc::dispatch_builtin_any(call, std::move(args));
}

Result<Value> anonymous(const sql::Function::Anonymous& f, const ContextPtr& ctx, const Options& opt,
                        const Doc* doc) {
  Value callee;
  switch (f.callee.kind()) {
    case sql::ValueKind::Closure: callee = f.callee; break;
    case sql::ValueKind::Param: {
      const Value* v = ctx->value(f.callee.get<sql::Param>().name);
      if (v) callee = *v;
      break;
    }
    case sql::ValueKind::Idiom:
    case sql::ValueKind::Block:
    case sql::ValueKind::Function:
    case sql::ValueKind::Subquery: callee = TRY(compute(f.callee, ctx, opt, doc)); break;
    default: break;
  }
  const sql::Closure* c = callee.get_if<sql::Closure>();
  if (!c)
    return fail(err::InvalidFunction("ANONYMOUS", "'" + std::string(fnc::kindof(callee)) + "' is not a function"));
  std::vector<Value> args = TRY(arguments(f.args, ctx, opt, doc));
  return sql::deep([&] { return compute_closure(*c, ctx, opt, doc, std::move(args)); });
}

}  // namespace

Result<Value> subquery(const sql::Subquery& s, const ContextPtr& ctx, const Options& opt, const Doc* doc) {
  ctx::Context child = ctx::Context::child(ctx);
  // A shared record is never changed in place, so its own handle serves as
  // the copy would.
  if (doc) {
    std::shared_ptr<const Value> parent = doc->shared_value();
    if (!parent) parent = std::make_shared<const Value>(TRY(doc->value.try_copy()));
    child.add_value("parent", std::move(parent));
  }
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
  TRY(allow_effects(f.block));
  return sql::deep([&] { return block(f.block, ctx, opt, doc); });
}

Result<Value> block(const sql::Block& b, const ContextPtr& ctx, const Options& opt, const Doc* doc) {
  ctx::Evaluator* e = TRY(evaluator(ctx, "a block"));
  return e->block(b, ctx, opt, doc);
}

// As function() runs an anonymous call of the closure with these
// arguments: futures on, each argument evaluated, then the body. The array
// functions hand over elements they evaluated already; those that are data
// would evaluate to themselves, so they are taken as they are.
Result<Value> call_closure(const sql::Closure& c, std::vector<Value> args, const ContextPtr& ctx,
                           const Options& caller, const Doc* doc) {
  const Options opt = caller.with_futures(true);
  for (Value& a : args)
    if (!computes_to_itself(a, opt.dive)) a = TRY(compute_catch_return(a, ctx, opt, doc));
  return sql::deep([&] { return compute_closure(c, ctx, opt, doc, std::move(args)); });
}

// Built-ins and closures run here; a stored function goes up, where the
// catalogue is, with its capability checked first.
Result<Value> function(const sql::Function& f, const ContextPtr& ctx, const Options& caller, const Doc* doc) {
  return function_futured(f, ctx, caller.with_futures(true), doc);
}

Result<Value> function_futured(const sql::Function& f, const ContextPtr& ctx, const Options& opt, const Doc* doc) {
  if (auto* n = std::get_if<sql::Function::Normal>(&f.v)) return builtin(*n, ctx, opt, doc);
  if (auto* a = std::get_if<sql::Function::Anonymous>(&f.v)) return anonymous(*a, ctx, opt, doc);
  if (std::holds_alternative<sql::Function::Script>(f.v))
    return fail(err::InvalidScript(std::string("Embedded functions are not enabled.")));
  const auto& c = std::get<sql::Function::Custom>(f.v);
  TRY(allowed(ctx, "fn::" + c.name));
  ctx::Evaluator* e = TRY(evaluator(ctx, "a function call"));
  return e->function(f, ctx, opt, doc);
}

Result<Value> method(Value receiver, std::string_view name, std::vector<Value> args, const ContextPtr& ctx,
                     const Options& opt, const Doc* doc) {
  CallHost host(ctx, opt, doc);
  fnc::Call call{name, &ctx, &opt, doc, &host};
  return fnc::dispatch_method(call, std::move(receiver), std::move(args));
}

}  // namespace engine::eval::detail
