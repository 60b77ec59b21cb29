/*
 * Declares the records behind access methods, the lifetimes of grants, tokens and sessions, the
 * stored grants, and the parsed ACCESS statement. An AccessType leads to a JwtAccess in all three
 * of its forms, and that holds how tokens are verified and, optionally, how they are issued. A
 * stored AccessGrant joins a Subject with a Grant, whose form depends on the kind of method.
 * Choices are variants of small wrapper structs, and the numbers in their descriptions follow the
 * order of the variant.
 */
#pragma once
// Access methods of DEFINE ACCESS with their JWT settings, the durations of
// users and access methods, and the ACCESS statement.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/outline.h"
#include "base/describe.h"
#include "engine/sql/statement/clauses.h"
#include "engine/sql/value.h"
#include "engine/sql/walk_decl.h"

namespace engine::sql {

// JSON web signature algorithms; Hs256 to Hs512 are the symmetric ones.
enum class Algorithm : std::uint8_t {
  // The order matches the numbers described below: Hs512 is the seventh name and has number 6. A
  // name added in the middle would shift those after it, and the assert on the count has to follow
  // an addition.
  EdDSA, Es256, Es384, Es512, Hs256, Hs384, Hs512, Ps256, Ps384, Ps512, Rs256, Rs384, Rs512,
};
DESCRIBE_ENUM(Algorithm, ENUMERATOR(EdDSA, 0), ENUMERATOR(Es256, 1), ENUMERATOR(Es384, 2), ENUMERATOR(Es512, 3),
              ENUMERATOR(Hs256, 4), ENUMERATOR(Hs384, 5), ENUMERATOR(Hs512, 6), ENUMERATOR(Ps256, 7),
              ENUMERATOR(Ps384, 8), ENUMERATOR(Ps512, 9), ENUMERATOR(Rs256, 10), ENUMERATOR(Rs384, 11),
              ENUMERATOR(Rs512, 12))
static_assert(base::describe::enumerators_of<Algorithm>.size() == 13);

// Written in place of key material in every diagnostic text.
inline constexpr std::string_view kRedacted = base::describe::kRedacted;

// With the Hs algorithms the key that verifies is also the key that signs, so this text is as
// secret as the one in JwtAccessIssue and is redacted like it.
struct JwtAccessVerifyKey {
  Algorithm alg = Algorithm::Hs512;
  std::string key;
  DESCRIBE(JwtAccessVerifyKey, FIELD(alg), FIELD(key).redact())
};

// The keys are found at an address instead of being held, so there is no algorithm here and no
// redacted field.
struct JwtAccessVerifyJwks {
  std::string url;
  DESCRIBE(JwtAccessVerifyJwks, FIELD(url))
};

struct JwtAccessVerify {
  struct Key {
    JwtAccessVerifyKey v;
    DESCRIBE_TUPLE(Key, FIELD(v))
  };
  struct Jwks {
    JwtAccessVerifyJwks v;
    DESCRIBE_TUPLE(Jwks, FIELD(v))
  };
  // The variant's own default is its first alternative, a Key with Hs512 and an empty key text.
  std::variant<Key, Jwks> v;
  PINEBOX_OUTLINE_VARIANT(JwtAccessVerify, v)
  DESCRIBE_VARIANTS(JwtAccessVerify, v, ALTERNATIVE(Key, 0), ALTERNATIVE(Jwks, 1))
};
static_assert(std::variant_size_v<decltype(JwtAccessVerify::v)> == 2);

// An asymmetric algorithm signs with a private key and verifies with the public one, so signing
// has its own algorithm and key, separate from `verify`.
struct JwtAccessIssue {
  Algorithm alg = Algorithm::Hs512;
  std::string key;
  DESCRIBE(JwtAccessIssue, FIELD(alg), FIELD(key).redact())
};

// Absent `issue`: the method issues no tokens of its own.
struct JwtAccess {
  JwtAccessVerify verify;
  std::optional<JwtAccessIssue> issue;
  DESCRIBE(JwtAccess, FIELD(verify), FIELD(issue))
};

struct RecordAccess {
  std::optional<Value> signup;
  std::optional<Value> signin;
  JwtAccess jwt;
  DESCRIBE(RecordAccess, FIELD(signup), FIELD(signin), FIELD(jwt))
};

enum class BearerAccessSubject : std::uint8_t { Record, User };
DESCRIBE_ENUM(BearerAccessSubject, ENUMERATOR(Record, 0), ENUMERATOR(User, 1))
static_assert(base::describe::enumerators_of<BearerAccessSubject>.size() == 2);

struct BearerAccess {
  // The default is User, number 1, and not the enumerator with number 0: a zeroed byte would mean
  // Record.
  BearerAccessSubject subject = BearerAccessSubject::User;
  JwtAccess jwt;
  DESCRIBE(BearerAccess, FIELD(subject), FIELD(jwt))
};

struct AccessType {
  struct Record {
    RecordAccess v;
    DESCRIBE_TUPLE(Record, FIELD(v))
  };
  struct Jwt {
    JwtAccess v;
    DESCRIBE_TUPLE(Jwt, FIELD(v))
  };
  struct Bearer {
    BearerAccess v;
    DESCRIBE_TUPLE(Bearer, FIELD(v))
  };
  // Bearer is marked as present since revision 2, so data of revision 1 knows only numbers 0 and
  // 1. Appending an alternative leaves the existing numbers as they are.
  std::variant<Record, Jwt, Bearer> v;
  PINEBOX_OUTLINE_VARIANT(AccessType, v)
  DESCRIBE_REVISION(2)
  DESCRIBE_VARIANTS(AccessType, v, ALTERNATIVE(Record, 0), ALTERNATIVE(Jwt, 1), ALTERNATIVE(Bearer, 2).since(2))
};
static_assert(std::variant_size_v<decltype(AccessType::v)> == 3);

// Absent durations set no lifetime.
struct AccessDuration {
  std::optional<Duration> grant;
  std::optional<Duration> token;
  std::optional<Duration> session;
  DESCRIBE(AccessDuration, FIELD(grant), FIELD(token), FIELD(session))
};

struct UserDuration {
  std::optional<Duration> token;
  std::optional<Duration> session;
  DESCRIBE(UserDuration, FIELD(token), FIELD(session))
};

// Who a grant is for.
struct Subject {
  struct Record {
    Thing v;
    DESCRIBE_TUPLE(Record, FIELD(v))
  };
  struct User {
    Ident v;
    DESCRIBE_TUPLE(User, FIELD(v).ident().identifier())
  };
  std::variant<Record, User> v;
  PINEBOX_OUTLINE_VARIANT(Subject, v)
  DESCRIBE_VARIANTS(Subject, v, ALTERNATIVE(Record, 0), ALTERNATIVE(User, 1))
};
static_assert(std::variant_size_v<decltype(Subject::v)> == 2);

// The part of a stored grant that depends on its access method's kind.
struct GrantJwt {
  // The JWT ID claim of the token, which identifies it even when `token` is absent.
  Uuid jti;
  std::optional<Strand> token;
  DESCRIBE(GrantJwt, FIELD(jti), FIELD(token).ident())
};

struct GrantRecord {
  Uuid rid;
  Uuid jti;
  std::optional<Strand> token;
  DESCRIBE(GrantRecord, FIELD(rid), FIELD(jti), FIELD(token).ident())
};

// `id` repeats the grant's id; `key` is the key text or its digest.
struct GrantBearer {
  Ident id;
  Strand key;
  DESCRIBE(GrantBearer, FIELD(id).ident(), FIELD(key).ident().redact())
};

struct Grant {
  struct Jwt {
    GrantJwt v;
    DESCRIBE_TUPLE(Jwt, FIELD(v))
  };
  struct Record {
    GrantRecord v;
    DESCRIBE_TUPLE(Record, FIELD(v))
  };
  struct Bearer {
    GrantBearer v;
    DESCRIBE_TUPLE(Bearer, FIELD(v))
  };
  // The order differs from AccessType, so an index of one can't be used for the other: Record is 1
  // here and 0 there, Jwt is 0 here and 1 there.
  std::variant<Jwt, Record, Bearer> v;
  DESCRIBE_VARIANTS(Grant, v, ALTERNATIVE(Jwt, 0), ALTERNATIVE(Record, 1), ALTERNATIVE(Bearer, 2))
};
static_assert(std::variant_size_v<decltype(Grant::v)> == 3);

// One stored grant of an access method. Revoked once `revocation` is set.
struct AccessGrant {
  Ident id;
  Ident ac;
  Datetime creation;
  // Independent of `revocation`: a grant can hold both times, and neither field implies the other.
  std::optional<Datetime> expiration;
  std::optional<Datetime> revocation;
  Subject subject;
  Grant grant;
  DESCRIBE(AccessGrant, FIELD(id).ident(), FIELD(ac).ident(), FIELD(creation), FIELD(expiration),
           FIELD(revocation), FIELD(subject), FIELD(grant))
};

struct AccessStatementGrant {
  Ident ac;
  std::optional<Base> base;
  Subject subject;
  DESCRIBE(AccessStatementGrant, FIELD(ac).ident().identifier(), FIELD(base), FIELD(subject))
};

// `gr` names one grant; `cond` is the WHERE form; with ALL both are absent.
struct AccessStatementShow {
  Ident ac;
  std::optional<Base> base;
  std::optional<Ident> gr;
  std::optional<Cond> cond;
  DESCRIBE(AccessStatementShow, FIELD(ac).ident().identifier(), FIELD(base), FIELD(gr).ident().identifier(), FIELD(cond))
};

// Selects grants with the same fields as AccessStatementShow, where leaving out both `gr` and
// `cond` stands for ALL. Leaving them unset is therefore not a neutral default.
struct AccessStatementRevoke {
  Ident ac;
  std::optional<Base> base;
  std::optional<Ident> gr;
  std::optional<Cond> cond;
  DESCRIBE(AccessStatementRevoke, FIELD(ac).ident().identifier(), FIELD(base), FIELD(gr).ident().identifier(), FIELD(cond))
};

// `grace` is zero when no FOR was given.
struct AccessStatementPurge {
  Ident ac;
  std::optional<Base> base;
  // The two flags are independent, so one statement can name both kinds of grant.
  bool expired = false;
  bool revoked = false;
  Duration grace;
  DESCRIBE(AccessStatementPurge, FIELD(ac).ident().identifier(), FIELD(base), FIELD(expired), FIELD(revoked), FIELD(grace))
};

// Inside this struct a plain `Grant` means the wrapper of the command, not the stored data of the
// same name above.
struct AccessStatement {
  struct Grant {
    AccessStatementGrant v;
    DESCRIBE_TUPLE(Grant, FIELD(v))
  };
  struct Show {
    AccessStatementShow v;
    DESCRIBE_TUPLE(Show, FIELD(v))
  };
  struct Revoke {
    AccessStatementRevoke v;
    DESCRIBE_TUPLE(Revoke, FIELD(v))
  };
  struct Purge {
    AccessStatementPurge v;
    DESCRIBE_TUPLE(Purge, FIELD(v))
  };
  std::variant<Grant, Show, Revoke, Purge> v;
  PINEBOX_OUTLINE_VARIANT(AccessStatement, v)
  DESCRIBE_VARIANTS(AccessStatement, v, ALTERNATIVE(Grant, 0), ALTERNATIVE(Show, 1), ALTERNATIVE(Revoke, 2),
                    ALTERNATIVE(Purge, 3))
  PINEBOX_WALKS(AccessStatement)
};
static_assert(std::variant_size_v<decltype(AccessStatement::v)> == 4);

}  // namespace engine::sql
