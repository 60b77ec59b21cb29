/*
 * Checks sign-in and sign-up credentials and, on success, returns a signed token and rewrites the
 * caller's session. The credentials' namespace, database and access keys choose between a system
 * user's password, a bearer key and a record clause. Definitions are read in short read
 * transactions that are cancelled before any clause is evaluated. Each flow then builds claims,
 * collects the new session fields in a SessionAuth, signs the token and applies the fields last.
 * An error at any earlier step therefore leaves the client's session as it was.
 */
#include "engine/ds/iam/signin.h"

#include "engine/cnf/settings.h"
#include "engine/ds/datastore.h"
#include "engine/ds/iam/clause.h"
#include "engine/ds/iam/issue.h"
#include "engine/iam/bearer.h"
#include "engine/iam/claims.h"
#include "engine/iam/entities.h"
#include "engine/iam/password.h"
#include "engine/iam/token.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/escape.h"
#include "engine/sql/statement/access.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/value_ops.h"

namespace engine::ds::iam {

namespace {

using engine::iam::Claims;
using kvs::Shared;

// The raw text of the first of `keys` present.
std::optional<std::string> credential(const sql::Object& c, std::string_view upper, std::string_view lower) {
  // The upper-case key wins when both are present: with "NS" as "a" and "ns" as "b" the result is
  // "a". The text is returned by value, so callers may move the credentials object away
  // afterwards.
  if (auto it = c.find(upper); it != c.end()) return it->second.as_raw_string();
  if (auto it = c.find(lower); it != c.end()) return it->second.as_raw_string();
  return std::nullopt;
}

// Wraps the library check so that each password check in sign-in is counted, including the one run
// for an absent user.
Result<void> check_password(std::string_view pass, std::string_view hash) {
  test_hooks::count_password_check();
  return engine::iam::check_password(pass, hash);
}

enum class UserLevel : std::uint8_t { Root, Ns, Db };

// Looks the user up at exactly one level, with no fallback to a higher one; at Root neither ns nor
// db is used.
Result<Shared<sql::DefineUserStatement>> read_user(const Datastore& ds, UserLevel at, const std::string& ns,
                                                   const std::string& db, const std::string& user) {
  auto tx = TRY(ds.transaction(kvs::TransactionType::Read, kvs::LockType::Optimistic));
  auto u = at == UserLevel::Root ? tx->get_root_user(user)
           : at == UserLevel::Ns ? tx->get_ns_user(ns, user)
                                 : tx->get_db_user(ns, db, user);
  // Cancelled before either result is looked at, so the transaction is ended on the lookup's error
  // path too. A lookup error is reported ahead of a cancel error.
  auto cancelled = tx->cancel();
  if (!u) return fail(std::move(u.error()));
  TRY(std::move(cancelled));
  return std::move(*u);
}

// Signs in a system user at one level. An unknown user, a failed read and a wrong password all
// give the same InvalidAuth, so the answer does not tell which it was.
Result<std::string> user_flow(const Datastore& ds, ctx::Session& session, UserLevel at, const std::string& ns,
                              const std::string& db, const std::string& user, const std::string& pass) {
  auto def = read_user(ds, at, ns, db, user);
  if (!def) {
    (void)check_password(pass, test_hooks::absent_user_hash());
    return fail(err::InvalidAuth());
  }
  // Refers into the shared definition that def holds, so def has to stay alive for the rest of the
  // function.
  const sql::DefineUserStatement& u = **def;
  if (!check_password(pass, u.hash)) return fail(err::InvalidAuth());

  Claims c = issued_claims();
  // The token and the session expire separately: this one comes from the user's token duration,
  // while out.exp below comes from the session duration.
  c.exp = TRY(engine::iam::token_expiry(u.duration.token));
  if (at != UserLevel::Root) c.ns = ns;
  if (at == UserLevel::Db) c.db = db;
  c.id = user;

  SessionAuth out;
  out.tk = std::make_shared<const sql::Value>(c.to_value());
  // A field left empty is not written by apply. A root sign-in on a session already at namespace
  // "a" and database "b" therefore keeps both selected, although its actor is at root level.
  if (at != UserLevel::Root) out.ns = ns;
  if (at == UserLevel::Db) out.db = db;
  out.exp = TRY(engine::iam::token_expiry(u.duration.session));
  sql::Level level = at == UserLevel::Root ? sql::Level{sql::Level::Root{}}
                     : at == UserLevel::Ns ? sql::Level{sql::Level::Namespace{ns}}
                                           : sql::Level{sql::Level::Database{ns, db}};
  auto auth = engine::iam::auth_from_user(u, std::move(level));
  if (!auth) return fail(engine::iam::into_error(std::move(auth.error())));
  out.auth = std::move(*auth);

  // The key is the user's own stored code, not a secret shared by users. HS512 is symmetric, so
  // whoever verifies this token needs the same code.
  auto key = base::jwt::EncodingKey::from_secret(base::jwt::Algorithm::HS512, u.code);
  if (!key) return fail(err::TokenMakingFailed());
  std::string token = TRY(sign_token(engine::iam::SYSTEM_TOKEN_HEADER, c, *key));
  // Comes after signing on purpose: if sign_token fails, the function has already returned and the
  // session is unchanged.
  std::move(out).apply(session);
  return token;
}

// Null when the method has no issuer. The pointer leads into `j`, so it is valid only while the
// definition lives. The flows dereference it at once, relying on access_flow and signup having
// refused methods without an issuer.
const sql::JwtAccessIssue* issue_of(const sql::JwtAccess& j) { return j.issue ? &*j.issue : nullptr; }

// The AUTHENTICATE clause's session for a method of `ns` (and `db`).
ctx::Session method_clause_session(const ctx::Session& client, const std::string& ns,
                                   const std::optional<std::string>& db, const Claims& c) {
  // The clause runs in an engine session, not the client's own, with just the client's address and
  // origin carried over. It sees the claims as its token value before any token is signed, so it
  // can still refuse them.
  ctx::Session s = ctx::Session::select_ns(clause_session(client), ns);
  if (db) s = ctx::Session::select_db(std::move(s), *db);
  s.tk = std::make_shared<const sql::Value>(c.to_value());
  return s;
}

// Signs in with a bearer key: the key's id finds the grant, the grant is checked against the whole
// key, and its subject decides whether a system user or a record is signed in. The caller must
// have made sure that bearer.jwt has an issuer.
Result<std::string> bearer_flow(const Datastore& ds, ctx::Session& session, const std::string& ns,
                                const std::optional<std::string>& db, const std::string& ac,
                                const sql::DefineAccessStatement& method, const sql::BearerAccess& bearer,
                                sql::Object credentials) {
  auto parsed = TRY(engine::iam::parse_bearer_key(std::move(credentials)));
  Shared<sql::AccessGrant> grant;
  {
    auto tx = TRY(ds.transaction(kvs::TransactionType::Read, kvs::LockType::Optimistic));
    auto g = db ? tx->get_db_access_grant(ns, *db, ac, parsed.id) : tx->get_ns_access_grant(ns, ac, parsed.id);
    // Any failure to read the grant becomes InvalidAuth, so an unknown key id looks the same as
    // other refusals.
    if (!g) {
      (void)tx->cancel();
      return fail(err::InvalidAuth());
    }
    TRY(tx->cancel());
    // The shared handle keeps the grant usable after its transaction has ended; the subject
    // pointers taken below lead into it.
    grant = std::move(*g);
  }
  TRY(engine::iam::check_bearer_grant(*grant, parsed.key));

  const auto* user_subject = std::get_if<sql::Subject::User>(&grant->subject.v);
  const auto* record_subject = std::get_if<sql::Subject::Record>(&grant->subject.v);
  std::vector<std::string> role_names;
  if (user_subject) {
    auto tx = TRY(ds.transaction(kvs::TransactionType::Read, kvs::LockType::Optimistic));
    // The user must still exist at the method's own level, and the roles are those stored now, not
    // ones fixed when the grant was made. A grant whose user was removed ends in InvalidAuth.
    auto u = db ? tx->get_db_user(ns, *db, user_subject->v) : tx->get_ns_user(ns, user_subject->v);
    if (!u) {
      (void)tx->cancel();
      return fail(err::InvalidAuth());
    }
    TRY(tx->cancel());
    role_names = (*u)->roles;
  }
  const sql::JwtAccessIssue& issue = *issue_of(bearer.jwt);
  auto key = TRY(engine::iam::signing_key(issue.alg, issue.key));

  Claims c = issued_claims();
  c.exp = TRY(engine::iam::token_expiry(method.duration.token));
  // Records sign in only to a database.
  if (record_subject && !db) return fail(err::InvalidAuth());
  c.ns = ns;
  c.db = db;
  c.ac = ac;
  c.id = user_subject ? user_subject->v : record_subject->v.to_string();
  // The same names go into the claim and, parsed, into the actor below, so token and session agree
  // on the roles. Record subjects get no role claim.
  if (user_subject) c.rl = role_names;

  // Runs once the claims are complete and before anything is signed or written, so a refusal
  // yields neither a token nor a changed session.
  if (method.authenticate) TRY(run_generic_clause(ds, method_clause_session(session, ns, db, c), *method.authenticate));

  SessionAuth out;
  out.tk = std::make_shared<const sql::Value>(c.to_value());
  out.ns = ns;
  out.db = db;
  out.ac = ac;
  out.exp = TRY(engine::iam::token_expiry(method.duration.session));
  if (user_subject) {
    // The actor's level follows the method's: a method on namespace "a" gives Namespace "a", one
    // on database "b" in it gives Database "a", "b".
    sql::Level level = db ? sql::Level{sql::Level::Database{ns, *db}} : sql::Level{sql::Level::Namespace{ns}};
    out.auth = sql::Auth{sql::Actor{sql::Resource{sql::escape::ident_text(user_subject->v),
                                                  sql::ResourceKind{sql::ResourceKind::Actor{}}, std::move(level)},
                                    TRY(parse_user_roles(role_names))}};
  } else {
    std::string id = record_subject->v.to_string();
    // db has a value here, because a record subject without one was refused above. The actor
    // carries no roles and sits at the level of its own record.
    out.auth = sql::Auth{sql::Actor{sql::Resource{id, sql::ResourceKind{sql::ResourceKind::Actor{}},
                                                  sql::Level{sql::Level::Record{ns, *db, id}}},
                                    {}}};
    out.rd = record_subject->v;
  }
  std::string token = TRY(sign_token(access_token_header(key), c, key));
  std::move(out).apply(session);
  return token;
}

// The session and token of `rid`, signed in or up through a record method:
// its AUTHENTICATE clause may name another record. A sign-up's token is
// not valid before it was issued.
Result<std::string> record_session(const Datastore& ds, ctx::Session& session, const std::string& ns,
                                   const std::string& db, const std::string& ac,
                                   const sql::DefineAccessStatement& method, const sql::RecordAccess& record,
                                   sql::Thing rid, bool not_before) {
  // Both callers reject a method without an issuer before coming here, which this dereference
  // depends on.
  const sql::JwtAccessIssue& issue = *issue_of(record.jwt);
  auto key = TRY(engine::iam::signing_key(issue.alg, issue.key));
  Claims c = issued_claims();
  // issued_claims reads the clock separately for iat and nbf, so the two may fall in different
  // seconds. If iat is 100 and nbf 101, a sign-up gets 100 for both.
  if (not_before) c.nbf = c.iat;
  c.exp = TRY(engine::iam::token_expiry(method.duration.token));
  c.ns = ns;
  c.db = db;
  c.ac = ac;
  c.id = rid.to_string();

  sql::Thing signed_in = std::move(rid);
  if (method.authenticate) {
    ctx::Session as = method_clause_session(session, ns, db, c);
    // The clause sees the candidate record as the session's record. Unlike the bearer flow's
    // clause it must yield a record id, so NONE is a refusal here and not an acceptance.
    as.rd = std::make_shared<const sql::Value>(sql::Value(signed_in));
    signed_in = TRY(run_record_clause(ds, as, *method.authenticate));
  }

  SessionAuth out;
  out.tk = std::make_shared<const sql::Value>(c.to_value());
  out.ns = ns;
  out.db = db;
  out.ac = ac;
  out.exp = TRY(engine::iam::token_expiry(method.duration.session));
  // Taken as text before signed_in is moved into out.rd, since the actor needs it both as its name
  // and in its level.
  std::string id = signed_in.to_string();
  out.auth = sql::Auth{sql::Actor{sql::Resource{id, sql::ResourceKind{sql::ResourceKind::Actor{}},
                                                sql::Level{sql::Level::Record{ns, db, id}}},
                                  {}}};
  out.rd = std::move(signed_in);
  std::string token = TRY(sign_token(access_token_header(key), c, key));
  std::move(out).apply(session);
  return token;
}

// The record a method's SIGNIN or SIGNUP clause yields for the credentials,
// which the clause sees as variables.
Result<sql::Thing> clause_record(const Datastore& ds, const ctx::Session& session, const std::string& ns,
                                 const std::string& db, const sql::Value& clause, sql::Object credentials,
                                 Error failed) {
  // No record or token value is set here, since nobody is signed in yet; the clause has only the
  // credentials to go by.
  ctx::Session cs = ctx::Session::select_db(ctx::Session::select_ns(clause_session(session), ns), db);
  ctx::Variables vars;
  // The whole object is passed on, including the keys that chose the method. With NS, DB, AC and
  // email given, the clause sees a variable for each of the four.
  for (auto& [k, v] : credentials) vars.insert_or_assign(k, std::move(v));
  auto result = ds.evaluate(clause, cs, &vars);
  // The caller chooses the error that hides a failing clause, so sign-in and sign-up report
  // different ones. A clause that runs but yields no record id gives NoRecordFound instead.
  if (!result) return fail(clause_error(std::move(result.error()), std::move(failed)));
  auto rid = sql::value_ops::rid(std::move(*result));
  if (!rid) return fail(err::NoRecordFound());
  return std::move(*rid);
}

Result<std::string> record_flow(const Datastore& ds, ctx::Session& session, const std::string& ns,
                                const std::string& db, const std::string& ac,
                                const sql::DefineAccessStatement& method, const sql::RecordAccess& record,
                                sql::Object credentials) {
  // record.signin is dereferenced unchecked, so callers must have found the clause present, as
  // access_flow does.
  sql::Thing rid = TRY(clause_record(ds, session, ns, db, *record.signin, std::move(credentials),
                                     err::AccessRecordSigninQueryFailed()));
  return record_session(ds, session, ns, db, ac, method, record, std::move(rid), false);
}

// Reads the access method and hands over to the flow for its kind. With no db the method is looked
// up on the namespace.
Result<std::string> access_flow(const Datastore& ds, ctx::Session& session, const std::string& ns,
                                const std::optional<std::string>& db, const std::string& ac,
                                sql::Object credentials) {
  Shared<sql::DefineAccessStatement> method;
  {
    auto tx = TRY(ds.transaction(kvs::TransactionType::Read, kvs::LockType::Optimistic));
    auto m = db ? tx->get_db_access(ns, *db, ac) : tx->get_ns_access(ns, ac);
    auto cancelled = tx->cancel();
    // Each lookup error is reported as AccessNotFound, not only a missing definition.
    if (!m) return fail(err::AccessNotFound());
    TRY(std::move(cancelled));
    // Keeps the definition alive past its transaction; the flows below take references into it.
    method = std::move(*m);
  }
  if (const auto* b = std::get_if<sql::AccessType::Bearer>(&method->kind.v)) {
    // Tested before the issuer, so while the setting is off every bearer method answers
    // InvalidAuth, whatever its definition holds.
    if (!cnf::EXPERIMENTAL_BEARER_ACCESS.get()) return fail(err::InvalidAuth());
    if (!b->v.jwt.issue) return fail(err::AccessMethodMismatch());
    return bearer_flow(ds, session, ns, db, ac, *method, b->v, std::move(credentials));
  }
  const auto* r = std::get_if<sql::AccessType::Record>(&method->kind.v);
  // A record method needs a database, so one reached through the namespace alone is a mismatch, as
  // is a kind that is neither bearer nor record.
  if (!r || !db || !r->v.jwt.issue) return fail(err::AccessMethodMismatch());
  if (!r->v.signin) return fail(err::AccessRecordNoSignin());
  return record_flow(ds, session, ns, *db, ac, *method, r->v, std::move(credentials));
}

}  // namespace

Result<std::string> root_user(const Datastore& ds, ctx::Session& session, const std::string& user,
                              const std::string& pass) {
  return user_flow(ds, session, UserLevel::Root, {}, {}, user, pass);
}

Result<std::string> ns_user(const Datastore& ds, ctx::Session& session, const std::string& ns,
                            const std::string& user, const std::string& pass) {
  return user_flow(ds, session, UserLevel::Ns, ns, {}, user, pass);
}

Result<std::string> db_user(const Datastore& ds, ctx::Session& session, const std::string& ns,
                            const std::string& db, const std::string& user, const std::string& pass) {
  return user_flow(ds, session, UserLevel::Db, ns, db, user, pass);
}

Result<std::string> ns_access(const Datastore& ds, ctx::Session& session, const std::string& ns,
                              const std::string& ac, sql::Object credentials) {
  return access_flow(ds, session, ns, std::nullopt, ac, std::move(credentials));
}

Result<std::string> db_access(const Datastore& ds, ctx::Session& session, const std::string& ns,
                              const std::string& db, const std::string& ac, sql::Object credentials) {
  return access_flow(ds, session, ns, db, ac, std::move(credentials));
}

// Chooses the target from the keys present. NS, DB, user and pass give a database user, NS with
// user and pass a namespace user, user and pass alone a root user. When AC is given with NS, the
// access method is used and any user or pass is left to it.
Result<std::string> signin(const Datastore& ds, ctx::Session& session, sql::Object credentials) {
  for (const auto& [_, v] : credentials) TRY(sql::value_ops::check_computed(v));
  auto ns = credential(credentials, "NS", "ns");
  auto db = credential(credentials, "DB", "db");
  auto ac = credential(credentials, "AC", "ac");
  // Without this test, credentials with DB, user and pass but no NS would go on to be tried as a
  // root user.
  if (!ns && (db || ac)) return fail(err::NoSigninTarget());
  if (ns && ac) {
    if (db) return db_access(ds, session, *ns, *db, *ac, std::move(credentials));
    return ns_access(ds, session, *ns, *ac, std::move(credentials));
  }
  auto user = credentials.find("user");
  // Unlike the target keys, these two are matched in lower case only.
  auto pass = credentials.find("pass");
  if (user == credentials.end() || pass == credentials.end()) return fail(err::MissingUserOrPass());
  const std::string u = user->second.as_raw_string();
  const std::string p = pass->second.as_raw_string();
  if (ns && db) return db_user(ds, session, *ns, *db, u, p);
  if (ns) return ns_user(ds, session, *ns, u, p);
  return root_user(ds, session, u, p);
}

// Works only through a database's record method, so all three names are required and there is no
// system user or bearer path. The checks on the method come before its SIGNUP clause runs, since
// that clause may create the record.
Result<std::string> signup(const Datastore& ds, ctx::Session& session, sql::Object credentials) {
  for (const auto& [_, v] : credentials) TRY(sql::value_ops::check_computed(v));
  auto ns = credential(credentials, "NS", "ns");
  auto db = credential(credentials, "DB", "db");
  auto ac = credential(credentials, "AC", "ac");
  if (!ns || !db || !ac) return fail(err::InvalidSignup());
  Shared<sql::DefineAccessStatement> method;
  {
    auto tx = TRY(ds.transaction(kvs::TransactionType::Read, kvs::LockType::Optimistic));
    auto m = tx->get_db_access(*ns, *db, *ac);
    auto cancelled = tx->cancel();
    if (!m) return fail(err::AccessNotFound());
    TRY(std::move(cancelled));
    method = std::move(*m);
  }
  const auto* record = std::get_if<sql::AccessType::Record>(&method->kind.v);
  if (!record || !record->v.jwt.issue) return fail(err::AccessMethodMismatch());
  if (!record->v.signup) return fail(err::AccessRecordNoSignup());
  sql::Thing rid = TRY(clause_record(ds, session, *ns, *db, *record->v.signup, std::move(credentials),
                                     err::AccessRecordSignupQueryFailed()));
  // The final argument asks for the sign-up form of nbf; sign-in passes false. The new session and
  // token then come from the same steps as a sign-in, AUTHENTICATE clause included.
  return record_session(ds, session, *ns, *db, *ac, *method, record->v, std::move(rid), true);
}

}  // namespace engine::ds::iam
