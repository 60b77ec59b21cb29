#include "engine/eval/closure.h"

#include <memory>
#include <string>
#include <utility>

#include "engine/eval/compute.h"
#include "engine/sql/escape.h"
#include "engine/sql/fmt.h"
#include "engine/sql/kind.h"

namespace engine::eval {

using sql::Value;

namespace {

constexpr const char* kName = "ANONYMOUS";

std::string kind_text(const sql::Kind& k) {
  std::string s;
  sql::fmt(s, k);
  return s;
}

}  // namespace

Result<Value> compute_closure(const sql::Closure& c, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                              const sql::path_ops::Doc* doc, std::vector<Value> args) {
  ctx::Context call = ctx::Context::fork_isolated(ctx);
  for (std::size_t i = 0; i < c.args.size(); ++i) {
    const auto& [name, kind] = c.args[i];
    if (i >= args.size()) {
      if (std::holds_alternative<sql::Kind::Option>(kind.v)) continue;
      return fail(err::InvalidArguments(kName, "Expected a value for $" + sql::escape::ident_text(name)));
    }
    auto v = sql::coerce_to(std::move(args[i]), kind);
    if (!v)
      return fail(err::InvalidArguments(kName, "Expected a value of type '" + kind_text(kind) + "' for argument $" +
                                                   sql::escape::ident_text(name)));
    call.add_value(name, std::make_shared<const Value>(std::move(*v)));
  }
  const ctx::ContextPtr frozen = ctx::Context::freeze(std::move(call));
  Value out = TRY(compute_catch_return(c.body, frozen, opt, doc));
  if (!c.returns) return out;
  return check_returns(std::move(out), *c.returns, kName);
}

Result<Value> check_returns(Value v, const sql::Kind& k, std::string_view name) {
  auto checked = sql::coerce_to(std::move(v), k);
  if (checked) return std::move(*checked);
  const Error& e = checked.error();
  if (!e.is(err::Kind::CoerceTo)) return fail(e);
  std::string found;
  e.payload(0).fmt(found);
  return fail(err::FunctionCheck(std::string(name), std::move(found), e.text(1)));
}

}  // namespace engine::eval
