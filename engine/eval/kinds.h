#pragma once
// The evaluation of each kind that compute hands over; `opt` is already
// reduced by the unit compute took. Internal to evaluation.
#include "engine/eval/compute.h"
#include "engine/ctx/evaluator.h"

namespace engine::eval::detail {

using sql::Value;
using ctx::ContextPtr;
using ctx::Options;

Result<Value> param(const sql::Param& p, const ContextPtr& ctx, const Options& opt, const Doc* doc);
Result<Value> idiom(const sql::Idiom& i, const ContextPtr& ctx, const Options& opt, const Doc* doc);
Result<Value> expression(const sql::Expression& e, const ContextPtr& ctx, const Options& opt, const Doc* doc);
Result<Value> subquery(const sql::Subquery& s, const ContextPtr& ctx, const Options& opt, const Doc* doc);
Result<Value> future(const sql::Future& f, const ContextPtr& ctx, const Options& opt, const Doc* doc);
Result<Value> block(const sql::Block& b, const ContextPtr& ctx, const Options& opt, const Doc* doc);
Result<Value> function(const sql::Function& f, const ContextPtr& ctx, const Options& opt, const Doc* doc);
// As function, with `opt` already switched to futures on: compute makes that
// one copy of its options where it would otherwise make two.
Result<Value> function_futured(const sql::Function& f, const ContextPtr& ctx, const Options& opt, const Doc* doc);
// The closure called as an anonymous call of it with `args` would call it.
Result<Value> call_closure(const sql::Closure& c, std::vector<Value> args, const ContextPtr& ctx,
                           const Options& opt, const Doc* doc);
// The method `name` of the receiver's kind, run through the function library.
Result<Value> method(Value receiver, std::string_view name, std::vector<Value> args, const ContextPtr& ctx,
                     const Options& opt, const Doc* doc);
Result<Value> range(const sql::Range& r, const ContextPtr& ctx, const Options& opt, const Doc* doc);
Result<Value> array(const sql::Array& a, const ContextPtr& ctx, const Options& opt, const Doc* doc);
Result<Value> object(const sql::Object& o, const ContextPtr& ctx, const Options& opt, const Doc* doc);
Result<Value> thing(const sql::Thing& t, const ContextPtr& ctx, const Options& opt, const Doc* doc);
Result<sql::Id> id(const sql::Id& i, const ContextPtr& ctx, const Options& opt, const Doc* doc);

// The context's evaluator, or `Unreachable` naming what needed it.
Result<ctx::Evaluator*> evaluator(const ContextPtr& ctx, std::string_view what);

}  // namespace engine::eval::detail
