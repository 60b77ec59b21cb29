/*
 * Runs a function stored in the catalogue. The call looks up the definition, checks permission,
 * counts the arguments, evaluates them in the caller's context, and then binds them in an isolated
 * context where the body runs. Any step that fails ends the call, so the order decides which error
 * the caller sees.
 */
#include "engine/dbs/stored_function.h"

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/dbs/statement.h"
#include "engine/eval/closure.h"
#include "engine/eval/compute.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/escape.h"
#include "engine/sql/kind.h"
#include "engine/sql/stack.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/value_ops.h"

namespace engine::dbs {

using sql::Value;

namespace {

// A parameter counts as optional if its kind accepts NONE: any or option.
bool optional_kind(const sql::Kind& k) {
  return std::holds_alternative<sql::Kind::Any>(k.v) || std::holds_alternative<sql::Kind::Option>(k.v);
}

// Only a trailing run of optional parameters may be left out: one placed
// before a required parameter must be given as well.
std::size_t required_count(const sql::DefineFunctionStatement& def) {
  std::size_t n = def.args.size();
  while (n > 0 && optional_kind(def.args[n - 1].second)) --n;
  // For kinds (int, option, int, any) only the last can be dropped, so the result is 3.
  return n;
}

// A range is worded only when min < max, as in "0 to 2 arguments"; otherwise both are equal and
// max alone is named, with a singular for 1.
std::string arity_message(std::size_t min, std::size_t max) {
  if (min < max) return "The function expects " + std::to_string(min) + " to " + std::to_string(max) + " arguments.";
  if (max == 1) return "The function expects 1 argument.";
  return "The function expects " + std::to_string(max) + " arguments.";
}

Result<void> permitted(const sql::DefineFunctionStatement& def, const sql::Function::Custom& f,
                       const ctx::ContextPtr& ctx, const ctx::Options& opt, const Doc* doc) {
  // Sessions exempt from permission checks pass here, even when the function has PERMISSIONS NONE.
  if (!TRY(opt.must_check_permissions(sql::Action::View))) return {};
  const sql::Permission& perm = def.permissions;
  if (std::holds_alternative<sql::Permission::Full>(perm.v)) return {};
  if (const auto* s = std::get_if<sql::Permission::Specific>(&perm.v)) {
    // The condition reads what it needs whatever the table permissions say.
    const ctx::Options unchecked = opt.with_perms(false);
    // An error raised by the condition is returned as it is, not turned into a permission error.
    const Value allowed = TRY(sql::deep([&] { return eval::compute_catch_return(s->v, ctx, unchecked, doc); }));
    if (sql::value_ops::is_truthy(allowed)) return {};
  }
  return fail(err::FunctionPermissions(f.name));
}

}  // namespace

Result<Value> call_stored_function(const sql::Function::Custom& f, const ctx::ContextPtr& ctx,
                                   const ctx::Options& opt, const Doc* doc) {
  const std::shared_ptr<kvs::Transaction> tx = TRY(ctx->tx());
  TRY(opt.selection());
  const auto def = TRY(tx->get_db_function(*opt.ns, *opt.db, f.name));
  TRY(permitted(*def, f, ctx, opt, doc));

  const std::size_t min = required_count(*def);
  const std::size_t max = def->args.size();
  if (f.args.size() < min || f.args.size() > max)
    return fail(err::InvalidArguments("fn::" + sql::escape::ident_text(def->name), arity_message(min, max)));

  std::vector<Value> args;
  args.reserve(f.args.size());
  // All arguments are evaluated, left to right, before any is coerced, so an evaluation error in
  // the last one wins over a kind mismatch in the first.
  for (const Value& e : f.args) args.push_back(TRY(eval::compute_catch_return(e, ctx, opt, doc)));

  ctx::Context call = ctx::Context::fork_isolated(ctx);
  // A left-out parameter is bound as NONE, so the body never reads a
  // database parameter of the same name in its place.
  args.resize(def->args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& [name, kind] = def->args[i];
    call.add_value(name, std::make_shared<const Value>(TRY(sql::coerce_to(std::move(args[i]), kind))));
  }
  const ctx::ContextPtr inner = ctx::Context::freeze(std::move(call));

  Result<Value> out = sql::deep([&] { return compute_block(def->block, inner, opt, doc); });
  // A RETURN in the body arrives as an error of kind Return; it is unwrapped first, so that its
  // value is also checked against the declared return kind.
  if (!out && out.error().is(err::Kind::Return)) out = eval::returned_value(out.error());
  if (!out || !def->returns) return out;
  return eval::check_returns(std::move(*out), *def->returns, sql::escape::ident_text(def->name));
}

}  // namespace engine::dbs
