#pragma once
// Sign-in and sign-up: credentials to an authenticated session and a signed
// token.
#include <string>

#include "engine/ctx/options.h"
#include "engine/err/error.h"
#include "engine/sql/value.h"

namespace engine::ds {
class Datastore;
}

namespace engine::ds::iam {

// Chooses the flow from the credentials' "NS"/"ns", "DB"/"db" and "AC"/"ac"
// (upper case first), runs it and returns the token. Every value must be
// plain data (NonComputed otherwise, before anything is read). The session
// is written only once the token is signed; on any failure it is left as
// it was.
Result<std::string> signin(const Datastore& ds, ctx::Session& session, sql::Object credentials);
// Through the record method that "NS", "DB" and "AC" name (each required,
// upper case first): its SIGNUP clause makes the record, with the
// credentials as variables. The session as for signin.
Result<std::string> signup(const Datastore& ds, ctx::Session& session, sql::Object credentials);

// The flows, with the names already taken as raw text.
Result<std::string> root_user(const Datastore& ds, ctx::Session& session, const std::string& user,
                              const std::string& pass);
Result<std::string> ns_user(const Datastore& ds, ctx::Session& session, const std::string& ns,
                            const std::string& user, const std::string& pass);
Result<std::string> db_user(const Datastore& ds, ctx::Session& session, const std::string& ns,
                            const std::string& db, const std::string& user, const std::string& pass);
Result<std::string> ns_access(const Datastore& ds, ctx::Session& session, const std::string& ns,
                              const std::string& ac, sql::Object credentials);
Result<std::string> db_access(const Datastore& ds, ctx::Session& session, const std::string& ns,
                              const std::string& db, const std::string& ac, sql::Object credentials);

}  // namespace engine::ds::iam
