/*
 * Turns a token into an authenticated session. The claims are first read unverified, and which of
 * them are present decides whose definition is looked up; that stored definition, not the token,
 * supplies the key and algorithm for the signature. Only after the signature holds does the
 * method's AUTHENTICATE clause run and an actor get built. Results gather in a local SessionAuth
 * that is applied as the last step, so a failure on the way leaves the session untouched. The
 * order of the steps in verify_token is therefore part of its contract.
 */
#include "engine/ds/iam/verify.h"

#include "engine/ds/datastore.h"
#include "engine/ds/iam/clause.h"
#include "engine/ds/iam/issue.h"
#include "engine/iam/claims.h"
#include "engine/iam/entities.h"
#include "engine/iam/token.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/escape.h"
#include "engine/sql/statement/access.h"
#include "engine/sql/statement/define.h"
#include "engine/syn/record_id.h"

namespace engine::ds::iam {

namespace {

using engine::iam::Claims;
using kvs::Shared;

// Whom a token speaks for. The Access shapes lead to an access method and the User shapes to a
// system user, each at the level its name gives.
enum class Shape : std::uint8_t { RecordAccess, DbAccess, DbUser, NsAccess, NsUser, RootAccess, RootUser };

// The tests run from most to least specific, and "AC" wins over "ID": NS, AC and ID together give
// NsAccess, not NsUser. NS and DB with neither AC nor ID match nothing. The shape returned
// guarantees that the claims it is named for are present, which lets later code dereference them
// unchecked.
std::optional<Shape> shape_of(const Claims& c) {
  const bool ns = c.ns.has_value(), db = c.db.has_value(), ac = c.ac.has_value(), id = c.id.has_value();
  if (ns && db && ac) return id ? Shape::RecordAccess : Shape::DbAccess;
  if (ns && db && id) return Shape::DbUser;
  if (ns && !db && ac) return Shape::NsAccess;
  if (ns && !db && id) return Shape::NsUser;
  if (!ns && ac) return Shape::RootAccess;
  if (!ns && id) return Shape::RootUser;
  return std::nullopt;
}

// The returned reference points into kind and lives as long as it does. The last line relies on
// Jwt being the one kind left; with another kind added, std::get would throw here.
const sql::JwtAccess& jwt_of(const sql::AccessType& kind) {
  if (auto* r = std::get_if<sql::AccessType::Record>(&kind.v)) return r->v.jwt;
  if (auto* b = std::get_if<sql::AccessType::Bearer>(&kind.v)) return b->v.jwt;
  return std::get<sql::AccessType::Jwt>(kind.v).v;
}

// The roles an access-method token claims; Viewer alone without "RL".
Result<std::vector<sql::Role>> claimed_roles(const Claims& c) {
  if (!c.rl) return std::vector<sql::Role>{sql::Role::Viewer};
  return parse_user_roles(*c.rl);
}

sql::Auth make_auth(std::string id, sql::Level level, std::vector<sql::Role> roles) {
  return sql::Auth{sql::Actor{sql::Resource{std::move(id), sql::ResourceKind{sql::ResourceKind::Actor{}}, std::move(level)},
                              std::move(roles)}};
}

// The definition a shape reads, with the transaction ended before anything
// else happens.
struct Definition {
  // A successful read_definition fills access for the Access shapes and user for the User shapes,
  // and verify_token branches on user to tell which it has.
  Shared<sql::DefineAccessStatement> access;
  Shared<sql::DefineUserStatement> user;
  std::optional<sql::Thing> record;  // shape 1: the parsed "ID"
};

bool bearer_for_users(const sql::DefineAccessStatement& a) {
  auto* b = std::get_if<sql::AccessType::Bearer>(&a.kind.v);
  return b && b->v.subject == sql::BearerAccessSubject::User;
}

Result<Definition> read_definition(const Datastore& ds, Shape shape, const Claims& c) {
  auto tx = TRY(ds.transaction(kvs::TransactionType::Read, kvs::LockType::Optimistic));
  Definition d;
  // A failed parse of "ID" is held back, since whether it matters depends on the method, which has
  // not been read yet.
  std::optional<Error> bad_id;
  if (shape == Shape::RecordAccess) {
    auto t = syn::thing(*c.id);
    if (t) d.record = std::move(*t);
    else bad_id = std::move(t.error());
  }
  // Lookup failures are collected here instead of returned from the switch, so that the
  // transaction is cancelled before the function leaves.
  Result<void> read;
  switch (shape) {
    case Shape::RecordAccess:
    case Shape::DbAccess: {
      auto a = tx->get_db_access(*c.ns, *c.db, *c.ac);
      if (a) d.access = std::move(*a);
      else read = fail(std::move(a.error()));
      break;
    }
    case Shape::NsAccess: {
      auto a = tx->get_ns_access(*c.ns, *c.ac);
      if (a) d.access = std::move(*a);
      else read = fail(std::move(a.error()));
      break;
    }
    case Shape::RootAccess: {
      auto a = tx->get_root_access(*c.ac);
      if (a) d.access = std::move(*a);
      else read = fail(std::move(a.error()));
      break;
    }
    case Shape::DbUser:
    case Shape::NsUser:
    case Shape::RootUser: {
      auto u = shape == Shape::DbUser ? tx->get_db_user(*c.ns, *c.db, *c.id)
               : shape == Shape::NsUser ? tx->get_ns_user(*c.ns, *c.id)
                                        : tx->get_root_user(*c.id);
      // Any failure to read a user becomes the general authentication error, whereas a failed
      // method lookup keeps its own.
      if (u) d.user = std::move(*u);
      else read = fail(err::InvalidAuth());
      break;
    }
  }
  // A bearer method for users signs its tokens in with the user's name as
  // "ID", which is no record id.
  if (bad_id && !(d.access && bearer_for_users(*d.access))) {
    (void)tx->cancel();
    return fail(std::move(*bad_id));
  }
  if (!read) {
    (void)tx->cancel();
    return fail(std::move(read.error()));
  }
  // On the failing paths above, the result of cancel is dropped in favour of the first error; here
  // there is none, so a failed cancel is reported.
  TRY(tx->cancel());
  return d;
}

// The key the shape's definition verifies with, or AccessMethodMismatch.
Result<const sql::JwtAccessVerifyKey*> method_key(Shape shape, const sql::DefineAccessStatement& a) {
  // The pointer returned at the end refers into the definition, which must outlive its use.
  const auto* key = std::get_if<sql::JwtAccessVerify::Key>(&jwt_of(a.kind).verify.v);
  if (!key) return fail(err::AccessMethodMismatch());
  const bool record = std::holds_alternative<sql::AccessType::Record>(a.kind.v);
  const bool bearer = std::holds_alternative<sql::AccessType::Bearer>(a.kind.v);
  switch (shape) {
    case Shape::RecordAccess:
      // A token that names a record needs a method that deals in records or grants; a plain JWT
      // method is refused.
      if (!record && !bearer) return fail(err::AccessMethodMismatch());
      break;
    case Shape::DbAccess:
      // Without "ID" the token names no record, so a record method needs its AUTHENTICATE clause
      // to supply one.
      if (record && !a.authenticate) return fail(err::AccessMethodMismatch());
      break;
    default:
      if (record) return fail(err::AccessMethodMismatch());
      break;
  }
  return &key->v;
}

}  // namespace

Result<void> verify_token(const Datastore& ds, ctx::Session& session, std::string_view token) {
  // 1. Claims, trusted for nothing yet.
  auto read = engine::iam::read_unverified(token);
  if (!read) return fail(err::InvalidAuth());
  const Claims& c = read->claims;
  auto token_value = std::make_shared<const sql::Value>(c.to_value());
  // 2. Times, before anything is looked up.
  const std::int64_t now = now_secs();
  // Both bounds are inclusive and a missing claim is not tested: at now = 100, nbf 100 and exp 100
  // pass, nbf 101 is invalid and exp 99 is expired.
  if (c.nbf && *c.nbf > now) return fail(err::InvalidAuth());
  if (c.exp && *c.exp < now) return fail(err::ExpiredToken());
  // 3. Who the token stands for.
  auto shape = shape_of(c);
  if (!shape) return fail(err::InvalidAuth());
  // 4. Its definition.
  Definition def = TRY(read_definition(ds, *shape, c));
  // 5, 6. The key, then the signature.
  if (def.user) {
    // System users have no configured algorithm: their tokens are checked as HS512 with the code
    // stored in the user's definition.
    auto key = TRY(engine::iam::verification_key(sql::Algorithm::Hs512, def.user->code));
    TRY(engine::iam::check_token(token, key));
  } else {
    // The algorithm comes from the definition as well, so the token cannot choose how it is
    // checked.
    const sql::JwtAccessVerifyKey* k = TRY(method_key(*shape, *def.access));
    auto key = TRY(engine::iam::verification_key(k->alg, k->key));
    TRY(engine::iam::check_token(token, key));
  }

  SessionAuth out;
  out.tk = token_value;
  const bool record_method = def.access && std::holds_alternative<sql::AccessType::Record>(def.access->kind.v);
  const bool bearer_user = def.access && bearer_for_users(*def.access);
  // Shape 1 of a record method, 1 of a bearer method for records, and 2b.
  const bool record_auth = (*shape == Shape::RecordAccess && !bearer_user) || (*shape == Shape::DbAccess && record_method);

  // 7. The method's own say.
  std::optional<sql::Thing> record = def.record;
  // Runs after the signature check because the clause sees the claims. It gets a session of its
  // own, with the namespace and database from the token, not from the caller's session.
  if (def.access && def.access->authenticate) {
    ctx::Session cs = clause_session(session);
    if (*shape == Shape::RecordAccess || *shape == Shape::DbAccess) {
      cs.ns = c.ns;
      cs.db = c.db;
    } else if (*shape == Shape::NsAccess) {
      cs.ns = c.ns;
    }
    cs.tk = token_value;
    if (record_auth && !bearer_user && record && record_method)
      cs.rd = std::make_shared<const sql::Value>(sql::Value(*record));
    // The record the clause returns replaces the one in "ID": a token for person:1 under
    // AUTHENTICATE person:2 signs in person:2. For other methods the clause can refuse, but it
    // does not change the actor.
    if (record_auth && record_method) record = TRY(run_record_clause(ds, cs, *def.access->authenticate));
    else TRY(run_generic_clause(ds, cs, *def.access->authenticate));
  }

  // 8. Roles, and the actor with them.
  switch (*shape) {
    case Shape::RecordAccess:
    case Shape::DbAccess:
      out.ns = c.ns;
      out.db = c.db;
      out.ac = c.ac;
      if (record_auth) {
        // record is set here: with "ID", read_definition has parsed it; without, method_key has
        // required the clause that returned it.
        std::string id = record->to_string();
        out.auth = make_auth(id, sql::Level{sql::Level::Record{*c.ns, *c.db, id}}, {});
        out.rd = std::move(*record);
      } else if (bearer_user) {
        out.auth = make_auth(sql::escape::ident_text(*c.id), sql::Level{sql::Level::Database{*c.ns, *c.db}},
                             TRY(claimed_roles(c)));
      } else {
        // A plain method's token has no user behind it, so the actor takes the method's name.
        out.auth = make_auth(*c.ac, sql::Level{sql::Level::Database{*c.ns, *c.db}}, TRY(claimed_roles(c)));
      }
      break;
    case Shape::NsAccess:
      out.ns = c.ns;
      out.ac = c.ac;
      // A bearer method's own tokens name the user they were granted to.
      out.auth = make_auth(bearer_user && c.id ? sql::escape::ident_text(*c.id) : *c.ac,
                           sql::Level{sql::Level::Namespace{*c.ns}}, TRY(claimed_roles(c)));
      break;
    case Shape::RootAccess:
      out.ac = c.ac;
      out.auth = make_auth(*c.ac, sql::Level{sql::Level::Root{}}, TRY(claimed_roles(c)));
      break;
    case Shape::DbUser:
    case Shape::NsUser:
    case Shape::RootUser: {
      sql::Level level = *shape == Shape::DbUser  ? sql::Level{sql::Level::Database{*c.ns, *c.db}}
                         : *shape == Shape::NsUser ? sql::Level{sql::Level::Namespace{*c.ns}}
                                                   : sql::Level{sql::Level::Root{}};
      // Roles come from the stored user, not from an "RL" claim, so a change to the user applies
      // to tokens already issued.
      auto auth = engine::iam::auth_from_user(*def.user, std::move(level));
      if (!auth) return fail(engine::iam::into_error(std::move(auth.error())));
      out.auth = std::move(*auth);
      if (*shape != Shape::RootUser) out.ns = c.ns;
      if (*shape == Shape::DbUser) out.db = c.db;
      break;
    }
  }
  // 9. The expiry, then every field at once.
  const auto& duration = def.user ? def.user->duration.session : def.access->duration.session;
  // The session's expiry follows the definition's session duration and is separate from the
  // token's own "exp".
  out.exp = TRY(engine::iam::token_expiry(duration));
  std::move(out).apply(session);
  return {};
}

}  // namespace engine::ds::iam
