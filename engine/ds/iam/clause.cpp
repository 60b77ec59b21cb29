/*
 * Turns what an evaluated access clause yields, or how it fails, into a sign-in verdict: both
 * runners evaluate without variables, pass evaluation failures through clause_error and refuse
 * unsuitable results with InvalidAuth, while role names are parsed separately.
 */
#include "engine/ds/iam/clause.h"

#include "engine/cnf/settings.h"
#include "engine/ds/datastore.h"
#include "engine/iam/entities.h"
#include "engine/iam/error.h"
#include "engine/sql/value_ops.h"

namespace engine::ds::iam {

// The order of the tests matters: a transaction failure is replaced before the setting is
// consulted, so forwarding never lets its text out, while a THROW leaves unchanged whatever the
// setting says.
Error clause_error(Error e, Error hidden) {
  if (e.is(err::Kind::Thrown)) return e;
  if (e.is(err::Kind::Tx) || e.is(err::Kind::TxFailure)) return err::UnexpectedAuth();
  if (cnf::INSECURE_FORWARD_ACCESS_ERRORS.get()) return e;
  return hidden;
}

Result<sql::Thing> run_record_clause(const Datastore& ds, const ctx::Session& session, const sql::Value& clause) {
  auto v = ds.evaluate(clause, session, nullptr);
  if (!v) return fail(clause_error(std::move(v.error()), err::InvalidAuth()));
  auto rid = sql::value_ops::rid(std::move(*v));
  if (!rid) return fail(err::InvalidAuth());
  return std::move(*rid);
}

Result<void> run_generic_clause(const Datastore& ds, const ctx::Session& session, const sql::Value& clause) {
  auto v = ds.evaluate(clause, session, nullptr);
  if (!v) return fail(clause_error(std::move(v.error()), err::InvalidAuth()));
  if (!v->is_none()) return fail(err::InvalidAuth());
  return {};
}

Result<std::vector<sql::Role>> parse_user_roles(const std::vector<std::string>& names) {
  std::vector<sql::Role> out;
  out.reserve(names.size());
  for (const auto& n : names) {
    auto r = engine::iam::parse_role(n);
    if (!r) return fail(engine::iam::into_error(std::move(r.error())));
    out.push_back(*r);
  }
  return out;
}

}  // namespace engine::ds::iam
