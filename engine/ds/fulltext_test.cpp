// SEARCH indexes kept by record changes and schema statements, read back
// from the store through the index's own structures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/cnf/settings.h"
#include "engine/ds/ds_test_env.h"
#include "engine/idx/ft/doclength.h"
#include "engine/idx/ft/postings.h"
#include "engine/idx/ft/termdocs.h"
#include "engine/idx/ft/terms.h"
#include "engine/idx/trees/store/tree_state.h"
#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/index_state.h"

namespace engine::ds {
namespace {

namespace fs = std::filesystem;
using fixture::Engine;
using fixture::Lines;
using idx::DocId;
using idx::ft::TermId;
using Ids = std::optional<std::vector<std::uint64_t>>;

// One committed view of index `ix` on table `tb`, read through structures
// opened for reading over caches of their own.
struct Peek {
  std::shared_ptr<kvs::Transaction> tx;
  std::shared_ptr<ctx::IndexStores> stores = std::make_shared<ctx::IndexStores>();
  std::shared_ptr<const key::IndexNames> names;

  Peek(Engine& e, std::string tb, std::string ix)
      : tx(*e.ds->transaction(kvs::TransactionType::Read, kvs::LockType::Optimistic)),
        names(std::make_shared<const key::IndexNames>(key::IndexNames{"test", "test", tb, ix})) {}
  ~Peek() { (void)tx->cancel(); }

  rev::FullTextState state() {
    auto v = *tx->get(key::index::bs("test", "test", names->tb, names->ix));
    return v ? *rev::from_stored_value<rev::FullTextState>(*v) : rev::FullTextState{};
  }
  bool has_state() { return tx->get(key::index::bs("test", "test", names->tb, names->ix))->has_value(); }
  std::optional<std::vector<std::uint64_t>> term_list(DocId doc) {
    auto v = *tx->get(key::index::bk(*names, doc));
    if (!v) return std::nullopt;
    return idx::trees::id_set_try_from(*v)->values();
  }
  std::optional<std::uint64_t> doc_length(DocId doc) {
    auto dl = *idx::ft::DocLengths::make(stores, *tx, names, 100, idx::AccessMode::Read, 100);
    return *dl.get_doc_length(*tx, doc);
  }
  std::optional<TermId> term(std::string_view text) {
    auto terms = *idx::ft::Terms::make(stores, *tx, names, 100, idx::AccessMode::Read, 100);
    return *terms.get_term_id(*tx, text);
  }
  std::optional<std::vector<std::uint64_t>> docs(TermId term) {
    auto set = *idx::ft::TermDocs(names).get_docs(*tx, term);
    if (!set) return std::nullopt;
    return set->values();
  }
  std::optional<std::uint64_t> posting(TermId term, DocId doc) {
    auto p = *idx::ft::Postings::make(stores, *tx, names, 100, idx::AccessMode::Read, 100);
    return *p.get_term_frequency(*tx, term, doc);
  }
  bool has(const Result<key::Key>& k) { return tx->get(k)->has_value(); }
};

const std::string kSchema =
    "DEFINE ANALYZER a TOKENIZERS blank FILTERS lowercase;"
    "DEFINE INDEX i ON t FIELDS body SEARCH ANALYZER a BM25 HIGHLIGHTS;";

TEST(FullText, TokenlessAndRepeatedValues) {
  Engine e;
  e.run(kSchema);
  ASSERT_EQ(e.run("CREATE t:1 SET body = ''; CREATE t:2 SET body = 42, n = 1"),
            (Lines{"[{ body: '', id: t:1 }]", "[{ body: 42, id: t:2, n: 1 }]"}));
  {
    Peek p(e, "t", "i");
    EXPECT_EQ(p.state(), (rev::FullTextState{1, 2}));
    EXPECT_EQ(p.doc_length(0), std::optional<std::uint64_t>(0));
    EXPECT_EQ(p.term_list(0), Ids(std::vector<std::uint64_t>{}));
    EXPECT_EQ(p.term("42"), std::optional<TermId>(0));
  }
  // Indexing unchanged values again (the record changes elsewhere).
  e.run("UPDATE t:2 SET n = 2; UPDATE t:1 SET n = 2");
  Peek p(e, "t", "i");
  EXPECT_EQ(p.state(), (rev::FullTextState{1, 2}));
  EXPECT_EQ(p.docs(0), Ids(std::vector<std::uint64_t>{1}));
  EXPECT_EQ(p.term_list(1), Ids(std::vector<std::uint64_t>{0}));
}

TEST(FullText, UpdatesAndRemovalsDropWhatOnlyTheyHeld) {
  Engine e;
  e.run(kSchema);
  e.run("CREATE t:1 SET body = 'red fox fox'; CREATE t:2 SET body = 'red hen'");
  std::optional<TermId> fox, red;
  {
    Peek p(e, "t", "i");
    fox = p.term("fox");
    red = p.term("red");
    ASSERT_TRUE(fox && red);
    EXPECT_EQ(p.posting(*fox, 0), std::optional<std::uint64_t>(2));
    EXPECT_EQ(p.state(), (rev::FullTextState{5, 2}));
    EXPECT_TRUE(p.has(key::index::bo(*p.names, 0, *fox)));
  }
  e.run("UPDATE t:1 SET body = 'red'");
  {
    Peek p(e, "t", "i");
    EXPECT_EQ(p.term("fox"), std::nullopt);
    EXPECT_EQ(p.posting(*fox, 0), std::nullopt);
    EXPECT_EQ(p.docs(*fox), std::nullopt);
    EXPECT_FALSE(p.has(key::index::bu(*p.names, *fox)));
    EXPECT_FALSE(p.has(key::index::bo(*p.names, 0, *fox)));
    EXPECT_EQ(p.docs(*red), Ids(std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(p.state(), (rev::FullTextState{3, 2}));
  }
  // The freed id goes to the next new term.
  e.run("CREATE t:3 SET body = 'owl'");
  {
    Peek p(e, "t", "i");
    EXPECT_EQ(p.term("owl"), fox);
  }
  e.run("DELETE t:2");
  {
    Peek p(e, "t", "i");
    EXPECT_EQ(p.term("hen"), std::nullopt);
    EXPECT_EQ(p.docs(*red), Ids(std::vector<std::uint64_t>{0}));
    EXPECT_EQ(p.doc_length(1), std::nullopt);
    EXPECT_FALSE(p.has(key::index::bi(*p.names, 1)));
    EXPECT_TRUE(p.term_list(1).has_value());
    EXPECT_EQ(p.state(), (rev::FullTextState{2, 2}));
  }
  // A record the index never held: nothing is written.
  e.run("DEFINE INDEX j ON u FIELDS body SEARCH ANALYZER a; CREATE u:1 SET other = 1;"
        "DEFINE INDEX k ON u FIELDS body SEARCH ANALYZER a");
  {
    Peek p(e, "u", "k");
    ASSERT_TRUE(p.has_state());
    EXPECT_EQ(p.state(), (rev::FullTextState{0, 1}));
  }
  e.run("DELETE u:2; REMOVE INDEX j ON u; DEFINE INDEX j ON v FIELDS body SEARCH ANALYZER a;"
        "CREATE v:1; DELETE v:1");
  Peek p(e, "v", "j");
  EXPECT_EQ(p.state(), (rev::FullTextState{0, 0}));
}

TEST(FullText, DefiningAnIndexAgainStartsFromZero) {
  Engine e;
  e.run(kSchema);
  e.run("CREATE t:1 SET body = 'a b'; CREATE t:2 SET body = 'c'; CREATE t:3 SET body = 'd e f'");
  for (const std::string q : {"REMOVE INDEX i ON t; DEFINE INDEX i ON t FIELDS body SEARCH ANALYZER a BM25",
                              "REBUILD INDEX i ON t",
                              "DEFINE INDEX OVERWRITE i ON t FIELDS body SEARCH ANALYZER a BM25 HIGHLIGHTS"}) {
    for (const std::string& line : e.run(q)) EXPECT_EQ(line.rfind("error", 0), std::string::npos) << q << line;
    Peek p(e, "t", "i");
    EXPECT_EQ(p.state(), (rev::FullTextState{6, 3})) << q;
  }
  e.run("REMOVE INDEX i ON t");
  Peek p(e, "t", "i");
  EXPECT_FALSE(p.has_state());
}

struct WordsDirectory {
  fs::path root = fs::temp_directory_path() / ("pinebox-fulltext-" + std::to_string(::getpid()));
  WordsDirectory() {
    fs::remove_all(root);
    fs::create_directories(root / "words");
    ::setenv(cnf::MAPPER_DIRECTORY.variable(), (root / "words").c_str(), 1);
  }
  ~WordsDirectory() {
    ::unsetenv(cnf::MAPPER_DIRECTORY.variable());
    fs::remove_all(root);
  }
};

TEST(FullText, AFailedAnalysisStoresNothing) {
  WordsDirectory words;
  const std::string db = (words.root / "db").string();
  {
    Engine e(db);
    std::ofstream(words.root / "words" / "m.txt") << "go\twent\n";
    EXPECT_EQ(e.run("DEFINE ANALYZER m TOKENIZERS blank FILTERS mapper('m.txt');"
                    "DEFINE INDEX s ON t FIELDS body SEARCH ANALYZER m; CREATE t:1 SET body = 'went'"),
              (Lines{"NONE", "NONE", "[{ body: 'went', id: t:1 }]"}));
  }
  fs::remove(words.root / "words" / "m.txt");
  // A fresh engine has loaded no mapper, so opening the index reads the file.
  Engine e(db);
  EXPECT_EQ(e.run("CREATE t:2 SET body = 'went'"),
            (Lines{"error: Internal database error: Invalid mapper path: \"m.txt\""}));
  EXPECT_EQ(e.run("SELECT VALUE id FROM t"), (Lines{"[t:1]"}));
  Peek p(e, "t", "s");
  EXPECT_EQ(p.state(), (rev::FullTextState{1, 1}));
}

}  // namespace
}  // namespace engine::ds
