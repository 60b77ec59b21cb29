#pragma once
// A small stand-in for the executor in the evaluation tests, and helpers to
// read values from text and show results as text.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/ctx/evaluator.h"
#include "engine/eval/compute.h"
#include "engine/sql/payload.h"
#include "engine/sql/statement/control.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/statement.h"
#include "engine/syn/expr.h"

namespace engine::eval::testing {

using sql::Value;

inline Value val(std::string_view text) {
  auto v = syn::expr(text);
  if (!v) ADD_FAILURE() << text << ": " << v.error().message();
  return v ? std::move(*v) : Value();
}

inline std::string text(const Result<Value>& r) { return r ? r->to_string() : "error: " + r.error().message(); }

// Blocks run their value entries and RETURN; a subquery's statement answers
// with the statement's text and the $parent it sees; function calls answer
// with their text, except fn::fail, which fails; methods answer with their
// name and arguments. Catalogue parameters live in `params`.
class FakeEvaluator : public ctx::Evaluator {
 public:
  std::map<std::string, sql::DefineParamStatement, std::less<>> params;
  bool check_perms = false;
  int calls = 0;

  Result<Value> subquery(const sql::Subquery& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                         const Doc* doc) override {
    ++calls;
    if (auto* o = std::get_if<sql::Subquery::Output>(&s.v)) {
      return fail(return_signal(TRY(compute_catch_return(o->v->what, ctx, opt, doc))));
    }
    const sql::Value* parent = ctx->value("parent");
    sql::Object out;
    out.emplace("parent", parent ? *parent : Value());
    return Value(std::move(out));
  }
  Result<Value> block(const sql::Block& b, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                      const Doc* doc) override {
    ++calls;
    Value last;
    for (const sql::BlockEntry& e : b.entries) {
      if (auto* v = std::get_if<sql::BlockEntry::Value>(&e.v)) last = TRY(compute(v->v, ctx, opt, doc));
      else if (auto* o = std::get_if<sql::BlockEntry::Output>(&e.v))
        return fail(return_signal(TRY(compute_catch_return(o->v->what, ctx, opt, doc))));
      else
        return fail(err::unreachable("the test evaluator runs no such entry"));
    }
    return last;
  }
  Result<Value> function(const sql::Function& f, const ctx::ContextPtr&, const ctx::Options&,
                         const Doc*) override {
    ++calls;
    if (auto* c = std::get_if<sql::Function::Custom>(&f.v); c && c->name == "fail")
      return fail(err::Thrown(std::string("called")));
    return Value("called " + Value(f).to_string());
  }
  Result<std::shared_ptr<const sql::DefineParamStatement>> db_param(std::string_view, std::string_view,
                                                                     std::string_view name,
                                                                     const ctx::ContextPtr&) override {
    auto it = params.find(name);
    if (it == params.end()) return fail(err::PaNotFound(std::string(name)));
    return std::make_shared<const sql::DefineParamStatement>(it->second);
  }
  Result<bool> must_check_view_permissions(const ctx::Options& opt) override { return check_perms && opt.perms; }
};

// A root context with a fake evaluator and the options of a session with a
// namespace and database selected.
struct Env {
  std::shared_ptr<FakeEvaluator> evaluator = std::make_shared<FakeEvaluator>();
  ctx::ContextPtr ctx;
  ctx::Options opt{.fast_paths = ctx::FastPaths::all()};
  Env() {
    ctx::Context c = ctx::Context::background();
    c.set_evaluator(evaluator);
    ctx = ctx::Context::freeze(std::move(c));
    ctx::Session s;
    s.ns = "test";
    s.db = "test";
    opt = ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, s);
  }
  // Binds `name` to the value of `text` (unevaluated) in a new child
  // context; `data` binds it as the application binds its variables.
  void let(std::string name, std::string_view text, bool data = false) {
    ctx::Context c = ctx::Context::child(ctx);
    auto v = std::make_shared<const Value>(val(text));
    if (data) c.add_data(std::move(name), std::move(v));
    else c.add_value(std::move(name), std::move(v));
    ctx = ctx::Context::freeze(std::move(c));
  }
  // A DEFINE PARAM of the catalogue.
  void define(std::string name, std::string_view value, sql::Permission perm = {sql::Permission::Full{}}) {
    sql::DefineParamStatement d;
    d.name = name;
    d.value = val(value);
    d.permissions = std::move(perm);
    evaluator->params.insert_or_assign(std::move(name), std::move(d));
  }
  Result<Value> run(std::string_view text, const Doc* doc = nullptr) {
    return compute_catch_return(val(text), ctx, opt, doc);
  }
  std::string show(std::string_view text, const Doc* doc = nullptr) { return testing::text(run(text, doc)); }
};

}  // namespace engine::eval::testing
