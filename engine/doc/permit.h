#pragma once
// The permission decisions of the session the options carry, as the steps
// ask them.
#include "engine/ctx/options.h"
#include "engine/sql/statement/auth.h"

namespace engine::doc {

// Whether table and field permission clauses apply to `action` for the
// session; `NsEmpty` / `DbEmpty` when the decision needs a selection the
// options lack.
Result<bool> must_check(const ctx::Options& opt, sql::Action action);
// Whether the session may define a table in the selected database; the
// refusal otherwise.
Result<void> may_define_table(const ctx::Options& opt);

// For a record user, the selected namespace and database must be those it
// signed in to: `NsNotAllowed` / `DbNotAllowed` naming the selected one.
Result<void> check_record_user_scope(const ctx::Options& opt);

}  // namespace engine::doc
