/*
 * Runs the schema setup against a store made for each case and compares what the engine then holds
 * with what the texts define. The result is seen in two ways: catalogue() reads the datastore
 * directly while the store is closed, and listed() asks the open store through INFO. Printed gives
 * what went to the two output streams, and the store's counts of writes and requests show how much
 * work a start caused. Several tests start twice, because a repeated start must leave the store
 * unchanged.
 */
#include "app/schema.h"

#include <gtest/gtest.h>

#include "app/app_test_env.h"
#include "engine/ds/datastore.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/fmt_statement.h"
#include "engine/sql/statement/define.h"

namespace app {
namespace {

using test::Printed;
using test::Store;

// The snippet table's definitions and the analyzer as the catalogue holds
// them, one text each. The store is closed for the read and opened again.
template <class Kind, class Def>
std::string define_text(const Def& def) {
  // Wrapped as a statement again, so that the formatter gives the full DEFINE text, which can be
  // compared with a plain string.
  engine::sql::DefineStatement d;
  d.v = Kind{def};
  return engine::sql::to_string(d);
}

// The order is fixed: the table, its fields, its indexes, then the analyzer. Callers rely on the
// analyzer being the last entry, found or not.
std::vector<std::string> catalogue(Store& s) {
  using engine::sql::DefineStatement;
  s.close();
  std::vector<std::string> out;
  {
    auto ds = engine::ds::Datastore::open(s.path());
    EXPECT_TRUE(ds);
    if (!ds) return out;
    auto tx = *(*ds)->transaction(engine::kvs::TransactionType::Read, engine::kvs::LockType::Optimistic);
    // A missing table or analyzer becomes an "error: " entry instead of ending the read, so a test
    // can expect the absence as it expects a definition.
    if (auto tb = tx->get_tb("main", "main", "snippets")) out.push_back(define_text<DefineStatement::Table>(**tb));
    else out.push_back("error: " + tb.error().message());
    for (const auto& f : **tx->all_tb_fields("main", "main", "snippets"))
      out.push_back(define_text<DefineStatement::Field>(f));
    for (const auto& ix : **tx->all_tb_indexes("main", "main", "snippets"))
      out.push_back(define_text<DefineStatement::Index>(ix));
    if (auto az = tx->get_db_analyzer("main", "main", "snippet_analyzer"))
      out.push_back(define_text<DefineStatement::Analyzer>(**az));
    else out.push_back("error: " + az.error().message());
    (void)tx->cancel();
  }
  // The inner scope has ended, so the transaction and the datastore opened here are gone before
  // the store opens the same path again.
  s.open();
  return out;
}

// The five search indexes differ only in name and field. The rest is spelled out because the
// catalogue's text gives every parameter.
std::string search_index(std::string_view name, std::string_view field) {
  return "DEFINE INDEX " + std::string(name) + " ON snippets FIELDS " + std::string(field) +
         " SEARCH ANALYZER snippet_analyzer BM25(1.2,0.75) DOC_IDS_ORDER 100 DOC_LENGTHS_ORDER 100 POSTINGS_ORDER 100 "
         "TERMS_ORDER 100 DOC_IDS_CACHE 100 DOC_LENGTHS_CACHE 100 POSTINGS_CACHE 100 TERMS_CACHE 100 HIGHLIGHTS";
}

TEST(InitDb, DefinesTheSchemaOnceAndChangesNothingAfter) {
  Store s;
  {
    Printed p;
    EXPECT_EQ(s.call("init_db"), "null");
    EXPECT_EQ(p.out(), "Database setup complete\n");
    EXPECT_EQ(p.err(), "");
  }
  // Taken after the first start, this serves twice: it is checked against the wanted texts, then
  // kept as the state the second start must not change.
  const auto first = catalogue(s);
  // Fields and indexes stand in order of name, as the catalogue gives them, not in the order of
  // the schema text. `tags[*]` is an entry of its own, the elements of the array field `tags`.
  const std::vector<std::string> want = {
      "DEFINE TABLE snippets TYPE NORMAL SCHEMAFULL PERMISSIONS NONE",
      "DEFINE FIELD content ON snippets TYPE string PERMISSIONS FULL",
      "DEFINE FIELD created_at ON snippets TYPE datetime PERMISSIONS FULL",
      "DEFINE FIELD language ON snippets TYPE record<languages> PERMISSIONS FULL",
      "DEFINE FIELD tags ON snippets TYPE array<record<tags>> PERMISSIONS FULL",
      "DEFINE FIELD tags[*] ON snippets TYPE record<tags> PERMISSIONS FULL",
      "DEFINE FIELD title ON snippets TYPE string PERMISSIONS FULL",
      "DEFINE FIELD updated_at ON snippets TYPE datetime PERMISSIONS FULL",
      search_index("snippet_content_index", "content"),
      search_index("snippet_language_index", "language"),
      search_index("snippet_tags_index", "tags"),
      search_index("snippet_tags_name_index", "tags[*].name"),
      search_index("snippet_title_index", "title"),
      "DEFINE ANALYZER snippet_analyzer TOKENIZERS BLANK,PUNCT,CAMEL FILTERS LOWERCASE,EDGENGRAM(3,10)",
  };
  EXPECT_EQ(first, want);
  {
    Printed p;
    // Nothing is missing this time, so init_db_with leaves its loop before making a transaction,
    // yet it still reports success with the same line.
    EXPECT_EQ(s.call("init_db"), "null");
    EXPECT_EQ(p.out(), "Database setup complete\n");
    EXPECT_EQ(p.err(), "");
  }
  EXPECT_EQ(catalogue(s), first);
}

TEST(InitDb, AStoreWithOnlyTheSchemaGetsItsAnalyzer) {
  Store s;
  // Sends the schema text alone, without the analyzer and index texts, to leave a store that is
  // only partly set up.
  s.query(texts::schema());
  // Makes sure of the starting point; without it the test could pass on a store that had the
  // analyzer all along.
  EXPECT_EQ(catalogue(s).back(), "error: The analyzer 'snippet_analyzer' does not exist");
  Printed p;
  EXPECT_EQ(s.call("init_db"), "null");
  EXPECT_EQ(p.out(), "Database setup complete\n");
  EXPECT_TRUE(catalogue(s).back().starts_with("DEFINE ANALYZER snippet_analyzer"));
}

TEST(InitDb, AnyOtherFailureFailsTheCommandWithItsText) {
  const std::string schema(texts::schema());
  const auto& more = texts::analyzer_and_indexes();
  // `err` is the start of what is printed, and `reply` is the whole error message. An empty
  // `reply` marks a text that does not parse, where only the start of the message is checked.
  struct Case {
    std::string schema;
    std::vector<std::string_view> more;
    std::string err;
    std::string reply;
  };
  // THROW defines nothing, so its refusal cannot be taken for a definition that exists already,
  // and the command fails instead of leaving the statement out and trying again.
  const Case cases[] = {
      // A statement refused for another reason than existing.
      {schema + "\nTHROW 'hook';", {more.begin(), more.end()}, "Failed to init db: An error occurred: hook\n",
       "An error occurred: hook"},
      {schema, {more[0], "THROW 'hook'"}, "Failed to init db: An error occurred: hook\n", "An error occurred: hook"},
      // A request that fails as a whole names no error.
      {"DEFINE TABLE", {more.begin(), more.end()}, "Failed to init db\n", ""},
      {schema, {"DEFINE INDEX"}, "Failed to init db\n", ""},
  };
  for (const auto& c : cases) {
    // A new store for each case, so that no case finds definitions left by another.
    Store s;
    Printed p;
    auto r = init_db_with(s.client(), c.schema, c.more);
    ASSERT_FALSE(r) << c.err;
    EXPECT_EQ(p.out(), "");
    // The newline belongs to the expected start: for a parse failure it shows that the line ends
    // there, with no error text after it.
    EXPECT_TRUE(p.err().starts_with(c.err)) << p.err();
    if (!c.reply.empty()) EXPECT_EQ(r.error().message(), c.reply);
    else EXPECT_TRUE(r.error().message().starts_with("Parse error")) << r.error().message();
  }
}

// What INFO lists at each level, one text.
std::string listed(Store& s) {
  // All four levels are needed, because the extras are spread over them: a root user is listed
  // under ROOT, a database under NS, a parameter under DB and an event under its table.
  return s.value("INFO FOR ROOT") + "\n" + s.value("INFO FOR NS") + "\n" + s.value("INFO FOR DB") + "\n" +
         s.value("INFO FOR TABLE snippets");
}

// init_db started twice with a schema that holds a definition of every
// kind the engine has: the second start finds them all and writes nothing.
TEST(InitDb, EveryKindIsDefinedAtTheFirstStartAndNothingAtTheNext) {
  struct Extra {
    const char* statement;
    // What INFO lists for it.
    const char* listed;
  };
  const Extra extras[] = {
      {"DEFINE EVENT touched ON snippets WHEN $event = 'UPDATE' THEN {}", "DEFINE EVENT touched ON snippets WHEN $event = 'UPDATE'"},
      {"DEFINE PARAM $greeting VALUE 'hi'", "DEFINE PARAM $greeting VALUE 'hi'"},
      {"DEFINE FUNCTION fn::twice($x: number) { RETURN $x * 2; }", "DEFINE FUNCTION fn::twice($x: number)"},
      {"DEFINE ACCESS pages ON DATABASE TYPE JWT ALGORITHM HS512 KEY 'k'", "DEFINE ACCESS pages ON DATABASE TYPE JWT"},
      {"DEFINE ACCESS ops ON NAMESPACE TYPE JWT ALGORITHM HS512 KEY 'k'", "DEFINE ACCESS ops ON NAMESPACE TYPE JWT"},
      {"DEFINE USER keeper ON DATABASE PASSWORD 'p' ROLES VIEWER", "DEFINE USER keeper ON DATABASE"},
      {"DEFINE USER warden ON ROOT PASSWORD 'p' ROLES OWNER", "DEFINE USER warden ON ROOT"},
      {"DEFINE NAMESPACE elsewhere", "elsewhere: 'DEFINE NAMESPACE elsewhere'"},
      {"DEFINE DATABASE archive", "archive: 'DEFINE DATABASE archive'"},
      {"DEFINE CONFIG GRAPHQL AUTO", "GraphQL: 'DEFINE CONFIG GRAPHQL TABLES AUTO FUNCTIONS AUTO'"},
      {"DEFINE TABLE titles AS SELECT title FROM snippets", "DEFINE TABLE titles TYPE ANY SCHEMALESS AS SELECT title FROM snippets"},
      {"DEFINE ANALYZER words TOKENIZERS blank", "words: 'DEFINE ANALYZER words TOKENIZERS BLANK'"},
      {"DEFINE INDEX by_title ON snippets FIELDS title", "by_title: 'DEFINE INDEX by_title ON snippets FIELDS title'"},
  };
  std::string schema(texts::schema());
  // The extras follow the schema's own statements because some of them, such as the event and the
  // view, build on the snippets table. Their texts carry no semicolon, so it is added here.
  for (const Extra& e : extras) schema.append("\n").append(e.statement).append(";");
  const auto& more = texts::analyzer_and_indexes();
  Store s;
  for (int start = 0; start < 2; ++start) {
    // Both counts are taken anew for each start, so the INFO queries made after the first are not
    // charged to the second.
    const auto writes = s.writes();
    const auto sent = s.requests();
    Printed p;
    ASSERT_TRUE(init_db_with(s.client(), schema, {more.begin(), more.end()})) << p.err();
    EXPECT_EQ(p.out(), "Database setup complete\n");
    EXPECT_EQ(p.err(), "");
    if (start == 0) {
      EXPECT_EQ(s.writes() - writes, 1) << "the schema is one transaction";
      const std::string info = listed(s);
      // A substring is enough: for users and accesses the expected text stops before the password
      // or key part, which is not compared.
      for (const Extra& e : extras) EXPECT_NE(info.find(e.listed), std::string::npos) << e.statement << "\n" << info;
      // Stored as written: no flag that the schema does not give.
      EXPECT_EQ(info.find("IF NOT EXISTS"), std::string::npos) << info;
      EXPECT_EQ(info.find("OVERWRITE"), std::string::npos) << info;
    } else {
      EXPECT_EQ(s.writes() - writes, 0) << "the second start defined something";
      // The one request is the question which definitions are held; with none missing, no
      // transaction follows it.
      EXPECT_EQ(s.requests() - sent, 1) << "more than the one look at the catalogue";
    }
  }
}

// A definition is found by its kind, its table and its name, both where
// the store holds it and where the engine refuses it as made by one before
// it in the same transaction (a field's elements by the field).
TEST(InitDb, TablesWithAFieldOfOneNameGetTheRightOne) {
  struct Case {
    const char* name;
    const char* before;
    const char* schema;
    // The fields of `a`, then those of `b`, as INFO gives them.
    std::string a;
    std::string b;
  };
  // In the first case only b's field is sent, and a keeps its bool although the schema says
  // string. In the second nothing is held, so all three go out; x on a makes x[*] on a, and the
  // third statement is refused. It alone is dropped and the other two run again. Matching by name
  // without the table would drop b's x[*] as well.
  const Case cases[] = {
      {"a holds f, b lacks it", "DEFINE FIELD f ON a TYPE bool",
       "DEFINE FIELD f ON a TYPE string;\nDEFINE FIELD f ON b TYPE int;",
       "{ f: 'DEFINE FIELD f ON a TYPE bool PERMISSIONS FULL' }", "{ f: 'DEFINE FIELD f ON b TYPE int PERMISSIONS FULL' }"},
      {"b lacks x[*], which a's x makes for a", "",
       "DEFINE FIELD x[*] ON b TYPE string;\nDEFINE FIELD x ON a TYPE array<string>;\n"
       "DEFINE FIELD x[*] ON a TYPE string;",
       "{ x: 'DEFINE FIELD x ON a TYPE array<string> PERMISSIONS FULL', "
       "\"x[*]\": 'DEFINE FIELD x[*] ON a TYPE string PERMISSIONS FULL' }",
       "{ \"x[*]\": 'DEFINE FIELD x[*] ON b TYPE string PERMISSIONS FULL' }"},
  };
  for (const Case& c : cases) {
    Store s;
    if (*c.before) s.value(c.before);
    // The whole answer is compared, not just the fields, so a stray index or event would fail the
    // test too.
    auto info = [](const std::string& fields) {
      return "{ events: {  }, fields: " + fields + ", indexes: {  }, lives: {  }, tables: {  } }";
    };
    for (int start = 0; start < 2; ++start) {
      const auto writes = s.writes();
      Printed p;
      ASSERT_TRUE(init_db_with(s.client(), c.schema, {})) << c.name << ": " << p.err();
      // One write even in the case that needs two attempts, since the refused transaction must
      // store nothing.
      EXPECT_EQ(s.writes() - writes, start == 0 ? 1 : 0) << c.name << ", start " << start;
      EXPECT_EQ(s.value("INFO FOR TABLE a"), info(c.a)) << c.name << ", start " << start;
      EXPECT_EQ(s.value("INFO FOR TABLE b"), info(c.b)) << c.name << ", start " << start;
    }
  }
}

}  // namespace
}  // namespace app
