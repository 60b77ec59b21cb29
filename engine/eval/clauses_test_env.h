/*
 * Gives the clause tests a small world in which expressions can be evaluated without the real
 * executor. A test makes a Query, asks it for a context, and passes that with the Query's options
 * to the code under test; evaluation then comes back to FakeEvaluator for blocks and function
 * calls. Contexts made from one Query share its evaluator, and so its tick count. The parsing
 * helpers report bad input as test failures and return an empty object.
 */
#pragma once
// A stand-in executor for the clause tests: a handful of functions
// (type::field, type::fields, count, math::sum, fn::ret, fn::tick) and
// closure calls, a context with parameters, and value texts read with the
// parser.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/ctx/evaluator.h"
#include "engine/eval/closure.h"
#include "engine/eval/compute.h"
#include "engine/sql/path_ops.h"
#include "engine/sql/statement/statement.h"
#include "engine/syn/expr.h"
#include "engine/syn/query.h"

namespace engine::eval::clause_testing {

using sql::Value;

// ADD_FAILURE is used because the ASSERT macros need a function returning void. The test goes on
// with a default Value after a parse error.
inline Value val(std::string_view text) {
  auto v = syn::value(text);
  if (!v) ADD_FAILURE() << text << ": " << v.error().message();
  return v ? std::move(*v) : Value();
}

// The canonical text of a value text, for comparing results.
inline std::string canon(std::string_view text) { return val(text).to_string(); }

inline std::string text(const Result<Value>& r) { return r ? r->to_string() : "error: " + r.error().message(); }

// The first statement of a query text.
inline sql::Statement statement(std::string_view text) {
  auto q = syn::parse(text);
  if (!q || q->statements.empty()) {
    ADD_FAILURE() << text << ": " << (q ? "no statement" : q.error().message());
    return {};
  }
  return std::move(q->statements.front());
}

// The statement is moved out of the local s, so the result does not depend on it.
inline sql::SelectStatement select(std::string_view text) {
  sql::Statement s = statement(text);
  auto* sel = std::get_if<sql::Statement::Select>(&s.v);
  if (!sel) {
    ADD_FAILURE() << text << ": not a SELECT";
    return {};
  }
  return std::move(*sel->v);
}

class FakeEvaluator : public ctx::Evaluator {
 public:
  // Counts how often tick has run, so a test can tell how many times an expression was evaluated:
  // the first call returns 1, the second 2.
  int ticks = 0;

  Result<Value> subquery(const sql::Subquery&, const ctx::ContextPtr&, const ctx::Options&,
                         const sql::path_ops::Doc*) override {
    return fail(err::unreachable("no subqueries here"));
  }
  // Value entries in order, and RETURN.
  Result<Value> block(const sql::Block& b, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                      const sql::path_ops::Doc* doc) override {
    // An empty block yields this default value. A RETURN leaves the loop as an error signal, so
    // the entries after it do not run.
    Value last;
    for (const sql::BlockEntry& e : b.entries) {
      if (auto* v = std::get_if<sql::BlockEntry::Value>(&e.v)) last = TRY(compute(v->v, ctx, opt, doc));
      else if (auto* o = std::get_if<sql::BlockEntry::Output>(&e.v))
        return fail(return_signal(TRY(compute_catch_return(o->v->what, ctx, opt, doc))));
      else
        return fail(err::unreachable("no such block entry here"));
    }
    return last;
  }

  Result<Value> function(const sql::Function& f, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                         const sql::path_ops::Doc* doc) override {
    std::vector<Value> args;
    // Appends to args in order and stops at the first failure.
    const auto eval_args = [&](const std::vector<Value>& in) -> Result<void> {
      for (const Value& a : in) args.push_back(TRY(compute(a, ctx, opt, doc)));
      return {};
    };
    if (const auto* a = std::get_if<sql::Function::Anonymous>(&f.v)) {
      // Arguments are evaluated before the callee, so if both would fail, the argument's error is
      // the one reported.
      TRY(eval_args(a->args));
      const Value callee = TRY(compute(a->callee, ctx, opt, doc));
      const auto* c = callee.get_if<sql::Closure>();
      if (!c) return fail(err::InvalidFunction("ANONYMOUS", "'" + callee.to_string() + "' is not a function"));
      return compute_closure(*c, ctx, opt, doc, std::move(args));
    }
    // Normal and custom functions end up in one name lookup. A custom name is held without its
    // fn:: prefix, so fn::ret is matched as "ret".
    std::string name;
    if (const auto* n = std::get_if<sql::Function::Normal>(&f.v)) {
      name = n->name;
      TRY(eval_args(n->args));
    } else if (const auto* c = std::get_if<sql::Function::Custom>(&f.v)) {
      // A custom type::fields answers a fixed list whatever it is given.
      TRY(eval_args(c->args));
      // The fixed answer makes a custom function of this name distinguishable from the built-in
      // one. Its arguments have been evaluated by now, so their failures still show.
      if (c->name == "type::fields") return val("[1, 2]");
      name = c->name;
    } else {
      return fail(err::unreachable("no scripts here"));
    }
    // current may refer to this object, so it has to live until the lookups below are done.
    const Value none;
    const Value& current = doc ? doc->value : none;
    const auto at = [&](const Value& path) -> Result<Value> {
      const sql::Idiom i = TRY(syn::idiom(path.as_raw_string()));
      return sql::path_ops::pick(current, i.parts);
    };
    // A call without arguments makes at(0) throw std::out_of_range instead of returning an error.
    if (name == "type::field") return at(args.at(0));
    if (name == "type::fields") {
      if (!args.at(0).is_array()) return args.at(0);
      sql::Array out;
      for (const Value& p : args.at(0).as_array()) out.push_back(TRY(at(p)));
      return Value(std::move(out));
    }
    if (name == "count") return Value(1);
    if (name == "math::sum") return val("'summed'");
    // The value travels as a RETURN signal, so it only becomes a result where the caller catches
    // it: LIMIT fn::ret(3) gives 3 through compute_catch_return.
    if (name == "ret") return fail(return_signal(args.at(0)));
    if (name == "tick") return Value(++ticks);
    return fail(err::InvalidFunction(name, "no such function here"));
  }
};

// A frozen query context with the fake evaluator and `params` bound as the
// application binds them; options in namespace ns and database db.
struct Query {
  std::shared_ptr<FakeEvaluator> evaluator = std::make_shared<FakeEvaluator>();
  ctx::Options opt{.fast_paths = ctx::FastPaths::all()};

  Query() {
    opt.dive = 120;
    opt.ns = std::make_shared<const std::string>("ns");
    opt.db = std::make_shared<const std::string>("db");
  }

  // Each call starts from the background context, so parameters from an earlier call are not
  // carried over. Bindings must be added before freeze, which takes the context over.
  ctx::ContextPtr context(const std::map<std::string, std::string>& params = {}) const {
    ctx::Context c = ctx::Context::background();
    c.set_evaluator(evaluator);
    for (const auto& [k, v] : params) c.add_data(k, std::make_shared<const Value>(val(v)));
    return ctx::Context::freeze(std::move(c));
  }
};

}  // namespace engine::eval::clause_testing
