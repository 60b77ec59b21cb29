#pragma once
// Calling a closure value with arguments.
#include <vector>

#include "engine/ctx/options.h"
#include "engine/sql/path_env.h"

namespace engine::sql {
struct Closure;
}

namespace engine::eval {

// Binds each argument, checked against its parameter's kind, in a context
// that hides the caller's parameters, evaluates the body there (a RETURN
// gives its value) and checks the result against the declared return kind.
// A missing argument is allowed only for an option kind; extra ones are
// ignored. Errors name the function "ANONYMOUS".
Result<sql::Value> compute_closure(const sql::Closure& c, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                   const sql::path_ops::Doc* doc, std::vector<sql::Value> args);

}  // namespace engine::eval
