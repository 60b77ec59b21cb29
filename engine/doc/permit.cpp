#include "engine/doc/permit.h"

namespace engine::doc {

// Until the options make the decisions themselves: clauses apply whenever
// permissions are on and authentication is enabled.
Result<bool> must_check(const ctx::Options& opt, Access) { return opt.perms && opt.auth_enabled; }

Result<void> may_define_table(const ctx::Options&) { return {}; }

Result<void> check_record_user_scope(const ctx::Options&) { return {}; }

}  // namespace engine::doc
