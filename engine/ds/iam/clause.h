#pragma once
// The AUTHENTICATE clause of an access method, run on behalf of the engine,
// and the roles of a system user, shared by sign-in, sign-up and token
// verification.
#include <string>
#include <vector>

#include "engine/ctx/options.h"
#include "engine/err/error.h"
#include "engine/sql/statement/auth.h"
#include "engine/sql/value.h"

namespace engine::ds {
class Datastore;
}

namespace engine::ds::iam {

// An error of a clause the engine evaluated, as a client may see it: THROW
// unchanged, a transaction failure as UnexpectedAuth, anything else as
// `hidden` unless MARQUEE_INSECURE_FORWARD_ACCESS_ERRORS lets it through.
Error clause_error(Error e, Error hidden);

// The clause evaluated in `session`, without variables; the record it
// yields (a record id, an object's "id", the one element of an array).
// InvalidAuth for any other result.
Result<sql::Thing> run_record_clause(const Datastore& ds, const ctx::Session& session, const sql::Value& clause);
// The same for a clause that only accepts or refuses: NONE passes, every
// other value is InvalidAuth.
Result<void> run_generic_clause(const Datastore& ds, const ctx::Session& session, const sql::Value& clause);

// Each stored role name read in order; IamError at the first that is no role.
Result<std::vector<sql::Role>> parse_user_roles(const std::vector<std::string>& names);

}  // namespace engine::ds::iam
