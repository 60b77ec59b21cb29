/*
 * Feeds DEFINE, REMOVE and ALTER statements to the parser and checks the parsed values, the error
 * texts and the token each statement leaves unread. The helper run does the shared work: it builds
 * a parser, drops the leading keyword, applies one parse step and keeps the outcome in a Parsed.
 * On top of it, define, remove and alter each fix the step, and get also unpacks one kind of
 * definition. Values are often compared through their debug text. Bearer access depends on a
 * switch read once per process, so its cases run in a child process at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>

#include "base/describe_debug.h"
#include "engine/sql/statement/statement.h"
#include "engine/syn/grammar.h"

namespace engine::syn {
namespace {

using sql::DefineStatement;

// Parses `text` from its first keyword (DEFINE, REMOVE or ALTER); `rest`
// is the display text of the token the statement left unread.
template <class T>
struct Parsed {
  // A failure is kept here and not asserted, so the same helper serves the tests that expect one.
  PResult<T> r;
  // This is the name of the token's kind, not its spelling: an unread name shows as `an
  // identifier` and the end of the text as `Eof`.
  std::string rest;
  std::string error;  // the first message when r failed
};

// Runs one parse step over text. The members of a braced initializer are evaluated left to right,
// so step(p) has finished before p.peek() looks at the next token. Assigning rest ahead of the
// step would record the statement's first token instead.
template <class T, class F>
Parsed<T> run(std::string_view text, F step) {
  auto p = Parser::with_fixed_limits(text);
  // The steps begin after the leading keyword, so it is dropped here. It is not checked: a text
  // passed to the wrong helper would still be parsed by that helper's step.
  p.next();
  Parsed<T> out{step(p), std::string(p.peek().kind.display()), ""};
  // The error is rendered against the same text it was parsed from. Only the first message is
  // kept, which is what the error tables compare; on success the string stays empty.
  if (!out.r) out.error = out.r.error().render(text).errors.at(0);
  return out;
}

Parsed<DefineStatement> define(std::string_view text) { return run<DefineStatement>(text, parse_define); }
// Inside this namespace the name hides the C library's remove from <cstdio>, so a call with a
// plain C string reaches this helper.
Parsed<sql::RemoveStatement> remove(std::string_view text) { return run<sql::RemoveStatement>(text, parse_remove); }
Parsed<sql::AlterStatement> alter(std::string_view text) { return run<sql::AlterStatement>(text, parse_alter); }

// Parses a definition and returns the alternative the caller expects. It uses EXPECT because
// gtest's ASSERT macros need a function that returns void. On a failed parse or another kind it
// reports the text and returns an empty Alt, so the calling test goes on and later checks may fail
// as a consequence.
template <class Alt>
Alt get(std::string_view text) {
  auto d = define(text);
  EXPECT_TRUE(d.r) << text << ": " << d.error;
  if (!d.r) return Alt{};
  EXPECT_TRUE(std::holds_alternative<Alt>(d.r->v)) << text;
  if (!std::holds_alternative<Alt>(d.r->v)) return Alt{};
  return std::get<Alt>(std::move(d.r->v));
}

// Lets values be compared without an equality operator. Two values count as equal when they print
// alike, so a difference the debug text leaves out would not be noticed.
template <class T>
std::string dbg(const T& v) {
  return base::debug_text(v);
}

// Checks the form of a generated key: exactly 128 letters or digits. The cast matters because
// std::isalnum is undefined for negative values, which a plain char can hold.
bool is_key(const std::string& k) {
  if (k.size() != 128) return false;
  for (char c : k)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// Covers which alternative each keyword selects, the IF NOT EXISTS and OVERWRITE flags and where
// the statement stops. The kind column holds positions in the DefineStatement variant, so
// inserting or moving an alternative there shifts these numbers. Short forms such as NS, DB, TB
// and SC must select the same alternative as the full words.
TEST(Define, DispatchHeadAndComment) {
  struct Case {
    const char* text;
    std::size_t kind;  // variant index of DefineStatement
    bool if_not_exists, overwrite;
    const char* rest;
  } cases[] = {
      {"DEFINE NS app", 0, false, false, "Eof"},
      {"define namespace app", 0, false, false, "Eof"},
      {"DEFINE NAMESPACE IF NOT EXISTS app COMMENT \"a\" COMMENT \"b\"", 0, true, false, "Eof"},
      {"DEFINE NAMESPACE IF NOT EXISTS OVERWRITE app", 0, true, false, "an identifier"},
      {"DEFINE NAMESPACE a; DEFINE NAMESPACE b", 0, false, false, ";"},
      {"DEFINE DATABASE OVERWRITE shop CHANGEFEED 1h INCLUDE ORIGINAL COMMENT \"x\"", 1, false, true, "Eof"},
      {"DEFINE DB shop COMMENT \"x\" CHANGEFEED 1h INCLUDE ORIGINAL", 1, false, false, "Eof"},
      {"DEFINE FUNCTION fn::f() { 1 }", 2, false, false, "Eof"},
      {"DEFINE ANALYZER simple", 3, false, false, "Eof"},
      {"DEFINE PARAM $limit", 4, false, false, "Eof"},
      {"DEFINE TB person", 5, false, false, "Eof"},
      {"DEFINE EVENT e ON t", 6, false, false, "Eof"},
      {"DEFINE FIELD f ON t", 7, false, false, "Eof"},
      {"DEFINE INDEX OVERWRITE i ON t", 8, false, true, "Eof"},
      {"DEFINE USER u ON ROOT", 9, false, false, "Eof"},
      {"DEFINE SC account", 11, false, false, "Eof"},
      {"DEFINE ACCESS a ON DB", 11, false, false, "Eof"},
      {"DEFINE CONFIG GRAPHQL", 12, false, false, "Eof"},
  };
  for (const Case& c : cases) {
    auto d = define(c.text);
    ASSERT_TRUE(d.r) << c.text << ": " << d.error;
    EXPECT_EQ(d.r->v.index(), c.kind) << c.text;
    EXPECT_EQ(d.rest, c.rest) << c.text;
    bool ine = false, ow = false;
    // Not every alternative has the two flags. The requires test compiles the reads only for those
    // that do; for the others both stay false, so their rows must say false.
    std::visit([&](const auto& alt) {
      if constexpr (requires { alt.v.if_not_exists; }) ine = alt.v.if_not_exists, ow = alt.v.overwrite;
    }, d.r->v);
    EXPECT_EQ(ine, c.if_not_exists) << c.text;
    EXPECT_EQ(ow, c.overwrite) << c.text;
  }
  auto ns = get<DefineStatement::Namespace>("DEFINE NAMESPACE IF NOT EXISTS app COMMENT \"a\" COMMENT \"b\"").v;
  EXPECT_EQ(ns.name, "app");
  // COMMENT was written twice, and the later text wins.
  EXPECT_EQ(ns.comment, "b");
  EXPECT_FALSE(ns.id);
  // IF is tried before OVERWRITE and only one of them is taken. After IF NOT EXISTS, the word
  // OVERWRITE is therefore read as the name, and `app` is the identifier left over in the table
  // above.
  EXPECT_EQ(get<DefineStatement::Namespace>("DEFINE NAMESPACE IF NOT EXISTS OVERWRITE app").v.name, "OVERWRITE");

  auto db = get<DefineStatement::Database>("DEFINE DATABASE OVERWRITE shop CHANGEFEED 1h INCLUDE ORIGINAL COMMENT \"x\"").v;
  ASSERT_TRUE(db.changefeed);
  EXPECT_EQ(db.changefeed->expiry, sql::Duration::from_secs(3600));
  EXPECT_TRUE(db.changefeed->store_diff);
  EXPECT_EQ(db.comment, "x");
  // The second feed replaces the first as a whole, giving 2 * 86400 = 172800 seconds.
  auto db2 = get<DefineStatement::Database>("DEFINE DATABASE shop CHANGEFEED 1d CHANGEFEED 2d").v;
  ASSERT_TRUE(db2.changefeed);
  EXPECT_EQ(db2.changefeed->expiry, sql::Duration::from_secs(2 * 86400));
  EXPECT_FALSE(db2.changefeed->store_diff);
}

// Each failing statement with its first message.
TEST(Define, Errors) {
  // Messages are compared in full, so a change of wording in the parser shows up here. Keywords
  // are printed in upper case however they were typed (`drop` gives `DROP`), while other names
  // print as `an identifier`. Neighbouring rows often differ in the rule that refuses them: M 256
  // does not fit a byte at all, whereas M 128 fits but its double does not.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"DEFINE", "Unexpected end of file, expected a define statement keyword"},
      {"DEFINE MODEL x", "Unexpected token `MODEL`, expected a define statement keyword"},
      {"DEFINE x", "Unexpected token `an identifier`, expected a define statement keyword"},
      {"DEFINE NAMESPACE IF NOT", "Unexpected end of file, expected EXISTS"},
      {"DEFINE NAMESPACE IF EXISTS app", "Unexpected token `EXISTS`, expected NOT"},
      {"DEFINE NAMESPACE app COMMENT 1", "Unexpected token `a number`, expected a strand"},
      // functions and params
      {"DEFINE FUNCTION fn::f($a int) {}", "Unexpected token `INT`, expected :"},
      {"DEFINE FUNCTION fn::f $a", "Unexpected token `a parameter`, expected ("},
      {"DEFINE FUNCTION fn::f() 1", "Unexpected token `a number`, expected {"},
      {"DEFINE FUNCTION fn::f($a: int $b: int) {}", "Unexpected token `a parameter` expected delimiter `)`"},
      {"DEFINE FUNCTION fn::f() {} PERMISSIONS SOME", "Unexpected token `an identifier`, expected 'NONE', 'FULL', or 'WHERE'"},
      {"DEFINE PARAM lim", "Unexpected token `an identifier`, expected a parameter"},
      // tables
      {"DEFINE TABLE t TYPE EDGE", "Unexpected token `an identifier`, expected `NORMAL`, `RELATION`, or `ANY`"},
      {"DEFINE TABLE t TYPE", "Unexpected end of file, expected `NORMAL`, `RELATION`, or `ANY`"},
      {"DEFINE TABLE t AS 1", "Unexpected token `a number`, expected `SELECT`"},
      {"DEFINE TABLE t AS", "Unexpected end of file, expected `SELECT`"},
      {"DEFINE TABLE t AS (SELECT * FROM person", "Unexpected token `Eof` expected delimiter `)`"},
      {"DEFINE TABLE t PERMISSIONS ALL", "Unexpected token `ALL`, expected 'NONE', 'FULL' or 'FOR'"},
      // indexes
      {"DEFINE INDEX i t", "Unexpected token `an identifier`, expected ON"},
      {"DEFINE INDEX i", "Unexpected end of file, expected ON"},
      {"DEFINE INDEX i ON t HNSW M 16", "Unexpected token `M`, expected DIMENSION"},
      {"DEFINE INDEX i ON t MTREE DIMENSION", "Unexpected end of file, expected an unsigned integer"},
      {"DEFINE INDEX i ON t HNSW DIMENSION 4 M 256", "Invalid integer: number too large to fit in target type"},
      {"DEFINE INDEX i ON t HNSW DIMENSION -4", "Unexpected token `-`"},
      {"DEFINE INDEX i ON t SEARCH BM25(1.2 0.75)", "Unexpected token `a number`, expected ,"},
      {"DEFINE INDEX i ON t SEARCH BM25(1.2, 0.75", "Unexpected token `Eof` expected delimiter `)`"},
      {"DEFINE INDEX i ON t MTREE DIMENSION 3 DIST FAR", "Unexpected token `an identifier`, expected a distance measure"},
      {"DEFINE INDEX i ON t MTREE DIMENSION 3 TYPE U8", "Unexpected token `an identifier`, expected a vector type"},
      // refused parameters: nothing can be indexed with them
      {"DEFINE INDEX i ON t HNSW DIMENSION 0", "Invalid DIMENSION: expected at least 1"},
      {"DEFINE INDEX i ON t MTREE DIMENSION 0", "Invalid DIMENSION: expected at least 1"},
      {"DEFINE INDEX i ON t MTREE DIMENSION 3 CAPACITY 0", "Invalid CAPACITY: expected at least 1"},
      {"DEFINE INDEX i ON t MTREE DIMENSION 3 MTREE_CACHE 0", "Invalid MTREE_CACHE: expected at least 1"},
      {"DEFINE INDEX i ON t SEARCH TERMS_ORDER 0", "Invalid TERMS_ORDER: expected at least 1"},
      {"DEFINE INDEX i ON t SEARCH POSTINGS_CACHE 0", "Invalid POSTINGS_CACHE: expected at least 1"},
      {"DEFINE INDEX i ON t HNSW DIMENSION 3 M 1", "Invalid M: expected at least 2"},
      {"DEFINE INDEX i ON t HNSW DIMENSION 3 M 0", "Invalid M: expected at least 2"},
      {"DEFINE INDEX i ON t HNSW DIMENSION 3 M0 0", "Invalid M0: expected at least 1"},
      {"DEFINE INDEX i ON t HNSW DIMENSION 3 M 128",
       "Invalid M: twice M does not fit M0, give M0 for an M of 128 or more"},
      // fields and events
      {"DEFINE FIELD a t", "Unexpected token `an identifier`, expected ON"},
      {"DEFINE FIELD a ON t COMMENT x", "Unexpected token `an identifier`, expected a strand"},
      {"DEFINE FIELD a ON t PERMISSIONS FOR drop FULL",
       "Unexpected token `DROP`, expected 'SELECT', 'CREATE' or 'UPDATE'"},
      {"DEFINE EVENT e ON", "Unexpected end of file, expected an identifier"},
      {"DEFINE EVENT IF e ON t", "Unexpected token `an identifier`, expected NOT"},
      // config
      {"DEFINE CONFIG", "Unexpected end of file, expected a type of config"},
      {"DEFINE CONFIG REST", "Unexpected token `an identifier`, expected a type of config"},
      {"DEFINE CONFIG IF NOT EXISTS OVERWRITE GRAPHQL", "Unexpected token `OVERWRITE`, expected a type of config"},
      {"DEFINE CONFIG GRAPHQL TABLES ALL", "Unexpected token `ALL`, expected `NONE`, `AUTO`, `INCLUDE` or `EXCLUDE`"},
      {"DEFINE CONFIG GRAPHQL FUNCTIONS", "Unexpected end of file, expected `NONE`, `AUTO`, `INCLUDE` or `EXCLUDE`"},
      {"DEFINE CONFIG GRAPHQL TABLES INCLUDE [user]", "Unexpected token `[`, expected a table config"},
      {"DEFINE CONFIG GRAPHQL TABLES INCLUDE a,", "Unexpected end of file, expected a table config"},
      // analyzers
      {"DEFINE ANALYZER a TOKENIZERS", "Unexpected end of file, expected a tokenizer"},
      {"DEFINE ANALYZER a TOKENIZERS blank,", "Unexpected end of file, expected a tokenizer"},
      {"DEFINE ANALYZER a TOKENIZERS words", "Unexpected token `an identifier`, expected a tokenizer"},
      {"DEFINE ANALYZER a FILTERS stem", "Unexpected token `an identifier`, expected a filter"},
      {"DEFINE ANALYZER a FILTERS snowball(xx)", "Unexpected token `an identifier`, expected a language"},
      {"DEFINE ANALYZER a FILTERS ngram(1, 70000)", "Invalid integer: number too large to fit in target type"},
      {"DEFINE ANALYZER a FILTERS ngram(1 2)", "Unexpected token `a number`, expected ,"},
      {"DEFINE ANALYZER a FILTERS ngram[1, 2]", "Unexpected token `[`, expected ("},
      {"DEFINE ANALYZER a FILTERS mapper('m.txt'", "Unexpected token `Eof` expected delimiter `)`"},
      // a gram length of 0, or min above max, gives no terms
      {"DEFINE ANALYZER a FILTERS ngram(5, 2)", "Invalid gram lengths: expected 1 <= min <= max"},
      {"DEFINE ANALYZER a FILTERS ngram(0, 0)", "Invalid gram lengths: expected 1 <= min <= max"},
      {"DEFINE ANALYZER a FILTERS edgengram(0, 3)", "Invalid gram lengths: expected 1 <= min <= max"},
      {"DEFINE ANALYZER a FUNCTION a", "Unexpected token `an identifier`, expected fn"},
      {"DEFINE ANALYZER a FUNCTION fn:a", "Unexpected token `:`, expected ::"},
      // users
      {"DEFINE USER carol ROOT", "Unexpected token `ROOT`, expected ON"},
      {"DEFINE USER carol ON SCOPE", "Unexpected token `SCOPE`, expected a scope is not allowed here"},
      {"DEFINE USER u ON ROOT ROLES admin", "Unexpected token `an identifier`, expected an existent role"},
      {"DEFINE USER u ON ROOT ROLES select", "Unexpected token `SELECT`, expected an existent role"},
      {"DEFINE USER u ON ROOT DURATION FOR TOKEN NONE", "Unexpected token `NONE`, expected a token duration"},
      {"DEFINE USER u ON ROOT PASSWORD 1", "Unexpected token `a number`, expected a strand"},
      // a hash no verifier reads would lock the user out
      {"DEFINE USER u ON ROOT PASSHASH 'secret'", "Invalid PASSHASH: expected a password hash in PHC string form"},
      {"DEFINE USER u ON ROOT PASSHASH ''", "Invalid PASSHASH: expected a password hash in PHC string form"},
      // access methods
      {"DEFINE ACCESS a ON NAMESPACE TYPE RECORD", "Unexpected token `RECORD`, expected a valid access type at this level"},
      {"DEFINE ACCESS a ON ROOT TYPE JWT URL 'u' TYPE RECORD",
       "Unexpected token `RECORD`, expected a valid access type at this level"},
      // without TYPE the implied record access is refused the same way
      {"DEFINE ACCESS a ON ROOT", "Unexpected token `RECORD`, expected a valid access type at this level"},
      {"DEFINE ACCESS a ON NS DURATION FOR SESSION 1h", "Unexpected token `RECORD`, expected a valid access type at this level"},
      {"DEFINE ACCESS a ON ROOT TYPE BEARER FOR USER",
       "Unexpected token `BEARER`, expected the experimental bearer access feature to be enabled"},
      {"DEFINE ACCESS a ON DB DURATION FOR TOKEN NONE", "Unexpected token `NONE`, expected a token duration"},
      {"DEFINE ACCESS a ON DB TYPE RECORD WITH ISSUER", "Unexpected token `ISSUER`, expected JWT"},
      {"DEFINE ACCESS a ON DB TYPE JWT", "Unexpected end of file, expected `ALGORITHM`, or `URL`"},
      {"DEFINE ACCESS a ON DB TYPE JWT KEY 'k'", "Unexpected token `KEY`, expected `ALGORITHM`, or `URL`"},
      {"DEFINE ACCESS a ON DB TYPE JWT ALGORITHM FOO KEY 'k'", "Unexpected token `an identifier`, expected a valid algorithm"},
      {"DEFINE ACCESS a ON DB TYPE JWT ALGORITHM HS256 'k'", "Unexpected token `a strand`, expected a key"},
      {"DEFINE ACCESS a ON DB TYPE JWT URL 'u' WITH KEY 'k'", "Unexpected token `KEY`, expected ISSUER"},
      {"DEFINE ACCESS a ON DB TYPE JWT ALGORITHM HS512 KEY 'k' WITH ISSUER KEY 'other'",
       "Unexpected token `KEY`, expected a symmetric key or no key"},
      {"DEFINE ACCESS a ON DB TYPE JWT ALGORITHM ES384 KEY 'pk' WITH ISSUER ALGORITHM ES256",
       "Unexpected token `ES256`, expected a compatible algorithm or no algorithm"},
  };
  // EXPECT keeps the loop going, so one run reports every row that differs. Should a statement
  // parse after all, its error is empty and the second check also shows the message that was
  // expected.
  for (const Case& c : cases) {
    auto d = define(c.text);
    EXPECT_FALSE(d.r) << c.text;
    EXPECT_EQ(d.error, c.error) << c.text;
  }
}

// A function's name is stored without fn:: and a parameter's without the dollar sign. Without a
// PERMISSIONS clause both start at Full, unlike a table, which starts at None.
TEST(Define, FunctionAndParam) {
  auto f = get<DefineStatement::Function>("DEFINE FUNCTION fn::greet($name: string) { RETURN 'Hello ' + $name; }").v;
  EXPECT_EQ(f.name, "greet");
  ASSERT_EQ(f.args.size(), 1u);
  EXPECT_EQ(f.args[0].first, "name");
  EXPECT_EQ(dbg(f.args[0].second), dbg(sql::Kind{sql::Kind::String{}}));
  EXPECT_FALSE(f.returns);
  EXPECT_TRUE(std::holds_alternative<sql::Permission::Full>(f.permissions.v));
  EXPECT_EQ(f.block.entries.size(), 1u);

  auto g = get<DefineStatement::Function>("DEFINE FUNCTION fn::a::b() -> int { 1 } PERMISSIONS NONE COMMENT \"x\"").v;
  // Just the leading fn:: is dropped; the separator between the remaining parts is kept.
  EXPECT_EQ(g.name, "a::b");
  EXPECT_TRUE(g.args.empty());
  ASSERT_TRUE(g.returns);
  EXPECT_EQ(dbg(*g.returns), dbg(sql::Kind{sql::Kind::Int{}}));
  EXPECT_TRUE(std::holds_alternative<sql::Permission::None>(g.permissions.v));
  EXPECT_EQ(g.comment, "x");
  // A comma after the last argument is allowed and adds no argument, so the count is 2.
  EXPECT_EQ(get<DefineStatement::Function>("DEFINE FUNCTION fn::f($a: int, $b: int,) { $a }").v.args.size(), 2u);

  auto p1 = get<DefineStatement::Param>("DEFINE PARAM $limit").v;
  EXPECT_EQ(p1.name, "limit");
  // Without VALUE the parameter holds a default-constructed sql::Value.
  EXPECT_EQ(dbg(p1.value), dbg(sql::Value()));
  EXPECT_TRUE(std::holds_alternative<sql::Permission::Full>(p1.permissions.v));
  EXPECT_EQ(dbg(get<DefineStatement::Param>("DEFINE PARAM $limit VALUE 10 VALUE 20").v.value), dbg(sql::Value(20)));
  auto p3 = get<DefineStatement::Param>("DEFINE PARAM $x PERMISSIONS WHERE $auth.admin = true").v;
  EXPECT_TRUE(std::holds_alternative<sql::Permission::Specific>(p3.permissions.v));
}

// DEFINE SCOPE has no statement type of its own: it gives an Access statement at database level
// with a Record kind. SESSION fills the session duration, the token duration stays at its default
// of one hour, and the signup and signin expressions go into the record settings.
TEST(Define, ScopeIsARecordAccess) {
  const char* text = "DEFINE SCOPE account SESSION 24h SIGNUP (CREATE user) SIGNIN (SELECT * FROM user)";
  auto a = get<DefineStatement::Access>(text).v;
  EXPECT_EQ(a.name, "account");
  EXPECT_TRUE(std::holds_alternative<sql::Base::Db>(a.base.v));
  EXPECT_FALSE(a.duration.grant);
  EXPECT_EQ(a.duration.token, sql::Duration::from_secs(3600));
  EXPECT_EQ(a.duration.session, sql::Duration::from_secs(24 * 3600));
  EXPECT_FALSE(a.authenticate);
  auto& r = std::get<sql::AccessType::Record>(a.kind.v).v;
  EXPECT_TRUE(r.signup && r.signin);
  auto& key = std::get<sql::JwtAccessVerify::Key>(r.jwt.verify.v).v;
  EXPECT_EQ(key.alg, sql::Algorithm::Hs512);
  EXPECT_TRUE(is_key(key.key));
  ASSERT_TRUE(r.jwt.issue);
  EXPECT_EQ(r.jwt.issue->alg, sql::Algorithm::Hs512);
  // HS512 is symmetric, so the issuer has to hold the verifier's key. With two different random
  // keys, the tokens it signs would fail their own check.
  EXPECT_EQ(r.jwt.issue->key, key.key);
  // Parsing the same text again must draw a new key. Two draws of 128 characters from 62 agree by
  // chance so rarely that this cannot realistically fail on its own.
  auto again = get<DefineStatement::Access>(text).v;
  EXPECT_NE(std::get<sql::JwtAccessVerify::Key>(std::get<sql::AccessType::Record>(again.kind.v).v.jwt.verify.v).v.key,
            key.key);
}

// Defaults come first, then how clauses combine. With no PERMISSIONS clause all four rules are
// None, and the cache stamps start as nil UUIDs.
TEST(Define, Table) {
  auto t = get<DefineStatement::Table>("DEFINE TABLE person").v;
  EXPECT_EQ(t.name, "person");
  EXPECT_FALSE(t.drop || t.full || t.view || t.changefeed || t.comment || t.id);
  EXPECT_TRUE(std::holds_alternative<sql::TableType::Any>(t.kind.v));
  for (const sql::Permission* q : {&t.permissions.select, &t.permissions.create, &t.permissions.update,
                                   &t.permissions.delete_})
    EXPECT_TRUE(std::holds_alternative<sql::Permission::None>(q->v));
  for (const sql::Uuid* u : {&t.cache_fields_ts, &t.cache_events_ts, &t.cache_tables_ts, &t.cache_indexes_ts,
                             &t.cache_lives_ts})
    EXPECT_EQ(*u, sql::Uuid::nil());

  // The table type: SCHEMAFULL implies NORMAL only where no TYPE is given.
  struct Case {
    // The kind column is the position in sql::TableType: 0 for Any, 1 for Normal, 2 for Relation.
    // In `SCHEMAFULL SCHEMALESS` the second word turns full off again, but the Normal type implied
    // by the first remains, which gives 1 and false. An explicit TYPE ANY wins whether it stands
    // before or after SCHEMAFULL. The last row also shows that the spelling SCHEMAFUL is accepted.
    const char* text;
    std::size_t kind;
    bool full;
  } cases[] = {
      {"DEFINE TABLE t SCHEMAFULL", 1, true},
      {"DEFINE TABLE t TYPE ANY SCHEMAFULL", 0, true},
      {"DEFINE TABLE t SCHEMAFULL TYPE ANY", 0, true},
      {"DEFINE TABLE t SCHEMAFULL SCHEMALESS", 1, false},
      {"DEFINE TABLE t SCHEMALESS", 0, false},
      {"DEFINE TABLE likes TYPE RELATION IN person OUT post ENFORCED SCHEMAFUL", 2, true},
  };
  for (const Case& c : cases) {
    auto s = get<DefineStatement::Table>(c.text).v;
    EXPECT_EQ(s.kind.v.index(), c.kind) << c.text;
    EXPECT_EQ(s.full, c.full) << c.text;
  }
  // The second FROM replaces the first, so the source table is c alone and not a and c. TO,
  // written between them, is unaffected.
  auto rel = std::get<sql::TableType::Relation>(
                 get<DefineStatement::Table>("DEFINE TABLE likes TYPE RELATION FROM a TO b FROM c").v.kind.v)
                 .v;
  EXPECT_EQ(dbg(rel.from), dbg(std::optional<sql::Kind>(sql::Kind{sql::Kind::Record{{sql::Table{"c"}}}})));
  EXPECT_EQ(dbg(rel.to), dbg(std::optional<sql::Kind>(sql::Kind{sql::Kind::Record{{sql::Table{"b"}}}})));
  EXPECT_FALSE(rel.enforced);

  // Shows the base that FOR starts from on a table: only select was named, so create is still
  // None.
  auto p = get<DefineStatement::Table>("DEFINE TABLE t PERMISSIONS FOR select FULL").v.permissions;
  EXPECT_TRUE(std::holds_alternative<sql::Permission::Full>(p.select.v));
  EXPECT_TRUE(std::holds_alternative<sql::Permission::None>(p.create.v));
  // A second PERMISSIONS clause does not merge with the first. It builds a fresh set, so the
  // earlier select rule is gone.
  auto p2 = get<DefineStatement::Table>("DEFINE TABLE t PERMISSIONS FOR select FULL PERMISSIONS NONE").v.permissions;
  EXPECT_TRUE(std::holds_alternative<sql::Permission::None>(p2.select.v));

  // The parentheses around a view's SELECT are optional and leave no trace in the result.
  auto v1 = get<DefineStatement::Table>("DEFINE TABLE v AS SELECT count() FROM person GROUP ALL").v.view;
  auto v2 = get<DefineStatement::Table>("DEFINE TABLE v AS (SELECT count() FROM person GROUP ALL)").v.view;
  ASSERT_TRUE(v1 && v2);
  EXPECT_EQ(dbg(*v1), dbg(*v2));

  auto d = get<DefineStatement::Table>("DEFINE TABLE t DROP DROP COMMENT \"a\" COMMENT \"b\"").v;
  EXPECT_TRUE(d.drop);
  EXPECT_EQ(d.comment, "b");
  // The semicolon belongs to the statement list, so a single definition must leave it unread.
  EXPECT_EQ(define("DEFINE TABLE t SCHEMAFULL; SELECT * FROM t").rest, ";");
}

TEST(Define, IndexKindsAndDefaults) {
  // The bare statement shows the starting state: kind Idx, no columns and each flag off. An index
  // without FIELDS is accepted at this stage.
  auto plain = get<DefineStatement::Index>("DEFINE INDEX i ON t").v;
  EXPECT_EQ(plain.name, "i");
  EXPECT_EQ(plain.what, "t");
  EXPECT_TRUE(plain.cols.v.empty());
  EXPECT_TRUE(std::holds_alternative<sql::Index::Idx>(plain.index.v));
  EXPECT_FALSE(plain.comment || plain.if_not_exists || plain.overwrite || plain.concurrently);

  // Here index is the position in sql::Index: 0 for Idx, 1 for Uniq, 2 for Search, 4 for Hnsw. The
  // rows pin that the last kind wins and that a new FIELDS list replaces the old one. In `SEARCH
  // ANALYZER x UNIQUE`, parse_search stops at UNIQUE and the outer loop then turns the index into
  // a unique one. COLUMNS is accepted like FIELDS.
  struct Case {
    const char* text;
    std::size_t index;
    std::size_t cols;
  } cases[] = {
      {"DEFINE INDEX i ON TABLE t COLUMNS a, b.c UNIQUE", 1, 2},
      {"DEFINE INDEX i ON t FIELDS a FIELDS b", 0, 1},
      {"DEFINE INDEX i ON t UNIQUE SEARCH", 2, 0},
      {"DEFINE INDEX i ON t SEARCH ANALYZER x UNIQUE", 1, 0},
      {"DEFINE INDEX i ON t FIELDS v MTREE DIMENSION 3 HNSW DIMENSION 4", 4, 1},
  };
  for (const Case& c : cases) {
    auto s = get<DefineStatement::Index>(c.text).v;
    EXPECT_EQ(s.index.v.index(), c.index) << c.text;
    EXPECT_EQ(s.cols.v.size(), c.cols) << c.text;
  }

  auto search = [](const char* text) {
    return std::get<sql::Index::Search>(get<DefineStatement::Index>(text).v.index.v).v;
  };
  auto s = search("DEFINE INDEX i ON t FIELDS a SEARCH ANALYZER az");
  EXPECT_EQ(s.az, "az");
  EXPECT_FALSE(s.hl);
  EXPECT_EQ(dbg(s.sc), dbg(sql::Scoring{sql::Scoring::Bm{1.2f, 0.75f}}));
  for (std::uint32_t v : {s.doc_ids_order, s.doc_lengths_order, s.postings_order, s.terms_order, s.doc_ids_cache,
                          s.doc_lengths_cache, s.postings_cache, s.terms_cache})
    EXPECT_EQ(v, 100u);
  EXPECT_EQ(search("DEFINE INDEX i ON t SEARCH").az, "like");
  // A bare BM25 after VS switches scoring back to BM25 with the default figures. The next line
  // shows the reverse, where VS discards the figures given before it.
  EXPECT_EQ(dbg(search("DEFINE INDEX i ON t SEARCH VS BM25").sc), dbg(sql::Scoring{sql::Scoring::Bm{1.2f, 0.75f}}));
  EXPECT_EQ(dbg(search("DEFINE INDEX i ON t SEARCH BM25(2.0, 0.5) VS").sc), dbg(sql::Scoring{sql::Scoring::Vs{}}));
  EXPECT_EQ(dbg(search("DEFINE INDEX i ON t SEARCH BM25 (1.5, 0.8)").sc), dbg(sql::Scoring{sql::Scoring::Bm{1.5f, 0.8f}}));
  // Each option gets a different number, so a value stored in the wrong field would show.
  // TERMS_CACHE is given twice, 8 and then 9, and the later one must remain; that is why the
  // expected list ends in 9.
  auto o = search("DEFINE INDEX i ON t SEARCH DOC_IDS_ORDER 1 DOC_LENGTHS_ORDER 2 POSTINGS_ORDER 3 TERMS_ORDER 4 "
                  "DOC_IDS_CACHE 5 DOC_LENGTHS_CACHE 6 POSTINGS_CACHE 7 TERMS_CACHE 8 TERMS_CACHE 9 HIGHLIGHTS");
  EXPECT_EQ((std::vector<std::uint32_t>{o.doc_ids_order, o.doc_lengths_order, o.postings_order, o.terms_order,
                                        o.doc_ids_cache, o.doc_lengths_cache, o.postings_cache, o.terms_cache}),
            (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 9}));
  EXPECT_TRUE(o.hl);
  // COMMENT and CONCURRENTLY are not search options. They end parse_search unread and are then
  // taken by the loop in parse_define_index, so clauses may still follow the options.
  auto tail = get<DefineStatement::Index>("DEFINE INDEX i ON t SEARCH HIGHLIGHTS COMMENT 'c' CONCURRENTLY").v;
  EXPECT_EQ(tail.comment, "c");
  EXPECT_TRUE(tail.concurrently);
  // BM25 is known only to parse_search. After UNIQUE the outer loop does not recognise it, so the
  // statement ends there with BM25 unread.
  EXPECT_EQ(define("DEFINE INDEX i ON t UNIQUE BM25").rest, "BM25");

  // With DIMENSION alone, each other MTREE setting keeps its default. The statement further down
  // overrides the distance, the vector type and the capacity.
  auto m = std::get<sql::Index::MTree>(get<DefineStatement::Index>("DEFINE INDEX i ON t MTREE DIMENSION 3").v.index.v).v;
  EXPECT_EQ(m.dimension, 3);
  EXPECT_TRUE(std::holds_alternative<sql::Distance::Euclidean>(m.distance.v));
  EXPECT_EQ(m.vector_type, sql::VectorType::F64);
  EXPECT_EQ(m.capacity, 40);
  EXPECT_EQ(m.doc_ids_order, 100u);
  EXPECT_EQ(m.doc_ids_cache, 100u);
  EXPECT_EQ(m.mtree_cache, 100u);
  auto mk = std::get<sql::Index::MTree>(
                get<DefineStatement::Index>("DEFINE INDEX i ON t MTREE DIMENSION 3 DIST MINKOWSKI 3 TYPE I16 CAPACITY 8")
                    .v.index.v)
                .v;
  // The Minkowski order is stored as a Number inside the distance, so the whole distance is
  // compared and not just its kind.
  EXPECT_EQ(dbg(mk.distance), dbg(sql::Distance{sql::Distance::Minkowski{sql::Number(3)}}));
  EXPECT_EQ(mk.vector_type, sql::VectorType::I16);
  EXPECT_EQ(mk.capacity, 8);
}

// Checks the values worked out from M when M0 or LM is absent. For M 16 that gives an M0 of 32 and
// a factor of 1 / ln 16. M 127 is the largest that still derives M0, 254; from 128 on the rows
// supply it. `LM 0.5 M 8` keeps the written factor yet derives an M0 of 16, and `M0 255 M 128`
// shows that the order of the options does not matter.
TEST(Define, HnswDerivedParameters) {
  struct Case {
    const char* options;
    int m, m0;
    double ml;
  } cases[] = {
      {"", 12, 24, 1 / std::log(12.0)},
      {" M 16", 16, 32, 1 / std::log(16.0)},
      {" LM 0.5 M 8", 8, 16, 0.5},
      {" M 8 M0 10", 8, 10, 1 / std::log(8.0)},
      {" M 2", 2, 4, 1 / std::log(2.0)},
      {" M 127", 127, 254, 1 / std::log(127.0)},
      {" M 200 M0 255", 200, 255, 1 / std::log(200.0)},
      {" M0 255 M 128", 128, 255, 1 / std::log(128.0)},
  };
  for (const Case& c : cases) {
    std::string text = std::string("DEFINE INDEX i ON t HNSW DIMENSION 4") + c.options;
    auto h = std::get<sql::Index::Hnsw>(get<DefineStatement::Index>(text).v.index.v).v;
    EXPECT_EQ(h.dimension, 4) << text;
    EXPECT_EQ(h.m, c.m) << text;
    EXPECT_EQ(h.m0, c.m0) << text;
    // ASSERT is used because as_float on the next line is meant for a number that holds a float.
    ASSERT_TRUE(h.ml.is_float()) << text;
    // The doubles are compared exactly, which works because the table computes its factor with the
    // same formula as the parser. Rearranging that formula on one side could change the last bit
    // and fail this check.
    EXPECT_EQ(h.ml.as_float(), c.ml) << text;
    EXPECT_EQ(h.ef_construction, 150) << text;
    EXPECT_TRUE(std::holds_alternative<sql::Distance::Euclidean>(h.distance.v));
    EXPECT_FALSE(h.extend_candidates || h.keep_pruned_connections);
  }
  // The figures written out, as a reader would check them.
  auto d = std::get<sql::Index::Hnsw>(get<DefineStatement::Index>("DEFINE INDEX i ON t HNSW DIMENSION 4").v.index.v).v;
  // This is 1 / ln 12 for the default M, written as a literal so that the check does not lean on
  // the formula used in the table.
  EXPECT_EQ(d.ml.as_float(), 0.40242960438184466);
  // Gives the settings the table leaves at their defaults, including both switches, each a value
  // other than its default.
  auto all = std::get<sql::Index::Hnsw>(
                 get<DefineStatement::Index>("DEFINE INDEX i ON t HNSW DIMENSION 3 DIST COSINE TYPE F32 EFC 500 "
                                             "EXTEND_CANDIDATES KEEP_PRUNED_CONNECTIONS")
                     .v.index.v)
                 .v;
  EXPECT_TRUE(std::holds_alternative<sql::Distance::Cosine>(all.distance.v));
  EXPECT_EQ(all.vector_type, sql::VectorType::F32);
  EXPECT_EQ(all.ef_construction, 500);
  EXPECT_TRUE(all.extend_candidates && all.keep_pruned_connections);
}

// Covers field and event definitions: their defaults, repeated clauses and the token they stop at.
TEST(Define, FieldAndEvent) {
  auto f = get<DefineStatement::Field>("DEFINE FIELD name ON user").v;
  EXPECT_EQ(dbg(f.what), dbg(std::string("user")));
  EXPECT_FALSE(f.kind || f.value || f.assert_ || f.default_ || f.comment || f.flex || f.readonly);
  // A field starts with all four rules at Full, the opposite of a table.
  for (const sql::Permission* q : {&f.permissions.select, &f.permissions.create, &f.permissions.update,
                                   &f.permissions.delete_})
    EXPECT_TRUE(std::holds_alternative<sql::Permission::Full>(q->v));
  // The field name is a path and not a plain string: address.city has two parts. The word TABLE
  // after ON is optional.
  EXPECT_EQ(get<DefineStatement::Field>("DEFINE FIELD address.city ON TABLE person TYPE string").v.name.parts.size(), 2u);
  // Repeated clauses replace one another, so the type ends as string and the value as 2. The
  // clauses also show that no fixed order is needed: FLEX precedes TYPE, and DEFAULT comes after
  // ASSERT.
  auto g = get<DefineStatement::Field>(
               "DEFINE FIELD a ON t FLEX TYPE int TYPE string READONLY VALUE 1 VALUE 2 ASSERT true DEFAULT 3")
               .v;
  EXPECT_EQ(dbg(g.kind), dbg(std::optional<sql::Kind>(sql::Kind{sql::Kind::String{}})));
  EXPECT_EQ(dbg(g.value), dbg(std::optional<sql::Value>(sql::Value(2))));
  EXPECT_TRUE(g.flex && g.readonly && g.assert_ && g.default_);
  auto none = get<DefineStatement::Field>("DEFINE FIELD a ON t PERMISSIONS NONE").v.permissions;
  EXPECT_TRUE(std::holds_alternative<sql::Permission::None>(none.update.v));
  // For a field, FOR starts from Full. Naming select alone turns that rule to None and leaves
  // create as it was.
  auto sel = get<DefineStatement::Field>("DEFINE FIELD a ON t PERMISSIONS FOR select NONE").v.permissions;
  EXPECT_TRUE(std::holds_alternative<sql::Permission::None>(sel.select.v));
  EXPECT_TRUE(std::holds_alternative<sql::Permission::Full>(sel.create.v));
  // WHERE is not a field clause of its own, so it is left as the next token.
  EXPECT_EQ(define("DEFINE FIELD a ON t WHERE").rest, "WHERE");

  // An event without WHEN gets the condition true, and one without THEN gets an empty list of
  // actions.
  auto e = get<DefineStatement::Event>("DEFINE EVENT e ON t").v;
  EXPECT_EQ(dbg(e.when), dbg(sql::Value(true)));
  EXPECT_TRUE(e.then.v.empty());
  auto e2 = get<DefineStatement::Event>("DEFINE EVENT e ON TABLE t THEN 1, 2").v;
  EXPECT_EQ(dbg(e2.then), dbg(sql::Values{{sql::Value(1), sql::Value(2)}}));
  // THEN and WHEN may come in either order. Each later one replaces the earlier one, so the action
  // list is just 2 and the condition is true.
  auto e3 = get<DefineStatement::Event>("DEFINE EVENT e ON t THEN 1 WHEN false THEN 2 WHEN true").v;
  EXPECT_EQ(dbg(e3.then), dbg(sql::Values{{sql::Value(2)}}));
  EXPECT_EQ(dbg(e3.when), dbg(sql::Value(true)));
  // Unlike the argument list of a function, THEN does not allow a trailing comma: after it another
  // value must follow.
  EXPECT_FALSE(define("DEFINE EVENT e ON t THEN 1,").r);
}

TEST(Define, Config) {
  // The two columns are the debug texts of the table and function settings. A bare AUTO or NONE
  // sets both, and clauses apply in the order written: `AUTO TABLES NONE` leaves functions at
  // Auto, while `TABLES NONE AUTO` sets tables back to Auto. In `TABLES INCLUDE a, FUNCTIONS NONE`
  // the comma demands another table, so FUNCTIONS is read as a table name and the bare NONE then
  // resets both settings.
  struct Case {
    const char* text;
    const char* tables;
    const char* functions;
  } cases[] = {
      {"DEFINE CONFIG GRAPHQL", "None", "None"},
      {"DEFINE CONFIG GRAPHQL AUTO", "Auto", "Auto"},
      {"DEFINE CONFIG GRAPHQL AUTO TABLES NONE", "None", "Auto"},
      {"DEFINE CONFIG GRAPHQL TABLES NONE AUTO", "Auto", "Auto"},
      {"DEFINE CONFIG GRAPHQL TABLES INCLUDE user, post FUNCTIONS AUTO",
       R"(Include([TableConfig { name: "user" }, TableConfig { name: "post" }]))", "Auto"},
      {"DEFINE CONFIG GRAPHQL TABLES EXCLUDE audit", R"(Exclude([TableConfig { name: "audit" }]))", "None"},
      {"DEFINE CONFIG GRAPHQL TABLES INCLUDE a, FUNCTIONS NONE", "None", "None"},
      {"DEFINE CONFIG GRAPHQL FUNCTIONS AUTO FUNCTIONS INCLUDE", "None", "Auto"},
  };
  for (const Case& c : cases) {
    auto s = get<DefineStatement::Config>(c.text).v;
    auto& g = std::get<sql::ConfigInner::GraphQL>(s.inner.v).v;
    EXPECT_EQ(dbg(g.tables), c.tables) << c.text;
    EXPECT_EQ(dbg(g.functions), c.functions) << c.text;
  }
  EXPECT_TRUE(get<DefineStatement::Config>("DEFINE CONFIG IF NOT EXISTS GRAPHQL NONE").v.if_not_exists);
  // Without a comma the INCLUDE list ends after a, so b is left unread instead of becoming a
  // second table.
  EXPECT_EQ(define("DEFINE CONFIG GRAPHQL TABLES INCLUDE a b").rest, "an identifier");
}

TEST(Define, Analyzer) {
  auto a = get<DefineStatement::Analyzer>("DEFINE ANALYZER simple").v;
  // Clauses that were not written stay absent, which differs from an empty list.
  EXPECT_FALSE(a.function || a.tokenizers || a.filters || a.comment);
  // Expected values are debug texts, so None means the clause was not written and Some holds its
  // list in the order given. Language names are accepted as short codes or in full and in any
  // case: eng and EN both give English, no and Nor both give Norwegian. A second FILTERS clause
  // replaces the first list, leaving Ascii alone. ngram(1, 1) is the smallest allowed pair, with
  // min equal to max.
  struct Case {
    const char* text;
    const char* tokenizers;
    const char* filters;
  } cases[] = {
      {"DEFINE ANALYZER a TOKENIZERS blank, class FILTERS lowercase, ascii, edgengram(2, 10), snowball(english)",
       "Some([Blank, Class])", "Some([Lowercase, Ascii, EdgeNgram(2, 10), Snowball(English)])"},
      {"DEFINE ANALYZER a FILTERS snowball(eng), snowball(EN), snowball(no), snowball(Nor)", "None",
       "Some([Snowball(English), Snowball(English), Snowball(Norwegian), Snowball(Norwegian)])"},
      {"DEFINE ANALYZER a FILTERS lowercase FILTERS ascii TOKENIZERS punct, camel", "Some([Punct, Camel])",
       "Some([Ascii])"},
      {"DEFINE ANALYZER a FILTERS MAPPER('stop.txt'), ngram(1, 1), uppercase", "None",
       R"(Some([Mapper("stop.txt"), Ngram(1, 1), Uppercase]))"},
  };
  for (const Case& c : cases) {
    auto s = get<DefineStatement::Analyzer>(c.text).v;
    EXPECT_EQ(dbg(s.tokenizers), c.tokenizers) << c.text;
    EXPECT_EQ(dbg(s.filters), c.filters) << c.text;
  }
  EXPECT_EQ(get<DefineStatement::Analyzer>("DEFINE ANALYZER a FUNCTION fn::a::b COMMENT 'c'").v.function, "a::b");
}

// A bare user gets the Viewer role, an empty password hash, a token duration of one hour and no
// session duration. Its code is a random 128-character key, so parsing the same text twice must
// give two different codes.
TEST(Define, UserDefaultsRolesAndDurations) {
  auto u = get<DefineStatement::User>("DEFINE USER alice ON ROOT").v;
  EXPECT_TRUE(std::holds_alternative<sql::Base::Root>(u.base.v));
  EXPECT_EQ(u.roles, std::vector<std::string>{"Viewer"});
  EXPECT_TRUE(u.hash.empty());
  EXPECT_TRUE(is_key(u.code));
  EXPECT_EQ(u.duration.token, sql::Duration::from_secs(3600));
  EXPECT_FALSE(u.duration.session || u.comment);
  EXPECT_NE(get<DefineStatement::User>("DEFINE USER alice ON ROOT").v.code, u.code);

  const std::string phc = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNo";
  // Roles are stored as typed, so OWNER keeps its capitals, and a second ROLES clause replaces the
  // first. Durations may be separated by a comma or just by the next FOR. A bare DURATION is
  // accepted and changes nothing, and FOR SESSION NONE leaves the session without a limit. The two
  // optionals are the expected token and session durations, so 15m appears as 900 seconds.
  struct Case {
    std::string text;
    std::vector<std::string> roles;
    std::optional<sql::Duration> token, session;
  } cases[] = {
      {"DEFINE USER u ON NS ROLES OWNER, editor", {"OWNER", "editor"}, sql::Duration::from_secs(3600), {}},
      {"DEFINE USER u ON DB ROLES viewer ROLES owner", {"owner"}, sql::Duration::from_secs(3600), {}},
      {"DEFINE USER u ON ROOT DURATION FOR SESSION NONE", {"Viewer"}, sql::Duration::from_secs(3600), {}},
      {"DEFINE USER u ON ROOT DURATION FOR SESSION 1d FOR TOKEN 15m", {"Viewer"}, sql::Duration::from_secs(900),
       sql::Duration::from_secs(86400)},
      {"DEFINE USER u ON ROOT DURATION FOR TOKEN 1h, FOR SESSION 2h", {"Viewer"}, sql::Duration::from_secs(3600),
       sql::Duration::from_secs(7200)},
      {"DEFINE USER u ON ROOT DURATION", {"Viewer"}, sql::Duration::from_secs(3600), {}},
  };
  for (const Case& c : cases) {
    auto s = get<DefineStatement::User>(c.text).v;
    EXPECT_EQ(s.roles, c.roles) << c.text;
    EXPECT_EQ(s.duration.token, c.token) << c.text;
    EXPECT_EQ(s.duration.session, c.session) << c.text;
  }
  // Users have no grant duration. FOR is consumed, GRANT is not, and so GRANT is the token left
  // over.
  EXPECT_EQ(define("DEFINE USER u ON ROOT DURATION FOR GRANT 1d").rest, "GRANT");

  // A hash that has the PHC form is stored exactly as given.
  EXPECT_EQ(get<DefineStatement::User>("DEFINE USER u ON ROOT PASSHASH '" + phc + "'").v.hash, phc);
  // PASSWORD and PASSHASH fill the same hash member, so with both present the later clause
  // decides.
  EXPECT_EQ(get<DefineStatement::User>("DEFINE USER u ON ROOT PASSWORD 'pw' PASSHASH '" + phc + "'").v.hash, phc);
  auto reverse = get<DefineStatement::User>("DEFINE USER u ON ROOT PASSHASH '" + phc + "' PASSWORD 'pw'").v.hash;
  EXPECT_TRUE(reverse.starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << reverse;
}

// The stored hash is read by an independent Argon2 implementation: the right
// password verifies, a wrong one does not, and each parse salts anew.
TEST(Define, PasswordHashVerifiesWithArgon2Cffi) {
  // The last character is outside ASCII, so the check also covers a password with multi-byte
  // characters: the parser and the Python side must hash the same bytes.
  const std::string password = "correct horse ✓";
  const std::string text = "DEFINE USER u ON ROOT PASSWORD '" + password + "'";
  std::string a = get<DefineStatement::User>(text).v.hash;
  std::string b = get<DefineStatement::User>(text).v.hash;
  ASSERT_TRUE(a.starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << a;
  // Equal passwords must give different hashes, because each parse draws its own salt.
  EXPECT_NE(a, b);
  // Runs Python's argon2 package through the shell and returns what it prints. The hash and
  // password are wrapped in single quotes so that the shell leaves the dollar signs in the hash
  // alone; neither of them may contain a single quote itself. A wrong password prints `mismatch`,
  // while another problem, such as an absent package, leaves its error text in the output because
  // stderr is merged in. The test thus needs a POSIX shell and /usr/bin/python3.
  auto verify = [&](const std::string& hash, const std::string& pw) {
    std::string cmd = "/usr/bin/python3 -c 'import sys, argon2\n"
                      "try:\n  argon2.PasswordHasher().verify(sys.argv[1], sys.argv[2]); print(\"ok\")\n"
                      "except argon2.exceptions.VerifyMismatchError: print(\"mismatch\")' '" +
                      hash + "' '" + pw + "' 2>&1";
    std::string out;
    // If the command cannot be started, out stays empty and matches neither expected answer, so
    // the test fails instead of passing unnoticed.
    if (FILE* f = popen(cmd.c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, f)) out += buf;
      pclose(f);
    }
    return out;
  };
  EXPECT_EQ(verify(a, password), "ok\n");
  EXPECT_EQ(verify(b, password), "ok\n");
  // The negative cases guard against a checker that accepts everything: one password has a
  // character too many, the other is empty.
  EXPECT_EQ(verify(a, password + "!"), "mismatch\n");
  EXPECT_EQ(verify(a, ""), "mismatch\n");
}

// Draws 200 keys and checks their form, that none repeats, and that the characters are spread
// evenly over the alphabet.
TEST(Define, RandomKeys) {
  std::set<std::string> seen;
  std::array<int, 62> counts{};
  const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int i = 0; i < 200; ++i) {
    auto k = random_key(128, Span{});
    ASSERT_TRUE(k);
    // This has to be an ASSERT placed before the counting loop. Once the key is known to hold
    // nothing but letters and digits, alphabet.find finds each character and the index stays below
    // 62.
    ASSERT_TRUE(is_key(*k));
    // insert reports false in second when the key was already in the set, which is how a repeated
    // key is caught.
    EXPECT_TRUE(seen.insert(*k).second);
    for (char c : *k) ++counts[alphabet.find(c)];
  }
  // 25600 draws, 412.9 expected per character: a character left out, or one
  // favoured by a modulo bias of 4/256, shows far outside these bounds.
  for (int n : counts) {
    // With 25600 draws over 62 characters, a count varies by about 20 (one standard deviation)
    // around 413. Both bounds lie more than five such steps away, so an even generator hardly ever
    // fails by chance, while a character that is never drawn has a count of 0 and fails at once.
    EXPECT_GT(n, 300);
    EXPECT_LT(n, 530);
  }
  // A length of 0 is valid and gives an empty key, not an error.
  EXPECT_EQ(random_key(0, Span{})->size(), 0u);
}

// Without TYPE the statement becomes record access, with a generated HS512 key shared by verifier
// and issuer. The rest covers the other types, the durations, and where parsing stops at an
// unknown word.
TEST(Define, AccessTypes) {
  auto a = get<DefineStatement::Access>("DEFINE ACCESS a ON DB").v;
  auto& r = std::get<sql::AccessType::Record>(a.kind.v).v;
  EXPECT_FALSE(r.signup || r.signin || a.authenticate || a.duration.grant || a.duration.session);
  EXPECT_EQ(a.duration.token, sql::Duration::from_secs(3600));
  auto& k = std::get<sql::JwtAccessVerify::Key>(r.jwt.verify.v).v;
  EXPECT_EQ(k.alg, sql::Algorithm::Hs512);
  EXPECT_TRUE(is_key(k.key));
  EXPECT_EQ(r.jwt.issue->key, k.key);

  // SIGNIN and SIGNUP may come in either order, and the second SIGNIN replaces the first, leaving
  // 3.
  auto rec = get<DefineStatement::Access>("DEFINE ACCESS a ON DB TYPE RECORD SIGNIN 1 SIGNUP 2 SIGNIN 3").v;
  auto& rr = std::get<sql::AccessType::Record>(rec.kind.v).v;
  EXPECT_EQ(dbg(rr.signin), dbg(std::optional<sql::Value>(sql::Value(3))));
  EXPECT_EQ(dbg(rr.signup), dbg(std::optional<sql::Value>(sql::Value(2))));
  // WITH JWT replaces the generated key of the record access, here with a key set address.
  auto with = get<DefineStatement::Access>("DEFINE ACCESS a ON DB TYPE RECORD WITH JWT URL 'https://k'").v;
  EXPECT_TRUE(std::holds_alternative<sql::JwtAccessVerify::Jwks>(
      std::get<sql::AccessType::Record>(with.kind.v).v.jwt.verify.v));

  auto jwt = get<DefineStatement::Access>("DEFINE ACCESS a ON ROOT TYPE JWT ALGORITHM HS256 KEY 'k' AUTHENTICATE 1").v;
  EXPECT_TRUE(std::holds_alternative<sql::AccessType::Jwt>(jwt.kind.v));
  EXPECT_TRUE(jwt.authenticate);

  // As with users, the comma between durations is optional. FOR SESSION NONE and, two lines
  // further down, FOR GRANT NONE leave the duration absent; for the token NONE is refused, as the
  // error table shows.
  auto d = get<DefineStatement::Access>("DEFINE ACCESS a ON DB DURATION FOR GRANT 30d FOR TOKEN 15m, FOR SESSION NONE").v;
  EXPECT_EQ(d.duration.grant, sql::Duration::from_secs(30 * 86400));
  EXPECT_EQ(d.duration.token, sql::Duration::from_secs(900));
  EXPECT_FALSE(d.duration.session);
  EXPECT_FALSE(get<DefineStatement::Access>("DEFINE ACCESS a ON DB DURATION FOR GRANT NONE").v.duration.grant);
  EXPECT_EQ(define("DEFINE ACCESS a ON DB DURATION FOR BOGUS").rest, "an identifier");
  // An unknown word after a second TYPE does not fail the statement or undo the first one: the JWT
  // access stays and FOO is left unread.
  auto foo = define("DEFINE ACCESS a ON DB TYPE JWT URL 'u' TYPE FOO");
  ASSERT_TRUE(foo.r);
  EXPECT_EQ(foo.rest, "an identifier");
  EXPECT_TRUE(std::holds_alternative<sql::AccessType::Jwt>(std::get<DefineStatement::Access>(foo.r->v).v.kind.v));
}

TEST(Define, JwtSettingsPairIssuerWithVerifier) {
  // Marks the rows whose issuer key cannot be known beforehand. For those, the algorithm and the
  // form of the key are checked instead of its text.
  const char* kRandom = "*";  // a fresh 128-character key
  // Pairs each verifier with the issuer that results from it. A symmetric algorithm such as HS256
  // implies an issuer with the same key. A public key such as RS256's cannot sign, so there is no
  // issuer unless WITH ISSUER is written, and without a KEY it then gets a random one. With a URL
  // the issuer's algorithm defaults to HS512. When KEY is repeated, the last one counts.
  struct Case {
    const char* jwt;
    std::string verify;  // "ALG key" or "url"
    std::optional<std::string> issue;
  } cases[] = {
      {"ALGORITHM HS256 KEY 'k'", "Hs256 k", "Hs256 k"},
      {"ALGORITHM hs512 KEY 'k' WITH ISSUER", "Hs512 k", "Hs512 k"},
      {"ALGORITHM HS512 KEY 'k' WITH ISSUER KEY 'k'", "Hs512 k", "Hs512 k"},
      {"ALGORITHM RS256 KEY 'pk'", "Rs256 pk", std::nullopt},
      {"ALGORITHM RS256 KEY 'pk' WITH ISSUER KEY 'sk'", "Rs256 pk", "Rs256 sk"},
      {"ALGORITHM RS256 KEY 'pk' WITH ISSUER", "Rs256 pk", std::string("Rs256 ") + kRandom},
      {"ALGORITHM ES384 KEY 'pk' WITH ISSUER ALGORITHM ES384 KEY 'sk'", "Es384 pk", "Es384 sk"},
      {"URL 'u'", "u", std::nullopt},
      {"URL 'u' WITH ISSUER ALGORITHM ES256 KEY 'sk'", "u", "Es256 sk"},
      {"URL 'u' WITH ISSUER KEY 'sk'", "u", "Hs512 sk"},
      {"URL 'u' WITH ISSUER KEY 'a' KEY 'b'", "u", "Hs512 b"},
  };
  auto alg = [](sql::Algorithm a) { return dbg(a); };
  for (const Case& c : cases) {
    std::string text = std::string("DEFINE ACCESS a ON DB TYPE JWT ") + c.jwt;
    auto s = get<DefineStatement::Access>(text).v;
    auto& j = std::get<sql::AccessType::Jwt>(s.kind.v).v;
    std::string verify;
    // Renders either form of verifier as one string, so a single column can describe both:
    // algorithm and key, or just the address.
    if (auto* k = std::get_if<sql::JwtAccessVerify::Key>(&j.verify.v)) {
      verify = alg(k->v.alg) + " " + k->v.key;
    } else {
      verify = std::get<sql::JwtAccessVerify::Jwks>(j.verify.v).v.url;
    }
    EXPECT_EQ(verify, c.verify) << text;
    // An ASSERT is needed here, because the code below dereferences c.issue once j.issue is known
    // to be set.
    ASSERT_EQ(j.issue.has_value(), c.issue.has_value()) << text;
    if (!j.issue) continue;
    if (c.issue->ends_with(kRandom)) {
      EXPECT_EQ(alg(j.issue->alg) + " " + kRandom, *c.issue) << text;
      EXPECT_TRUE(is_key(j.issue->key)) << text;
    } else {
      EXPECT_EQ(alg(j.issue->alg) + " " + j.issue->key, *c.issue) << text;
    }
  }
}

// Checks successful forms by their full debug text and failing ones by their first message.
TEST(Remove, Forms) {
  // AND EXPUNGE is recognised only before IF EXISTS. In the other order AND is taken as the
  // table's name and EXPUNGE is left unread. A keyword such as `value` can serve as a name, and
  // the empty parentheses after a function name are optional. Fields are checked separately below
  // the loop, by the parts of their path.
  struct Case {
    const char* text;
    const char* parsed;
    const char* rest;
  } cases[] = {
      {"REMOVE TABLE person", R"(Table(RemoveTableStatement { name: Ident("person"), if_exists: false, expunge: false }))",
       "Eof"},
      {"remove tb person", R"(Table(RemoveTableStatement { name: Ident("person"), if_exists: false, expunge: false }))",
       "Eof"},
      {"REMOVE TABLE AND EXPUNGE IF EXISTS person",
       R"(Table(RemoveTableStatement { name: Ident("person"), if_exists: true, expunge: true }))", "Eof"},
      {"REMOVE TABLE IF EXISTS AND EXPUNGE person",
       R"(Table(RemoveTableStatement { name: Ident("AND"), if_exists: true, expunge: false }))", "EXPUNGE"},
      {"REMOVE TABLE value", R"(Table(RemoveTableStatement { name: Ident("value"), if_exists: false, expunge: false }))",
       "Eof"},
      {"REMOVE NS AND EXPUNGE n",
       R"(Namespace(RemoveNamespaceStatement { name: Ident("n"), if_exists: false, expunge: true }))", "Eof"},
      {"REMOVE DB IF EXISTS d", R"(Database(RemoveDatabaseStatement { name: Ident("d"), if_exists: true, expunge: false }))",
       "Eof"},
      {"REMOVE FUNCTION fn::auth::check()", R"(Function(RemoveFunctionStatement { name: Ident("auth::check"), if_exists: false }))",
       "Eof"},
      {"REMOVE FUNCTION IF EXISTS fn::auth::check",
       R"(Function(RemoveFunctionStatement { name: Ident("auth::check"), if_exists: true }))", "Eof"},
      {"REMOVE ANALYZER a", R"(Analyzer(RemoveAnalyzerStatement { name: Ident("a"), if_exists: false }))", "Eof"},
      {"REMOVE PARAM $limit", R"(Param(RemoveParamStatement { name: Ident("limit"), if_exists: false }))", "Eof"},
      {"REMOVE USER IF EXISTS admin ON ROOT",
       R"(User(RemoveUserStatement { name: Ident("admin"), base: Root, if_exists: true }))", "Eof"},
      {"REMOVE ACCESS api ON DB", R"(Access(RemoveAccessStatement { name: Ident("api"), base: Db, if_exists: false }))",
       "Eof"},
      {"REMOVE EVENT e ON t", R"(Event(RemoveEventStatement { name: Ident("e"), what: Ident("t"), if_exists: false }))", "Eof"},
      {"REMOVE INDEX idx ON TABLE person",
       R"(Index(RemoveIndexStatement { name: Ident("idx"), what: Ident("person"), if_exists: false }))", "Eof"},
  };
  for (const Case& c : cases) {
    auto r = remove(c.text);
    ASSERT_TRUE(r.r) << c.text << ": " << r.error;
    EXPECT_EQ(dbg(*r.r), c.parsed) << c.text;
    EXPECT_EQ(r.rest, c.rest) << c.text;
  }
  auto f = remove("REMOVE FIELD IF EXISTS address.city ON TABLE person");
  ASSERT_TRUE(f.r) << f.error;
  auto& field = std::get<sql::RemoveStatement::Field>(f.r->v).v;
  EXPECT_EQ(field.name.parts.size(), 2u);
  EXPECT_EQ(field.what, "person");
  EXPECT_TRUE(field.if_exists);

  // These rows fail at the first token that does not fit. The short form SC is reported as
  // `SCOPE`, because both spellings are the same keyword, and a function's parentheses must be
  // empty.
  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {"REMOVE", "Unexpected end of file, expected a remove statement keyword"},
      {"REMOVE MODEL m", "Unexpected token `MODEL`, expected a remove statement keyword"},
      {"REMOVE x", "Unexpected token `an identifier`, expected a remove statement keyword"},
      {"REMOVE TABLE AND x", "Unexpected token `an identifier`, expected EXPUNGE"},
      {"REMOVE NAMESPACE IF", "Unexpected end of file, expected EXISTS"},
      {"REMOVE FUNCTION fn::a(1)", "Unexpected token `a number` expected delimiter `)`"},
      {"REMOVE FUNCTION a", "Unexpected token `an identifier`, expected fn"},
      {"REMOVE PARAM lim", "Unexpected token `an identifier`, expected a parameter"},
      {"REMOVE USER admin ON SCOPE", "Unexpected token `SCOPE`, expected a scope is not allowed here"},
      {"REMOVE USER admin ON SC", "Unexpected token `SCOPE`, expected a scope is not allowed here"},
      {"REMOVE USER admin", "Unexpected end of file, expected ON"},
      {"REMOVE INDEX i t", "Unexpected token `an identifier`, expected ON"},
  };
  for (const Bad& c : bad) {
    auto r = remove(c.text);
    EXPECT_FALSE(r.r) << c.text;
    EXPECT_EQ(r.error, c.error) << c.text;
  }
}

// ALTER has to tell a clause that was not written from one that clears its setting. The outer
// optional says whether the clause was present, the inner one whether it carries a value: no
// COMMENT gives None, `COMMENT NONE` gives Some(None), and `COMMENT 'a'` gives Some(Some("a")).
TEST(Alter, AbsentAndClearedStayApart) {
  // On a failed parse this reports the text and hands back an empty statement, so std::get is not
  // reached without a result.
  auto table = [](const char* text) {
    auto a = alter(text);
    EXPECT_TRUE(a.r) << text << ": " << a.error;
    return a.r ? std::get<sql::AlterStatement::Table>(a.r->v).v : sql::AlterTableStatement{};
  };
  auto none = table("ALTER TABLE person");
  EXPECT_EQ(none.name, "person");
  EXPECT_FALSE(none.if_exists || none.drop || none.full || none.permissions || none.changefeed || none.comment ||
               none.kind);

  // Each row sets a single member and names it, and the loop prints that member alone. Repeated
  // clauses follow the order written, so NONE can undo a comment and a comment can undo NONE.
  // `DROP false` is kept as Some(false), which is different from leaving DROP out.
  struct Case {
    const char* text;
    const char* field;  // the debug text of the one field set
    std::string want;
  } cases[] = {
      {"ALTER TABLE person COMMENT NONE", "comment", "Some(None)"},
      {"ALTER TABLE person COMMENT 'a' COMMENT NONE", "comment", "Some(None)"},
      {"ALTER TABLE person COMMENT NONE COMMENT 'a'", "comment", R"(Some(Some("a")))"},
      {"ALTER TABLE person CHANGEFEED NONE", "changefeed", "Some(None)"},
      {"ALTER TABLE person DROP", "drop", "Some(true)"},
      {"ALTER TABLE person DROP false", "drop", "Some(false)"},
      {"ALTER TABLE person SCHEMAFULL SCHEMALESS", "full", "Some(false)"},
      {"alter tb person schemaful", "full", "Some(true)"},
      {"ALTER TABLE likes TYPE RELATION", "kind", "Some(Relation(Relation { from: None, to: None, enforced: false }))"},
      {"ALTER TABLE likes TYPE NORMAL", "kind", "Some(Normal)"},
  };
  for (const Case& c : cases) {
    auto s = table(c.text);
    std::string f = c.field;
    // The last branch takes any other name as kind, so a misspelt field in the table would be
    // compared with the table type.
    std::string got = f == "comment"      ? dbg(s.comment)
                      : f == "changefeed" ? dbg(s.changefeed)
                      : f == "drop"       ? dbg(s.drop)
                      : f == "full"       ? dbg(s.full)
                                          : dbg(s.kind);
    EXPECT_EQ(got, c.want) << c.text;
  }
  auto feed = table("ALTER TABLE person CHANGEFEED 1d INCLUDE ORIGINAL");
  // Both levels are asserted before the double dereference below: first that the clause was
  // written, then that it holds a feed.
  ASSERT_TRUE(feed.changefeed && *feed.changefeed);
  EXPECT_EQ((*feed.changefeed)->expiry, sql::Duration::from_secs(86400));
  EXPECT_TRUE((*feed.changefeed)->store_diff);
  // DROP alone already means true, and only the word false is taken after it. A written true
  // therefore stays unread.
  EXPECT_EQ(alter("ALTER TABLE person DROP true").rest, "true");

  auto rel = table("ALTER TABLE IF EXISTS likes TYPE RELATION IN person OUT post | comment ENFORCED");
  EXPECT_TRUE(rel.if_exists);
  auto& r = std::get<sql::TableType::Relation>(rel.kind->v).v;
  // The bar joins table names into one record kind with two tables. COMMENT is a keyword, yet it
  // is accepted here as a table name.
  EXPECT_EQ(dbg(r.to), dbg(std::optional<sql::Kind>(sql::Kind{sql::Kind::Record{{sql::Table{"post"}, sql::Table{"comment"}}}})));
  EXPECT_TRUE(r.enforced);
  auto perms = table("ALTER TABLE t PERMISSIONS FOR select FULL");
  ASSERT_TRUE(perms.permissions);
  EXPECT_TRUE(std::holds_alternative<sql::Permission::Full>(perms.permissions->select.v));
  // FOR starts from None here too, as it does when a table is defined, so delete_ is None and not
  // left unset.
  EXPECT_TRUE(std::holds_alternative<sql::Permission::None>(perms.permissions->delete_.v));
  // The order of the clauses must not influence the result.
  EXPECT_EQ(dbg(table("ALTER TABLE t COMMENT \"x\" DROP SCHEMAFULL")), dbg(table("ALTER TABLE t SCHEMAFULL DROP COMMENT \"x\"")));

  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {"ALTER", "Unexpected end of file, expected a alter statement keyword"},
      {"ALTER NAMESPACE ns", "Unexpected token `NAMESPACE`, expected a alter statement keyword"},
      {"ALTER TABLE IF t", "Unexpected token `an identifier`, expected EXISTS"},
      {"ALTER TABLE t TYPE EDGE", "Unexpected token `an identifier`, expected `NORMAL`, `RELATION`, or `ANY`"},
      {"ALTER TABLE t COMMENT 1", "Unexpected token `a number`, expected a strand"},
      {"ALTER TABLE t PERMISSIONS SOME", "Unexpected token `an identifier`, expected 'NONE', 'FULL' or 'FOR'"},
      {"ALTER TABLE t TYPE RELATION FROM |", "Unexpected token `|`, expected an identifier"},
  };
  for (const Bad& c : bad) {
    auto a = alter(c.text);
    EXPECT_FALSE(a.r) << c.text;
    EXPECT_EQ(a.error, c.error) << c.text;
  }
}

// The snippet manager's schema, as its start-up sends it.
TEST(Define, SnippetSchemaParsesWhole) {
  // Builds the whole request piece by piece: one table, seven fields and five indexes, with
  // comment lines between the groups. The comment lines start with two dashes and must produce no
  // statements.
  const std::string banner = "-- ------------------------------\n";
  const std::string search =
      " SEARCH ANALYZER snippet_analyzer BM25(1.2,0.75) DOC_IDS_ORDER 100 DOC_LENGTHS_ORDER 100 POSTINGS_ORDER 100 "
      "TERMS_ORDER 100 DOC_IDS_CACHE 100 DOC_LENGTHS_CACHE 100 POSTINGS_CACHE 100 TERMS_CACHE 100 HIGHLIGHTS;";
  std::string text = "DEFINE TABLE snippets TYPE NORMAL SCHEMAFULL PERMISSIONS NONE;\n\n" + banner + "-- FIELDS\n" +
                     banner + "\n";
  for (const char* f : {"content ON snippets TYPE string", "created_at ON snippets TYPE datetime",
                        "language ON snippets TYPE record<languages>", "tags ON snippets TYPE array<record<tags>>",
                        "tags[*] ON snippets TYPE record<tags>", "title ON snippets TYPE string",
                        "updated_at ON snippets TYPE datetime"})
    text += std::string("DEFINE FIELD ") + f + " PERMISSIONS FULL;\n";
  text += "\n" + banner + "-- INDEXES\n" + banner + "\n";
  // Each pair is the middle part of an index name and the field path it covers. They differ for
  // tags_name, whose path `tags[*].name` reaches through the elements of an array.
  const char* indexes[][2] = {{"content", "content"}, {"language", "language"}, {"tags", "tags"},
                              {"tags_name", "tags[*].name"}, {"title", "title"}};
  for (std::size_t i = 0; i < 5; ++i)
    text += std::string(i ? "\n" : "") + "DEFINE INDEX snippet_" + indexes[i][0] + "_index ON snippets FIELDS " +
            indexes[i][1] + search;
  // Pins the length of the assembled text, so an accidental change to one of the pieces is noticed
  // before parsing and not mistaken for a parser problem.
  ASSERT_EQ(text.size(), 2059u);

  auto p = Parser::with_fixed_limits(text);
  auto q = parse_query(p);
  ASSERT_TRUE(q) << q.error().render(text).errors.at(0);
  // One table, seven fields and five indexes make 13 statements. The ASSERT also guards the fixed
  // positions 0 and 12 used below.
  ASSERT_EQ(q->statements.size(), 13u);
  for (const auto& s : q->statements) EXPECT_TRUE(std::holds_alternative<sql::Statement::Define>(s.v));
  auto& t = std::get<DefineStatement::Table>(std::get<sql::Statement::Define>(q->statements[0].v).v->v).v;
  EXPECT_TRUE(t.full);
  EXPECT_TRUE(std::holds_alternative<sql::TableType::Normal>(t.kind.v));
  // Position 12 is the last statement, the index on title. Reading its options shows that the long
  // SEARCH clause was still parsed correctly at the end of the request.
  auto& ix = std::get<DefineStatement::Index>(std::get<sql::Statement::Define>(q->statements[12].v).v->v).v;
  auto& sp = std::get<sql::Index::Search>(ix.index.v).v;
  EXPECT_EQ(sp.az, "snippet_analyzer");
  EXPECT_TRUE(sp.hl);

  // The second request, statement by statement.
  auto az = get<DefineStatement::Analyzer>(
                "DEFINE ANALYZER snippet_analyzer TOKENIZERS blank, punct, camel FILTERS lowercase, edgengram(3, 10)")
                .v;
  EXPECT_EQ(dbg(az.tokenizers), "Some([Blank, Punct, Camel])");
  EXPECT_EQ(dbg(az.filters), "Some([Lowercase, EdgeNgram(3, 10)])");
  for (const char* f : {"content", "title"}) {
    auto s = get<DefineStatement::Index>(std::string("DEFINE INDEX snippet_") + f +
                                         "_index ON TABLE snippets FIELDS " + f +
                                         " SEARCH ANALYZER snippet_analyzer BM25 HIGHLIGHTS")
                 .v;
    auto& params = std::get<sql::Index::Search>(s.index.v).v;
    // BM25 is written without figures here and must give the same scoring as the explicit
    // `BM25(1.2,0.75)` in the first request.
    EXPECT_EQ(dbg(params.sc), dbg(sql::Scoring{sql::Scoring::Bm{1.2f, 0.75f}}));
    EXPECT_TRUE(params.hl);
  }
}

}  // namespace
}  // namespace engine::syn

namespace engine::syn {
namespace {

// The bearer cases with the switch on; 0 when all hold.
int bearer_cases() {
  // Collects the outcome in a flag instead of using gtest macros, because the function runs in a
  // child process and reports through its exit code. A failed check prints its name to stderr and
  // the remaining ones still run.
  bool ok = true;
  auto check = [&](bool c, const char* what) {
    if (!c) std::fprintf(stderr, "failed: %s\n", what), ok = false;
  };
  auto u = define("DEFINE ACCESS a ON ROOT TYPE BEARER FOR USER");
  // The result is tested first and && stops there on failure, so a failed parse is reported by
  // name instead of being dereferenced.
  check(u.r && std::get<sql::AccessType::Bearer>(std::get<DefineStatement::Access>(u.r->v).v.kind.v).v.subject ==
                   sql::BearerAccessSubject::User,
        "root for user");
  auto r = define("DEFINE ACCESS a ON DB TYPE BEARER FOR RECORD WITH JWT URL 'u'");
  check(r.r.has_value(), "db for record");
  if (r.r) {
    auto& b = std::get<sql::AccessType::Bearer>(std::get<DefineStatement::Access>(r.r->v).v.kind.v).v;
    check(b.subject == sql::BearerAccessSubject::Record, "record subject");
    check(std::holds_alternative<sql::JwtAccessVerify::Jwks>(b.jwt.verify.v), "with jwt");
  }
  // The level limits the subject: at root and namespace only USER is offered, while a database
  // takes USER or RECORD. The three messages pin this, and the last case below shows that FOR is
  // required.
  check(define("DEFINE ACCESS a ON ROOT TYPE BEARER FOR RECORD").error ==
            "Unexpected token `RECORD`, expected USER",
        "root for record");
  check(define("DEFINE ACCESS a ON DB TYPE BEARER FOR x").error ==
            "Unexpected token `an identifier`, expected either USER or RECORD",
        "db for other");
  check(define("DEFINE ACCESS a ON NS TYPE BEARER FOR x").error ==
            "Unexpected token `an identifier`, expected USER",
        "ns for other");
  check(define("DEFINE ACCESS a ON DB TYPE BEARER USER").error == "Unexpected token `USER`, expected FOR",
        "missing for");
  return ok ? 0 : 1;
}

// The bearer switch is read once per process, so these run in a fresh copy
// of this test binary with the variable set.
TEST(DefineDeathTest, BearerAccessWhenSwitchedOn) {
  // The threadsafe style starts the test binary again instead of merely forking. The child thus
  // reads the switch afresh, where a fork would inherit a value this process may already have
  // read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The variable must be set before the child starts, since the child inherits this environment.
  setenv("MARQUEE_EXPERIMENTAL_BEARER_ACCESS", "true", 1);
  EXPECT_EXIT(std::exit(bearer_cases()), ::testing::ExitedWithCode(0), "");
  // gtest runs suites whose names end in DeathTest first. Left set, the variable could switch
  // bearer access on for this process and break the error table, which expects `TYPE BEARER` to be
  // refused.
  unsetenv("MARQUEE_EXPERIMENTAL_BEARER_ACCESS");
}

}  // namespace
}  // namespace engine::syn
