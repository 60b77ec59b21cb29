// Definitions read back from their own text: the text of a parsed
// definition parses to the same definition. (Roles are written in capitals
// and only bearer access writes a grant duration, so the cases do too.)
#include <gtest/gtest.h>

#include "base/describe_debug.h"
#include "engine/sql/fmt_statement.h"
#include "engine/sql/statement/statement.h"
#include "engine/syn/grammar.h"

namespace engine::syn {
namespace {

// Runs one text through a parser of its own, so nothing carries over from one case to the next or
// between the two parses of one case. A failure holds spans only, so it has to be rendered against
// the very text that was passed in here.
PResult<sql::Query> query(std::string_view text) {
  auto p = Parser::with_fixed_limits(text);
  return parse_query(p);
}

// Both tests walk this table, and the round trip insists that an entry holds exactly one
// statement. A long case is split into two literals that the compiler joins, so the first half
// ends in a blank, as in `NONE ` before `DEFAULT`. A comma lost between two cases would join them
// in the same way.
const char* const kCases[] = {
    "DEFINE NAMESPACE IF NOT EXISTS app COMMENT 'a'",
    "DEFINE DATABASE OVERWRITE shop CHANGEFEED 1h INCLUDE ORIGINAL COMMENT 'x'",
    "DEFINE FUNCTION fn::a::b($x: int, $y: option<string>) -> int { RETURN $x; } PERMISSIONS WHERE $auth.admin",
    "DEFINE PARAM $limit VALUE 10 PERMISSIONS NONE",
    "DEFINE TABLE likes TYPE RELATION IN person OUT post | comment ENFORCED SCHEMAFULL DROP CHANGEFEED 2d",
    "DEFINE TABLE t PERMISSIONS FOR select FULL, FOR create, update WHERE $auth.id = id COMMENT 'c'",
    "DEFINE TABLE v AS SELECT count() AS n, city FROM person WHERE age > 18 GROUP BY city",
    "DEFINE EVENT e ON t WHEN $event = 'CREATE' THEN (CREATE log SET at = time::now()), 2",
    "DEFINE FIELD address.city ON TABLE person FLEXIBLE TYPE option<string> READONLY VALUE 'x' ASSERT $value != NONE "
    "DEFAULT 'y' PERMISSIONS FOR select NONE",
    "DEFINE FIELD tags[*] ON snippets TYPE record<tags>",
    "DEFINE INDEX i ON t FIELDS a, b.c UNIQUE",
    "DEFINE INDEX i ON t FIELDS a SEARCH ANALYZER az BM25(1.5,0.5) TERMS_CACHE 7 HIGHLIGHTS CONCURRENTLY",
    "DEFINE INDEX i ON t FIELDS v SEARCH VS",
    "DEFINE INDEX i ON t FIELDS v MTREE DIMENSION 3 DIST MINKOWSKI 3 TYPE I16 CAPACITY 8",
    "DEFINE INDEX i ON t FIELDS v HNSW DIMENSION 4 DIST COSINE TYPE F32 EFC 10 M 8 M0 9 LM 0.5 EXTEND_CANDIDATES "
    "KEEP_PRUNED_CONNECTIONS",
    "DEFINE ANALYZER a FUNCTION fn::x::y TOKENIZERS blank, class FILTERS lowercase, ngram(1, 3), snowball(no), "
    "mapper('m.txt') COMMENT 'c'",
    "DEFINE CONFIG GRAPHQL TABLES INCLUDE user, post FUNCTIONS AUTO",
    "DEFINE USER u ON NS PASSHASH '$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNo' ROLES OWNER, "
    "EDITOR DURATION FOR TOKEN 15m, FOR SESSION 1d",
    "DEFINE ACCESS a ON DB TYPE RECORD SIGNUP (CREATE user) SIGNIN (SELECT * FROM user) WITH JWT ALGORITHM HS256 "
    "KEY 'k' AUTHENTICATE true DURATION FOR TOKEN 15m, FOR SESSION 2h",
    "DEFINE ACCESS a ON ROOT TYPE JWT URL 'https://example.com/keys' WITH ISSUER ALGORITHM ES256 KEY 'sk'",
    "DEFINE ACCESS a ON ROOT TYPE JWT ALGORITHM RS256 KEY 'pk' WITH ISSUER KEY 'sk'",
    "REMOVE TABLE AND EXPUNGE IF EXISTS person",
    "REMOVE FIELD IF EXISTS address.city ON TABLE person",
    "REMOVE FUNCTION fn::auth::check",
    "REMOVE USER admin ON ROOT",
    "ALTER TABLE IF EXISTS t COMMENT NONE CHANGEFEED NONE DROP SCHEMALESS TYPE NORMAL",
    "ALTER TABLE t COMMENT 'x' CHANGEFEED 1d INCLUDE ORIGINAL PERMISSIONS NONE",
};

TEST(DefineText, ReadsBackAsWritten) {
  for (const char* text : kCases) {
    auto first = query(text);
    // The part after `<<` is evaluated only when the assertion fails, so error() is not reached on
    // a result that holds a value. A failing ASSERT also leaves the test, and the later cases do
    // not run.
    ASSERT_TRUE(first) << text << ": " << first.error().render(text).errors.at(0);
    ASSERT_EQ(first->statements.size(), 1u) << text;
    // The written form may differ from the case in spelling or clause order; only the two parsed
    // statements are compared, never the texts.
    const std::string written = sql::to_string(first->statements[0]);
    auto again = query(written);
    // The second error's spans point into `written`, so it is rendered against that and not
    // against `text`.
    ASSERT_TRUE(again) << written << ": " << again.error().render(written).errors.at(0);
    ASSERT_EQ(again->statements.size(), 1u) << written;
    // A user's code is drawn anew on each parse and is not part of its text.
    std::string a = base::debug_text(first->statements[0]), b = base::debug_text(again->statements[0]);
    if (auto* d = std::get_if<sql::Statement::Define>(&first->statements[0].v);
        d && std::holds_alternative<sql::DefineStatement::User>(d->v->v)) {
      auto& u1 = std::get<sql::DefineStatement::User>(d->v->v).v;
      auto& u2 = std::get<sql::DefineStatement::User>(std::get<sql::Statement::Define>(again->statements[0].v).v->v).v;
      EXPECT_NE(u1.code, u2.code);
      // With the code copied over, all other fields of the user still have to match. The debug
      // text in `b` was taken before this change, so it must be made again.
      u2.code = u1.code;
      b = base::debug_text(again->statements[0]);
    }
    EXPECT_EQ(a, b) << text << "\nwritten: " << written;
  }
}

// Every cut of a definition either parses or fails with a message; a cut
// inside a word or literal may read as another statement, never as a crash.
TEST(DefineText, EveryPrefixEndsCleanly) {
  for (std::string_view text : kCases) {
    // The bound is inclusive: n = 0 tries the empty text and n = size() the whole definition.
    for (std::size_t n = 0; n <= text.size(); ++n) {
      auto r = query(text.substr(0, n));
      if (!r) {
        EXPECT_FALSE(r.error().render(text.substr(0, n)).errors.empty()) << text.substr(0, n);
      }
    }
  }
}

}  // namespace
}  // namespace engine::syn
