#include "engine/eval/closure.h"

#include <memory>
#include <string>
#include <utility>

#include "engine/eval/compute.h"
#include "engine/eval/effects.h"
#include "engine/eval/fetch.h"
#include "engine/eval/path_env.h"
#include "engine/sql/escape.h"
#include "engine/sql/fmt.h"
#include "engine/sql/kind.h"
#include "engine/sql/path_ops.h"

namespace engine::eval {

using sql::Value;

namespace {

constexpr const char* kName = "ANONYMOUS";

std::string kind_text(const sql::Kind& k) {
  std::string s;
  sql::fmt(s, k);
  return s;
}

// The path reads of a body that only names fields, made without the
// closure's own context: the store reads and the deadline are the caller's.
// What would evaluate something there (a future met on the way) is left to
// the full call, so `left` tells the caller to make it.
class FieldReads final : public sql::path_ops::PathEnv {
 public:
  FieldReads(const ctx::ContextPtr& ctx, const ctx::Options& opt) : ctx_(ctx), opt_(opt) {}

  bool left = false;

  Result<Value> compute(const Value&, const sql::path_ops::Doc*) override { return leave(); }
  Result<Value> call_method(const sql::path_ops::Doc*, Value, std::string_view, std::vector<Value>) override {
    return leave();
  }
  Result<Value> call_function(const sql::path_ops::Doc*, sql::Function) override { return leave(); }
  bool futures_allowed() const override { return opt_.futures != ctx::Futures::Never; }
  Result<Value> compute_future(const sql::Future&, const sql::path_ops::Doc*) override { return leave(); }
  Result<Value> read_record(const sql::Thing& id, std::span<const sql::Part> path) override {
    return eval::read_record(*this, ctx_, opt_, id, path);
  }
  Result<Value> traverse(const sql::Thing& from, std::span<const sql::Part> path) override {
    return eval::traverse(*this, ctx_, opt_, from, path);
  }
  Result<Value> read_edges(const sql::Edges& e, std::span<const sql::Part> path) override {
    return eval::read_edges(*this, ctx_, opt_, e, path);
  }
  Result<void> check() override { return check_stopped(ctx_); }

 private:
  Result<Value> leave() {
    left = true;
    return fail(err::unreachable("a field read that needs the closure's context"));
  }
  const ctx::ContextPtr& ctx_;
  const ctx::Options& opt_;
};

// A body such as `$t.name`, a plain field path along one of the closure's
// parameters, read from the bound argument directly: binding it in a
// context of its own and evaluating the path there gives the same value,
// as long as the argument and what the path reaches are data. Nothing when
// the body is not of that shape or the read meets something to evaluate;
// the full call then runs as written.
std::optional<Value> field_read(const sql::Closure& c, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                const sql::path_ops::Doc* doc, const std::vector<Value>& args) {
  // The full call takes three levels before the path is read; near the
  // bound it runs itself, so that it fails where it would.
  if (opt.dive < 4 || !c.body.is(sql::ValueKind::Idiom)) return std::nullopt;
  const auto& parts = c.body.as_idiom().parts;
  if (parts.size() < 2) return std::nullopt;
  const auto* start = std::get_if<sql::Part::Start>(&parts.front().v);
  if (start == nullptr || !start->v.is(sql::ValueKind::Param)) return std::nullopt;
  const std::string& name = start->v.get<sql::Param>().name;
  // These two name the current document, not an argument.
  if (name == "this" || name == "self") return std::nullopt;
  // The last parameter of the name is the one bound.
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < c.args.size() && i < args.size(); ++i)
    if (c.args[i].first == name) at = i;
  if (!at) return std::nullopt;
  for (std::size_t i = 1; i < parts.size(); ++i)
    if (!std::holds_alternative<sql::Part::Field>(parts[i].v)) return std::nullopt;
  const Value& bound = args[*at];
  if (!computes_to_itself(bound, opt.dive - 2)) return std::nullopt;
  auto below = opt.dive_by(1);
  if (!below) return std::nullopt;
  FieldReads env(ctx, *below);
  auto walked = sql::path_ops::get(bound, env, doc, std::span<const sql::Part>(parts).subspan(1));
  if (!walked || env.left || !computes_to_itself(*walked, below->dive)) return std::nullopt;
  return std::move(*walked);
}

}  // namespace

Result<Value> compute_closure(const sql::Closure& c, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                              const sql::path_ops::Doc* doc, std::vector<Value> args) {
  TRY(allow_effects(c));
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
    args[i] = std::move(*v);
  }
  std::optional<Value> read = field_read(c, ctx, opt, doc, args);
  if (!read) {
    ctx::Context call = ctx::Context::fork_isolated(ctx);
    for (std::size_t i = 0; i < c.args.size() && i < args.size(); ++i)
      call.add_value(c.args[i].first, std::make_shared<const Value>(std::move(args[i])));
    const ctx::ContextPtr frozen = ctx::Context::freeze(std::move(call));
    read = TRY(compute_catch_return(c.body, frozen, opt, doc));
  }
  Value out = std::move(*read);
  if (!c.returns) return out;
  return check_returns(std::move(out), *c.returns, kName);
}

Result<Value> check_returns(Value v, const sql::Kind& k, std::string_view name) {
  auto checked = sql::coerce_to(std::move(v), k);
  if (checked) return std::move(*checked);
  const Error& e = checked.error();
  if (!e.is(err::Kind::CoerceTo)) return fail(e);
  return fail(err::FunctionCheck(std::string(name), e.payload(0), e.text(1)));
}

}  // namespace engine::eval
