// What a MATCHES condition gets from a full-text index over records stored
// through the datastore: its terms, hits, scores, highlights and offsets.
#include <gtest/gtest.h>

#include <thread>

#include "engine/ds/ds_test_env.h"
#include "engine/idx/ft/analyzer/analyzer.h"
#include "engine/idx/ft/match_entry.h"
#include "engine/idx/planner/executor.h"
#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/define.h"
#include "engine/syn/expr.h"

namespace engine::ds {
namespace {

using fixture::Engine;
using fixture::Lines;
using idx::ft::FtIndex;
using idx::ft::MatchEntry;

// The text must parse as a record id: neither the parse result nor the pointer from get_if is
// checked before it is dereferenced.
sql::Thing match_rid(std::string_view text) { return *syn::value(text)->get_if<sql::Thing>(); }

// Takes the first statement of the text, which must be a DEFINE INDEX, since std::get throws on
// any other alternative. The definition is returned by value and so outlives the parsed query `q`.
sql::DefineIndexStatement match_index(std::string_view text) {
  auto q = syn::parse(text);
  return std::get<sql::DefineStatement::Index>(std::get<sql::Statement::Define>(q->statements[0].v).v->v).v;
}
// Returns a reference into `d`, so the definition must stay alive as long as the parameters are in
// use; callers keep it in a named local for that.
const sql::SearchParams& search_params(const sql::DefineIndexStatement& d) {
  return std::get<sql::Index::Search>(d.index.v).v;
}

// One transaction over the store with the index `ix` of table `t` opened
// for reading, as a query would hold it.
struct MatchReader {
  std::shared_ptr<kvs::Transaction> tx;
  ctx::ContextPtr ctx;
  ctx::Options opt{.fast_paths = ctx::FastPaths::all()};
  // Set when FtIndex::make succeeds. The methods below dereference it without a test, so they need
  // an opened index that has not been moved away.
  std::optional<FtIndex> index;

  // Key names and parameters come from the text, not from the stored definition, so `define_index`
  // has to repeat a statement the engine already ran. `write` opens a writable transaction for
  // tests that change the index under a reader; the handle itself is opened in Read mode either
  // way.
  MatchReader(Engine& e, std::string_view define_index, bool write = false) {
    tx = *e.ds->transaction(write ? kvs::TransactionType::Write : kvs::TransactionType::Read,
                            kvs::LockType::Optimistic);
    ctx::Context c = ctx::Context::background();
    // The transaction and the stores go in before the freeze, because what the index gets
    // afterwards is the shared, frozen context.
    c.set_transaction(tx);
    c.set_index_stores(std::make_shared<ctx::IndexStores>());
    ctx = ctx::Context::freeze(std::move(c));
    opt = ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, e.session);
    const auto d = match_index(define_index);
    const auto& p = search_params(d);
    auto ikb = std::make_shared<const key::IndexNames>(key::IndexNames{"test", "test", d.what, d.name});
    auto r = FtIndex::make(ctx, opt, p.az, ikb, p, idx::AccessMode::Read);
    EXPECT_TRUE(r) << r.error().message();
    if (r) index.emplace(std::move(*r));
  }
  // Ends the transaction without a commit, so whatever a test wrote through a writable reader is
  // dropped.
  ~MatchReader() { (void)tx->cancel(); }

  // A failed analysis is recorded as a test failure and yields an empty entry instead of ending
  // the test.
  MatchEntry entry(std::string query) {
    auto m = index->match_entry(ctx, opt, std::move(query));
    EXPECT_TRUE(m) << m.error().message();
    return m ? std::move(*m) : MatchEntry{};
  }
  // The hits as "t:2 t:3", or "none" when there are none to iterate.
  std::string hits(const MatchEntry& m) {
    auto h = index->new_hits_iterator(*m.term_docs);
    if (!h) return "none";
    std::string out;
    while (true) {
      // Two levels to unpack: the outer result carries an error, the inner optional is empty at
      // the end of the hits. The record id is the first half of the pair.
      auto n = h->next(*tx);
      if (!n) return "error: " + n.error().message();
      if (!*n) return out;
      if (!out.empty()) out += " ";
      out += (*n)->first.to_string();
    }
  }
  // Passes no document id, so the index has to look it up from the record id. Errors come back as
  // text, which lets a test compare every outcome as a plain string.
  std::string score(std::string_view rid, const MatchEntry& m) {
    auto s = index->score(*tx, match_rid(rid), std::nullopt, m);
    return s ? s->to_string() : "error: " + s.error().message();
  }
  bool matches(std::string_view rid, const MatchEntry& m) { return *index->matches_record(*tx, match_rid(rid), m); }
  // `record` is parsed and marked as given; it is not read from the store. Together with the
  // stored offsets this lets a test pair a record id with a text that differs from the indexed
  // one.
  std::string highlight(std::string_view rid, const MatchEntry& m, std::string_view record, bool partial = false,
                        std::string_view field = "body") {
    auto h = index->highlight(*tx, match_rid(rid), m.terms, sql::Value("<b>"), sql::Value("</b>"), partial,
                              *syn::idiom(field), *syn::value(record));
    return h ? h->to_string() : "error: " + h.error().message();
  }
  std::string offsets(std::string_view rid, const MatchEntry& m, bool partial = false) {
    auto o = index->extract_offsets(*tx, match_rid(rid), m.terms, partial);
    return o ? o->to_string() : "error: " + o.error().message();
  }
};

const std::string kMatchAnalyzer = "DEFINE ANALYZER a TOKENIZERS blank FILTERS lowercase;";
// Has no closing semicolon: the text is run after the analyzer, parsed alone by match_index, and
// extended by some tests with a semicolon and a second definition.
const std::string kMatchIndex = "DEFINE INDEX i ON t FIELDS body SEARCH ANALYZER a BM25 HIGHLIGHTS";

TEST(FullTextMatch, HitsHoldEveryTermInDocumentOrder) {
  Engine e;
  e.run(kMatchAnalyzer + kMatchIndex);
  // Documents get their ids in the order of creation, so the hits come out as t:2, t:3. The two
  // bodies hold the words in opposite order and in different case, and neither matters to the
  // match.
  e.run("CREATE t:1 SET body = 'foo'; CREATE t:2 SET body = 'bar foo'; CREATE t:3 SET body = 'Foo bar';"
        "CREATE t:4 SET body = 'bar'");
  MatchReader r(e, kMatchIndex);
  const MatchEntry both = r.entry("foo bar");
  EXPECT_EQ(r.hits(both), "t:2 t:3");
  // t:9 was not created: a record unknown to the index is a plain false, not an error.
  for (auto [rid, want] : {std::pair{"t:1", false}, {"t:2", true}, {"t:3", true}, {"t:4", false}, {"t:9", false}})
    EXPECT_EQ(r.matches(rid, both), want) << rid;
  // A word the index does not know: no hits, whatever the other words hold.
  const MatchEntry unknown = r.entry("foo qux");
  EXPECT_TRUE(unknown.term_set.missing_terms);
  // The unknown word keeps its place in `terms` as an empty slot, so positions still follow the
  // words of the query: 0 is foo, 1 is qux.
  EXPECT_FALSE(unknown.terms[1]);
  EXPECT_EQ(r.hits(unknown), "none");
  EXPECT_FALSE(r.matches("t:1", unknown));
  const MatchEntry empty = r.entry("");
  EXPECT_TRUE(empty.terms.empty());
  EXPECT_EQ(r.hits(empty), "none");
  EXPECT_FALSE(r.matches("t:1", empty));
  // A value that is no indexed record, tested by its own terms.
  auto value_matches = [&](const MatchEntry& m, std::string_view v) {
    return *r.index->matches_value(r.ctx, r.opt, *syn::value(v), m);
  };
  // The extra word baz does no harm: the value has to hold the terms of the query, not the other
  // way round.
  EXPECT_TRUE(value_matches(both, "'bar baz FOO'"));
  EXPECT_FALSE(value_matches(both, "'foo'"));
  // False although the value contains both words, because qux has no term in the index and the
  // entry is marked as having a missing term.
  EXPECT_FALSE(value_matches(unknown, "'foo qux'"));
  // With no terms to ask for, any value passes by value, while the lookup by record above answers
  // false for the same entry.
  EXPECT_TRUE(value_matches(empty, "'anything'"));
}

// An executor whose condition was planned on another table's index tests
// the value of the operand where the indexed path stands, never the query
// text against itself.
TEST(FullTextMatch, ExecutorMatchesByValueAcrossTables) {
  Engine e;
  e.run(kMatchAnalyzer + kMatchIndex);
  e.run("CREATE t:1 SET body = 'red fox'; CREATE t:2 SET body = 'blue hen'");
  MatchReader r(e, kMatchIndex);
  namespace pl = idx::planner;
  auto def = std::make_shared<const sql::DefineIndexStatement>(match_index(kMatchIndex));
  // This one expression is both the key in `match_expressions` and the argument of each matches
  // call, which is how the executor finds the entry prepared for it.
  auto cond = std::make_shared<const sql::Expression>(
      *syn::value("link.body @@ 'fox'")->get_if<sql::Expression>());
  // Moves the index out of the reader. From here on `r` serves for its context, options and
  // transaction, and its index methods must not be called.
  auto index = std::make_shared<const FtIndex>(std::move(*r.index));
  auto option = [&](pl::IdiomPosition at) {
    return pl::IndexOption{0, std::make_shared<const sql::Idiom>(*syn::idiom("body")), 0,
                           std::make_shared<const pl::IndexOperator>(pl::IndexOperator{pl::IndexOperator::Matches{"fox", {}}}),
                           at};
  };
  // Builds an executor for `table` while the index stays the one on t. The match entry is made
  // anew on each call because it is moved into the parts.
  auto executor = [&](pl::IdiomPosition at, std::string table) {
    pl::QueryExecutor::Parts parts;
    parts.table = std::move(table);
    parts.indexes = {def};
    parts.fulltext_indexes.emplace(0, index);
    auto m = index->match_entry(r.ctx, r.opt, "fox");
    EXPECT_TRUE(m);
    parts.match_expressions.emplace(cond, std::make_shared<const pl::FullTextEntry>(pl::FullTextEntry{option(at), index, std::move(*m)}));
    return pl::QueryExecutor(std::move(parts));
  };
  const sql::Value query("fox");
  struct Case {
    pl::IdiomPosition at;
    std::string value;
    bool want;
  };
  // The last case holds the word but says that the indexed path stands on neither side, so there
  // is no operand to test and the answer is false.
  for (const Case& c : std::vector<Case>{{pl::IdiomPosition::Left, "a quick Fox", true},
                                         {pl::IdiomPosition::Left, "a quick hen", false},
                                         {pl::IdiomPosition::Right, "a quick Fox", true},
                                         {pl::IdiomPosition::Right, "a quick hen", false},
                                         {pl::IdiomPosition::None, "a quick Fox", false}}) {
    const auto exe = executor(c.at, "other");
    const sql::Value field{std::string_view(c.value)};
    const bool left = c.at != pl::IdiomPosition::Right;
    // The operands are swapped for Right, so the field value stands where the position says and
    // the query text on the other side. The record other:1 does not exist; the answer can come
    // from the value alone.
    auto got = exe.matches(r.ctx, r.opt, match_rid("other:1"), *cond, left ? field : query, left ? query : field);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.want) << c.value << " at " << int(c.at);
  }
  // On the index's own table the record is looked up by its document id.
  const auto own = executor(pl::IdiomPosition::Left, "t");
  // The two checks pass operands that would give the opposite answer by value: an empty one for
  // t:1, which holds fox, and "fox" itself for t:2, which does not. The results follow the stored
  // documents, so the operand was not consulted.
  EXPECT_TRUE(*own.matches(r.ctx, r.opt, match_rid("t:1"), *cond, sql::Value(), query));
  EXPECT_FALSE(*own.matches(r.ctx, r.opt, match_rid("t:2"), *cond, sql::Value("fox"), query));
}

TEST(FullTextMatch, RemovedRecordsAreSkipped) {
  Engine e;
  e.run(kMatchAnalyzer + kMatchIndex);
  e.run("CREATE t:1 SET body = 'foo'; CREATE t:2 SET body = 'foo'; CREATE t:3 SET body = 'foo'");
  // Opened for writing, because the removal below must happen in the same transaction the iterator
  // reads through.
  MatchReader r(e, kMatchIndex, true);
  const MatchEntry m = r.entry("foo");
  auto hits = r.index->new_hits_iterator(*m.term_docs);
  ASSERT_TRUE(hits);
  EXPECT_EQ((*hits->next(*r.tx))->first.to_string(), "t:1");
  // The record goes in the same transaction after the sets were read.
  const auto d = match_index(kMatchIndex);
  // A second handle on the same keys and transaction, opened for writing. The iterator keeps
  // working from the set in `m`, which still names the document of t:2, and has to pass over it
  // when its record is gone.
  auto w = FtIndex::make(r.ctx, r.opt, "a", r.index->index_key_base(), search_params(d), idx::AccessMode::Write);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->remove_document(r.ctx, match_rid("t:2")));
  ASSERT_TRUE(w->finish(r.ctx));
  EXPECT_EQ((*hits->next(*r.tx))->first.to_string(), "t:3");
  EXPECT_FALSE(*hits->next(*r.tx));
  // Asked again on purpose: an iterator that has reached its end stays there.
  EXPECT_FALSE(*hits->next(*r.tx));
}

TEST(FullTextMatch, Bm25Scores) {
  Engine e;
  e.run(kMatchAnalyzer + kMatchIndex + ";DEFINE INDEX v ON t FIELDS body SEARCH ANALYZER a VS");
  // Ten documents of two words each, one of them holding `rare`: N 10,
  // n 1, tf 1 and a length equal to the average.
  std::string create;
  // The ids run from t:0 to t:9 in creation order, so document id 3 belongs to t:3, the record
  // with `rare`. The other word, `word`, is in all ten.
  for (int i = 0; i < 10; ++i)
    create += "CREATE t:" + std::to_string(i) + " SET body = '" + (i == 3 ? "rare word" : "common word") + "';";
  e.run(create);
  MatchReader r(e, kMatchIndex);
  const MatchEntry rare = r.entry("rare");
  auto s = r.index->score(*r.tx, match_rid("t:3"), std::nullopt, rare);
  ASSERT_TRUE(s && s->is_number());
  // The inverse frequency is ln((10 - 1 + 0.5) / (1 + 0.5)) = ln(6.333) = 1.8458. With tf 1 and an
  // average length the other factor is (k1 + 1) / (1 + k1) = 1, so it leaves the score unchanged.
  EXPECT_NEAR(s->as_number().as_float(), 1.8458, 5e-5);
  // A repeated query word is scored once per occurrence.
  auto twice = r.index->score(*r.tx, match_rid("t:3"), std::nullopt, r.entry("rare rare"));
  // The sum is built in single precision and widened afterwards, so the expected value is doubled
  // as a float too; that makes an exact comparison possible.
  EXPECT_EQ(twice->as_number().as_float(), static_cast<double>(2 * static_cast<float>(s->as_number().as_float())));
  // A term in every document lowers the score; none of the terms scores 0.
  EXPECT_LT(r.index->score(*r.tx, match_rid("t:1"), std::nullopt, r.entry("word"))->as_number().as_float(), 0);
  // Zero and NONE are different answers: t:1 is indexed but lacks the term, t:99 is not indexed at
  // all.
  EXPECT_EQ(r.score("t:1", rare), "0f");
  EXPECT_EQ(r.score("t:99", rare), "NONE");
  // A known document id saves the lookup, and is believed.
  EXPECT_EQ(r.index->score(*r.tx, match_rid("t:99"), idx::DocId{3}, rare)->to_string(), s->to_string());
  // A VS index gives the entry no scorer. Scores become NONE, while finding the hits works as
  // before.
  MatchReader vs(e, "DEFINE INDEX v ON t FIELDS body SEARCH ANALYZER a VS");
  const MatchEntry unscored = vs.entry("rare");
  EXPECT_FALSE(unscored.scorer);
  EXPECT_EQ(vs.score("t:3", unscored), "NONE");
  EXPECT_EQ(vs.hits(unscored), "t:3");
}

TEST(FullTextMatch, HighlightsAndOffsets) {
  Engine e;
  e.run(kMatchAnalyzer + kMatchIndex + ";DEFINE INDEX plain ON t FIELDS body SEARCH ANALYZER a BM25");
  e.run("CREATE t:1 SET body = 'hello world'; CREATE t:2 SET body = 'hello big hello';"
        "CREATE t:3 SET body = ['a hello', 'b', 'hello c']; CREATE t:4 SET body = 42;"
        "CREATE t:5 SET body = 'tom & <jerry>'; CREATE t:6 SET body = 'a & b'");
  MatchReader r(e, kMatchIndex);
  const MatchEntry hello = r.entry("hello");
  struct Case {
    const char* rid;
    const char* record;
    // A reference, so the entries `hello`, `n42` and `tom` have to be declared before the cases
    // and outlive them.
    const MatchEntry& m;
    const char* highlight;
    const char* offsets;
  };
  const MatchEntry n42 = r.entry("42"), tom = r.entry("tom");
  // Ranges run from `s` up to but not including `e`: in 'hello big hello' the second word is 10 to
  // 15. The outer key is the position in an array, so t:3 has "0" and "2" but no "1". The text is
  // escaped for HTML, the given marks are not. In the changed t:2 the text has 9 characters, so a
  // range starting at 10 cannot be placed; its offsets are still answered because they come from
  // the index.
  const std::vector<Case> cases = {
      {"t:1", "{ body: 'hello world' }", hello, "'<b>hello</b> world'", "{ \"0\": [{ e: 5, s: 0 }] }"},
      {"t:2", "{ body: 'hello big hello' }", hello, "'<b>hello</b> big <b>hello</b>'",
       "{ \"0\": [{ e: 5, s: 0 }, { e: 15, s: 10 }] }"},
      {"t:3", "{ body: ['a hello', 'b', 'hello c'] }", hello, "['a <b>hello</b>', 'b', '<b>hello</b> c']",
       "{ \"0\": [{ e: 7, s: 2 }], \"2\": [{ e: 5, s: 0 }] }"},
      {"t:4", "{ body: 42 }", n42, "'<b>42</b>'", "{ \"0\": [{ e: 2, s: 0 }] }"},
      {"t:5", "{ body: 'tom & <jerry>' }", tom, "'<b>tom</b> &amp; &lt;jerry&gt;'", "{ \"0\": [{ e: 3, s: 0 }] }"},
      {"t:6", "{ body: 'a & b' }", tom, "'a &amp; b'", "NONE"},
      // Not in the index.
      {"t:9", "{ body: 'hello' }", hello, "NONE", "NONE"},
      // The text changed since it was indexed: the stored range no longer fits.
      {"t:2", "{ body: 'hello big' }", hello,
       "error: A value can't be highlighted: position overflow: 10 - len: 16",
       "{ \"0\": [{ e: 5, s: 0 }, { e: 15, s: 10 }] }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(r.highlight(c.rid, c.m, c.record), c.highlight) << c.rid << " " << c.record;
    EXPECT_EQ(r.offsets(c.rid, c.m), c.offsets) << c.rid;
  }
  // Without HIGHLIGHTS no offsets are kept.
  MatchReader plain(e, "DEFINE INDEX plain ON t FIELDS body SEARCH ANALYZER a BM25");
  const MatchEntry plain_tom = plain.entry("tom");
  // The text still comes back escaped, but without marks, since there are no offsets to place them
  // by.
  EXPECT_EQ(plain.highlight("t:5", plain_tom, "{ body: 'tom & <jerry>' }"), "'tom &amp; &lt;jerry&gt;'");
  EXPECT_EQ(plain.offsets("t:5", plain_tom), "NONE");
}

TEST(FullTextMatch, PartialHighlightsThroughNgrams) {
  Engine e;
  const std::string edge = "DEFINE INDEX i ON t FIELDS body SEARCH ANALYZER e BM25 HIGHLIGHTS";
  const std::string ngram = "DEFINE INDEX n ON t FIELDS body SEARCH ANALYZER n BM25 HIGHLIGHTS";
  // edgengram(3, 10) stores the beginnings of a word, so Snippets is found by sni, snip and so on.
  // ngram(1, 3) stores inner pieces too, which gives abcd both abc and bcd.
  e.run("DEFINE ANALYZER e TOKENIZERS blank FILTERS lowercase, edgengram(3, 10);"
        "DEFINE ANALYZER n TOKENIZERS blank FILTERS lowercase, ngram(1, 3);" +
        edge + ";" + ngram);
  e.run("CREATE t:1 SET body = 'Snippets here'; CREATE t:2 SET body = 'abcd'");
  MatchReader r(e, edge);
  const MatchEntry sni = r.entry("sni");
  // Partial marks just the matched piece, 0 to 3; without it the mark covers the whole word. Both
  // keep the letter case of the record, although the term is lowercase.
  EXPECT_EQ(r.highlight("t:1", sni, "{ body: 'Snippets here' }", true), "'<b>Sni</b>ppets here'");
  EXPECT_EQ(r.highlight("t:1", sni, "{ body: 'Snippets here' }"), "'<b>Snippets</b> here'");
  EXPECT_EQ(r.offsets("t:1", sni, true), "{ \"0\": [{ e: 3, s: 0 }] }");
  // Two n-gram terms of one word overlap: one mark, not two interleaved.
  MatchReader n(e, ngram);
  const MatchEntry abc_bcd = n.entry("abc bcd");
  // Offsets are listed per term and stay overlapping, 0 to 3 and 1 to 4. The highlight joins them
  // into a single mark from 0 to 4.
  EXPECT_EQ(n.offsets("t:2", abc_bcd, true), "{ \"0\": [{ e: 3, s: 0 }, { e: 4, s: 1 }] }");
  EXPECT_EQ(n.highlight("t:2", abc_bcd, "{ body: 'abcd' }", true), "'<b>abcd</b>'");
  EXPECT_EQ(n.highlight("t:2", abc_bcd, "{ body: 'abcd' }"), "'<b>abcd</b>'");
}

// Readers on several threads over one handle and one transaction see what
// one thread alone sees.
TEST(FullTextMatch, ConcurrentReadersAgree) {
  Engine e;
  e.run(kMatchAnalyzer + kMatchIndex);
  std::string create;
  // The remainders by 7 and 5 vary the bodies: t:3 and t:38 hold w3 twice, others once or not at
  // all, so scores, offsets and misses all occur.
  for (int i = 0; i < 60; ++i)
    create += "CREATE t:" + std::to_string(i) + " SET body = 'w" + std::to_string(i % 7) + " common w" +
              std::to_string(i % 5) + "';";
  e.run(create);
  MatchReader r(e, kMatchIndex);
  const MatchEntry m = r.entry("common w3 w3");
  // Works on a local string and turns errors into text, so the threads share nothing but the
  // reader and the entry, and the comparison is left to the main thread.
  auto answers = [&] {
    std::string out = r.hits(m) + "|";
    for (int i = 0; i < 60; ++i) {
      const std::string rid = "t:" + std::to_string(i);
      out += r.score(rid, m) + " " + r.offsets(rid, m) + " " +
             r.highlight(rid, m, "{ body: 'w" + std::to_string(i % 7) + " common w" + std::to_string(i % 5) + "' }") +
             "\n";
    }
    return out;
  };
  const std::string alone = answers();
  // Equal answers would prove little if they were all errors or misses, so at least one real mark
  // is required first.
  ASSERT_NE(alone.find("<b>w3</b>"), std::string::npos);
  // Sized before the threads start: each thread holds a reference to its own element, which a
  // later growth of the vector would invalidate.
  std::vector<std::string> seen(6);
  std::vector<std::thread> threads;
  for (auto& s : seen)
    threads.emplace_back([&] {
      // Each round overwrites the one before, so the string compared below is that of the fifth.
      for (int k = 0; k < 5; ++k) s = answers();
    });
  // All threads are joined before `seen` is read, which also keeps the captured locals alive while
  // they run.
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, alone);
}

}  // namespace
}  // namespace engine::ds
