// A full-text index held in memory across the save points of one
// transaction's records. Whatever the points set, rolled back and released
// around its changes, and however often a read flushes it inside a point,
// what the transaction stores is byte for byte what a store holds where only
// the changes kept were written, one statement each, and both answer the same
// MATCHES, scores and highlights.
#include <gtest/gtest.h>

#include <map>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/memory_account.h"
#include "engine/ds/ds_test_env.h"
#include "engine/idx/ft/fulltext.h"
#include "engine/idx/ft/match_entry.h"
#include "engine/idx/index.h"
#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/define.h"
#include "engine/syn/expr.h"

namespace engine::idx::ft {
namespace {

using ds::fixture::Engine;

// Nodes of at most three keys and caches of a few nodes: a handful of
// records splits and merges every tree and evicts what was read.
const std::string kSchema =
    "DEFINE ANALYZER simple TOKENIZERS blank FILTERS lowercase;"
    "DEFINE INDEX ix ON t FIELDS body SEARCH ANALYZER simple BM25 HIGHLIGHTS DOC_IDS_ORDER 2 "
    "DOC_LENGTHS_ORDER 2 POSTINGS_ORDER 2 TERMS_ORDER 2 DOC_IDS_CACHE 4 DOC_LENGTHS_CACHE 4 "
    "POSTINGS_CACHE 4 TERMS_CACHE 4;";
const std::vector<std::string> kWords = {"apple", "berry", "cherry", "date", "fig", "grape", "kiwi", "lime", "plum"};
constexpr int kRecords = 30;

sql::Thing record(int n) { return syn::value("t:" + std::to_string(n))->get<sql::Thing>(); }

bool holds(const std::string& text, const std::string& word) {
  return (" " + text + " ").find(" " + word + " ") != std::string::npos;
}

// One transaction of a store with the index defined, and the index's
// changes and reads as the record pipeline makes them.
struct Writer {
  Engine& e;
  std::shared_ptr<kvs::Transaction> tx;
  ctx::ContextPtr ctx;
  ctx::Options opt = ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, [] {
    ctx::Session s;
    s.ns = "test";
    s.db = "test";
    return s;
  }());
  std::shared_ptr<const sql::DefineIndexStatement> def;

  Writer(Engine& engine, kvs::TransactionType type) : e(engine) {
    tx = *e.ds->transaction(type, kvs::LockType::Optimistic);
    ctx::Context c = *ctx::Context::for_query(e.ds->parts());
    c.set_transaction(tx);
    ctx = ctx::Context::freeze(std::move(c));
    def = *tx->get_tb_index("test", "test", "t", "ix");
  }

  // The record's body indexed anew, or (none) its entries removed.
  Result<void> try_change(int n, const std::optional<std::string>& body) {
    const sql::Thing id = record(n);
    std::optional<Values> values;
    if (body) values = Values{sql::Value(sql::Strand(*body))};
    IndexOperation op{ctx, opt, *def, std::nullopt, std::move(values), id};
    return op.compute();
  }
  void change(int n, const std::optional<std::string>& body) {
    auto r = try_change(n, body);
    ASSERT_TRUE(r) << r.error().message();
  }

  kvs::Key prefix() const { return *key::index::index_prefix("test", "test", "t", "ix"); }

  // A read of the index as a MATCHES condition makes it: what is held is
  // written first, then a handle reads the store.
  FtIndex reader() {
    auto flushed = tx->flush_under(prefix());
    EXPECT_TRUE(flushed) << flushed.error().message();
    const auto& p = std::get<sql::Index::Search>(def->index.v).v;
    auto names = std::make_shared<const key::IndexNames>(key::IndexNames{"test", "test", "t", "ix"});
    auto ft = FtIndex::make(ctx, opt, p.az, std::move(names), p, AccessMode::Read);
    EXPECT_TRUE(ft) << ft.error().message();
    return std::move(*ft);
  }

  // Each record that matches `word`, with its score and highlight.
  std::string answers(const std::string& word, const std::map<int, std::string>& bodies) {
    FtIndex ft = reader();
    auto entry = ft.match_entry(ctx, opt, word);
    EXPECT_TRUE(entry) << entry.error().message();
    const sql::Idiom path = *syn::idiom("body");
    std::string out;
    for (int n = 0; n < kRecords; ++n) {
      const sql::Thing id = record(n);
      if (!*ft.matches_record(*tx, id, *entry)) continue;
      auto it = bodies.find(n);
      const sql::Value doc = *syn::value("{ body: '" + (it == bodies.end() ? std::string() : it->second) + "' }");
      out += std::to_string(n) + " " + ds::fixture::value_text(*ft.score(*tx, id, std::nullopt, *entry)) + " " +
             ds::fixture::value_text(*ft.highlight(*tx, id, entry->terms, sql::Value(sql::Strand("<")),
                                                   sql::Value(sql::Strand(">")), false, path, doc, &*entry)) +
             "; ";
    }
    return out;
  }

  // Every pair under the index's prefix, and its totals, which lie outside it.
  std::vector<kvs::Pair> stored() {
    kvs::Key end = prefix();
    end.push_back(0xff);
    auto all = tx->getr(kvs::Range{prefix(), std::move(end)});
    EXPECT_TRUE(all) << all.error().message();
    std::vector<kvs::Pair> out = all ? *all : std::vector<kvs::Pair>{};
    const kvs::Key bs = *key::index::bs("test", "test", "t", "ix");
    if (auto v = *tx->get(bs)) out.emplace_back(bs, *v);
    return out;
  }
};

// The records matching `word` as the bodies say.
std::string expected_matches(const std::string& word, const std::map<int, std::string>& bodies) {
  std::string out;
  for (const auto& [n, body] : bodies)
    if (holds(body, word)) out += std::to_string(n) + " ";
  return out;
}

// The record numbers in an answer, each followed by a blank.
std::string matched(const std::string& answers) {
  std::string out;
  for (std::size_t at = 0; at < answers.size();) {
    const std::size_t blank = answers.find(' ', at);
    out += answers.substr(at, blank - at) + " ";
    at = answers.find("; ", blank) + 2;
  }
  return out;
}

struct Change {
  int record;
  std::optional<std::string> body;
};

TEST(HeldFullText, SavePointsKeepExactlyWhatAStoreOfTheKeptChangesHolds) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Engine held, kept;
    held.run(kSchema);
    kept.run(kSchema);
    Writer w(held, kvs::TransactionType::Write);
    // Per open point, innermost last: the changes made since it, the
    // bodies as they stand, and whether a read flushed the index since.
    std::vector<std::vector<Change>> changes{{}};
    std::vector<std::map<int, std::string>> bodies{{}};
    std::vector<bool> flushed{false};
    int rollbacks = 0, releases = 0, rollbacks_past_a_flush = 0, releases_past_a_flush = 0, reads = 0;
    auto close = [&](bool rollback) {
      const bool past_flush = flushed.back();
      if (rollback) {
        ASSERT_TRUE(w.tx->save_point(base::PointOp::Rollback));
        ++rollbacks;
        rollbacks_past_a_flush += past_flush;
      } else {
        ASSERT_TRUE(w.tx->save_point(base::PointOp::Release));
        ++releases;
        releases_past_a_flush += past_flush;
        auto& outer = changes[changes.size() - 2];
        outer.insert(outer.end(), changes.back().begin(), changes.back().end());
        bodies[bodies.size() - 2] = bodies.back();
        flushed[flushed.size() - 2] = flushed[flushed.size() - 2] || past_flush;
      }
      changes.pop_back();
      bodies.pop_back();
      flushed.pop_back();
    };
    for (int step = 0; step < 400; ++step) {
      const unsigned r = rng() % 100;
      const int n = static_cast<int>(rng() % kRecords);
      auto& now = bodies.back();
      if (r < 45) {
        std::string body;
        for (unsigned i = 0, words = 1 + rng() % 5; i < words; ++i)
          body += (i ? " " : "") + kWords[rng() % kWords.size()];
        // The same body again changes nothing a record's statement would.
        if (auto it = now.find(n); it != now.end() && it->second == body) continue;
        w.change(n, body);
        changes.back().push_back({n, body});
        now[n] = body;
      } else if (r < 55) {
        if (!now.contains(n)) continue;
        w.change(n, std::nullopt);
        changes.back().push_back({n, std::nullopt});
        now.erase(n);
      } else if (r < 67) {
        if (changes.size() > 4) continue;
        ASSERT_TRUE(w.tx->save_point(base::PointOp::Set));
        changes.emplace_back();
        bodies.push_back(now);
        flushed.push_back(false);
      } else if (r < 77) {
        if (changes.size() > 1) close(true);
      } else if (r < 87) {
        if (changes.size() > 1) close(false);
      } else {
        // What the transaction reads inside its points is what they hold.
        const std::string& word = kWords[rng() % kWords.size()];
        ASSERT_EQ(matched(w.answers(word, now)), expected_matches(word, now)) << "step " << step << ", " << word;
        ++reads;
        flushed.assign(flushed.size(), true);
      }
    }
    while (changes.size() > 1) close(rng() % 2 == 0);
    for (const std::string& word : kWords)
      ASSERT_EQ(matched(w.answers(word, bodies.back())), expected_matches(word, bodies.back())) << word;
    ASSERT_TRUE(w.tx->commit());
    // The script met every case it is for.
    EXPECT_GT(rollbacks_past_a_flush, 0);
    EXPECT_GT(releases_past_a_flush, 0);
    EXPECT_GT(rollbacks - rollbacks_past_a_flush, 0);
    EXPECT_GT(releases - releases_past_a_flush, 0);
    EXPECT_GT(reads, 10);

    // The oracle: the kept changes alone, each a statement of its own.
    std::set<int> exists;
    for (const Change& c : changes.front()) {
      const std::string rid = "t:" + std::to_string(c.record);
      std::string q;
      if (!c.body) q = "DELETE " + rid;
      else q = (exists.contains(c.record) ? "UPDATE " : "CREATE ") + rid + " SET body = '" + *c.body + "'";
      if (c.body) exists.insert(c.record);
      else exists.erase(c.record);
      const auto out = kept.run(q + " RETURN NONE");
      ASSERT_EQ(out, (ds::fixture::Lines{"[]"})) << q;
    }
    Writer a(held, kvs::TransactionType::Read), b(kept, kvs::TransactionType::Read);
    const auto mine = a.stored(), theirs = b.stored();
    ASSERT_GT(mine.size(), 20u);
    EXPECT_EQ(mine.size(), theirs.size());
    ASSERT_TRUE(mine == theirs) << "the stores differ";
    for (const std::string& word : {std::string("apple"), std::string("kiwi"), std::string("plum berry")}) {
      const std::string answer = a.answers(word, bodies.front());
      EXPECT_EQ(answer, b.answers(word, bodies.front())) << word;
      if (word.find(' ') == std::string::npos) {
        EXPECT_EQ(matched(answer), expected_matches(word, bodies.front()));
      }
    }
    (void)a.tx->cancel();
    (void)b.tx->cancel();
  }
}

// Two records' changes inside a point, with the blocks they ask for refused
// in turn: wherever the refusal comes, the rollback leaves the held index
// as it was at the point, and the transaction goes on to store what it
// stores when those changes never happened.
TEST(HeldFullText, ARefusalAnywhereInsideAPointRollsBackToIt) {
  Engine e;
  e.run(kSchema);
  e.run("CREATE t:0 SET body = 'lime plum'; CREATE t:1 SET body = 'apple lime'");
  auto before_point = [](Writer& w) {
    w.change(1, "apple berry");
    w.change(2, "berry cherry date");
    w.change(3, "fig");
  };
  auto after_point = [](Writer& w) { w.change(5, "plum date"); };
  std::vector<kvs::Pair> want;
  {
    Writer w(e, kvs::TransactionType::Write);
    before_point(w);
    after_point(w);
    want = w.stored();
    ASSERT_GT(want.size(), 20u);
    ASSERT_TRUE(w.tx->cancel());
  }
  bool whole = false;
  std::uint64_t refused = 0;
  for (std::uint64_t nth = 1; !whole && nth < 50'000; ++nth) {
    Writer w(e, kvs::TransactionType::Write);
    before_point(w);
    ASSERT_TRUE(w.tx->save_point(base::PointOp::Set));
    base::memory::start_block_trial(nth);
    {
      const base::memory::Refusing scope;
      try {
        if (w.try_change(2, "kiwi lime")) (void)w.try_change(4, "apple grape kiwi lime plum");
        (void)w.try_change(0, std::nullopt);
      } catch (const std::bad_alloc&) {
      }
    }
    const base::memory::BlockTrial trial = base::memory::end_block_trial();
    whole = !trial.refused;
    refused += trial.refused;
    ASSERT_TRUE(w.tx->save_point(base::PointOp::Rollback));
    after_point(w);
    ASSERT_TRUE(w.stored() == want) << "block " << nth << " refused";
    ASSERT_TRUE(w.tx->cancel());
  }
  EXPECT_TRUE(whole);
  EXPECT_GT(refused, 100u);
}

}  // namespace
}  // namespace engine::idx::ft
