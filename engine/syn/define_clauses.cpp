// Clauses the definitions share (permissions, table views, change feeds,
// levels, function names, vector distances and types) and DEFINE TOKEN,
// which is read as the access definition it stands for.
#include "engine/sql/statement/statement.h"
#include "engine/syn/grammar.h"
#include "engine/syn/stmt_detail.h"
#include "engine/syn/stmt_steps.h"
#include "engine/syn/text.h"

namespace engine::syn {

using stmt::expect;
using stmt::peek_is;

namespace {

// Reads what follows one FOR: a comma-separated list of actions and then the single rule they
// share, so `select, create FULL` sets two members to Full. The flags are collected first because
// the rule comes after the names. Actions not named keep whatever perms already holds. With field
// set, DELETE is consumed but assigns nothing.
PResult<void> parse_specific_permission(Parser& p, sql::Permissions& perms, bool field) {
  bool select = false, create = false, update = false, del = false;
  for (;;) {
    Token t = p.next();
    if (t.kind == TokenKind(Keyword::Select)) select = true;
    else if (t.kind == TokenKind(Keyword::Create)) create = true;
    else if (t.kind == TokenKind(Keyword::Update)) update = true;
    else if (t.kind == TokenKind(Keyword::Delete)) del = !field;
    else
      return fail(p.unexpected(t, field ? "'SELECT', 'CREATE' or 'UPDATE'" : "'SELECT', 'CREATE', 'UPDATE' or 'DELETE'"));
    if (!p.eat(TokenTag::Comma)) break;
  }
  sql::Permission rule = TRY(parse_permission_value(p));
  if (select) perms.select = rule;
  if (create) perms.create = rule;
  if (update) perms.update = rule;
  if (del) perms.delete_ = rule;
  return {};
}

sql::Permissions all_rules(sql::Permission rule) { return sql::Permissions{rule, rule, rule, rule}; }

sql::Permission none_rule() { return sql::Permission{sql::Permission::None{}}; }
sql::Permission full_rule() { return sql::Permission{sql::Permission::Full{}}; }

}  // namespace

// NONE and FULL set all four rules at once. FOR instead starts from a base, None for a table and
// Full for a field, and overwrites just the named actions: `FOR select FULL` on a table leaves
// create, update and delete at None.
PResult<sql::Permissions> parse_permission(Parser& p, bool field) {
  Token t = p.next();
  if (t.kind == TokenKind(Keyword::None)) return all_rules(none_rule());
  if (t.kind == TokenKind(Keyword::Full)) return all_rules(full_rule());
  if (t.kind != TokenKind(Keyword::For)) return fail(p.unexpected(t, "'NONE', 'FULL' or 'FOR'"));
  sql::Permissions perms = all_rules(field ? full_rule() : none_rule());
  do {
    TRY(parse_specific_permission(p, perms, field));
    // The comma between two FOR groups is optional. A later group that names the same action
    // replaces the earlier rule.
    p.eat(TokenTag::Comma);
  } while (p.eat(Keyword::For));
  return perms;
}

PResult<sql::Permission> parse_permission_value(Parser& p) {
  Token t = p.next();
  if (t.kind == TokenKind(Keyword::None)) return none_rule();
  if (t.kind == TokenKind(Keyword::Full)) return full_rule();
  if (t.kind == TokenKind(Keyword::Where)) return sql::Permission{sql::Permission::Specific{TRY(parse_value(p))}};
  return fail(p.unexpected(t, "'NONE', 'FULL', or 'WHERE'"));
}

PResult<sql::View> parse_view(Parser& p) {
  TRY(expect(p, Keyword::Select));
  sql::View v;
  // Peeked before the fields are read, because last_span would still point at SELECT here. Joined
  // with last_span after parse_fields, it covers the whole field list, which try_parse_group takes
  // along with the fields.
  Span start = p.peek().span;
  v.expr = TRY(parse_fields(p));
  Span fields_span = start.covers(p.last_span());
  TRY(expect(p, Keyword::From));
  do v.what.push_back(sql::Table{TRY(p.parse_ident())});
  while (p.eat(TokenTag::Comma));
  v.cond = TRY(try_parse_condition(p));
  v.group = TRY(try_parse_group(p, v.expr, fields_span));
  return v;
}

PResult<sql::ChangeFeed> parse_changefeed(Parser& p) {
  sql::ChangeFeed c;
  c.expiry = TRY(p.parse_duration());
  if (p.eat(Keyword::Include)) {
    TRY(expect(p, Keyword::Original));
    c.store_diff = true;
  }
  return c;
}

// scope_allowed decides whether SCOPE and its name are accepted as a level. With it off, SCOPE has
// its own message, separate from the one for other tokens.
PResult<sql::Base> parse_base(Parser& p, bool scope_allowed) {
  Token t = p.next();
  sql::Base b;
  if (t.kind == TokenKind(Keyword::Root)) b.v = sql::Base::Root{};
  else if (t.kind == TokenKind(Keyword::Namespace)) b.v = sql::Base::Ns{};
  else if (t.kind == TokenKind(Keyword::Database)) b.v = sql::Base::Db{};
  else if (t.kind == TokenKind(Keyword::Scope)) {
    if (!scope_allowed) return fail(error_at("Unexpected token `SCOPE`, expected a scope is not allowed here", t.span));
    b.v = sql::Base::Sc{TRY(p.parse_ident())};
  } else {
    return fail(p.unexpected(t, scope_allowed ? "'NAMEPSPACE', 'DATABASE', 'ROOT' or 'SCOPE'"
                                              : "'NAMEPSPACE', 'DATABASE' or 'ROOT'"));
  }
  return b;
}

// The leading fn:: is required but not stored: `fn::a::b` gives "a::b".
PResult<std::string> parse_custom_function_name(Parser& p) {
  Token t = p.next();
  if (t.kind != TokenKind(Keyword::Fn) && t.kind != TokenKind(Keyword::FN)) return fail(p.unexpected(t, "fn"));
  TRY(expect(p, TokenTag::PathSeperator));
  std::string name = TRY(p.parse_ident());
  while (p.eat(TokenTag::PathSeperator)) {
    name += "::";
    name += TRY(p.parse_ident());
  }
  return name;
}

// The distance measures are read by parse_distance of the nearest-neighbour
// operator (operator.h).

PResult<sql::VectorType> parse_vector_type(Parser& p) {
  Token t = p.next();
  // The tag has to be checked before the payload is cast, since the payload is a vector type
  // number only under this tag.
  if (t.kind.tag != TokenTag::VectorType) return fail(p.unexpected(t, "a vector type"));
  switch (syn::VectorType(t.kind.payload)) {
    case syn::VectorType::F64: return sql::VectorType::F64;
    case syn::VectorType::F32: return sql::VectorType::F32;
    case syn::VectorType::I64: return sql::VectorType::I64;
    case syn::VectorType::I32: return sql::VectorType::I32;
    case syn::VectorType::I16: return sql::VectorType::I16;
  }
  return fail(p.unexpected(t, "a vector type"));
}

// Builds the access statement a token definition stands for: head, name and level first, then
// COMMENT and TYPE clauses in any order, where a repeated clause replaces the earlier one.
PResult<sql::DefineAccessStatement> parse_define_token(Parser& p) {
  sql::DefineAccessStatement s;
  if (p.eat(Keyword::If)) {
    TRY(expect(p, Keyword::Not));
    TRY(expect(p, Keyword::Exists));
    s.if_not_exists = true;
  } else if (p.eat(Keyword::Overwrite)) {
    s.overwrite = true;
  }
  s.name = TRY(p.parse_ident());
  TRY(expect(p, Keyword::On));
  sql::Base base = TRY(parse_base(p, true));
  sql::JwtAccess jwt;
  // Without a TYPE clause this freshly drawn 128-character key stays as the verifier. It is drawn
  // even when a TYPE follows, so a failure in random_key fails the statement either way.
  jwt.verify.v = sql::JwtAccessVerify::Key{
      sql::JwtAccessVerifyKey{sql::Algorithm::Hs512, TRY(random_key(128, p.last_span()))}};
  for (;;) {
    if (p.eat(Keyword::Comment)) {
      s.comment = sql::Strand{TRY(p.parse_strand())};
      continue;
    }
    if (!p.eat(Keyword::Type)) break;
    Token t = p.next();
    if (t.kind.tag == TokenTag::Algorithm) {
      TRY(expect(p, Keyword::Value));
      // The token payload is cast directly, so its numbering has to agree with sql::Algorithm.
      jwt.verify.v = sql::JwtAccessVerify::Key{sql::JwtAccessVerifyKey{sql::Algorithm(t.kind.payload), TRY(p.parse_strand())}};
    } else if (t.kind == TokenKind(Keyword::Jwks)) {
      TRY(expect(p, Keyword::Value));
      jwt.verify.v = sql::JwtAccessVerify::Jwks{sql::JwtAccessVerifyJwks{TRY(p.parse_strand())}};
    } else {
      return fail(p.unexpected(t, "a token algorithm or 'JWKS'"));
    }
  }
  // A token on a scope becomes record access at database level with the JWT settings inside it. On
  // the other levels it is plain JWT access and the level is kept.
  if (std::holds_alternative<sql::Base::Sc>(base.v)) {
    s.base.v = sql::Base::Db{};
    sql::RecordAccess r;
    r.jwt = std::move(jwt);
    s.kind.v = sql::AccessType::Record{std::move(r)};
  } else {
    s.base = std::move(base);
    s.kind.v = sql::AccessType::Jwt{std::move(jwt)};
  }
  s.duration.token = sql::Duration::from_secs(3600);
  return s;
}

}  // namespace engine::syn
