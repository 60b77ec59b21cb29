#pragma once
// The catalogue kinds that only store what they are given (or, for a
// parameter, what its value computes to): access methods, configurations,
// system users, parameters, functions and models. None of them looks at
// what the definition names.
#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/sql/path_env.h"

namespace engine::sql {
struct DefineAccessStatement;
struct RemoveAccessStatement;
struct DefineConfigStatement;
struct DefineUserStatement;
struct RemoveUserStatement;
struct DefineParamStatement;
struct RemoveParamStatement;
struct DefineFunctionStatement;
struct RemoveFunctionStatement;
struct DefineModelStatement;
struct RemoveModelStatement;
}  // namespace engine::sql

namespace engine::dbs::schema {

// An OVERWRITE keeps the grants already made; REMOVE deletes them with it.
Result<sql::Value> define_access(const sql::DefineAccessStatement& s, const ctx::ContextPtr& ctx,
                                 const ctx::Options& opt);
Result<sql::Value> remove_access(const sql::RemoveAccessStatement& s, const ctx::ContextPtr& ctx,
                                 const ctx::Options& opt);

// Stored with its IF NOT EXISTS and OVERWRITE flags as given.
Result<sql::Value> define_config(const sql::DefineConfigStatement& s, const ctx::ContextPtr& ctx,
                                 const ctx::Options& opt);

// The hash and code arrive made; they are stored unchanged. The existence
// test comes before any parent is ensured.
Result<sql::Value> define_user(const sql::DefineUserStatement& s, const ctx::ContextPtr& ctx,
                               const ctx::Options& opt);
Result<sql::Value> remove_user(const sql::RemoveUserStatement& s, const ctx::ContextPtr& ctx,
                               const ctx::Options& opt);

// Stores what the value computes to now; an existing parameter under IF NOT
// EXISTS is left without computing anything.
Result<sql::Value> define_param(const sql::DefineParamStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt, const sql::path_ops::Doc* doc);
Result<sql::Value> remove_param(const sql::RemoveParamStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt);

Result<sql::Value> define_function(const sql::DefineFunctionStatement& s, const ctx::ContextPtr& ctx,
                                   const ctx::Options& opt);
Result<sql::Value> remove_function(const sql::RemoveFunctionStatement& s, const ctx::ContextPtr& ctx,
                                   const ctx::Options& opt);

// One entry per name and version.
Result<sql::Value> define_model(const sql::DefineModelStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt);
Result<sql::Value> remove_model(const sql::RemoveModelStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt);

}  // namespace engine::dbs::schema
