// DEFINE USER and DEFINE ACCESS, their JWT settings and the random keys
// filled in where no key is written.
#include <algorithm>
#include <cctype>

#include "base/argon2/argon2.h"
#include "engine/cnf/settings.h"
#include "engine/sql/statement/statement.h"
#include "engine/syn/define_common.h"
#include "engine/syn/grammar.h"

namespace engine::syn {

namespace {

// True for the HMAC family, where one secret both signs and verifies. parse_jwt_access relies on
// this to decide whether the issuer's key may differ from the verifying key.
bool is_symmetric(sql::Algorithm a) {
  return a == sql::Algorithm::Hs256 || a == sql::Algorithm::Hs384 || a == sql::Algorithm::Hs512;
}

PResult<sql::Algorithm> parse_algorithm(Parser& p) {
  Token t = p.next();
  if (t.kind.tag != TokenTag::Algorithm) return fail(p.unexpected(t, "a valid algorithm"));
  return sql::Algorithm(t.kind.payload);
}

// FOR TOKEN / SESSION [/ GRANT] parts after DURATION; a FOR that no part
// follows stays consumed and ends the clause.
struct Lifetimes {
  // May stay null, in which case GRANT is not recognised as a part and ends the clause;
  // parse_define_user uses it so.
  std::optional<sql::Duration>* grant = nullptr;
  // Token and session are dereferenced without a test, so every caller must supply both.
  std::optional<sql::Duration>* token = nullptr;
  std::optional<sql::Duration>* session = nullptr;
};

// Writes straight into the caller's fields, so a part that isn't named keeps its value. `DURATION
// FOR SESSION 1d` leaves the preset token lifetime of 3600 seconds alone.
PResult<void> parse_durations(Parser& p, Lifetimes l) {
  while (p.eat(Keyword::For)) {
    Token t = p.peek();
    if (t.kind == TokenKind(Keyword::Token)) {
      p.pop_peek();
      Token n = p.peek();
      // A token always has a lifetime.
      if (n.kind == TokenKind(Keyword::None)) return fail(p.unexpected(n, "a token duration"));
      *l.token = TRY(p.parse_duration());
    } else if (t.kind == TokenKind(Keyword::Session)) {
      p.pop_peek();
      if (p.eat(Keyword::None)) {
        // NONE empties the optional, which also undoes a session duration given earlier in the
        // statement.
        l.session->reset();
      } else {
        *l.session = TRY(p.parse_duration());
      }
    } else if (l.grant && t.kind == TokenKind(Keyword::Grant)) {
      p.pop_peek();
      if (p.eat(Keyword::None)) {
        l.grant->reset();
      } else {
        *l.grant = TRY(p.parse_duration());
      }
    } else {
      return {};
    }
    // The comma between parts is optional: `FOR TOKEN 1h, FOR SESSION 1d` and the same text
    // without it read alike.
    p.eat(TokenTag::Comma);
  }
  return {};
}

PResult<sql::RecordAccess> default_record_access(Span at) {
  sql::RecordAccess r;
  r.jwt = TRY(default_jwt_access(at));
  return r;
}

// WITH JWT settings after an access type, or the defaults kept.
PResult<void> parse_with_jwt(Parser& p, sql::JwtAccess& jwt) {
  // Callers fill jwt with defaults first, so returning early leaves a usable setting. Once WITH is
  // consumed, JWT must follow, and the parsed settings replace the defaults whole, generated key
  // included.
  if (!p.eat(Keyword::With)) return {};
  TRY(expect(p, Keyword::Jwt));
  jwt = TRY(parse_jwt_access(p));
  return {};
}

bool is_role(std::string_view name) {
  std::string lower(name);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes. Only this copy is lowered; the role is stored as
  // written.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return lower == "owner" || lower == "editor" || lower == "viewer";
}

}  // namespace

// Returns n letters and digits. If the random source fails, the whole parse fails at the given
// span, and no shorter key is returned.
PResult<std::string> random_key(std::size_t n, Span at) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // 248 = 4 * 62: bytes from 248 up are dropped so every character is
  // equally likely.
  constexpr unsigned kLimit = 248;
  std::string out;
  out.reserve(n);
  // On average 186 of 192 bytes pass the limit (192 * 248 / 256), so one fill is normally enough
  // for the 128 characters requested in this file.
  std::uint8_t buf[192];
  while (out.size() < n) {
    if (auto r = base::argon2::random_bytes(buf); !r) return fail(error_at(r.error(), at));
    for (std::uint8_t b : buf) {
      if (b >= kLimit) continue;
      // Byte 247 gives 247 % 62 = 61, the last character, `9`. Were 248 to 255 kept, they would
      // map to 0 to 7 and favour `A` to `H`.
      out.push_back(kAlphabet[b % kAlphabet.size()]);
      if (out.size() == n) break;
    }
  }
  return out;
}

PResult<sql::JwtAccess> default_jwt_access(Span at) {
  std::string key = TRY(random_key(128, at));
  sql::JwtAccess j;
  // The key is copied here and moved on the next line, so this order matters. Both sides must hold
  // the same secret for issued tokens to verify.
  j.verify.v = sql::JwtAccessVerify::Key{sql::JwtAccessVerifyKey{sql::Algorithm::Hs512, key}};
  j.issue = sql::JwtAccessIssue{sql::Algorithm::Hs512, std::move(key)};
  return j;
}

PResult<sql::JwtAccess> parse_jwt_access(Parser& p) {
  sql::JwtAccess j;
  // Collects the issuer settings apart from the result. It reaches j.issue only for a symmetric
  // algorithm or after WITH ISSUER, and is dropped otherwise.
  sql::JwtAccessIssue pending{sql::Algorithm::Hs512, TRY(random_key(128, p.last_span()))};
  Token t = p.next();
  if (t.kind == TokenKind(Keyword::Algorithm)) {
    sql::Algorithm a = TRY(parse_algorithm(p));
    Token k = p.next();
    if (k.kind != TokenKind(Keyword::Key)) return fail(p.unexpected(k, "a key"));
    std::string key = TRY(p.parse_strand());
    // Makes the verifying algorithm the issuer's default, so WITH ISSUER may leave ALGORITHM out.
    pending.alg = a;
    if (is_symmetric(a)) {
      // A symmetric method issues with the key it verifies with.
      pending.key = key;
      j.issue = pending;
    }
    j.verify.v = sql::JwtAccessVerify::Key{sql::JwtAccessVerifyKey{a, std::move(key)}};
  } else if (t.kind == TokenKind(Keyword::Url)) {
    j.verify.v = sql::JwtAccessVerify::Jwks{sql::JwtAccessVerifyJwks{TRY(p.parse_strand())}};
  } else {
    return fail(p.unexpected(t, "`ALGORITHM`, or `URL`"));
  }
  if (!p.eat(Keyword::With)) return j;
  TRY(expect(p, Keyword::Issuer));
  // Points into j.verify, which must not be reassigned while this is in use. It is null for the
  // URL form, so the comparisons below are skipped there.
  const auto* vkey = std::get_if<sql::JwtAccessVerify::Key>(&j.verify.v);
  while (true) {
    Token c = p.peek();
    if (c.kind == TokenKind(Keyword::Algorithm)) {
      p.pop_peek();
      // Peeked before parse_algorithm consumes it, so a mismatch is reported at the algorithm
      // itself.
      Token at = p.peek();
      sql::Algorithm b = TRY(parse_algorithm(p));
      if (vkey && vkey->v.alg != b) return fail(p.unexpected(at, "a compatible algorithm or no algorithm"));
      pending.alg = b;
    } else if (c.kind == TokenKind(Keyword::Key)) {
      p.pop_peek();
      std::string key = TRY(p.parse_strand());
      // For `ALGORITHM HS256 KEY "a"`, an issuer key "b" is refused and only "a" may be repeated.
      // With RS256 the keys may differ, since signing uses the private half of the pair.
      if (vkey && is_symmetric(vkey->v.alg) && key != vkey->v.key)
        return fail(p.unexpected(c, "a symmetric key or no key"));
      pending.key = std::move(key);
    } else {
      break;
    }
  }
  j.issue = std::move(pending);
  return j;
}

PResult<sql::DefineUserStatement> parse_define_user(Parser& p) {
  sql::DefineUserStatement s;
  Head h = TRY(parse_head(p));
  s.if_not_exists = h.if_not_exists, s.overwrite = h.overwrite;
  s.name = TRY(p.parse_ident());
  TRY(expect(p, Keyword::On));
  s.base = TRY(parse_base(p, false));
  // Stands only when ROLES is absent; that clause clears the list first, so Viewer is not added to
  // the named roles.
  s.roles = {"Viewer"};
  s.code = TRY(random_key(128, p.last_span()));
  s.duration.token = sql::Duration::from_secs(3600);
  while (true) {
    if (p.eat(Keyword::Password)) {
      Span at = p.peek().span;
      std::string password = TRY(p.parse_strand());
      // The password is hashed during parsing and the statement keeps the hash alone. PASSWORD and
      // PASSHASH fill the same field, so the later one wins.
      auto hash = base::argon2::hash_password(password);
      if (!hash) return fail(error_at(hash.error(), at));
      s.hash = std::move(*hash);
    } else if (p.eat(Keyword::Passhash)) {
      Span at = p.peek().span;
      std::string hash = TRY(p.parse_strand());
      // A hash no verifier can read would lock the user out for good.
      if (!base::argon2::is_phc(hash))
        return fail(error_at("Invalid PASSHASH: expected a password hash in PHC string form", at));
      s.hash = std::move(hash);
    } else if (p.eat(Keyword::Roles)) {
      s.roles.clear();
      do {
        Token t = p.peek();
        std::string role = TRY(p.parse_ident());
        if (!is_role(role)) return fail(p.unexpected(t, "an existent role"));
        s.roles.push_back(std::move(role));
      } while (p.eat(TokenTag::Comma));
    } else if (p.eat(Keyword::Duration)) {
      TRY(parse_durations(p, {nullptr, &s.duration.token, &s.duration.session}));
    } else if (p.eat(Keyword::Comment)) {
      s.comment = TRY(p.parse_strand());
    } else {
      return s;
    }
  }
}

PResult<sql::DefineAccessStatement> parse_define_access(Parser& p) {
  sql::DefineAccessStatement s;
  Head h = TRY(parse_head(p));
  s.if_not_exists = h.if_not_exists, s.overwrite = h.overwrite;
  s.name = TRY(p.parse_ident());
  TRY(expect(p, Keyword::On));
  // Kept for the end of the function, where a missing TYPE has no token of its own to blame.
  Span level = p.peek().span;
  s.base = TRY(parse_base(p, false));
  const bool at_db = std::holds_alternative<sql::Base::Db>(s.base.v);
  s.duration.token = sql::Duration::from_secs(3600);
  // Stays empty until a TYPE is accepted, which tells an omitted type from an explicit RECORD.
  std::optional<sql::AccessType> kind;
  bool more = true;
  while (more) {
    if (p.eat(Keyword::Type)) {
      Token t = p.peek();
      if (t.kind == TokenKind(Keyword::Jwt)) {
        p.pop_peek();
        kind.emplace().v = sql::AccessType::Jwt{TRY(parse_jwt_access(p))};
      } else if (t.kind == TokenKind(Keyword::Record)) {
        if (!at_db) return fail(p.unexpected(t, "a valid access type at this level"));
        p.pop_peek();
        // Default keys are generated up front and replaced if WITH JWT follows. SIGNUP and SIGNIN
        // have to come before WITH JWT, as the inner loop reads them first.
        sql::RecordAccess r = TRY(default_record_access(t.span));
        while (true) {
          if (p.eat(Keyword::Signup)) {
            r.signup = TRY(parse_value(p));
          } else if (p.eat(Keyword::Signin)) {
            r.signin = TRY(parse_value(p));
          } else {
            break;
          }
        }
        TRY(parse_with_jwt(p, r.jwt));
        kind.emplace().v = sql::AccessType::Record{std::move(r)};
      } else if (t.kind == TokenKind(Keyword::Bearer)) {
        // The setting is checked before anything after TYPE is consumed, so with the feature off
        // BEARER is rejected whatever follows it.
        if (!cnf::EXPERIMENTAL_BEARER_ACCESS.get())
          return fail(p.unexpected(t, "the experimental bearer access feature to be enabled"));
        p.pop_peek();
        sql::BearerAccess b;
        b.jwt = TRY(default_jwt_access(t.span));
        TRY(expect(p, Keyword::For));
        Token f = p.peek();
        if (f.kind == TokenKind(Keyword::User)) {
          p.pop_peek();
          b.subject = sql::BearerAccessSubject::User;
        } else if (f.kind == TokenKind(Keyword::Record) && at_db) {
          p.pop_peek();
          b.subject = sql::BearerAccessSubject::Record;
        } else {
          return fail(p.unexpected(f, at_db ? "either USER or RECORD" : "USER"));
        }
        TRY(parse_with_jwt(p, b.jwt));
        kind.emplace().v = sql::AccessType::Bearer{std::move(b)};
      } else {
        // TYPE stays consumed and the definition ends before the word.
        more = false;
      }
    } else if (p.eat(Keyword::Authenticate)) {
      s.authenticate = TRY(parse_value(p));
    } else if (p.eat(Keyword::Duration)) {
      TRY(parse_durations(p, {&s.duration.grant, &s.duration.token, &s.duration.session}));
    } else if (p.eat(Keyword::Comment)) {
      s.comment = TRY(p.parse_strand());
    } else {
      more = false;
    }
  }
  if (kind) {
    s.kind = std::move(*kind);
  } else {
    // The implied record access is refused where an explicit one would be.
    if (!at_db) return fail(error_at("Unexpected token `RECORD`, expected a valid access type at this level", level));
    s.kind.v = sql::AccessType::Record{TRY(default_record_access(level))};
  }
  return s;
}

}  // namespace engine::syn
