// SEARCH indexes kept by record changes and schema statements, read back
// from the store through the index's own structures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>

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
  // A fresh set of stores keeps the tree caches of the engine out of the reading, so the answers
  // come from what was committed.
  std::shared_ptr<ctx::IndexStores> stores = std::make_shared<ctx::IndexStores>();
  std::shared_ptr<const key::IndexNames> names;

  // Opens its own read transaction. The tests make a new Peek after each change and do not reuse
  // an older one.
  Peek(Engine& e, std::string tb, std::string ix)
      : tx(*e.ds->transaction(kvs::TransactionType::Read, kvs::LockType::Optimistic)),
        names(std::make_shared<const key::IndexNames>(key::IndexNames{"test", "test", tb, ix})) {}
  ~Peek() { (void)tx->cancel(); }

  // Gives the total of the document lengths, then the number of documents. Absent totals read as
  // {0, 0}, so a test that must tell an empty index from none has to ask has_state.
  rev::FullTextState state() {
    auto v = *tx->get(key::index::bs("test", "test", names->tb, names->ix));
    return v ? *rev::from_stored_value<rev::FullTextState>(*v) : rev::FullTextState{};
  }
  bool has_state() { return tx->get(key::index::bs("test", "test", names->tb, names->ix))->has_value(); }
  // The ids of the terms one document holds. No value means that nothing is stored for the
  // document; an empty list means it is stored but has no terms.
  std::optional<std::vector<std::uint64_t>> term_list(DocId doc) {
    auto v = *tx->get(key::index::bk(*names, doc));
    if (!v) return std::nullopt;
    return idx::trees::id_set_try_from(*v)->values();
  }
  std::optional<std::uint64_t> doc_length(DocId doc) {
    auto dl = *idx::ft::DocLengths::make(stores, *tx, names, 100, idx::AccessMode::Read, 100);
    return *dl.get_doc_length(*tx, doc);
  }
  // The text is looked up as it stands, without the analyzer, so callers pass a term in the form
  // it is stored in, here lowercase.
  std::optional<TermId> term(std::string_view text) {
    auto terms = *idx::ft::Terms::make(stores, *tx, names, 100, idx::AccessMode::Read, 100);
    return *terms.get_term_id(*tx, text);
  }
  // The opposite direction of term_list: the documents that hold one term, or no value once the
  // term has no set.
  std::optional<std::vector<std::uint64_t>> docs(TermId term) {
    auto set = *idx::ft::TermDocs(names).get_docs(*tx, term);
    if (!set) return std::nullopt;
    return set->values();
  }
  // How often the term occurs in the document, read from the postings tree.
  std::optional<std::uint64_t> posting(TermId term, DocId doc) {
    auto p = *idx::ft::Postings::make(stores, *tx, names, 100, idx::AccessMode::Read, 100);
    return *p.get_term_frequency(*tx, term, doc);
  }
  bool has(const Result<key::Key>& k) { return tx->get(k)->has_value(); }
};

// HIGHLIGHTS is needed here: a later test checks that the offset entry of a term and document
// appears and goes away.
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
    // The one token comes from the number 42, and both records count as documents, the one without
    // tokens included.
    EXPECT_EQ(p.state(), (rev::FullTextState{1, 2}));
    EXPECT_EQ(p.doc_length(0), std::optional<std::uint64_t>(0));
    // A document without terms still gets a list, an empty one, which differs from having no list.
    EXPECT_EQ(p.term_list(0), Ids(std::vector<std::uint64_t>{}));
    // A number is indexed by its text, and the first term of the index gets id 0.
    EXPECT_EQ(p.term("42"), std::optional<TermId>(0));
  }
  // Indexing unchanged values again (the record changes elsewhere).
  e.run("UPDATE t:2 SET n = 2; UPDATE t:1 SET n = 2");
  Peek p(e, "t", "i");
  // Reindexing has to take off the old length before adding the new one; adding alone would raise
  // the total from 1 to 2.
  EXPECT_EQ(p.state(), (rev::FullTextState{1, 2}));
  // The pair is checked from both sides: term 0 names document 1, and document 1 names term 0.
  EXPECT_EQ(p.docs(0), Ids(std::vector<std::uint64_t>{1}));
  EXPECT_EQ(p.term_list(1), Ids(std::vector<std::uint64_t>{0}));
}

// A committed change hands its trees' next node caches to the registry, so
// the next statement reads the nodes it wrote without loading them again.
TEST(FullText, CommittedTreesReachTheSharedCaches) {
  Engine e;
  e.run(kSchema);
  e.run("CREATE t:1 SET body = 'a b'");
  // The registry the engine itself uses, unlike the private stores of a Peek.
  auto stores = e.ds->parts().index_stores;
  auto names = std::make_shared<const key::IndexNames>(key::IndexNames{"test", "test", "t", "i"});
  // Serves just to build a key: the registry is asked for a tree's cache by the provider's key for
  // node 0.
  idx::trees::TreeNodeProvider postings(idx::trees::TreeNodeProvider::Kind::Postings, names);
  auto registered = [&] {
    return idx::trees::index_registries(*stores).btree.registered(*postings.get_key(0));
  };
  // The generation as committed, read from the tree's stored state. The tree must have been
  // written at least once, because the value is dereferenced unchecked.
  auto generation = [&] {
    Peek p(e, "t", "i");
    auto v = *p.tx->get(key::index::bp(*names, std::nullopt));
    return idx::trees::bstate_try_from(*v)->generation;
  };
  // A create, an update and a delete each change the postings, so each must leave a cache
  // registered at the new generation.
  for (const char* q : {"CREATE t:2 SET body = 'c'", "UPDATE t:1 SET body = 'd'", "DELETE t:2"}) {
    e.run(q);
    auto cache = registered();
    ASSERT_NE(cache, nullptr) << q;
    EXPECT_EQ(cache->generation(), generation()) << q;
  }
  // A failing statement's transaction offers nothing.
  const auto before = registered();
  e.run("BEGIN; CREATE t:3 SET body = 'e'; CANCEL");
  // Compares the registered cache itself, not its contents: after the cancelled block the entry
  // must be the one from before.
  EXPECT_EQ(registered(), before);
}

TEST(FullText, UpdatesAndRemovalsDropWhatOnlyTheyHeld) {
  Engine e;
  e.run(kSchema);
  e.run("CREATE t:1 SET body = 'red fox fox'; CREATE t:2 SET body = 'red hen'");
  // Kept outside the block because the ids are needed after the term is gone and can no longer be
  // looked up by its text.
  std::optional<TermId> fox, red;
  {
    Peek p(e, "t", "i");
    fox = p.term("fox");
    red = p.term("red");
    ASSERT_TRUE(fox && red);
    EXPECT_EQ(p.posting(*fox, 0), std::optional<std::uint64_t>(2));
    // Three words and two words make 5, with repeated words counted each time.
    EXPECT_EQ(p.state(), (rev::FullTextState{5, 2}));
    EXPECT_TRUE(p.has(key::index::bo(*p.names, 0, *fox)));
  }
  e.run("UPDATE t:1 SET body = 'red'");
  {
    Peek p(e, "t", "i");
    // fox occurred in this one document, so everything about it has to go: the term, its posting,
    // its document set, the entry under its id and its offsets. One leftover would be taken over
    // by the next term given the same id.
    EXPECT_EQ(p.term("fox"), std::nullopt);
    EXPECT_EQ(p.posting(*fox, 0), std::nullopt);
    EXPECT_EQ(p.docs(*fox), std::nullopt);
    EXPECT_FALSE(p.has(key::index::bu(*p.names, *fox)));
    EXPECT_FALSE(p.has(key::index::bo(*p.names, 0, *fox)));
    // red is still in both documents, so losing fox must not touch its set.
    EXPECT_EQ(p.docs(*red), Ids(std::vector<std::uint64_t>{0, 1}));
    // The total drops from 5 by the old length 3 and gains the new length 1, which makes 3. The
    // number of documents stays at 2.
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
    // Length and reverse entry of the deleted document are gone, while its term list is expected
    // to be still stored.
    EXPECT_EQ(p.doc_length(1), std::nullopt);
    EXPECT_FALSE(p.has(key::index::bi(*p.names, 1)));
    EXPECT_TRUE(p.term_list(1).has_value());
    // With owl the totals were {4, 3}; removing the two words of 'red hen' leaves {2, 2}.
    EXPECT_EQ(p.state(), (rev::FullTextState{2, 2}));
  }
  // A record the index never held: nothing is written.
  e.run("DEFINE INDEX j ON u FIELDS body SEARCH ANALYZER a; CREATE u:1 SET other = 1;"
        "DEFINE INDEX k ON u FIELDS body SEARCH ANALYZER a");
  {
    Peek p(e, "u", "k");
    ASSERT_TRUE(p.has_state());
    // u:1 has no body, yet building k over the existing record counts it as a document of length
    // 0.
    EXPECT_EQ(p.state(), (rev::FullTextState{0, 1}));
  }
  // Three situations in one run: deleting a record that does not exist, removing an index and
  // using its name on another table, and deleting a record whose indexed field was not set.
  e.run("DELETE u:2; REMOVE INDEX j ON u; DEFINE INDEX j ON v FIELDS body SEARCH ANALYZER a;"
        "CREATE v:1; DELETE v:1");
  Peek p(e, "v", "j");
  // The totals must come back to zero and not wrap below it. state() gives the same answer when no
  // totals are stored.
  EXPECT_EQ(p.state(), (rev::FullTextState{0, 0}));
}

TEST(FullText, DefiningAnIndexAgainStartsFromZero) {
  Engine e;
  e.run(kSchema);
  e.run("CREATE t:1 SET body = 'a b'; CREATE t:2 SET body = 'c'; CREATE t:3 SET body = 'd e f'");
  // The three ways run one after another on the index the previous one left. The bodies hold 2 + 1
  // + 3 = 6 words in 3 documents, so totals kept from the earlier index would show up as a larger
  // sum.
  for (const std::string q : {"REMOVE INDEX i ON t; DEFINE INDEX i ON t FIELDS body SEARCH ANALYZER a BM25",
                              "REBUILD INDEX i ON t",
                              "DEFINE INDEX OVERWRITE i ON t FIELDS body SEARCH ANALYZER a BM25 HIGHLIGHTS"}) {
    for (const std::string& line : e.run(q)) EXPECT_EQ(line.rfind("error", 0), std::string::npos) << q << line;
    Peek p(e, "t", "i");
    EXPECT_EQ(p.state(), (rev::FullTextState{6, 3})) << q;
  }
  e.run("REMOVE INDEX i ON t");
  Peek p(e, "t", "i");
  // Asks for the key itself, because state() would report zeros for a missing entry as well.
  EXPECT_FALSE(p.has_state());
}

// Holds the files of the test below. It is declared there before the engines, so it is destroyed
// after them and the directory goes away once the store is closed.
struct WordsDirectory {
  // The process id keeps test processes running at the same time out of each other's directory.
  fs::path root = fs::temp_directory_path() / ("pinebox-fulltext-" + std::to_string(::getpid()));
  fs::path words = fixture::mapper_directory();
  WordsDirectory() {
    fs::remove_all(root);
    fs::create_directories(root);
  }
  // In the mapper directory just the one file is removed, since the directory comes from the
  // fixture. Removing a file that is already gone is no error.
  ~WordsDirectory() {
    fs::remove_all(root);
    fs::remove(words / "m.txt");
  }
};

TEST(FullText, AFailedAnalysisStoresNothing) {
  WordsDirectory words;
  // The analyzer resolves 'm.txt' through this setting, so the test makes sense only if it names
  // the directory the file is written to.
  ASSERT_EQ(cnf::MAPPER_DIRECTORY.get(), words.words.string());
  const std::string db = (words.root / "db").string();
  {
    // The block closes the first engine, so that the second can open the same store.
    Engine e(db);
    // The stream is a temporary: it closes at the end of the statement, so the file is complete
    // before the analyzer reads it.
    std::ofstream(words.words / "m.txt") << "go\twent\n";
    EXPECT_EQ(e.run("DEFINE ANALYZER m TOKENIZERS blank FILTERS mapper('m.txt');"
                    "DEFINE INDEX s ON t FIELDS body SEARCH ANALYZER m; CREATE t:1 SET body = 'went'"),
              (Lines{"NONE", "NONE", "[{ body: 'went', id: t:1 }]"}));
  }
  fs::remove(words.words / "m.txt");
  // A fresh engine has loaded no mapper, so opening the index reads the file.
  Engine e(db);
  EXPECT_EQ(e.run("CREATE t:2 SET body = 'went'"),
            (Lines{"error: Internal database error: Invalid mapper path: \"m.txt\""}));
  // The record of the failed statement is missing too: record and index entries are kept or
  // dropped together.
  EXPECT_EQ(e.run("SELECT VALUE id FROM t"), (Lines{"[t:1]"}));
  Peek p(e, "t", "s");
  // Still the totals of t:1 alone, one word in one document.
  EXPECT_EQ(p.state(), (rev::FullTextState{1, 1}));
}

}  // namespace
}  // namespace engine::ds

namespace engine::ds {
namespace {

// Paired by position with `fields` in snippet_schema, so both lists must keep the same order.
const char* const kSnippetIndexes[] = {"snippet_content_index", "snippet_language_index", "snippet_tags_index",
                                       "snippet_tags_name_index", "snippet_title_index"};

std::string snippet_schema() {
  std::string s = "DEFINE TABLE snippets TYPE NORMAL SCHEMAFULL PERMISSIONS NONE;"
                  "DEFINE FIELD content ON snippets TYPE string PERMISSIONS FULL;"
                  "DEFINE FIELD created_at ON snippets TYPE datetime PERMISSIONS FULL;"
                  "DEFINE FIELD language ON snippets TYPE record<languages> PERMISSIONS FULL;"
                  "DEFINE FIELD tags ON snippets TYPE array<record<tags>> PERMISSIONS FULL;"
                  "DEFINE FIELD tags[*] ON snippets TYPE record<tags> PERMISSIONS FULL;"
                  "DEFINE FIELD title ON snippets TYPE string PERMISSIONS FULL;"
                  "DEFINE FIELD updated_at ON snippets TYPE datetime PERMISSIONS FULL;";
  const std::string fields[] = {"content", "language", "tags", "tags[*].name", "title"};
  // Defines one index per field, and every option is written out instead of left to its default.
  for (int i = 0; i < 5; ++i)
    s += std::string("DEFINE INDEX ") + kSnippetIndexes[i] + " ON snippets FIELDS " + fields[i] +
         " SEARCH ANALYZER snippet_analyzer BM25(1.2,0.75) DOC_IDS_ORDER 100 DOC_LENGTHS_ORDER 100 POSTINGS_ORDER 100 "
         "TERMS_ORDER 100 DOC_IDS_CACHE 100 DOC_LENGTHS_CACHE 100 POSTINGS_CACHE 100 TERMS_CACHE 100 HIGHLIGHTS;";
  return s;
}

TEST(FullText, SnippetIndexesAsTheStoreHoldsThem) {
  Engine e;
  const std::string db = e.dir / "db";
  // Defining tags also defines tags[*], so its own definition is refused;
  // the request runs whole all the same.
  const Lines defined = e.run(snippet_schema());
  // One table, seven fields and five indexes make 13 statements; the refused tags[*] is number 5,
  // counted from zero.
  ASSERT_EQ(defined.size(), 13u);
  for (std::size_t i = 0; i < defined.size(); ++i)
    if (i != 5) {
      EXPECT_EQ(defined[i], "NONE") << i;
    }
  // The analyzer is defined after the indexes that name it, which works while the table is empty,
  // but it has to exist before the first record is created. The two repeated definitions are
  // refused, so the indexes stay as first defined.
  EXPECT_EQ(e.run("DEFINE ANALYZER snippet_analyzer TOKENIZERS blank, punct, camel FILTERS lowercase, edgengram(3, 10);"
                  "DEFINE INDEX snippet_content_index ON TABLE snippets FIELDS content SEARCH ANALYZER "
                  "snippet_analyzer BM25 HIGHLIGHTS;"
                  "DEFINE INDEX snippet_title_index ON TABLE snippets FIELDS title SEARCH ANALYZER snippet_analyzer "
                  "BM25 HIGHLIGHTS"),
            (Lines{"NONE", "error: The index 'snippet_content_index' already exists",
                   "error: The index 'snippet_title_index' already exists"}));
  // The tag comes before the snippets, because one index covers tags[*].name, which is reached
  // through the link to the tag.
  const std::string make =
      "CREATE languages:rust SET name = 'Rust'; CREATE tags:web SET name = 'WebDev';";
  // The language and the tag are created in the first round; later rounds take an empty prefix.
  // The snippets get the document ids 0, 1 and 2.
  for (int i = 1; i <= 3; ++i)
    for (const std::string& line : e.run(make.substr(0, i == 1 ? make.size() : 0) + "CREATE snippets:" + std::to_string(i) +
          " SET title = 'Parse JSON " + std::to_string(i) + "', content = 'fn parseJson() {}', "
          "language = languages:rust, tags = [tags:web], created_at = time::now(), updated_at = time::now()"))
      EXPECT_EQ(line.rfind("error", 0), std::string::npos) << line;
  // The update replaces terms in a kept document, the delete frees document id 2.
  EXPECT_EQ(e.run("UPDATE snippets:2 SET content = 'let x = readConfig()', updated_at = time::now() RETURN NONE;"
                  "DELETE snippets:3"),
            (Lines{"[]", "[]"}));
  // Closes the store, because the scan below reads its files directly.
  e.ds.reset();

  auto pairs = fixture::ldb_scan(db);
  ASSERT_GT(pairs.size(), 20u);
  for (const char* ix : kSnippetIndexes) {
    SCOPED_TRACE(ix);
    const key::IndexNames names{"test", "test", "snippets", ix};
    // Gives a pointer into `pairs`, or null when the key is absent. The pointers stay valid
    // because the map is not changed afterwards.
    auto at = [&](const Result<key::Key>& k) -> const std::vector<std::uint8_t>* {
      auto it = pairs.find(*k);
      return it == pairs.end() ? nullptr : &it->second;
    };
    const auto* bs = at(key::index::bs("test", "test", "snippets", ix));
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(rev::from_stored_value<rev::FullTextState>(*bs)->document_count, 2u);
    const auto* bd = at(key::index::bd(names, std::nullopt));
    ASSERT_NE(bd, nullptr);
    auto ids = *rev::from_stored_value<rev::IdAllocatorState>(*bd);
    // Three ids were handed out, so the next is 3, and the id of the deleted record waits in the
    // free set. The next new document would take it from there.
    EXPECT_EQ(ids.next_id, 3u);
    ASSERT_TRUE(ids.free_ids.has_value());
    EXPECT_EQ(ids.free_ids->values(), std::vector<std::uint64_t>{2});
    EXPECT_GE(ids.tree.generation, 1u);
    // The two records keep their reverse entries, the deleted one not.
    EXPECT_NE(at(key::index::bi(names, 0)), nullptr);
    EXPECT_NE(at(key::index::bi(names, 1)), nullptr);
    EXPECT_EQ(at(key::index::bi(names, 2)), nullptr);
    const auto* bl = at(key::index::bl(names, std::nullopt));
    ASSERT_NE(bl, nullptr);
    EXPECT_GE(idx::trees::bstate_try_from(*bl)->generation, 1u);
    // Record ids yield no terms: those indexes write no postings or terms.
    const bool text = std::string_view(ix) != "snippet_language_index" && std::string_view(ix) != "snippet_tags_index";
    const auto* bp = at(key::index::bp(names, std::nullopt));
    const auto* bt = at(key::index::bt(names, std::nullopt));
    // Must be absent as well as present at the right time: an index without terms is not to leave
    // empty tree states behind.
    ASSERT_EQ(bp != nullptr, text);
    ASSERT_EQ(bt != nullptr, text);
    EXPECT_EQ(at(key::index::bu(names, 0)) != nullptr, text);
    // The other indexes stop here, because `bp` and `bt` are null for them and are dereferenced
    // next.
    if (!text) continue;
    EXPECT_GE(idx::trees::bstate_try_from(*bp)->generation, 1u);
    EXPECT_GE(rev::from_stored_value<rev::IdAllocatorState>(*bt)->tree.generation, 1u);
    EXPECT_NE(at(key::index::bk(names, 0)), nullptr);
  }
}

}  // namespace
}  // namespace engine::ds

namespace engine::ds {
namespace {

// The pairs of index `ix` on t, and its totals, as ldb lists them after the
// store closes.
std::map<std::vector<std::uint8_t>, std::vector<std::uint8_t>> index_pairs(Engine& e, const std::string& ix) {
  // Closing the store makes the engine unusable for further statements, so this has to be the last
  // call on it.
  const std::string db = e.dir / "db";
  e.ds.reset();
  const key::Key prefix = *key::index::index_prefix("test", "test", "t", ix);
  const key::Key totals = *key::index::bs("test", "test", "t", ix);
  auto pairs = fixture::ldb_scan(db);
  // The totals are matched by their exact key, the rest by the prefix of the index. The length
  // test comes first because std::equal reads as many bytes from the key as the prefix has.
  std::erase_if(pairs, [&](const auto& kv) {
    if (kv.first == totals) return false;
    return kv.first.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), kv.first.begin());
  });
  return pairs;
}

// Changes made in one transaction store the pairs the same changes store
// one transaction each: a term's set or a tree node that many records touch
// is held in memory until the transaction needs the index or commits, and
// a cancelled transaction leaves nothing of it.
TEST(FullText, OneTransactionStoresWhatOneEachStores) {
  // Very small tree orders make the nodes split and merge after a few entries, so a modest number
  // of records exercises the tree changes.
  const std::string schema =
      "DEFINE ANALYZER a TOKENIZERS blank FILTERS lowercase, edgengram(2, 4);"
      "DEFINE INDEX i ON t FIELDS body SEARCH ANALYZER a BM25 HIGHLIGHTS DOC_IDS_ORDER 2 DOC_LENGTHS_ORDER 2 "
      "POSTINGS_ORDER 2 TERMS_ORDER 3;";
  const char* const words[] = {"red", "fox", "hen", "blue", "owl", "stream", "writer", "parse", "json", "cache"};
  std::vector<std::string> changes;
  // A fixed seed gives the same changes on each run.
  std::uint32_t seed = 7;
  // The unsigned product wraps at 32 bits, and the upper half is used because the low bits of such
  // a generator repeat quickly. From seed 7 the first number is 52332, and 52332 % 6 = 0, so the
  // first body has one word.
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  auto body = [&] {
    std::string b;
    for (std::uint32_t n = 1 + next() % 6; n > 0; --n) b += std::string(b.empty() ? "" : " ") + words[next() % 10];
    return b;
  };
  for (int i = 0; i < 40; ++i) changes.push_back("CREATE t:" + std::to_string(i) + " SET body = '" + body() + "'");
  for (int i = 0; i < 40; i += 3) changes.push_back("UPDATE t:" + std::to_string(i) + " SET body = '" + body() + "'");
  // Deletes ten of the first forty, among them t:9, t:21 and t:33, which were updated just before.
  // Their ids become free for the records created further down.
  for (int i = 1; i < 40; i += 4) changes.push_back("DELETE t:" + std::to_string(i));
  // Through a save point, and a read of the index between the changes.
  changes.push_back("UPSERT t:2 SET body = 'upserted red fox'");
  // t:3 exists by now, so the duplicate branch runs and the body becomes 'inserted owl', not 'x'.
  changes.push_back("INSERT INTO t { id: t:3, body: 'x' } ON DUPLICATE KEY UPDATE body = 'inserted owl'");
  changes.push_back("SELECT VALUE id FROM t WHERE body @@ 'red'");
  for (int i = 40; i < 60; ++i) changes.push_back("CREATE t:" + std::to_string(i) + " SET body = '" + body() + "'");
  // A record without a body, then the removal of one created in this same list, cover the ends of
  // a document's life inside one transaction.
  changes.push_back("CREATE t:60 SET body = NONE");
  changes.push_back("DELETE t:40");

  Engine each;
  each.run(schema);
  // Each change is a request of its own and commits before the next, which gives the reference the
  // single transaction is held against.
  for (const std::string& c : changes)
    for (const std::string& line : each.run(c)) ASSERT_EQ(line.rfind("error", 0), std::string::npos) << c << ": " << line;
  const Lines found = each.run("SELECT VALUE id FROM t WHERE body @@ 'fox' ORDER BY id");

  Engine one;
  one.run(schema);
  std::string block;
  for (const std::string& c : changes) block += c + ";\n";
  // The whole block is cancelled first and then run again for real. A term, id or node surviving
  // the cancel would shift what the second run stores.
  const Lines cancelled = one.run("BEGIN;\n" + block + "CANCEL");
  ASSERT_FALSE(cancelled.empty());
  // The last query runs before COMMIT, so it has to find the changes the transaction still holds.
  const Lines committed = one.run("BEGIN;\n" + block + "SELECT VALUE id FROM t WHERE body @@ 'fox' ORDER BY id;\nCOMMIT");
  for (const std::string& line : committed) ASSERT_EQ(line.rfind("error", 0), std::string::npos) << line;
  // Found before the commit, then after it.
  EXPECT_EQ(committed.back(), found.front());
  EXPECT_EQ(one.run("SELECT VALUE id FROM t WHERE body @@ 'fox' ORDER BY id"), found);

  const auto want = index_pairs(each, "i");
  // Guards the comparison below: two nearly empty maps would be equal as well.
  ASSERT_GT(want.size(), 100u);
  const key::IndexNames names{"test", "test", "t", "i"};
  // The totals and the tree states must be among the kept pairs, or the filter would have dropped
  // what matters most.
  for (const auto& k : {key::index::bs("test", "test", "t", "i"), key::index::bd(names, std::nullopt),
                        key::index::bp(names, std::nullopt), key::index::bt(names, std::nullopt)})
    ASSERT_TRUE(want.contains(*k));
  // Keys and values are compared byte for byte, so document ids, term ids, the shape of the trees
  // and their stored states must all agree, not just the search results.
  EXPECT_EQ(index_pairs(one, "i"), want);
}

}  // namespace
}  // namespace engine::ds
