/*
 * Converts catalogue definitions, nodes and live queries into plain objects, through one overload
 * of to_structure_object per type. Small helpers at the top fix how shared parts look: names as
 * strings, expressions as formatted text, permissions as a boolean or text. Larger overloads call
 * the smaller ones, so an access definition nests its JWT object and a table or field nests its
 * permissions. Access keys are written exactly as the definition holds them, so a caller that
 * wants them hidden passes the result of redacted instead of the definition itself.
 */
#include "engine/dbs/stmt/structure.h"

#include "engine/kvs/node/node.h"
#include "engine/sql/escape.h"
#include "engine/sql/fmt.h"
#include "engine/sql/fmt_statement.h"
#include "engine/sql/kind.h"
#include "engine/sql/statement/access.h"
#include "engine/sql/statement/data.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/statement.h"

namespace engine::dbs::stmt {

namespace {

using sql::Value;

// Formats v with its sql::fmt overload and wraps the text in a string value, so the reader gets
// source text and not a nested structure.
template <class T>
Value text_of(const T& v) {
  std::string s;
  sql::Out o(s);
  sql::fmt(o, v);
  return Value(std::string_view(s));
}

Value str(std::string_view s) { return Value(s); }

// An unset duration becomes a default Value, which prints as NONE, so the key stays in the object.
Value duration_or_none(const std::optional<sql::Duration>& d) { return d ? Value(*d) : Value(); }

// The first three levels are fixed words; what remains must be a scope, whose name is escaped as
// an identifier after "SCOPE ".
Value base_text(const sql::Base& b) {
  if (std::holds_alternative<sql::Base::Root>(b.v)) return str("ROOT");
  if (std::holds_alternative<sql::Base::Ns>(b.v)) return str("NAMESPACE");
  if (std::holds_alternative<sql::Base::Db>(b.v)) return str("DATABASE");
  return Value(std::string_view("SCOPE " + sql::escape::ident_text(std::get<sql::Base::Sc>(b.v).v)));
}

// The type of the result tells the cases apart: NONE is false, FULL is true, and a condition is a
// string with its expression.
Value permission(const sql::Permission& p) {
  if (std::holds_alternative<sql::Permission::None>(p.v)) return Value(false);
  if (std::holds_alternative<sql::Permission::Full>(p.v)) return Value(true);
  return text_of(std::get<sql::Permission::Specific>(p.v).v);
}

// Adds the key only when there is a comment, so a definition without one has no "comment" entry at
// all, not a NONE.
void comment(sql::Object& o, const std::optional<sql::Strand>& c) {
  if (c) o.insert_or_assign("comment", str(*c));
}

// Indexes the table by the enum's numeric value, so the names must stay in the order of
// sql::Algorithm; adding or moving an enumerator means changing this table too.
Value algorithm(sql::Algorithm a) {
  static constexpr std::string_view kNames[] = {"EDDSA", "ES256", "ES384", "ES512", "HS256", "HS384", "HS512",
                                                "PS256", "PS384", "PS512", "RS256", "RS384", "RS512"};
  return str(kNames[static_cast<std::size_t>(a)]);
}

// Shared by the verify and issuer parts, which therefore have the same shape. The key is copied
// into the object as given, redacted or not.
Value alg_key(sql::Algorithm a, std::string_view key) {
  sql::Object o;
  o.insert_or_assign("alg", algorithm(a));
  o.insert_or_assign("key", str(key));
  return Value(std::move(o));
}

// The table names of a record kind; nothing for any other kind.
std::optional<Value> record_tables(const std::optional<sql::Kind>& k) {
  if (!k) return std::nullopt;
  const auto* r = std::get_if<sql::Kind::Record>(&k->v);
  if (!r) return std::nullopt;
  // A record kind that names no table yields an empty array, which differs from the nullopt above:
  // the caller then still writes the key.
  sql::Array names;
  for (const sql::Table& t : r->tables) names.push_back(str(t.name));
  return Value(std::move(names));
}

// Keeps order and duplicates; an empty list gives an empty array.
Value strings(const std::vector<std::string>& list) {
  sql::Array a;
  for (const auto& s : list) a.push_back(str(s));
  return Value(std::move(a));
}

// Works for any definition type with a name and an optional comment.
template <class T>
Value name_and_comment(const T& d) {
  sql::Object o;
  o.insert_or_assign("name", str(d.name));
  comment(o, d.comment);
  return Value(std::move(o));
}

// Overwrites secrets in place, so it must be given a copy. A JWKS source holds a URL and no key,
// and is left alone.
void redact(sql::JwtAccess& j) {
  if (auto* k = std::get_if<sql::JwtAccessVerify::Key>(&j.verify.v)) {
    const sql::Algorithm a = k->v.alg;
    // With the HMAC algorithms the verifying key can also sign tokens, so it is a secret. For the
    // others, such as RS256, verification uses a public key, which stays readable.
    if (a == sql::Algorithm::Hs256 || a == sql::Algorithm::Hs384 || a == sql::Algorithm::Hs512)
      k->v.key = std::string(sql::kRedacted);
  }
  // The issuer key signs, so it is hidden whatever its algorithm: an RS256 issuer key is replaced
  // although an RS256 verification key is kept.
  if (j.issue) j.issue->key = std::string(sql::kRedacted);
}

}  // namespace

// Works on a copy, since the definition passed in may still be needed with its real keys. A JWT
// access holds its JwtAccess directly, while the other kinds keep it in a jwt member; hence the
// two branches.
sql::DefineAccessStatement redacted(const sql::DefineAccessStatement& d) {
  sql::DefineAccessStatement r = d;
  std::visit(
      [](auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, sql::AccessType::Jwt>) redact(t.v);
        else redact(t.v.jwt);
      },
      r.kind.v);
  return r;
}

Value to_structure_object(const sql::DefineNamespaceStatement& d) { return name_and_comment(d); }
Value to_structure_object(const sql::DefineDatabaseStatement& d) { return name_and_comment(d); }

Value to_structure_object(const sql::DefineUserStatement& d) {
  sql::Object o;
  o.insert_or_assign("name", str(d.name));
  o.insert_or_assign("base", base_text(d.base));
  // A password hash is a secret: it is never shown.
  o.insert_or_assign("hash", str(sql::kRedacted));
  // Roles and both durations are written even when empty or unset, so a user without them shows an
  // empty array and two NONE values.
  o.insert_or_assign("roles", strings(d.roles));
  sql::Object duration;
  duration.insert_or_assign("token", duration_or_none(d.duration.token));
  duration.insert_or_assign("session", duration_or_none(d.duration.session));
  o.insert_or_assign("duration", Value(std::move(duration)));
  comment(o, d.comment);
  return Value(std::move(o));
}

// Verification by key gives { alg, key }, verification by JWKS gives { url }; a reader tells them
// apart by their keys. "issuer" appears only when the access can issue tokens. Nothing is redacted
// here.
Value to_structure_object(const sql::JwtAccess& j) {
  sql::Object o;
  if (const auto* k = std::get_if<sql::JwtAccessVerify::Key>(&j.verify.v)) {
    o.insert_or_assign("verify", alg_key(k->v.alg, k->v.key));
  } else {
    sql::Object url;
    url.insert_or_assign("url", str(std::get<sql::JwtAccessVerify::Jwks>(j.verify.v).v.url));
    o.insert_or_assign("verify", Value(std::move(url)));
  }
  if (j.issue) o.insert_or_assign("issuer", alg_key(j.issue->alg, j.issue->key));
  return Value(std::move(o));
}

// The visit fills two objects at once, because which durations are shown depends on the access
// kind. Both are moved into the result only after it has run.
Value to_structure_object(const sql::DefineAccessStatement& d) {
  sql::Object o;
  o.insert_or_assign("name", str(d.name));
  o.insert_or_assign("base", base_text(d.base));
  if (d.authenticate) o.insert_or_assign("authenticate", text_of(*d.authenticate));
  sql::Object duration;
  // The session duration applies to every kind, so it is set before the visit; the branches add
  // the others.
  duration.insert_or_assign("session", duration_or_none(d.duration.session));
  sql::Object kind;
  std::visit(
      [&](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, sql::AccessType::Record>) {
          duration.insert_or_assign("token", duration_or_none(d.duration.token));
          kind.insert_or_assign("kind", str("RECORD"));
          kind.insert_or_assign("jwt", to_structure_object(t.v.jwt));
          // Signup and signin are independent of each other, and each is left out when not
          // defined.
          if (t.v.signup) kind.insert_or_assign("signup", text_of(*t.v.signup));
          if (t.v.signin) kind.insert_or_assign("signin", text_of(*t.v.signin));
        } else if constexpr (std::is_same_v<T, sql::AccessType::Jwt>) {
          // A token lifetime is shown only if this access issues tokens: without an issuer the
          // duration object holds just "session", even when d.duration.token is set.
          if (t.v.issue) duration.insert_or_assign("token", duration_or_none(d.duration.token));
          kind.insert_or_assign("kind", str("JWT"));
          kind.insert_or_assign("jwt", to_structure_object(t.v));
        } else {
          // What is left is the bearer kind, the only one that shows a grant duration.
          duration.insert_or_assign("grant", duration_or_none(d.duration.grant));
          duration.insert_or_assign("token", duration_or_none(d.duration.token));
          kind.insert_or_assign("kind", str("BEARER"));
          kind.insert_or_assign("subject", str(t.v.subject == sql::BearerAccessSubject::User ? "USER" : "RECORD"));
          kind.insert_or_assign("jwt", to_structure_object(t.v.jwt));
        }
      },
      d.kind.v);
  o.insert_or_assign("duration", Value(std::move(duration)));
  o.insert_or_assign("kind", Value(std::move(kind)));
  comment(o, d.comment);
  return Value(std::move(o));
}

Value to_structure_object(const kvs::Node& n) {
  sql::Object o;
  o.insert_or_assign("id", Value(n.id));
  // Heartbeats are milliseconds since the epoch, far inside 2^63.
  o.insert_or_assign("seen", Value(static_cast<std::int64_t>(n.heartbeat.value)));
  // The flag is inverted: an archived node shows active: false.
  o.insert_or_assign("active", Value(!n.archived));
  return Value(std::move(o));
}

Value to_structure_object(const sql::DefineAnalyzerStatement& d) {
  sql::Object o;
  o.insert_or_assign("name", str(d.name));
  if (d.function) o.insert_or_assign("function", str(*d.function));
  if (d.tokenizers) {
    // Indexed by the numeric value of sql::Tokenizer, so the order here must follow that enum.
    static constexpr std::string_view kNames[] = {"BLANK", "CAMEL", "CLASS", "PUNCT"};
    sql::Array a;
    for (sql::Tokenizer t : *d.tokenizers) a.push_back(str(kNames[static_cast<std::size_t>(t)]));
    o.insert_or_assign("tokenizers", Value(std::move(a)));
  }
  // An absent filter list leaves the key out, while a list that is present but empty gives an
  // empty array. Tokenizers above behave the same way.
  if (d.filters) {
    sql::Array a;
    for (const sql::Filter& f : *d.filters) a.push_back(text_of(f));
    o.insert_or_assign("filters", Value(std::move(a)));
  }
  comment(o, d.comment);
  return Value(std::move(o));
}

Value to_structure_object(const sql::DefineFunctionStatement& d) {
  sql::Object o;
  o.insert_or_assign("name", str(d.name));
  sql::Array args;
  // Each parameter is a two-element array of name and kind text, in declaration order, so
  // positions match those of a call.
  for (const auto& [name, kind] : d.args) args.push_back(Value(sql::Array{str(name), text_of(kind)}));
  o.insert_or_assign("args", Value(std::move(args)));
  o.insert_or_assign("block", text_of(d.block));
  o.insert_or_assign("permissions", permission(d.permissions));
  comment(o, d.comment);
  // Written only for a declared return kind; without one the key is missing.
  if (d.returns) o.insert_or_assign("returns", text_of(*d.returns));
  return Value(std::move(o));
}

Value to_structure_object(const sql::DefineModelStatement& d) {
  sql::Object o;
  o.insert_or_assign("name", str(d.name));
  // The version is a separate string and is not joined to the name.
  o.insert_or_assign("version", str(d.version));
  o.insert_or_assign("permissions", permission(d.permissions));
  comment(o, d.comment);
  return Value(std::move(o));
}

Value to_structure_object(const sql::DefineParamStatement& d) {
  sql::Object o;
  o.insert_or_assign("name", str(d.name));
  // The value is shown as its formatted text, so a reader gets a string whatever type the
  // parameter has.
  o.insert_or_assign("value", text_of(d.value));
  o.insert_or_assign("permissions", permission(d.permissions));
  comment(o, d.comment);
  return Value(std::move(o));
}

// Always has all four keys, each a boolean or a condition's text, so full access and no access are
// both spelled out.
Value to_structure_object(const sql::Permissions& p) {
  sql::Object o;
  o.insert_or_assign("select", permission(p.select));
  o.insert_or_assign("create", permission(p.create));
  o.insert_or_assign("update", permission(p.update));
  o.insert_or_assign("delete", permission(p.delete_));
  return Value(std::move(o));
}

Value to_structure_object(const sql::DefineTableStatement& d) {
  sql::Object o;
  o.insert_or_assign("name", str(d.name));
  o.insert_or_assign("drop", Value(d.drop));
  o.insert_or_assign("full", Value(d.full));
  // The table type is an object even for ANY and NORMAL, where it has the single key "kind", so
  // readers can look in the same place for each type.
  sql::Object kind;
  if (std::holds_alternative<sql::TableType::Any>(d.kind.v)) {
    kind.insert_or_assign("kind", str("ANY"));
  } else if (std::holds_alternative<sql::TableType::Normal>(d.kind.v)) {
    kind.insert_or_assign("kind", str("NORMAL"));
  } else {
    const sql::Relation& r = std::get<sql::TableType::Relation>(d.kind.v).v;
    kind.insert_or_assign("kind", str("RELATION"));
    // "in" and "out" are written only if that side is a record kind. A relation from person to
    // post gives in: ['person'] and out: ['post']; an unrestricted side has no key.
    if (auto in = record_tables(r.from)) kind.insert_or_assign("in", std::move(*in));
    if (auto out = record_tables(r.to)) kind.insert_or_assign("out", std::move(*out));
    kind.insert_or_assign("enforced", Value(r.enforced));
  }
  o.insert_or_assign("kind", Value(std::move(kind)));
  if (d.view) o.insert_or_assign("view", text_of(*d.view));
  if (d.changefeed) {
    sql::Object cf;
    // The expiry goes in as text, unlike the durations of users and access definitions, which stay
    // duration values.
    cf.insert_or_assign("expiry", text_of(Value(d.changefeed->expiry)));
    cf.insert_or_assign("original", Value(d.changefeed->store_diff));
    o.insert_or_assign("changefeed", Value(std::move(cf)));
  }
  o.insert_or_assign("permissions", to_structure_object(d.permissions));
  comment(o, d.comment);
  return Value(std::move(o));
}

// Wraps each name in an object of its own, so two tables a and b give [{ name: 'a' }, { name: 'b'
// }].
Value to_structure_object(const std::vector<sql::TableConfig>& tables) {
  sql::Array a;
  for (const sql::TableConfig& t : tables) {
    sql::Object o;
    o.insert_or_assign("name", str(t.name));
    a.push_back(Value(std::move(o)));
  }
  return Value(std::move(a));
}

Value to_structure_object(const sql::DefineConfigStatement& d) {
  // std::get throws if inner holds another alternative, so a new kind of configuration needs its
  // own branch before this line.
  const sql::GraphQLConfig& g = std::get<sql::ConfigInner::GraphQL>(d.inner.v).v;
  auto listed = [](const char* key, Value list) {
    sql::Object o;
    o.insert_or_assign(key, std::move(list));
    return Value(std::move(o));
  };
  // The setting has four forms: NONE, the string 'AUTO', { include: [...] } or { exclude: [...] }.
  // Functions below use the same forms, but list plain names where tables list objects.
  Value tables = std::visit(
      [&](const auto& t) -> Value {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, sql::TablesConfig::None>) return Value();
        else if constexpr (std::is_same_v<T, sql::TablesConfig::Auto>) return str("AUTO");
        else if constexpr (std::is_same_v<T, sql::TablesConfig::Include>) return listed("include", to_structure_object(t.v));
        else return listed("exclude", to_structure_object(t.v));
      },
      g.tables.v);
  Value functions = std::visit(
      [&](const auto& f) -> Value {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, sql::FunctionsConfig::None>) return Value();
        else if constexpr (std::is_same_v<T, sql::FunctionsConfig::Auto>) return str("AUTO");
        else if constexpr (std::is_same_v<T, sql::FunctionsConfig::Include>) return listed("include", strings(f.v));
        else return listed("exclude", strings(f.v));
      },
      g.functions.v);
  sql::Object inner;
  inner.insert_or_assign("tables", std::move(tables));
  inner.insert_or_assign("functions", std::move(functions));
  sql::Object o;
  o.insert_or_assign("graphql", Value(std::move(inner)));
  return Value(std::move(o));
}

Value to_structure_object(const sql::DefineEventStatement& d) {
  sql::Object o;
  o.insert_or_assign("name", str(d.name));
  o.insert_or_assign("what", str(d.what));
  o.insert_or_assign("when", text_of(d.when));
  // One text per action, in the order they are defined; the array is there even if it has a single
  // element.
  sql::Array then;
  for (const Value& v : d.then.v) then.push_back(text_of(v));
  o.insert_or_assign("then", Value(std::move(then)));
  comment(o, d.comment);
  return Value(std::move(o));
}

Value to_structure_object(const sql::DefineFieldStatement& d) {
  sql::Object o;
  // A field name is formatted rather than copied as a string, since it can be a path and not just
  // one identifier.
  o.insert_or_assign("name", text_of(d.name));
  o.insert_or_assign("what", str(d.what));
  o.insert_or_assign("flex", Value(d.flex));
  // Kind, value, assert and default are each left out when unset, whereas flex and readonly are
  // always written as booleans.
  if (d.kind) o.insert_or_assign("kind", text_of(*d.kind));
  if (d.value) o.insert_or_assign("value", text_of(*d.value));
  if (d.assert_) o.insert_or_assign("assert", text_of(*d.assert_));
  if (d.default_) o.insert_or_assign("default", text_of(*d.default_));
  o.insert_or_assign("readonly", Value(d.readonly));
  o.insert_or_assign("permissions", to_structure_object(d.permissions));
  comment(o, d.comment);
  return Value(std::move(o));
}

Value to_structure_object(const sql::DefineIndexStatement& d) {
  sql::Object o;
  o.insert_or_assign("name", str(d.name));
  o.insert_or_assign("what", str(d.what));
  // The columns become one string, not an array: a and b give "a, b". The separator is added only
  // once cols holds text, so there is none in front of the first column.
  std::string cols;
  for (const sql::Idiom& c : d.cols.v) {
    if (!cols.empty()) cols += ", ";
    sql::fmt(cols, c);
  }
  o.insert_or_assign("cols", Value(std::string_view(cols)));
  o.insert_or_assign("index", text_of(d.index));
  comment(o, d.comment);
  return Value(std::move(o));
}

// Shows what the live query selects, not who registered it: the object has the expression, the
// source and, when present, the condition and the fetch list.
Value to_structure_object(const sql::LiveStatement& d) {
  sql::Object o;
  o.insert_or_assign("expr", text_of(d.expr));
  o.insert_or_assign("what", text_of(d.what));
  if (d.cond) o.insert_or_assign("cond", text_of(d.cond->v));
  if (d.fetch) {
    sql::Array a;
    for (const sql::Fetch& f : d.fetch->v) a.push_back(text_of(f.v));
    o.insert_or_assign("fetch", Value(std::move(a)));
  }
  return Value(std::move(o));
}

}  // namespace engine::dbs::stmt
