#pragma once
// Calling a closure value with arguments.
#include <string_view>
#include <vector>

#include "engine/ctx/options.h"
#include "engine/sql/path_env.h"

namespace engine::sql {
struct Closure;
struct Kind;
}

namespace engine::eval {

// Binds each argument, checked against its parameter's kind, in a context
// that hides the caller's parameters, evaluates the body there (a RETURN
// gives its value) and checks the result against the declared return kind.
// A missing argument is allowed only for an option kind; extra ones are
// ignored. Errors name the function "ANONYMOUS".
Result<sql::Value> compute_closure(const sql::Closure& c, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                   const sql::path_ops::Doc* doc, std::vector<sql::Value> args);

// A function's result held against its declared return kind `k`: the value
// coerced to it, or FunctionCheck naming the function `name` (its text as
// shown in the message) when it does not coerce.
Result<sql::Value> check_returns(sql::Value v, const sql::Kind& k, std::string_view name);

}  // namespace engine::eval
