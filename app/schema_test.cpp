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
  engine::sql::DefineStatement d;
  d.v = Kind{def};
  return engine::sql::to_string(d);
}

std::vector<std::string> catalogue(Store& s) {
  using engine::sql::DefineStatement;
  s.close();
  std::vector<std::string> out;
  {
    auto ds = engine::ds::Datastore::open(s.path());
    EXPECT_TRUE(ds);
    if (!ds) return out;
    auto tx = *(*ds)->transaction(engine::kvs::TransactionType::Read, engine::kvs::LockType::Optimistic);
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
  s.open();
  return out;
}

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
  const auto first = catalogue(s);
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
    EXPECT_EQ(s.call("init_db"), "null");
    EXPECT_EQ(p.out(), "Database setup complete\n");
    EXPECT_EQ(p.err(), "");
  }
  EXPECT_EQ(catalogue(s), first);
}

TEST(InitDb, AStoreWithOnlyTheSchemaGetsItsAnalyzer) {
  Store s;
  s.query(texts::schema());
  EXPECT_EQ(catalogue(s).back(), "error: The analyzer 'snippet_analyzer' does not exist");
  Printed p;
  EXPECT_EQ(s.call("init_db"), "null");
  EXPECT_EQ(p.out(), "Database setup complete\n");
  EXPECT_TRUE(catalogue(s).back().starts_with("DEFINE ANALYZER snippet_analyzer"));
}

TEST(InitDb, AnyOtherFailureFailsTheCommandWithItsText) {
  const std::string schema(texts::schema());
  const auto& more = texts::analyzer_and_indexes();
  struct Case {
    std::string schema;
    std::vector<std::string_view> more;
    std::string err;
    std::string reply;
  };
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
    Store s;
    Printed p;
    auto r = init_db_with(s.client(), c.schema, c.more);
    ASSERT_FALSE(r) << c.err;
    EXPECT_EQ(p.out(), "");
    EXPECT_TRUE(p.err().starts_with(c.err)) << p.err();
    if (!c.reply.empty()) EXPECT_EQ(r.error().message(), c.reply);
    else EXPECT_TRUE(r.error().message().starts_with("Parse error")) << r.error().message();
  }
}

}  // namespace
}  // namespace app
