#pragma once
// Evaluation of a value in the query context: parameters, paths,
// subqueries, futures, expressions, casts, ranges and the insides of
// arrays, objects and record ids become plain values. Every evaluation
// takes one unit of the options' computation depth for what it evaluates
// below it; nested evaluations never overflow the thread's stack.
#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/sql/path_env.h"
#include "engine/sql/value.h"

namespace engine::eval {

using Doc = sql::path_ops::Doc;

// The evaluated value; the input is only read. `doc` is the record under
// processing (nullptr: none). Fails with `ComputationDepthExceeded` when
// the depth budget is spent, before looking at the value; a RETURN reached
// inside leaves as the `Return` error carrying its value.
Result<sql::Value> compute(const sql::Value& v, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                           const Doc* doc);

// Whether compute with `dive` levels left gives a copy of `v`: data all the
// way down (record ids of plain keys count), each level within the budget.
bool computes_to_itself(const sql::Value& v, std::uint32_t dive);
// compute for a complete expression: a `Return` error becomes the value it
// carries; every other result passes unchanged.
Result<sql::Value> compute_catch_return(const sql::Value& v, const ctx::ContextPtr& ctx,
                                        const ctx::Options& opt, const Doc* doc);

// The RETURN signal carrying `v`, and the value a `Return` error carries
// (NONE when it carries none).
Error return_signal(sql::Value v);
sql::Value returned_value(const Error& e);

}  // namespace engine::eval
