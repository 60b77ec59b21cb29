#pragma once
// Authenticating a session with a token a client presents.
#include <string_view>

#include "engine/ctx/options.h"
#include "engine/err/error.h"

namespace engine::ds {
class Datastore;
}

namespace engine::ds::iam {

// Reads the claims unverified, checks "nbf" and "exp" against now, finds the
// access method or system user the claims name, verifies the signature with
// its key, runs the method's AUTHENTICATE clause, and only then writes the
// session's token, selection, record, expiry and auth. On any failure the
// session is left as it was.
Result<void> verify_token(const Datastore& ds, ctx::Session& session, std::string_view token);

}  // namespace engine::ds::iam
