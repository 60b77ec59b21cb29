/*
 * Feeds query text to the parser and compares what comes back with fixed strings. A successful
 * parse is rendered to text again through the sql printers, and a failed one is flattened into its
 * messages and marked places, so one table can hold both outcomes. Most tests go through
 * parse_query; ACCESS, the definition clauses and DEFINE TOKEN are entered at their own parse
 * functions, with text that starts after the leading keyword. The later tests look inside the
 * parsed statements for things the text would not show, such as generated keys and ids, default
 * durations and the nesting budget left over.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/sql/fmt_statement.h"
#include "engine/sql/statement_ops.h"
#include "engine/syn/grammar.h"
#include "engine/syn/query.h"
#include "engine/syn/stmt_steps.h"
#include "base/describe_debug.h"
#include "base/uuid/uuid.h"
#include "engine/sql/fmt.h"

namespace engine::syn {
namespace {

// The messages, then each marked place as @offset+length with its label.
std::string show_error(const SyntaxError& e) {
  // Diagnostics form a linked chain through next, so the pieces are collected first and joined
  // afterwards in reverse. A missing order field then reads as message, offending place, selection
  // place, which is the order the expected strings rely on.
  std::string out;
  const Diagnostic* d = &e.diagnostic();
  std::vector<std::string> parts;
  for (; d; d = d->next.get()) {
    // Each link holds either a plain message or a Place, and std::get below throws if a link is
    // neither. A further alternative in that variant needs a branch here.
    if (const auto* m = std::get_if<std::string>(&d->kind)) {
      parts.push_back(*m);
    } else {
      const auto& pl = std::get<Diagnostic::Place>(d->kind);
      // Offset and length count bytes of the query text. An error at the end of input has length 0
      // and sits at the text's size: "USE" gives "@3+0". The label is optional and is appended in
      // square brackets when there is one.
      std::string s = "@" + std::to_string(pl.span.offset) + "+" + std::to_string(pl.span.len);
      if (pl.label) s += " [" + *pl.label + "]";
      parts.push_back(s);
    }
  }
  // The chain is newest first.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) out += (out.empty() ? "" : " ") + *it;
  // For a chain of one message and one place this gives, for instance, "Unexpected token `x`,
  // expected Eof @6+1", with a single space between the parts and none in front.
  return out;
}

// The query text the statements render to, or the error.
std::string show(std::string_view text) {
  // Parses the whole text as a query. The "! " put before an error marks a failure, which lets a
  // table row expect either rendered text or an error in the same want column.
  auto p = Parser::with_fixed_limits(text);
  auto r = parse_query(p);
  if (!r) return "! " + show_error(r.error());
  return sql::to_string(*r);
}

// One table row: the input text and the exact string expected for it. With check an empty want
// really means empty output, as for ";;;"; the list-length test has its own loop, where an empty
// want means the input itself.
struct StmtCase {
  std::string text, want;
};

// Uses EXPECT_EQ, not ASSERT_EQ, so one failing row does not hide those after it, and streams the
// input so that the failing row can be found in a long table.
void check(std::span<const StmtCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(show(c.text), c.want) << c.text;
}

// A query held as a value names the value kind, the query and its list.
TEST(Statements, QueryValueDiagnosticText) {
  // Goes through the free function parse, which takes the text directly, where the other helpers
  // build a Parser and call parse_query.
  auto q = parse("SELECT * FROM t");
  // Has to be fatal, because the next line dereferences q and moves the query out of it.
  ASSERT_TRUE(q) << q.error().message();
  // Wrapping the query in a Value is what yields the outer "Query(" of the expected text; the
  // second "Query(" and "Statements([" come from the query and its statement list.
  const std::string text = base::debug_text(sql::Value(std::move(*q)));
  // The start and the end are compared and the middle is left open, so the first and last fields
  // of the select are pinned, but the fields between them are not.
  EXPECT_TRUE(text.starts_with("Query(Query(Statements([Select(SelectStatement { expr: Fields([All], false), ")) << text;
  EXPECT_TRUE(text.ends_with(", tempfiles: false })])))")) << text;
}

// Texts whose statements render back as given (or as the second text).
TEST(Statements, EveryFormParses) {
  // Rows with one string repeated check a stable round trip; the rest show what printing
  // normalises. Keywords come out in upper case, each statement ends in ";" and statements are
  // joined by a newline, while empty statements vanish. Synonyms settle on one spelling, such as
  // KV to ROOT, and clauses are printed in a fixed order, so "START AT 10 LIMIT BY 5" becomes
  // "LIMIT 5 START 10". "$x = 5" turns into a LET, whereas "5 = $x" stays a comparison.
  const StmtCase cases[] = {
      {"", ""},
      {";;;", ""},
      {";;BREAK;;;CONTINUE", "BREAK;\nCONTINUE;"},
      {"break", "BREAK;"},
      {"BEGIN; BEGIN TRANSACTION; cancel transaction; COMMIT", "BEGIN TRANSACTION;\nBEGIN TRANSACTION;\nCANCEL TRANSACTION;\nCOMMIT TRANSACTION;"},
      {"$x = 5", "LET $x = 5;"},
      {"$x", "$x;"},
      {"5 = $x", "5 = $x;"},
      {"SLEEP 1s", "SLEEP 1s;"},
      {"USE NS a DB b", "USE NS a DB b;"},
      {"USE NAMESPACE a", "USE NS a;"},
      {"USE DATABASE b", "USE DB b;"},
      {"FOR $x IN [1, 2] { BREAK }", "FOR $x IN [1, 2] { BREAK; };"},
      {"FOR $x IN a {}", "FOR $x IN a {};"},
      {"ANALYZE INDEX i ON t", "ANALYZE INDEX i ON t;"},
      {"LET $x = 1", "LET $x = 1;"},
      {"let $x: int | string = 'a'", "LET $x: int | string = 'a';"},
      {"RETURN 1 + 2", "RETURN 1 + 2;"},
      {"RETURN $person FETCH friends", "RETURN $person FETCH friends;"},
      {"THROW $message + '!'", "THROW $message + '!';"},
      {"IF a THEN b END", "IF a THEN b END;"},
      {"IF a THEN b; ELSE c; END", "IF a THEN b ELSE c END;"},
      {"if a then b else if c then d else e end", "IF a THEN b ELSE IF c THEN d ELSE e END;"},
      {"IF a { b } ELSE IF c { d } ELSE { e }", "IF a { b } ELSE IF c { d } ELSE { e };"},
      {"IF a THEN IF b THEN c ELSE d END END", "IF a THEN IF b THEN c ELSE d END END;"},
      {"SELECT * FROM person", "SELECT * FROM person;"},
      {"SELECT name FROM person, $p, person:one", "SELECT name FROM person, $p, person:one;"},
      {"SELECT * FROM ONLY person:one", "SELECT * FROM ONLY person:one;"},
      {"SELECT * OMIT a, b.c FROM person", "SELECT * OMIT a, b.c FROM person;"},
      {"SELECT * FROM person WITH NOINDEX WHERE age > 18", "SELECT * FROM person WITH NOINDEX WHERE age > 18;"},
      {"SELECT * FROM person WITH INDEX idx_name, idx_age", "SELECT * FROM person WITH INDEX idx_name,idx_age;"},
      {"SELECT * FROM person SPLIT ON tags GROUP a, b", "SELECT * FROM person SPLIT ON tags GROUP BY a, b;"},
      {"SELECT name FROM person GROUP ALL", "SELECT name FROM person GROUP ALL;"},
      {"SELECT * FROM person ORDER BY RAND ( )", "SELECT * FROM person ORDER BY RAND();"},
      {"SELECT * FROM person START AT 10 LIMIT BY 5", "SELECT * FROM person LIMIT 5 START 10;"},
      {"SELECT * FROM person FETCH a, b.c, $p", "SELECT * FROM person FETCH a, b.c, $p;"},
      {"SELECT * FROM person FETCH type::field('a'), type::fields(['b'])",
       "SELECT * FROM person FETCH type::field('a'), type::fields(['b']);"},
      {"SELECT * FROM person VERSION $at TIMEOUT 5s PARALLEL TEMPFILES EXPLAIN FULL",
       "SELECT * FROM person VERSION $at TIMEOUT 5s PARALLEL TEMPFILES EXPLAIN FULL;"},
      {"SELECT name AS n FROM person GROUP BY n", "SELECT name AS n FROM person GROUP BY n;"},
      {"SELECT count() FROM person GROUP BY count", "SELECT count() FROM person GROUP BY count;"},
      {"INSERT INTO person { name: 'a' }", "INSERT INTO person { name: 'a' };"},
      {"INSERT INTO $tb $rows", "INSERT INTO $tb $rows;"},
      {"INSERT RELATION IGNORE INTO likes { a: 1 }", "INSERT RELATION IGNORE INTO likes { a: 1 };"},
      {"INSERT INTO person (SELECT * FROM user)", "INSERT INTO person (SELECT * FROM user);"},
      {"INSERT INTO person (name) VALUES ('a'), ('b')", "INSERT INTO person (name) VALUES ('a'), ('b');"},
      {"insert into person (name, age) values ('a', 1)", "INSERT INTO person (name, age) VALUES ('a', 1);"},
      {"INSERT INTO person $a + $b", "INSERT INTO person $a + $b;"},
      {"INSERT INTO t { a: 1 } ON DUPLICATE KEY UPDATE count += 1, seen = time::now() RETURN NONE TIMEOUT 5s PARALLEL",
       "INSERT INTO t { a: 1 } ON DUPLICATE KEY UPDATE count += 1, seen = time::now() RETURN NONE TIMEOUT 5s PARALLEL;"},
      {"CREATE person", "CREATE person;"},
      {"CREATE person:1, person:2 CONTENT { a: 1 } RETURN NONE", "CREATE person:1, person:2 CONTENT { a: 1 } RETURN NONE;"},
      {"create person timeout 2s parallel", "CREATE person TIMEOUT 2s PARALLEL;"},
      {"CREATE person RETURN NONE VERSION d'2024-01-01T00:00:00Z'",
       "CREATE person RETURN NONE VERSION d'2024-01-01T00:00:00Z';"},
      {"UPDATE person SET a = 1, b += 2, c -= 3, d +?= 4 WHERE id = 1 RETURN AFTER TIMEOUT 5s PARALLEL",
       "UPDATE person SET a = 1, b += 2, c -= 3, d +?= 4 WHERE id = 1 RETURN AFTER TIMEOUT 5s PARALLEL;"},
      {"UPSERT ONLY person:1 MERGE { x: 1 } RETURN BEFORE", "UPSERT ONLY person:1 MERGE { x: 1 } RETURN BEFORE;"},
      {"UPDATE person UNSET a, b.c RETURN VALUE name", "UPDATE person UNSET a, b.c RETURN VALUE name;"},
      {"UPDATE person PATCH $p RETURN *, name AS n", "UPDATE person PATCH $p RETURN *, name AS n;"},
      {"UPDATE person REPLACE $p RETURN DIFF", "UPDATE person REPLACE $p RETURN DIFF;"},
      {"DELETE FROM ONLY person:1 RETURN NULL", "DELETE ONLY person:1 RETURN NULL;"},
      {"RELATE person:a -> likes -> person:b", "RELATE person:a -> likes -> person:b;"},
      {"RELATE $from -> $edge -> $to", "RELATE $from -> $edge -> $to;"},
      {"RELATE person:a -> likes:1 -> person:b", "RELATE person:a -> likes:1 -> person:b;"},
      {"RELATE (SELECT * FROM person) -> knows -> [person:x, person:y]",
       "RELATE (SELECT * FROM person) -> knows -> [person:x, person:y];"},
      {"RELATE a:1 -> select -> b:1", "RELATE a:1 -> `select` -> b:1;"},
      {"RELATE ONLY a:1 -> e -> b:1 UNIQUE SET w = 1 RETURN NONE TIMEOUT 5s PARALLEL",
       "RELATE ONLY a:1 -> e -> b:1 UNIQUE SET w = 1 RETURN NONE TIMEOUT 5s PARALLEL;"},
      {"LIVE SELECT * FROM person", "LIVE SELECT * FROM person;"},
      {"LIVE SELECT DIFF FROM person", "LIVE SELECT DIFF FROM person;"},
      {"LIVE SELECT VALUE name FROM $tb WHERE age > 18 FETCH friend",
       "LIVE SELECT VALUE name FROM $tb WHERE age > 18 FETCH friend;"},
      {"INFO FOR KV", "INFO FOR ROOT;"},
      {"INFO FOR NS STRUCTURE", "INFO FOR NAMESPACE STRUCTURE;"},
      {"INFO FOR DB VERSION d'2024-01-01T00:00:00Z' STRUCTURE",
       "INFO FOR DATABASE VERSION d'2024-01-01T00:00:00Z' STRUCTURE;"},
      {"INFO FOR TB person", "INFO FOR TABLE person;"},
      {"INFO FOR USER admin ON NAMESPACE", "INFO FOR USER admin ON NAMESPACE;"},
      {"INFO FOR INDEX idx ON TABLE person", "INFO FOR INDEX idx ON person;"},
      {"KILL u'e72bee20-f49b-11ec-b939-0242ac120002'", "KILL u'e72bee20-f49b-11ec-b939-0242ac120002';"},
      {"KILL $id", "KILL $id;"},
      {"OPTION IMPORT; OPTION IMPORT = true; OPTION IMPORT = false",
       "OPTION IMPORT;\nOPTION IMPORT;\nOPTION IMPORT = FALSE;"},
      {"SHOW CHANGES FOR TABLE person SINCE 0", "SHOW CHANGES FOR TABLE person SINCE 0;"},
      {"SHOW CHANGES FOR DATABASE SINCE 5 LIMIT 10", "SHOW CHANGES FOR DATABASE SINCE 5 LIMIT 10;"},
      {"SHOW CHANGES FOR DATABASE SINCE d'2024-01-01T00:00:00Z'",
       "SHOW CHANGES FOR DATABASE SINCE d'2024-01-01T00:00:00Z';"},
      {"REBUILD INDEX IF EXISTS idx ON TABLE person", "REBUILD INDEX IF EXISTS idx ON person;"},
      {"REBUILD INDEX idx ON person", "REBUILD INDEX idx ON person;"},
      {"{ BEGIN }", "{ `BEGIN` };"},
  };
  // Two rows above depend on context. A table called select in RELATE is printed in backticks,
  // since the bare word is a keyword. In "{ BEGIN }" the word is read as an identifier, not as the
  // transaction statement it would be at the top level, and is printed in backticks as well.
  check(cases);
}

// Pairs of texts that must give equal statements.
TEST(Statements, EquivalentTexts) {
  // The two sides are compared as parsed statements, not as text, so a pair passes only if the
  // parser itself folds both spellings into the same structure. In the first pair the
  // left-pointing arrows swap the two ends, which makes person:a the source on both sides.
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"RELATE person:b <- likes <- person:a", "RELATE person:a -> likes -> person:b"},
      {"DELETE FROM person WHERE age < 18", "DELETE person WHERE age < 18"},
      {"SELECT * FROM person LIMIT 5 START 10", "SELECT * FROM person START 10 LIMIT 5"},
      {"SELECT * FROM person WITH NO INDEX", "SELECT * FROM person WITH NOINDEX"},
      {"SELECT * FROM person ORDER RAND()", "SELECT * FROM person ORDER BY RAND()"},
      {"SELECT * FROM person ORDER BY a ASCENDING", "SELECT * FROM person ORDER BY a ASC"},
      {"SELECT * FROM person SPLIT ON tags", "SELECT * FROM person SPLIT tags"},
      {"INFO FOR INDEX idx ON TABLE person", "INFO FOR INDEX idx ON person"},
      {"REBUILD INDEX idx ON TABLE person", "REBUILD INDEX idx ON person"},
      {"LET $x = 5", "$x = 5"},
      {"BEGIN TRANSACTION", "begin"},
      {"USE DATABASE b", "USE DB b"},
  };
  // A pair whose texts both parse but differ is reported without stopping the loop; a pair where
  // either text fails to parse ends the test.
  for (const auto& [a, b] : pairs) {
    // Each text gets a parser of its own, since a parser carries its position in the text.
    auto pa = Parser::with_fixed_limits(a), pb = Parser::with_fixed_limits(b);
    auto qa = parse_query(pa), qb = parse_query(pb);
    // Fatal because both results are dereferenced on the next line; a failed parse holds an error
    // and no query.
    ASSERT_TRUE(qa && qb) << a << " / " << b;
    EXPECT_TRUE(sql::ops::eq(*qa, *qb)) << a << " / " << b;
  }
}

// Every error of the statements, its places and labels.
TEST(Statements, ErrorsAndTheirPlaces) {
  // A place covers the source as written, while the message names the token. "USE DB b NS a"
  // reports NAMESPACE but marks the two bytes of NS at offset 9, and a string is marked by its
  // opening quote alone, as in "KILL 'abc'" with "@5+1". Rows that expect Eof show where a
  // statement ends, which also fixes the clause order: TIMEOUT after PARALLEL is leftover input. A
  // field missing from the selection yields two places, the field first and then the selection it
  // was looked up in.
  const StmtCase cases[] = {
      {"BREAK CONTINUE",
       "! Unexpected token `CONTINUE`, expected the query to end @6+8 [maybe forgot a semicolon  after the previous "
       "statement?]"},
      {"BREAK 1", "! Unexpected token `a number`, expected Eof @6+1"},
      {"BREAK x", "! Unexpected token `an identifier`, expected Eof @6+1"},
      {"COMMIT TRANSACTION TRANSACTION", "! Unexpected token `TRANSACTION`, expected Eof @19+11"},
      {"USE", "! Unexpected end of file, expected either DATABASE or NAMESPACE @3+0"},
      {"USE TABLE x", "! Unexpected token `TABLE`, expected either DATABASE or NAMESPACE @4+5"},
      {"USE DB b NS a", "! Unexpected token `NAMESPACE`, expected Eof @9+2"},
      {"FOR x IN y {}", "! Unexpected token `an identifier`, expected a parameter @4+1"},
      {"FOR $x y {}", "! Unexpected token `an identifier`, expected IN @7+1"},
      {"FOR $x IN y", "! Unexpected end of file, expected { @11+0"},
      {"ANALYZE i ON t", "! Unexpected token `an identifier`, expected INDEX @8+1"},
      {"ANALYZE INDEX i t", "! Unexpected token `an identifier`, expected ON @16+1"},
      {"LET x = 1", "! Unexpected token `an identifier`, expected a parameter @4+1"},
      {"LET $x += 1", "! Unexpected token `+=`, expected = @7+2"},
      {"LET $x", "! Unexpected end of file, expected = @6+0"},
      {"IF a b", "! Unexpected token `an identifier`, expected THEN or '{' @5+1"},
      {"IF a", "! Unexpected end of file, expected THEN or '{' @4+0"},
      {"IF a THEN b", "! Unexpected end of file, expected if to end @11+0"},
      {"IF a THEN b ELSE c", "! Unexpected end of file, expected END @18+0"},
      {"IF a THEN b;; END", "! Unexpected token `;`, expected if to end @12+1"},
      {"IF a THEN b ELSE IF c { d } END", "! Unexpected token `{`, expected THEN @22+1"},
      {"IF a { b } ELSE IF c THEN d END", "! Unexpected token `THEN`, expected { @21+4"},
      {"IF a { b } ELSE c", "! Unexpected token `an identifier`, expected { @16+1"},
      {"IF a { b } END", "! Unexpected token `END`, expected Eof @11+3"},
      {"SELECT * person", "! Unexpected token `an identifier`, expected FROM @9+6"},
      {"SELECT *", "! Unexpected end of file, expected FROM @8+0"},
      {"SELECT name FROM person ORDER BY age",
       "! Missing order idiom `age` in statement selection @33+3 @7+4 [Idiom missing here]"},
      {"SELECT name FROM person ORDER BY name, height",
       "! Missing order idiom `height` in statement selection @37+8 @7+4 [Idiom missing here]"},
      {"SELECT name FROM person ORDER BY height, name",
       "! Missing order idiom `height` in statement selection @33+6 @7+4 [Idiom missing here]"},
      {"SELECT name, age AS years FROM person ORDER BY name.first",
       "! Missing order idiom `name.first` in statement selection @47+10 @7+18 [Idiom missing here]"},
      {"SELECT a.b FROM t SPLIT a", "! Missing split idiom `a` in statement selection @24+1 @7+3 [Idiom missing here]"},
      {"SELECT a FROM t GROUP BY ALL",
       "! Missing group idiom ``ALL`` in statement selection @25+3 @7+1 [Idiom missing here]"},
      {"SELECT VALUE name FROM person ORDER BY age",
       "! Missing order idiom `age` in statement selection @39+3 @7+10 [Idiom missing here]"},
      {"SELECT * FROM person LIMIT 5 LIMIT 6", "! Unexpected token `LIMIT`, expected Eof @29+5"},
      {"SELECT * FROM person EXPLAIN PARALLEL", "! Unexpected token `PARALLEL`, expected Eof @29+8"},
      {"SELECT * FROM person PARALLEL TIMEOUT 5s", "! Unexpected token `TIMEOUT`, expected Eof @30+7"},
      {"SELECT * FROM person WHERE a WITH NOINDEX", "! Unexpected token `WITH`, expected Eof @29+4"},
      {"SELECT * FROM person WITH", "! Unexpected end of file, expected `NO`, `NOINDEX` or `INDEX` @25+0"},
      {"SELECT * FROM person WITH FULL", "! Unexpected token `FULL`, expected `NO`, `NOINDEX` or `INDEX` @26+4"},
      {"SELECT * FROM person WITH NO NOINDEX", "! Unexpected token `NOINDEX`, expected INDEX @29+7"},
      {"SELECT * FROM person WITH INDEX", "! Unexpected end of file, expected an identifier @31+0"},
      {"SELECT * FROM person ORDER BY rand", "! Unexpected end of file, expected ( @34+0"},
      {"SELECT * FROM person ORDER BY RAND x", "! Unexpected token `an identifier`, expected ( @35+1"},
      {"SELECT * FROM person ORDER BY RAND(1)",
       "! Unexpected token `a number` expected delimiter `)` @35+1 @34+1 [expected this delimiter to close]"},
      {"INSERT INTO person (name, age) VALUES ('a')",
       "! Invalid numbers of values to insert, found 1 value(s) but selector requires 2 value(s). @38+5 @19+18 "
       "[This selector has 2 field(s)]"},
      {"INSERT INTO person (name) VALUES ('a', 1)",
       "! Invalid numbers of values to insert, found 2 value(s) but selector requires 1 value(s). @33+8 @19+6 "
       "[This selector has 1 field(s)]"},
      {"INSERT INTO person (1) VALUES (2)",
       "! Invalid value, expected an idiom in INSERT VALUES statement. @20+1 [Here only idioms are allowed]"},
      {"INSERT INTO person (1, a) VALUES (2, 3)",
       "! Invalid value, expected an idiom in INSERT VALUES statement. @20+1 [Here only idioms are allowed]"},
      {"INSERT INTO person (name, age) ('a', 1)", "! Unexpected token `(`, expected VALUES @31+1"},
      {"INSERT INTO person (name) VALUES 'a'", "! Unexpected token `a strand`, expected ( @33+1"},
      {"INSERT INTO person (name) ('a')", "! Unexpected token `(`, expected Eof @26+1"},
      {"INSERT IGNORE RELATION INTO likes { a: 1 }", "! Unexpected token `INTO`, expected Eof @23+4"},
      {"INSERT INTO t {} ON DUPLICATE UPDATE a = 1", "! Unexpected token `UPDATE`, expected KEY @30+6"},
      {"INSERT INTO t {} ON KEY UPDATE a = 1", "! Unexpected token `KEY`, expected DUPLICATE @20+3"},
      {"INSERT INTO t {} ON DUPLICATE KEY UPDATE a == 1",
       "! Unexpected token `==`, expected an assign operator @43+2"},
      {"INSERT INTO t {} PARALLEL TIMEOUT 5s", "! Unexpected token `TIMEOUT`, expected Eof @26+7"},
      {"UPDATE person WHERE id = 1 SET name = 'x'", "! Unexpected token `SET`, expected Eof @27+3"},
      {"UPDATE person SET a == 1", "! Unexpected token `==`, expected an assign operator @20+2"},
      {"CREATE person SET a = 1 WHERE b = 2", "! Unexpected token `WHERE`, expected Eof @24+5"},
      {"CREATE person TIMEOUT 1s VERSION $v", "! Unexpected token `VERSION`, expected Eof @25+7"},
      {"CREATE person PARALLEL TIMEOUT 1s", "! Unexpected token `TIMEOUT`, expected Eof @23+7"},
      {"CREATE person TIMEOUT", "! Unexpected end of file, expected a duration @21+0"},
      {"UPDATE person RETURN BEFORE, x", "! Unexpected token `,`, expected Eof @27+1"},
      {"RELATE person:a < - likes -> person:b", "! Unexpected whitespace, expected token - to continue @17+1"},
      {"RELATE person:a -> likes <- person:b", "! Unexpected token `<`, expected -> @25+1"},
      {"RELATE person:a likes", "! Unexpected token `an identifier`, expected a relation arrow @16+5"},
      {"RELATE person:a", "! Unexpected end of file, expected a relation arrow @15+0"},
      {"RELATE person:a -> likes :1 -> person:b", "! Unexpected token `:`, expected -> @25+1"},
      {"RELATE a:1 -> e -> b:1 SET w = 1 UNIQUE", "! Unexpected token `UNIQUE`, expected Eof @33+6"},
      {"LIVE person", "! Unexpected token `an identifier`, expected SELECT @5+6"},
      {"LIVE", "! Unexpected end of file, expected SELECT @4+0"},
      {"LIVE SELECT DIFF, name FROM person", "! Unexpected token `,`, expected FROM @16+1"},
      {"LIVE SELECT * FROM person:one", "! Unexpected token `:`, expected Eof @25+1"},
      {"LIVE SELECT * FROM person TIMEOUT 1s", "! Unexpected token `TIMEOUT`, expected Eof @26+7"},
      {"ACCESS api GRANT FOR USER x",
       "! Unexpected token `ACCESS`, expected the experimental bearer access feature to be enabled @0+6"},
      {"INFO person", "! Unexpected token `an identifier`, expected FOR @5+6"},
      {"INFO FOR SCOPE x", "! Unexpected token `SCOPE`, expected an info target @9+5"},
      {"INFO FOR FIELD x", "! Unexpected token `FIELD`, expected an info target @9+5"},
      {"INFO FOR", "! Unexpected end of file, expected an info target @8+0"},
      {"INFO FOR INDEX idx person", "! Unexpected token `an identifier`, expected ON @19+6"},
      {"INFO FOR USER u ON SCOPE s", "! Unexpected token `SCOPE`, expected a scope is not allowed here @19+5"},
      {"INFO FOR ROOT VERSION $v", "! Unexpected token `VERSION`, expected Eof @14+7"},
      {"INFO FOR DB STRUCTURE VERSION $v", "! Unexpected token `VERSION`, expected Eof @22+7"},
      {"KILL 'abc'", "! Unexpected token `a strand`, expected a UUID or a parameter @5+1"},
      {"KILL", "! Unexpected end of file, expected a UUID or a parameter @4+0"},
      {"OPTION IMPORT = 1", "! Unexpected token `a number`, expected either 'true' or 'false' @16+1"},
      {"OPTION IMPORT =", "! Unexpected end of file, expected either 'true' or 'false' @15+0"},
      {"SHOW CHANGES FOR NAMESPACE SINCE 1", "! Unexpected token `NAMESPACE`, expected `TABLE` or `DATABASE` @17+9"},
      {"SHOW CHANGES FOR", "! Unexpected end of file, expected `TABLE` or `DATABASE` @16+0"},
      {"SHOW CHANGES FOR TABLE person SINCE 1.5",
       "! Unexpected character `.` starting float, only integers are allowed here @37+1"},
      {"SHOW CHANGES FOR DATABASE SINCE x",
       "! Unexpected token `an identifier`, expected a version stamp or a date-time @32+1"},
      {"SHOW CHANGES FOR DATABASE SINCE 1 LIMIT -1", "! Unexpected token `-` @40+1 [Only positive integers allowed here]"},
      {"SHOW FOR DATABASE SINCE 1", "! Unexpected token `FOR`, expected CHANGES @5+3"},
      {"REBUILD TABLE x", "! Unexpected token `TABLE`, expected a rebuild statement keyword @8+5"},
      {"REBUILD", "! Unexpected end of file, expected a rebuild statement keyword @7+0"},
      {"REBUILD INDEX IF idx", "! Unexpected token `an identifier`, expected EXISTS @17+3"},
  };
  // The INSERT rows show how a parenthesised list is told from a value. After "(name, age)" the
  // parser insists on VALUES, but "(name)" may also be a plain expression, so "(name) ('a')" fails
  // later, as leftover input at offset 26. The marked selector differs too: "@19+18" covers
  // "(name, age) VALUES", whereas "@19+6" covers just "(name)". In the same way "GROUP BY ALL"
  // looks for a field called ALL, while "GROUP ALL" is a form of its own.
  check(cases);
}

// ACCESS is read only where the experimental setting is on; its parser
// itself is reached directly here.
std::string show_access(std::string_view text) {
  // The text starts after the ACCESS keyword, so the offsets in the expected errors count from the
  // access name: "api" alone fails at "@3+0".
  auto p = Parser::with_fixed_limits(text);
  // Calling this parser directly bypasses the setting that makes parse_query refuse ACCESS, so
  // these rows behave the same whether it is on or off.
  auto r = parse_access(p);
  if (!r) return "! " + show_error(r.error());
  // parse_access stops where its own grammar ends, so leftover text has to be checked for
  // separately. In "api PURGE EXPIRED NONE" the purge is complete after EXPIRED, and NONE is then
  // reported at offset 18. Without this check the row would render as a valid purge.
  if (auto end = p.assert_finished(); !end) return "! " + show_error(end.error());
  // The parsed access is put into a Statement because that is what prints the ACCESS keyword in
  // front. A lone statement prints without the trailing ";" that a query adds, hence the expected
  // strings without one.
  sql::Statement s;
  s.v = sql::Statement::Access(std::move(*r));
  return sql::to_string(s);
}

// Covers the four actions GRANT, SHOW, REVOKE and PURGE, and the errors for a missing or wrong
// word after each step.
TEST(Statements, Access) {
  // The purge flags may be given in either order, with or without a comma, and print in a fixed
  // order: "REVOKED EXPIRED" comes back as "EXPIRED, REVOKED". At least one flag or NONE is
  // required, so "PURGE FOR 1d" fails at FOR.
  const StmtCase cases[] = {
      {"api GRANT FOR USER reader", "ACCESS api GRANT FOR USER reader"},
      {"api ON DATABASE GRANT FOR RECORD user:1", "ACCESS api ON DATABASE GRANT FOR RECORD user:1"},
      {"api ON ROOT SHOW ALL", "ACCESS api ON ROOT SHOW ALL"},
      {"api SHOW GRANT abc", "ACCESS api SHOW GRANT abc"},
      {"api REVOKE WHERE expiration < time::now()", "ACCESS api REVOKE WHERE expiration < time::now()"},
      {"api PURGE EXPIRED, REVOKED FOR 1w", "ACCESS api PURGE EXPIRED, REVOKED FOR 1w"},
      {"api PURGE REVOKED EXPIRED", "ACCESS api PURGE EXPIRED, REVOKED"},
      {"api PURGE EXPIRED", "ACCESS api PURGE EXPIRED"},
      // The text of a purge with neither flag.
      {"api PURGE NONE FOR 2d", "ACCESS api PURGE NONE FOR 2d"},
      {"api PURGE EXPIRED NONE", "! Unexpected token `NONE`, expected no more tokens @18+4"},
      {"api LIST ALL", "! Unexpected token `an identifier`, expected one of GRANT, SHOW, REVOKE or PURGE @4+4"},
      {"api", "! Unexpected end of file, expected one of GRANT, SHOW, REVOKE or PURGE @3+0"},
      {"api PURGE FOR 1d", "! Unexpected token `FOR`, expected EXPIRED, REVOKED or both @10+3"},
      {"api GRANT USER x", "! Unexpected token `USER`, expected FOR @10+4"},
      {"api GRANT FOR x", "! Unexpected token `an identifier`, expected either USER or RECORD @14+1"},
      {"api SHOW x", "! Unexpected token `an identifier`, expected one of ALL, GRANT or WHERE @9+1"},
      {"api SHOW GRANT abc WHERE x", "! Unexpected token `WHERE`, expected no more tokens @19+5"},
      {"a ON SCOPE", "! Unexpected token `SCOPE`, expected a scope is not allowed here @5+5"},
  };
  // Loops here instead of calling check, because check parses whole queries through show.
  for (const auto& c : cases) EXPECT_EQ(show_access(c.text), c.want) << c.text;
}

// The definition clauses, each read from the token after its keyword; the
// rest of the text must be left unread where a row says so.
template <class F>
std::string clause(std::string_view text, F&& step) {
  // Runs one clause parser given as step and turns its result into text. The parser is created
  // here so that, after the step, it can still be asked where reading stopped.
  auto p = Parser::with_fixed_limits(text);
  auto r = step(p);
  // Errors get the same "! " form as in show, so clause rows fit into StmtCase tables. Leftover
  // text is not reported for them.
  if (!r) return "! " + show_error(r.error());
  std::string out;
  // The formatter writes through o into out, so the branches that call sql::fmt need no
  // assignment, while the other branches assign out directly.
  sql::Out o(out);
  using T = std::decay_t<decltype(*r)>;
  // Picks the rendering at compile time from the step's result type. Permissions and views have a
  // printer for query text, a change feed is reduced to its expiry and an " original" marker, a
  // string is taken as it is, and other types fall back to their debug text. A new clause type
  // therefore needs a debug form or a branch of its own.
  if constexpr (std::is_same_v<T, sql::Permissions>) sql::fmt(o, *r);
  else if constexpr (std::is_same_v<T, sql::View>) sql::fmt(o, *r);
  else if constexpr (std::is_same_v<T, sql::ChangeFeed>)
    out = base::debug_text(r->expiry) + (r->store_diff ? " original" : "");
  else if constexpr (std::is_same_v<T, std::string>) out = *r;
  else out = base::debug_text(*r);
  // A clause is part of a larger statement, so unread text is no error here; it is appended after
  // " |" to make the stopping point visible. "SELECT x FROM a ORDER BY x" read as a view gives "AS
  // SELECT x FROM a |ORDER BY x", because a view ends before ORDER BY.
  if (p.peek().kind.tag != TokenTag::Eof) out += " |" + std::string(text.substr(p.peek().span.offset));
  return out;
}

// Each clause parser is wrapped in a lambda that takes just the Parser, the shape clause expects.
// Flags such as field or sc are bound by an outer lambda that captures them by value, so the
// returned lambda does not depend on the outer call's parameters.
TEST(Statements, DefinitionClauses) {
  // The flag selects between the general rules and those for a field, which differ in the default
  // for operations not named and in the handling of delete.
  auto perms = [](bool field) { return [field](Parser& p) { return parse_permission(p, field); }; };
  // With the flag off, an operation that is not named ends up as NONE. A later rule replaces an
  // earlier one for the same operation: "FOR select FULL FOR select NONE" leaves all four at NONE,
  // which prints as the short "PERMISSIONS NONE". The comma between rules is optional, and one at
  // the end is accepted.
  const StmtCase permissions[] = {
      {"NONE", "PERMISSIONS NONE"},
      {"FULL", "PERMISSIONS FULL"},
      {"FOR select, update WHERE $auth.admin = true",
       "PERMISSIONS FOR select, update WHERE $auth.admin = true, FOR create, delete NONE"},
      {"FOR select FULL FOR select NONE", "PERMISSIONS NONE"},
      {"FOR select FULL, FOR create WHERE a", "PERMISSIONS FOR select FULL, FOR create WHERE a, FOR update, delete NONE"},
      {"FOR select FULL,", "PERMISSIONS FOR select FULL, FOR create, update, delete NONE"},
      {"", "! Unexpected end of file, expected 'NONE', 'FULL' or 'FOR' @0+0"},
      {"SOME", "! Unexpected token `an identifier`, expected 'NONE', 'FULL' or 'FOR' @0+4"},
      {"FOR drop NONE", "! Unexpected token `DROP`, expected 'SELECT', 'CREATE', 'UPDATE' or 'DELETE' @4+4"},
      {"FOR select", "! Unexpected end of file, expected 'NONE', 'FULL', or 'WHERE' @10+0"},
      {"FOR select SOME", "! Unexpected token `an identifier`, expected 'NONE', 'FULL', or 'WHERE' @11+4"},
  };
  for (const auto& c : permissions) EXPECT_EQ(clause(c.text, perms(false)), c.want) << c.text;
  // With the flag on, operations not named default to FULL instead. A delete rule is still read,
  // but has no effect: "FOR delete NONE" gives "PERMISSIONS FULL", and the error for an unknown
  // operation does not offer DELETE.
  const StmtCase field_permissions[] = {
      {"FOR select, update WHERE a", "PERMISSIONS FOR select, update WHERE a, FOR create, delete FULL"},
      {"FOR delete NONE", "PERMISSIONS FULL"},
      {"FOR drop NONE", "! Unexpected token `DROP`, expected 'SELECT', 'CREATE' or 'UPDATE' @4+4"},
  };
  for (const auto& c : field_permissions) EXPECT_EQ(clause(c.text, perms(true)), c.want) << c.text;

  // A view takes the selection, the sources, WHERE and GROUP BY. The check that a grouped field
  // occurs in the selection applies here as in a full SELECT, with the same two marked places.
  const StmtCase views[] = {
      {"SELECT * FROM a, b WHERE x > 1 GROUP BY x", "AS SELECT * FROM a, b WHERE x > 1 GROUP BY x"},
      {"SELECT x FROM a ORDER BY x", "AS SELECT x FROM a |ORDER BY x"},
      {"SELECT x FROM a GROUP BY y", "! Missing group idiom `y` in statement selection @25+1 @7+1 [Idiom missing here]"},
      {"SELECT * FROM", "! Unexpected end of file, expected an identifier @13+0"},
  };
  for (const auto& c : views) EXPECT_EQ(clause(c.text, [](Parser& p) { return parse_view(p); }), c.want) << c.text;

  auto feed = [](Parser& p) { return parse_changefeed(p); };
  // Compares two runs instead of spelling out the debug form of the duration, so the check is
  // about the INCLUDE ORIGINAL flag and does not depend on how a duration is printed.
  EXPECT_EQ(clause("1d INCLUDE ORIGINAL", feed), clause("1d", feed) + " original");
  EXPECT_EQ(clause("1d INCLUDE x", feed), "! Unexpected token `an identifier`, expected ORIGINAL @11+1");

  // The flag says whether a scope is acceptable as the base; it changes both the outcome for SC
  // and the list of words offered in the error.
  auto base_of = [](bool sc) { return [sc](Parser& p) { return parse_base(p, sc); }; };
  // Short and long names must give the same debug text, which pins them as synonyms without fixing
  // what that text is.
  EXPECT_EQ(clause("KV", base_of(false)), clause("ROOT", base_of(false)));
  EXPECT_EQ(clause("NS", base_of(false)), clause("NAMESPACE", base_of(false)));
  EXPECT_EQ(clause("DB", base_of(false)), clause("DATABASE", base_of(false)));
  // The message uses the full keyword SCOPE, but the place covers the two bytes actually written,
  // SC.
  EXPECT_EQ(clause("SC x", base_of(false)), "! Unexpected token `SCOPE`, expected a scope is not allowed here @0+2");
  // Where a scope is allowed, it is enough that its name turns up in the debug text; the exact
  // form is left open.
  EXPECT_NE(clause("SC x", base_of(true)).find("x"), std::string::npos);
  EXPECT_EQ(clause("TABLE", base_of(true)),
            "! Unexpected token `TABLE`, expected 'NAMEPSPACE', 'DATABASE', 'ROOT' or 'SCOPE' @0+5");
  EXPECT_EQ(clause("", base_of(false)), "! Unexpected end of file, expected 'NAMEPSPACE', 'DATABASE' or 'ROOT' @0+0");

  auto fn_name = [](Parser& p) { return parse_custom_function_name(p); };
  // The result drops the "fn::" prefix and keeps the separators between the remaining parts.
  EXPECT_EQ(clause("fn::a::b::c", fn_name), "a::b::c");
  // A single colon is marked at offset 2, directly after fn, since the parser wants the two-colon
  // token there.
  EXPECT_EQ(clause("fn:a", fn_name), "! Unexpected token `:`, expected :: @2+1");
  EXPECT_EQ(clause("fn::", fn_name), "! Unexpected end of file, expected an identifier @4+0");

  auto distance = [](Parser& p) { return parse_distance(p); };
  // The distance parser takes the keyword alone; the number after it stays unread and shows up
  // behind " |", for whoever parses the enclosing clause.
  EXPECT_EQ(clause("EUCLIDEAN 3", distance), clause("EUCLIDEAN", distance) + " |3");
  EXPECT_EQ(clause("x", distance), "! Unexpected token `an identifier`, expected a distance measure @0+1");
  auto vtype = [](Parser& p) { return parse_vector_type(p); };
  EXPECT_EQ(clause("x", vtype), "! Unexpected token `an identifier`, expected a vector type @0+1");
  EXPECT_EQ(clause("", vtype), "! Unexpected end of file, expected a vector type @0+0");
}

// DEFINE TOKEN has no statement type of its own: it is parsed into a DefineAccessStatement, and
// the test checks how base, kind, key and durations are filled in for each way of writing it.
TEST(Statements, DefineToken) {
  // Returns an optional because gtest's fatal assertions work only in functions that return void.
  // The lambda records a failure and gives back nullopt, and the test body then stops with
  // ASSERT_TRUE before dereferencing.
  auto define = [](std::string_view text) -> std::optional<sql::DefineAccessStatement> {
    auto p = Parser::with_fixed_limits(text);
    auto r = parse_define_token(p);
    // assert_finished runs only after a successful parse, thanks to the short-circuit. The error
    // text is added just when there is an error to show; if leftover input is the cause, the
    // message holds the query text alone.
    EXPECT_TRUE(r && p.assert_finished()) << text << (r ? "" : show_error(r.error()));
    if (!r) return std::nullopt;
    return std::move(*r);
  };
  // Works when verification is by key; std::get throws for other kinds such as JWKS. The pair
  // holds copies of the algorithm and the key, so it stays valid independently of the statement.
  auto key_of = [](const sql::JwtAccess& j) {
    const auto& k = std::get<sql::JwtAccessVerify::Key>(j.verify.v).v;
    return std::pair{k.alg, k.key};
  };
  // A token on a database becomes a JWT access on that same base. It has no issuer part, a token
  // lifetime of 3600 seconds, which is one hour, by default, and no grant or session duration.
  auto db = define("t ON DATABASE TYPE HS256 VALUE 'secret'");
  ASSERT_TRUE(db);
  EXPECT_EQ(db->name, "t");
  EXPECT_TRUE(std::holds_alternative<sql::Base::Db>(db->base.v));
  const auto& jwt = std::get<sql::AccessType::Jwt>(db->kind.v).v;
  EXPECT_EQ(key_of(jwt), std::pair(sql::Algorithm::Hs256, std::string("secret")));
  EXPECT_FALSE(jwt.issue);
  EXPECT_EQ(db->duration.token, sql::Duration::from_secs(3600));
  EXPECT_FALSE(db->duration.grant);
  EXPECT_FALSE(db->duration.session);

  // A token on a scope takes another route: the base becomes the database, and the key sits in the
  // JWT part of a record access that has neither a signup nor a signin clause.
  auto sc = define("t ON SCOPE account TYPE RS256 VALUE 'pem'");
  ASSERT_TRUE(sc);
  EXPECT_TRUE(std::holds_alternative<sql::Base::Db>(sc->base.v));
  const auto& rec = std::get<sql::AccessType::Record>(sc->kind.v).v;
  EXPECT_FALSE(rec.signup || rec.signin);
  EXPECT_EQ(key_of(rec.jwt).first, sql::Algorithm::Rs256);

  // The same text is parsed twice without a TYPE. The parser then falls back to HS512 with a
  // generated key of 128 letters and digits, and the two keys must differ, which shows that the
  // key is made per parse and is not a constant.
  auto ns1 = define("t ON NAMESPACE"), ns2 = define("t ON NAMESPACE");
  ASSERT_TRUE(ns1 && ns2);
  const auto k1 = key_of(std::get<sql::AccessType::Jwt>(ns1->kind.v).v);
  const auto k2 = key_of(std::get<sql::AccessType::Jwt>(ns2->kind.v).v);
  EXPECT_EQ(k1.first, sql::Algorithm::Hs512);
  EXPECT_EQ(k1.second.size(), 128u);
  EXPECT_NE(k1.second, k2.second);
  // The cast matters because std::isalnum has undefined behaviour for negative values other than
  // EOF, which a plain char can hold.
  for (char ch : k1.second) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)));

  // With JWKS the VALUE is kept as the URL and not as a key, so the verification holds a different
  // alternative and key_of cannot be used. COMMENT before TYPE shows that the clauses need not
  // come in one fixed order.
  auto jwks = define("t ON DATABASE COMMENT 'c' TYPE JWKS VALUE 'https://example.com/keys'");
  ASSERT_TRUE(jwks);
  EXPECT_EQ(std::get<sql::JwtAccessVerify::Jwks>(std::get<sql::AccessType::Jwt>(jwks->kind.v).v.verify.v).v.url,
            "https://example.com/keys");
  ASSERT_TRUE(jwks->comment);

  auto ine = define("IF NOT EXISTS t ON ROOT");
  ASSERT_TRUE(ine);
  EXPECT_TRUE(ine->if_not_exists);

  // In the last row IF is taken as the token's name: once OVERWRITE has been read, IF NOT EXISTS
  // is no longer looked for, so the parser expects ON and stops at NOT, offset 13.
  const StmtCase errors[] = {
      {"t ON DATABASE TYPE VALUE 'k'", "! Unexpected token `VALUE`, expected a token algorithm or 'JWKS' @19+5"},
      {"t ON DATABASE TYPE", "! Unexpected end of file, expected a token algorithm or 'JWKS' @18+0"},
      {"OVERWRITE IF NOT EXISTS t ON ROOT", "! Unexpected token `NOT`, expected ON @13+3"},
  };
  for (const auto& c : errors) {
    auto p = Parser::with_fixed_limits(c.text);
    auto r = parse_define_token(p);
    // An unexpected success shows up as "ok" against the wanted error, so the mismatch is readable
    // and r.error() is never called on a good result.
    EXPECT_EQ(r ? std::string("ok") : "! " + show_error(r.error()), c.want) << c.text;
  }
}

// The bearer switch is read once per process: with it on, in a fresh copy of
// this test binary, ACCESS is a statement.
TEST(StatementsDeathTest, AccessWhenSwitchedOn) {
  // The threadsafe style starts the binary anew for the child, whereas a plain fork would inherit
  // a switch value this process may already have read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Has to come before EXPECT_EXIT, so that the variable is set by the time the child evaluates
  // the statement and first reads the switch.
  setenv("MARQUEE_EXPERIMENTAL_BEARER_ACCESS", "true", 1);
  // The parsing happens in the child, and its result travels back as the exit code: 0 if the text
  // matches, 1 if not. The parent never parses here, so its own view of the switch is untouched.
  EXPECT_EXIT(std::exit(show("ACCESS api GRANT FOR USER reader") == "ACCESS api GRANT FOR USER reader;" ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
  // Needed for the tests that follow. gtest runs suites whose names end in DeathTest first, so the
  // parent may read the switch only after this point; if the variable were still set, the row
  // expecting ACCESS to be refused would fail.
  unsetenv("MARQUEE_EXPERIMENTAL_BEARER_ACCESS");
}

// Budgets: statements, block entries and subqueries each take one unit.
TEST(Statements, QueryNestingBudget) {
  // Parses with a chosen budget and returns the outcome together with whether the parser's
  // remaining depth is back at the limit afterwards.
  auto run = [](std::string_view text, std::uint64_t limit) {
    ParserSettings s;
    s.query_recursion_limit = limit;
    Parser p(text, s);
    auto r = parse_query(p);
    const bool back = p.query_depth() == limit;
    return std::pair{r ? std::string("ok") : show_error(r.error()), back};
  };
  const std::string depth = "Exceeded query recursion depth limit";
  // An empty query contains no statement and so takes nothing, even from a budget of 0.
  EXPECT_EQ(run("", 0).first, "ok");
  EXPECT_EQ(run("RETURN 1", 0).first, depth + " @0+0");
  // Two statements fit in a budget of 1 because the unit is returned when a statement ends. The
  // budget bounds nesting, not the number of statements.
  EXPECT_EQ(run("RETURN 1; RETURN 2", 1).first, "ok");
  // The outer RETURN holds the single unit, so the block has none left and the error marks its
  // opening brace at offset 7. With a limit of 2 the same text parses.
  EXPECT_EQ(run("RETURN { RETURN 1 }", 1).first, depth + " @7+1");
  EXPECT_EQ(run("RETURN (SELECT * FROM a)", 1).first, depth + " @7+1");
  EXPECT_EQ(run("RETURN { RETURN 1 }", 2).first, "ok");
  // The budget is whole again after a failure deep inside.
  auto [msg, back] = run("RETURN { IF a { SELECT * FROM } }", 5);
  // The exact message is left open, as the point is merely that the parse fails several levels
  // down, inside a block within an IF within a block.
  EXPECT_NE(msg, "ok");
  EXPECT_TRUE(back);
}

// Parses the same text twice to show that the ids come from the parse and not from the text, then
// looks at how DIFF is stored.
TEST(Statements, LiveIdsAreFreshEachParse) {
  auto p1 = Parser::with_fixed_limits("LIVE SELECT * FROM person");
  auto p2 = Parser::with_fixed_limits("LIVE SELECT * FROM person");
  auto a = parse_query(p1), b = parse_query(p2);
  ASSERT_TRUE(a && b);
  // These are references into a and b, which must stay alive while they are used. The statement is
  // reached through a second dereference, after std::get has picked the Live alternative.
  const auto& la = *std::get<sql::Statement::Live>(a->statements[0].v).v;
  const auto& lb = *std::get<sql::Statement::Live>(b->statements[0].v).v;
  EXPECT_NE(la.id, la.node);
  EXPECT_NE(la.id, lb.id);
  EXPECT_NE(la.node, lb.node);
  // Both ids have to be random UUIDs, that is version 4 in the RFC 4122 variant, and not merely
  // values that happen to differ.
  for (const auto& u : {la.id, la.node}) {
    EXPECT_EQ(u.version(), 4);
    EXPECT_EQ(u.variant(), base::uuid::Variant::Rfc4122);
  }
  EXPECT_FALSE(la.diff);
  auto p3 = Parser::with_fixed_limits("LIVE SELECT DIFF FROM person");
  auto c = parse_query(p3);
  ASSERT_TRUE(c);
  const auto& lc = *std::get<sql::Statement::Live>(c->statements[0].v).v;
  // DIFF is kept as a flag, with the field list left empty, so code reading a live query has to
  // look at diff before it interprets expr.
  EXPECT_TRUE(lc.diff);
  EXPECT_TRUE(lc.expr.fields.empty());
  EXPECT_FALSE(lc.expr.value_only);
}

// Ordering items keep their modifiers in the fixed order; paths in the
// selection (by alias or expression) pass the check.
TEST(Statements, OrderItems) {
  // Reduces the ORDER BY of the first statement to a short string, one item per ";", with the
  // modifiers in the order collate, numeric, direction. The text must contain an ORDER BY list,
  // because the order is dereferenced and read as an OrderList without a check.
  auto order_of = [](std::string_view text) {
    auto p = Parser::with_fixed_limits(text);
    auto q = parse_query(p);
    EXPECT_TRUE(q) << text;
    std::string out;
    // EXPECT_TRUE does not stop the lambda, so this return keeps a failed parse from being
    // dereferenced below. The caller then sees an empty string.
    if (!q) return out;
    const auto& sel = *std::get<sql::Statement::Select>(q->statements[0].v).v;
    for (const auto& o : std::get<sql::OrderList>(sel.order->v).orders)
      out += sql::to_string(o.value) + (o.collate ? " collate" : "") + (o.numeric ? " numeric" : "") +
             (o.direction ? " asc;" : " desc;");
    return out;
  };
  // COLLATE comes before NUMERIC in the accepted order, and the direction comes last.
  EXPECT_EQ(order_of("SELECT * FROM person ORDER BY a COLLATE NUMERIC DESC"), "a collate numeric desc;");
  // An item without a direction is ascending, the same result as writing ASCENDING.
  EXPECT_EQ(order_of("SELECT * FROM person ORDER BY a, b ASCENDING"), "a asc;b asc;");
  EXPECT_EQ(order_of("SELECT name, age FROM person ORDER BY age DESC"), "age desc;");
  // A field with an alias can be ordered by the alias or by its original expression: both years
  // and age match "age AS years".
  EXPECT_EQ(order_of("SELECT name, age AS years FROM person ORDER BY years, age"), "years asc;age asc;");
  EXPECT_EQ(order_of("SELECT VALUE name FROM person ORDER BY name"), "name asc;");
  // NUMERIC before COLLATE leaves COLLATE to the caller.
  auto p = Parser::with_fixed_limits("SELECT * FROM person ORDER BY a NUMERIC COLLATE");
  // The item is complete after NUMERIC, so COLLATE remains as leftover input and the query as a
  // whole is refused.
  EXPECT_FALSE(parse_query(p));
}

// The rows of INSERT … VALUES pair every value with its own copy of the field.
TEST(Statements, InsertRowsPairFieldsWithValues) {
  auto p = Parser::with_fixed_limits("INSERT INTO person (name, age) VALUES ('a', 1), ('b', 2)");
  auto q = parse_query(p);
  ASSERT_TRUE(q);
  const auto& ins = *std::get<sql::Statement::Insert>(q->statements[0].v).v;
  const auto& rows = std::get<sql::Data::ValuesExpression>(ins.data.v).v;
  // Fatal, so the pairs are not compared when the number of rows is already wrong.
  ASSERT_EQ(rows.size(), 2u);
  std::string got;
  for (const auto& row : rows)
    for (const auto& [k, v] : row) got += sql::to_string(k) + "=" + v.to_string() + " ";
  // Row by row, the first value goes with name and the second with age. Strings keep their quotes
  // because the values are printed as query text, which also tells 'a' from a field called a.
  EXPECT_EQ(got, "name='a' age=1 name='b' age=2 ");
}

// Lists of every length read back whole and in order: fields, array
// elements, arguments, assignments, orders, groups, path parts, block
// entries, and INSERT rows as wide and as many as `n`.
TEST(Statements, ListsOfEveryLength) {
  // The same n sets the width of each list and, for INSERT, the number of rows as well: n = 9
  // gives 9 rows of 9 values.
  for (int n : {1, 2, 4, 5, 9}) {
    // Builds a list by calling item with 0 up to n - 1 and putting the separator before all but
    // the first. With n = 2 the field list is "f0, f1" and the number list "0, 1".
    auto list = [n](auto item, std::string_view sep = ", ") {
      std::string out;
      for (int i = 0; i < n; ++i) out += (i ? std::string(sep) : "") + item(i);
      return out;
    };
    auto field = [](int i) { return "f" + std::to_string(i); };
    auto number = [](int i) { return std::to_string(i); };
    const std::string fields = list(field), numbers = list(number);
    const std::string orders = list([](int i) { return "f" + std::to_string(i) + " DESC"; });
    const std::string returns = list([](int i) { return "RETURN " + std::to_string(i) + ";"; }, "\n");
    // An empty want stands for the input itself, so these texts are written exactly as the printer
    // would write them, including the final ";". Two rows differ: an ORDER BY list is printed with
    // a newline before the ";", and a FOR body with a single entry is put on one line, while
    // longer bodies keep one entry per line.
    const StmtCase cases[] = {
        {"SELECT " + fields + " FROM t;", ""},
        {"SELECT * FROM t ORDER BY " + orders + ";", "SELECT * FROM t ORDER BY " + orders + "\n;"},
        {"SELECT " + fields + " FROM t GROUP BY " + fields + ";", ""},
        {"RETURN [" + numbers + "];", ""},
        {"RETURN fn::f(" + numbers + ");", ""},
        {"RETURN a." + list(field, ".") + ";", ""},
        {"UPDATE t SET " + list([](int i) { return "f" + std::to_string(i) + " = " + std::to_string(i); }) + ";", ""},
        {"INSERT INTO t (" + fields + ") VALUES " + list([&](int) { return "(" + numbers + ")"; }) + ";", ""},
        {"FOR $x IN [] {\n" + returns + "\n};", n == 1 ? "FOR $x IN [] { RETURN 0; };" : ""},
    };
    // Swaps an empty want for the input before comparing, which check does not do. The failure
    // message names n, since the long texts differ mainly in that.
    for (const auto& c : cases) EXPECT_EQ(show(c.text), c.want.empty() ? c.text : c.want) << n;
  }
}

// The text the snippet manager sends, each of which must parse unchanged.
TEST(Statements, SnippetManagerTexts) {
  // The included file is a list of X(name, text) entries, and the macro turns each into a pair of
  // the name as a string and its text. A new entry there is tested without a change here.
  const std::pair<std::string_view, std::string_view> texts[] = {
#define X(name, text) {#name, text},
#include "engine/syn/testdata/snippet_queries.inc"
#undef X
  };
  for (const auto& [name, text] : texts) {
    auto r = parse(text);
    // Continues after a failure, so one run names all the snippets that do not parse, each with
    // its parser message.
    EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error().message());
  }
}

}  // namespace
}  // namespace engine::syn
