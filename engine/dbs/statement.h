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
// arrives as the `Return`, `Break` or `Continue` error. BEGIN, CANCEL,
// COMMIT, OPTION and USE belong to the executor: `Unreachable` here. Kinds
// not built yet fail with `FeatureNotYetImplemented` naming the statement.
Result<sql::Value> compute(const sql::Statement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                           const Doc* doc);
// The same for the statement of a subquery (its Value variant is evaluated
// as a value) and for one entry of a block.
Result<sql::Value> compute(const sql::Subquery& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                           const Doc* doc);
Result<sql::Value> compute(const sql::BlockEntry& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                           const Doc* doc);

// The block's entries in order, in a context of its own that its LETs bind
// into: the last entry's value when it is an expression, else NONE. Every
// error ends the block, the RETURN, BREAK and CONTINUE signals included.
Result<sql::Value> compute_block(const sql::Block& b, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                 const Doc* doc);

// LET: the value to bind to `s.name` (binding it is the caller's work).
// `InvalidParam` for a protected name, before anything is evaluated;
// `SetCheck` when the value does not fit the declared kind.
Result<sql::Value> compute_set(const sql::SetStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                               const Doc* doc);

// Whether running the statement may write, so that its own transaction
// must be begun writeable and committed.
bool writeable(const sql::Statement& s);
// Whether evaluating the value may write: it holds, at any depth, a
// statement that writes or a call of a stored function.
bool writeable(const sql::Value& v);

}  // namespace engine::dbs
