#pragma once
// ACCESS: the grants of one access method. GRANT makes a bearer grant and
// shows its key this once; SHOW, REVOKE and PURGE show redacted grants.
#include "engine/ctx/context.h"
#include "engine/ctx/options.h"

namespace engine::sql {
struct AccessStatement;
struct AccessGrant;
struct GrantBearer;
}  // namespace engine::sql

namespace engine::dbs::stmt {

// A grant id of a letter and 11 of [0-9a-zA-Z], and the key "<prefix>-<id>-
// <24 of [0-9a-zA-Z]>", each character drawn without bias from the thread's
// ChaCha generator. Internal only when the generator cannot be seeded.
Result<sql::GrantBearer> make_bearer_grant();

// A copy fit to show: a bearer key reads "[REDACTED]", tokens are dropped.
sql::AccessGrant redacted(const sql::AccessGrant& g);
// { ac, creation, expiration, grant, id, revocation, subject, type }.
sql::Value to_object(const sql::AccessGrant& g);

// Edit on Access for GRANT, REVOKE and PURGE, View for SHOW, at the
// statement's level or the one the selection gives.
Result<sql::Value> compute(const sql::AccessStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt);

}  // namespace engine::dbs::stmt
