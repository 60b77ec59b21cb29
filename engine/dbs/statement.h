#pragma once
// Evaluation of one statement: the dispatcher every statement kind passes
// through, and which statements can write.
#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/sql/path_env.h"
#include "engine/sql/statement/statement.h"

namespace engine::dbs {

using Doc = sql::path_ops::Doc;

// The statement's value. A RETURN, BREAK or CONTINUE not caught inside
// arrives as the `Return`, `Break` or `Continue` error.
Result<sql::Value> compute(const sql::Statement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                           const Doc* doc);

}  // namespace engine::dbs
