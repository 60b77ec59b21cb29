#pragma once
// Calling a function of the database's catalogue: fn::name(...).
#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/sql/path_env.h"
#include "engine/sql/value.h"

namespace engine::dbs {

// The call of fn::<f.name> with the argument expressions of `f`, once the
// capability to call it has been checked (evaluating the call value checks
// it and comes here; an analyzer's FUNCTION calls it that way too). Fails,
// in this order, with NsEmpty / DbEmpty without a selection, FcNotFound,
// FunctionPermissions when the session may not run it, InvalidArguments for
// a count its parameters do not take (no argument evaluated yet), an
// argument's own error or CoerceTo for one that does not fit its
// parameter, the body's error, and FunctionCheck for a result that does not
// fit the declared return kind. The body sees only its parameters and the
// session; a RETURN in it gives the result.
Result<sql::Value> call_stored_function(const sql::Function::Custom& f, const ctx::ContextPtr& ctx,
                                        const ctx::Options& opt, const sql::path_ops::Doc* doc);

}  // namespace engine::dbs
