/*
 * Carries out the access statements: issuing, listing, revoking and purging grants. `compute`
 * picks the operation, and each one starts with `open`, which settles the level and checks the
 * permission, then takes the transaction and looks up the access method before it touches any
 * grant. The resulting `Place` steers the helpers that choose the key or lookup for root,
 * namespace or database. After writing or deleting, the operations clear the catalogue cache.
 * `show`, `revoke` and `purge` return redacted grants, while `grant` returns the new one with its
 * key.
 */
#include "engine/dbs/stmt/access.h"

#include "engine/dbs/schema/frame.h"
#include "engine/eval/compute.h"
#include "engine/fnc/crypto/chacha.h"
#include "engine/iam/bearer.h"
#include "engine/iam/token.h"
#include "engine/key/catalogue.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/access.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/value_ops.h"

namespace engine::dbs::stmt {

namespace {

using sql::Value;
using Level = sql::Base;

constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kAlphanumerics = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

void draw(fnc::crypto::ChaCha& g, std::string& out, std::string_view alphabet, std::size_t n) {
  // The upper bound passed is the last index, 61 for the 62 alphanumerics. `alphabet` must not be
  // empty, or `size() - 1` would wrap round.
  for (std::size_t i = 0; i < n; ++i) out += alphabet[fnc::crypto::uniform_u64(g, 0, alphabet.size() - 1)];
}

// Where the statement works, with the names the level needs.
struct Place {
  enum class At : std::uint8_t { Root, Ns, Db } at;
  std::string ns, db;
  const char* text() const { return at == At::Root ? "ROOT" : at == At::Ns ? "NAMESPACE" : "DATABASE"; }
};

// A level named in the statement wins. Otherwise the selection in `opt` decides: both names give
// the database, a namespace alone gives the namespace, neither gives root, and a database without
// a namespace is an error.
Result<Level> level_of(const std::optional<sql::Base>& given, const ctx::Options& opt) {
  if (given) return *given;
  if (opt.db && !opt.ns) return fail(err::NsEmpty());
  if (opt.db) return Level{Level::Db{}};
  if (opt.ns) return Level{Level::Ns{}};
  return Level{Level::Root{}};
}

// The level, then the permission; the check demands the selections.
Result<Place> open(const std::optional<sql::Base>& given, sql::Action action, const ctx::Options& opt) {
  const Level base = TRY(level_of(given, opt));
  // Must stay ahead of the dereferences below, which read `opt.ns` and `opt.db` without testing
  // them.
  TRY(opt.is_allowed(action, sql::ResourceKind{sql::ResourceKind::Access{}}, base));
  if (std::holds_alternative<Level::Root>(base.v)) return Place{Place::At::Root, "", ""};
  if (std::holds_alternative<Level::Ns>(base.v)) return Place{Place::At::Ns, *opt.ns, ""};
  return Place{Place::At::Db, *opt.ns, *opt.db};
}

// Each enumerator returns, so the error after the switch is met only if `at` holds some other
// value; the next three helpers follow the same pattern.
Result<std::shared_ptr<const sql::DefineAccessStatement>> method(kvs::Transaction& tx, const Place& p,
                                                                 std::string_view ac) {
  switch (p.at) {
    case Place::At::Root: return tx.get_root_access(ac);
    case Place::At::Ns: return tx.get_ns_access(p.ns, ac);
    case Place::At::Db: return tx.get_db_access(p.ns, p.db, ac);
  }
  return fail(err::Unreachable(std::string("an access level out of range")));
}

Result<key::Key> grant_key(const Place& p, std::string_view ac, std::string_view id) {
  switch (p.at) {
    case Place::At::Root: return key::root::access::gr::encode(ac, id);
    case Place::At::Ns: return key::namespace_::access::gr::encode(p.ns, ac, id);
    case Place::At::Db: return key::database::access::gr::encode(p.ns, p.db, ac, id);
  }
  return fail(err::Unreachable(std::string("an access level out of range")));
}

Result<std::shared_ptr<const sql::AccessGrant>> one_grant(kvs::Transaction& tx, const Place& p, std::string_view ac,
                                                          std::string_view gr) {
  switch (p.at) {
    case Place::At::Root: return tx.get_root_access_grant(ac, gr);
    case Place::At::Ns: return tx.get_ns_access_grant(p.ns, ac, gr);
    case Place::At::Db: return tx.get_db_access_grant(p.ns, p.db, ac, gr);
  }
  return fail(err::Unreachable(std::string("an access level out of range")));
}

Result<kvs::List<sql::AccessGrant>> all_grants(kvs::Transaction& tx, const Place& p, std::string_view ac) {
  switch (p.at) {
    case Place::At::Root: return tx.all_root_access_grants(ac);
    case Place::At::Ns: return tx.all_ns_access_grants(p.ns, ac);
    case Place::At::Db: return tx.all_db_access_grants(p.ns, p.db, ac);
  }
  return fail(err::Unreachable(std::string("an access level out of range")));
}

Result<void> ensure_place(kvs::Transaction& tx, const Place& p, const ctx::Options& opt) {
  if (p.at == Place::At::Root) return {};
  TRY(tx.ensure_ns(p.ns, opt.strict));
  if (p.at == Place::At::Db) TRY(tx.ensure_db(p.ns, p.db, opt.strict));
  return {};
}

Result<void> write_back(kvs::Transaction& tx, const Place& p, const ctx::Options& opt, std::string_view ac,
                        const sql::AccessGrant& g) {
  TRY(ensure_place(tx, p, opt));
  TRY(tx.set(grant_key(p, ac, g.id), g));
  // Cleared after the write, since cached entries could still show the grant as it was before.
  schema::clear_catalogue_cache(tx);
  return {};
}

// The grant's object is the document, so names in the condition refer to its fields, such as
// `type` or `subject.user`. With no condition every grant is accepted.
Result<bool> holds(const std::optional<sql::Cond>& cond, const Value& object, const ctx::ContextPtr& ctx,
                   const ctx::Options& opt) {
  if (!cond) return true;
  const sql::path_ops::Doc doc{object, std::nullopt};
  return sql::value_ops::is_truthy(TRY(eval::compute(cond->v, ctx, opt, &doc)));
}

Result<Value> grant(const sql::AccessStatementGrant& s, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  const Place p = TRY(open(s.base, sql::Action::Edit, opt));
  auto tx = TRY(ctx->tx());
  const auto def = TRY(method(*tx, p, s.ac));
  const auto* bearer = std::get_if<sql::AccessType::Bearer>(&def->kind.v);
  if (std::holds_alternative<sql::AccessType::Record>(def->kind.v))
    return fail(err::FeatureNotYetImplemented(std::string("Grants for record on ") + p.text()));
  if (!bearer) return fail(err::FeatureNotYetImplemented(std::string("Grants for JWT on ") + p.text()));
  if (const auto* user = std::get_if<sql::Subject::User>(&s.subject.v)) {
    if (bearer->v.subject != sql::BearerAccessSubject::User) return fail(err::AccessGrantInvalidSubject());
    // The definitions found are dropped; the lookups are made for their errors, and at the
    // method's own level, so a namespace user does not serve a database method.
    switch (p.at) {
      case Place::At::Root: TRY(tx->get_root_user(user->v)); break;
      case Place::At::Ns: TRY(tx->get_ns_user(p.ns, user->v)); break;
      case Place::At::Db: TRY(tx->get_db_user(p.ns, p.db, user->v)); break;
    }
  } else {
    // A record can be a subject only at database level, and that is tested before the method's own
    // subject type.
    if (p.at != Place::At::Db) return fail(err::DbEmpty());
    if (bearer->v.subject != sql::BearerAccessSubject::Record) return fail(err::AccessGrantInvalidSubject());
  }
  sql::GrantBearer made = TRY(make_bearer_grant());
  sql::AccessGrant g;
  // The id is copied out while `made` is whole; `made` is moved into `g.grant` further down.
  g.id = made.id;
  g.ac = def->name;
  g.creation = sql::Datetime::now();
  // An unrepresentable expiration fails rather than making a grant expired at once.
  if (def->duration.grant) {
    TRY(iam::token_expiry(def->duration.grant));
    const auto at = sql::Datetime::now().checked_add(*def->duration.grant);
    if (!at) return fail(err::AccessInvalidExpiration());
    g.expiration = *at;
  }
  g.subject = s.subject;
  g.grant = sql::Grant{sql::Grant::Bearer{std::move(made)}};
  TRY(ensure_place(*tx, p, opt));
  TRY(tx->put(grant_key(p, s.ac, g.id), g));
  schema::clear_catalogue_cache(*tx);
  // The one reply that carries the bearer key in clear; the other operations pass their grants
  // through `redacted`.
  return to_object(g);
}

Result<Value> show(const sql::AccessStatementShow& s, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  const Place p = TRY(open(s.base, sql::Action::View, opt));
  auto tx = TRY(ctx->tx());
  // The definition is not used: the lookup is there so that an error from it ends the statement
  // before grants are read. `revoke` and `purge` do the same.
  TRY(method(*tx, p, s.ac));
  // A named grant comes back as a single object, not in an array, and `cond` is not consulted.
  if (s.gr) return to_object(redacted(*TRY(one_grant(*tx, p, s.ac, *s.gr))));
  const auto list = TRY(all_grants(*tx, p, s.ac));
  sql::Array out;
  for (const sql::AccessGrant& g : *list) {
    Value o = to_object(redacted(g));
    if (TRY(holds(s.cond, o, ctx, opt))) out.push_back(std::move(o));
  }
  return Value(std::move(out));
}

Result<Value> revoke(const sql::AccessStatementRevoke& s, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  const Place p = TRY(open(s.base, sql::Action::Edit, opt));
  auto tx = TRY(ctx->tx());
  TRY(method(*tx, p, s.ac));
  if (s.gr) {
    sql::AccessGrant g = *TRY(one_grant(*tx, p, s.ac, *s.gr));
    // Naming a revoked grant is an error, while the loop below passes over such grants in silence;
    // either way the first revocation time is kept.
    if (g.revocation) return fail(err::AccessGrantRevoked());
    g.revocation = sql::Datetime::now();
    TRY(write_back(*tx, p, opt, s.ac, g));
    return to_object(redacted(g));
  }
  const auto list = TRY(all_grants(*tx, p, s.ac));
  sql::Array out;
  for (const sql::AccessGrant& stored : *list) {
    if (stored.revocation) continue;
    // Tested before the date is set, so the condition finds `revocation` as NONE in each grant it
    // sees.
    if (!TRY(holds(s.cond, to_object(redacted(stored)), ctx, opt))) continue;
    sql::AccessGrant g = stored;
    g.revocation = sql::Datetime::now();
    TRY(write_back(*tx, p, opt, s.ac, g));
    out.push_back(to_object(redacted(g)));
  }
  return Value(std::move(out));
}

Result<Value> purge(const sql::AccessStatementPurge& s, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  const Place p = TRY(open(s.base, sql::Action::Edit, opt));
  auto tx = TRY(ctx->tx());
  TRY(method(*tx, p, s.ac));
  const auto list = TRY(all_grants(*tx, p, s.ac));
  // Seconds of the grace past 2^63 can never be exceeded.
  const std::int64_t grace = s.grace.secs() > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX
                                                                                    : static_cast<std::int64_t>(s.grace.secs());
  // Whole seconds are compared, and strictly: with a grace of 60, a grant that expired at 1000 is
  // kept at 1060 and purged at 1061. A date still to come gives a negative difference, which is
  // below any grace, and a missing date never counts as past.
  auto past = [&](std::int64_t now, const std::optional<sql::Datetime>& at) {
    if (!at) return false;
    const std::int64_t then = at->unix_secs();
    // Both lie within the date-time range, so the difference fits.
    return now - then > grace;
  };
  sql::Array out;
  bool deleted = false;
  for (const sql::AccessGrant& g : *list) {
    const std::int64_t now = sql::Datetime::now().unix_secs();
    // Either reason is enough, but only if the statement asked for it; with neither flag nothing
    // is purged.
    if (!((s.expired && past(now, g.expiration)) || (s.revoked && past(now, g.revocation)))) continue;
    TRY(tx->del(grant_key(p, s.ac, g.id)));
    deleted = true;
    out.push_back(to_object(redacted(g)));
  }
  if (deleted) schema::clear_catalogue_cache(*tx);
  return Value(std::move(out));
}

}  // namespace

// The id is 12 characters, a letter followed by 11 letters or digits. The key is the prefix, the
// id and 24 more drawn characters joined by hyphens, so 38 characters beyond the prefix.
Result<sql::GrantBearer> make_bearer_grant() {
  auto* g = TRY(fnc::crypto::thread_rng());
  sql::GrantBearer b;
  draw(*g, b.id, kLetters, 1);
  draw(*g, b.id, kAlphanumerics, 11);
  b.key.reserve(iam::kBearerKeyLength);
  b.key += iam::kBearerPrefix;
  b.key += '-';
  b.key += b.id;
  b.key += '-';
  draw(*g, b.key, kAlphanumerics, 24);
  return b;
}

sql::AccessGrant redacted(const sql::AccessGrant& g) {
  // Works on a copy, so the caller's grant keeps its secret. A bearer key gives way to a fixed
  // text, while a record or JWT token is removed, and `to_object` then leaves the `token` field
  // out.
  sql::AccessGrant r = g;
  std::visit(
      [](auto& part) {
        using T = std::decay_t<decltype(part)>;
        if constexpr (std::is_same_v<T, sql::Grant::Bearer>) part.v.key = std::string(sql::kRedacted);
        else part.v.token.reset();
      },
      r.grant.v);
  return r;
}

Value to_object(const sql::AccessGrant& g) {
  sql::Object o;
  o.insert_or_assign("id", Value(std::string_view(g.id)));
  o.insert_or_assign("ac", Value(std::string_view(g.ac)));
  o.insert_or_assign("creation", Value(g.creation));
  o.insert_or_assign("expiration", g.expiration ? Value(*g.expiration) : Value());
  o.insert_or_assign("revocation", g.revocation ? Value(*g.revocation) : Value());
  sql::Object subject;
  // A subject that is not a record must be a user, or `std::get` throws.
  if (const auto* r = std::get_if<sql::Subject::Record>(&g.subject.v)) subject.insert_or_assign("record", Value(r->v));
  else subject.insert_or_assign("user", Value(std::string_view(std::get<sql::Subject::User>(g.subject.v).v)));
  o.insert_or_assign("subject", Value(std::move(subject)));
  sql::Object part;
  const char* type = "bearer";
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, sql::Grant::Bearer>) {
          part.insert_or_assign("id", Value(std::string_view(a.v.id)));
          part.insert_or_assign("key", Value(std::string_view(a.v.key)));
        } else {
          if constexpr (std::is_same_v<T, sql::Grant::Record>) {
            type = "record";
            part.insert_or_assign("rid", Value(a.v.rid));
          } else {
            type = "jwt";
          }
          part.insert_or_assign("jti", Value(a.v.jti));
          if (a.v.token) part.insert_or_assign("token", Value(std::string_view(*a.v.token)));
        }
      },
      g.grant.v);
  o.insert_or_assign("grant", Value(std::move(part)));
  o.insert_or_assign("type", Value(type));
  return Value(std::move(o));
}

// The last `else` takes whatever the named cases leave, so a new alternative would go to `purge`
// if its payload converts to that argument, and fail to compile if not.
Result<Value> compute(const sql::AccessStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  return std::visit(
      [&](const auto& v) -> Result<Value> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, sql::AccessStatement::Grant>) return grant(v.v, ctx, opt);
        else if constexpr (std::is_same_v<T, sql::AccessStatement::Show>) return show(v.v, ctx, opt);
        else if constexpr (std::is_same_v<T, sql::AccessStatement::Revoke>) return revoke(v.v, ctx, opt);
        else return purge(v.v, ctx, opt);
      },
      s.v);
}

}  // namespace engine::dbs::stmt
