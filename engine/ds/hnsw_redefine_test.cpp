// An HNSW index removed and defined again in a transaction, beside
// transactions whose snapshots hold the old definition and ask for the old
// index as a kNN does: the new definition's graph is the one its build and
// its later writes made, whatever the readers ask meanwhile. No threads:
// each reader asks from inside a write of the writer's transaction, through
// a back end that watches the writer's element records. And the index's
// shared parts left aside by their fast path's bit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/dbs/executor.h"
#include "engine/ds/ds_test_env.h"
#include "engine/idx/hnsw/index.h"
#include "engine/idx/trees/store/index_stores.h"
#include "engine/key/index.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tx/test_support.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::ds::hnsw_redefine_test {
namespace {

using fixture::Engine;
using fixture::Held;
using fixture::Lines;

// Runs `hook` once, before the writer's `nth` element record (1 for the
// first) reaches the store.
class ElementWatch final : public kvs::test::ForwardingBackend {
 public:
  ElementWatch(std::unique_ptr<kvs::BackendTransaction> inner, int nth, std::function<void()> hook)
      : ForwardingBackend(std::move(inner)), left_(nth), hook_(std::move(hook)) {}

  Result<void> set(kvs::Key k, kvs::ValIn val, kvs::Version v) override {
    const std::string_view s(reinterpret_cast<const char*>(k.data()), k.size());
    if (hook_ && s.find("!he") != s.npos && --left_ == 0) std::exchange(hook_, nullptr)();
    return inner_->set(std::move(k), std::move(val), v);
  }
  bool fired() const { return !hook_; }

 private:
  int left_;
  std::function<void()> hook_;
};

// Counts the layer chunks read.
class LayerReads final : public kvs::test::ForwardingBackend {
 public:
  LayerReads(std::unique_ptr<kvs::BackendTransaction> inner, int& reads)
      : ForwardingBackend(std::move(inner)), reads_(reads) {}
  Result<std::optional<kvs::Val>> get(kvs::Key k, kvs::Version v) override {
    const std::string_view s(reinterpret_cast<const char*>(k.data()), k.size());
    if (s.find("!hl") != s.npos) ++reads_;
    return inner_->get(std::move(k), v);
  }

 private:
  int& reads_;
};

// A transaction of the raw store with the statements' context: every
// context shares the same index stores, as a datastore's queries do.
struct Side {
  std::shared_ptr<kvs::Transaction> tx;
  ctx::ContextPtr ctx;
  ctx::Options opt{.fast_paths = ctx::FastPaths::all()};

  Side(std::unique_ptr<kvs::BackendTransaction> back, const std::shared_ptr<ctx::IndexStores>& stores,
       const ctx::Session& session) {
    tx = std::make_shared<kvs::Transaction>(kvs::Transactor(std::move(back)));
    ctx::DatastoreParts parts;
    parts.index_stores = stores;
    ctx::Context c = *ctx::Context::for_query(parts);
    c.set_evaluator(dbs::evaluator());
    c.set_transaction(tx);
    session.set_context_params(c);
    ctx = ctx::Context::freeze(std::move(c));
    opt = ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, session);
  }
  ~Side() {
    if (tx) (void)tx->cancel();
  }
  // Each statement's value text, or "error: " and its message.
  Lines run(const std::string& text) { return fixture::run_each(ctx, opt, text); }
};

constexpr int kRecords = 8;

// Record i's vectors: v of 4 numbers, w of 8, each record's apart.
std::string numbers(int i, int n, int shift) {
  std::string out = "[";
  for (int j = 0; j < n; ++j) out += (j ? ", " : "") + std::to_string((i * 7 + j * 3 + shift) % 23 + i * 0.01);
  return out + "]";
}

bool any_error(const Lines& l) {
  for (const std::string& x : l)
    if (x.starts_with("error") || x.starts_with("failed")) return true;
  return false;
}

// Each record found by its own vector through the index of `field`, and
// one search of k = ef = every record reaching them all; the wrong ones.
template <class Run>
std::vector<std::string> unfound(Run&& run, const std::string& field, const std::vector<std::string>& own) {
  std::vector<std::string> wrong;
  const std::string n = std::to_string(own.size());
  for (std::size_t i = 0; i < own.size(); ++i) {
    const Lines got = run("SELECT VALUE id FROM t WHERE " + field + " <|1,40|> " + own[i] + ";");
    if (got != Lines{"[t:" + std::to_string(i) + "]"}) wrong.push_back("t:" + std::to_string(i) + " finds " + got.back());
  }
  const Lines all = run("SELECT VALUE count() FROM t WHERE " + field + " <|" + n + "," + n + "|> " + own[0] + " GROUP ALL;");
  if (all != Lines{"[{ count: " + n + " }]"}) wrong.push_back("a search of every record reaches " + all.back());
  return wrong;
}

const std::string kOldDefinition = "DEFINE INDEX i ON t FIELDS v HNSW DIMENSION 4 DIST EUCLIDEAN;";
// The old definition's ask, of record 0's vector.
const std::string kOldAsk = "SELECT VALUE id FROM t WHERE v <|1,40|> " + numbers(0, 4, 0) + ";";

// Records t:0 … t:7 under kOldDefinition, then the raw store under
// transactions of its own and one set of index stores.
struct Store {
  Engine e;
  std::optional<kvs::rocksdb::RocksdbDatastore> store;
  std::shared_ptr<ctx::IndexStores> stores = std::make_shared<ctx::IndexStores>();
  // The last side's watch.
  ElementWatch* watch = nullptr;

  Store() {
    std::string fill = kOldDefinition;
    for (int i = 0; i < kRecords; ++i)
      fill += "CREATE t:" + std::to_string(i) + " SET v = " + numbers(i, 4, 0) + ", w = " + numbers(i, 8, 1) +
              " RETURN NONE;";
    EXPECT_FALSE(any_error(e.run(fill)));
    e.ds.reset();
    store.emplace(*kvs::rocksdb::RocksdbDatastore::open(e.dir / "db"));
  }
  // A transaction of the store; with a hook, run before its nth element
  // record reaches the store.
  std::unique_ptr<Side> side(bool write, int nth = 0, std::function<void()> hook = nullptr) {
    std::unique_ptr<kvs::BackendTransaction> back = store->transaction(write, false);
    if (hook) {
      auto w = std::make_unique<ElementWatch>(std::move(back), nth, std::move(hook));
      watch = w.get();
      back = std::move(w);
    }
    return std::make_unique<Side>(std::move(back), stores, e.session);
  }
  // The object a statement of `s` gets for the index as `s` sees it.
  std::shared_ptr<idx::hnsw::HnswIndex> object(Side& s) {
    auto def = s.tx->get_tb_index("test", "test", "t", "i");
    if (!def) return nullptr;
    auto o = idx::trees::get_index_hnsw(*stores, *s.ctx, s.opt, **def, std::get<sql::Index::Hnsw>((*def)->index.v).v);
    return o ? *o : nullptr;
  }
  std::shared_ptr<idx::hnsw::HnswIndex> registered() {
    const key::Key k = *key::index::vm(key::IndexNames{"test", "test", "t", "i"}, std::nullopt);
    return idx::trees::index_registries(*stores).hnsw.find(std::string(k.begin(), k.end()));
  }
  // The records checked through these index stores, then through a
  // datastore opened again.
  void check(const std::string& field, const std::vector<std::string>& own) {
    const auto now = [&](const std::string& q) { return side(false)->run(q); };
    EXPECT_EQ(unfound(now, field, own), std::vector<std::string>{});
    stores.reset();
    store.reset();
    e.ds = std::move(*Datastore::open(e.dir / "db"));
    ASSERT_TRUE(e.ds->check_storage_version());
    ASSERT_TRUE(e.ds->join_cluster());
    const auto reopened = [&](const std::string& q) { return e.run(q); };
    EXPECT_EQ(unfound(reopened, field, own), std::vector<std::string>{}) << "after a reopen";
  }
};

// A transaction removes the index and defines it again; a reader whose
// snapshot holds the old definition asks for the old index between two
// records of its build, and another between two UPDATEs of a later
// transaction of the new definition. Once the readers end, only the new
// definition's object is left.
TEST(HnswRedefine, AReaderOfTheOldDefinitionLeavesTheNewOnesGraphWhole) {
  struct Case {
    const char* definition;
    const char* field;
    int dimension;
    // The element record before which the reader asks.
    int nth = 4;
  } cases[] = {
      {"DEFINE INDEX i ON t FIELDS w HNSW DIMENSION 8 DIST EUCLIDEAN;", "w", 8},
      {"DEFINE INDEX i ON t FIELDS v HNSW DIMENSION 4 DIST EUCLIDEAN M 16;", "v", 4},
      // The same settings: one object serves both definitions.
      {"DEFINE INDEX i ON t FIELDS v HNSW DIMENSION 4 DIST EUCLIDEAN;", "v", 4},
      // Defined twice over, the reader asking in the second build.
      {"DEFINE INDEX i ON t FIELDS w HNSW DIMENSION 8 DIST EUCLIDEAN; REMOVE INDEX i ON t; "
       "DEFINE INDEX i ON t FIELDS v HNSW DIMENSION 4 DIST EUCLIDEAN M 16;",
       "v", 4, kRecords + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition);
    Store s;
    const bool same = std::string(c.definition) == kOldDefinition;
    std::vector<std::string> own(kRecords);
    for (int i = 0; i < kRecords; ++i) own[i] = numbers(i, c.dimension, c.dimension == 8 ? 1 : 0);
    auto reader = s.side(false);
    std::unique_ptr<Side> later_reader;
    std::weak_ptr<idx::hnsw::HnswIndex> read, later_read, built;
    {
      // Before the build's fourth element: between its third record and its
      // fourth.
      Lines asked;
      auto writer = s.side(true, c.nth, [&] {
        asked = reader->run(kOldAsk);
        read = s.object(*reader);
      });
      const Lines made = writer->run("REMOVE INDEX i ON t; " + std::string(c.definition));
      ASSERT_FALSE(any_error(made)) << made.back();
      ASSERT_TRUE(s.watch->fired());
      EXPECT_EQ(asked, Lines{"[t:0]"}) << "the reader's answer";
      built = s.object(*writer);
      EXPECT_EQ(read.lock() == built.lock(), same) << "one object for both definitions";
      later_reader = s.side(false);
      ASSERT_TRUE(writer->tx->commit());
    }
    EXPECT_TRUE(s.registered() == built.lock()) << "the registry holds the new definition's object";
    {
      // A later transaction of two UPDATEs, the reader asking after the
      // first has taken the index.
      Lines asked;
      auto writer = s.side(true, 1, [&] {
        asked = later_reader->run(kOldAsk);
        later_read = s.object(*later_reader);
      });
      for (int i : {1, 2}) {
        own[i] = numbers(i, c.dimension, 5);
        ASSERT_FALSE(any_error(
            writer->run("UPDATE t:" + std::to_string(i) + " SET " + c.field + " = " + own[i] + " RETURN NONE;")));
      }
      ASSERT_TRUE(s.watch->fired());
      EXPECT_EQ(asked, Lines{"[t:0]"}) << "the later reader's answer";
      EXPECT_TRUE(s.object(*writer) == built.lock()) << "the later transaction's object";
      ASSERT_TRUE(writer->tx->commit());
    }
    reader.reset();
    later_reader.reset();
    EXPECT_TRUE(s.registered() == built.lock()) << "once the readers ended";
    EXPECT_EQ(read.expired(), !same) << "the old definition's object, once its readers ended";
    EXPECT_EQ(later_read.expired(), !same);
    s.check(c.field, own);
  }
}

// Between two UPDATEs of a transaction, another removes the index, or
// removes it and defines it again under other settings, a reader asking
// between, and cancels: the first transaction's changes all reach its graph,
// the registry holds the definition's object again, and the cancelled
// definition's object is gone once its transaction ended.
TEST(HnswRedefine, ACancelledRemovalBesideAWriterLeavesItsChangesWhole) {
  for (const std::string redefine : {"", "DEFINE INDEX i ON t FIELDS w HNSW DIMENSION 8 DIST EUCLIDEAN;"}) {
    SCOPED_TRACE(redefine);
    Store s;
    std::vector<std::string> own(kRecords);
    for (int i = 0; i < kRecords; ++i) own[i] = numbers(i, 4, 0);
    std::weak_ptr<idx::hnsw::HnswIndex> cancelled, asked_for;
    auto reader = s.side(false);
    auto writer = s.side(true, 1, [&] {
      auto other = s.side(true);
      EXPECT_FALSE(any_error(other->run("REMOVE INDEX i ON t; " + redefine)));
      if (!redefine.empty()) cancelled = s.object(*other);
      EXPECT_EQ(reader->run(kOldAsk), Lines{"[t:0]"});
      asked_for = s.object(*reader);
      ASSERT_TRUE(other->tx->cancel());
    });
    for (int i : {1, 2}) {
      own[i] = numbers(i, 4, 5);
      ASSERT_FALSE(any_error(writer->run("UPDATE t:" + std::to_string(i) + " SET v = " + own[i] + " RETURN NONE;")));
    }
    ASSERT_TRUE(s.watch->fired());
    ASSERT_TRUE(writer->tx->commit());
    writer.reset();
    reader.reset();
    EXPECT_TRUE(cancelled.expired()) << "the cancelled definition's object";
    EXPECT_FALSE(asked_for.expired()) << "the definition's object";
    EXPECT_TRUE(s.registered() == asked_for.lock()) << "the registry holds the definition's object";
    s.check("v", own);
  }
}

// The redefinition built CONCURRENTLY, in the index builder's batches,
// while a transaction whose snapshot holds the old definition asks the old
// index until the build is done: every record is found through the new one.
TEST(HnswRedefine, AConcurrentBuildBesideAReaderOfTheOldDefinitionIsWhole) {
  Engine e;
  const int records = 2000;
  std::vector<std::string> own(records);
  std::string fill = kOldDefinition + "INSERT INTO t [";
  for (int i = 0; i < records; ++i) {
    own[i] = numbers(i, 8, 1 + i / 23);
    fill += (i ? ", " : "") + std::string("{ id: ") + std::to_string(i) + ", v: " + numbers(i, 4, i / 23) +
            ", w: " + own[i] + " }";
  }
  ASSERT_FALSE(any_error(e.run(fill + "] RETURN NONE;")));
  const std::string ask = "SELECT VALUE id FROM t WHERE v <|1,40|> " + numbers(0, 4, 0) + ";";
  Held reader(e, kvs::TransactionType::Read);
  const Lines before = reader.run(ask);
  ASSERT_FALSE(any_error(before)) << before.back();
  ASSERT_FALSE(any_error(e.run("BEGIN; REMOVE INDEX i ON t; DEFINE INDEX i ON t FIELDS w HNSW DIMENSION 8 DIST "
                               "EUCLIDEAN CONCURRENTLY; COMMIT;")));
  // Asked until the build is done, or a minute without its status moving.
  int asked = 0;
  std::string status, last;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < until;) {
    EXPECT_EQ(reader.run(ask), before);
    ++asked;
    status = e.run("INFO FOR INDEX i ON t;").back();
    if (status.find("'built'") != std::string::npos || status.find("'error'") != std::string::npos) break;
    if (status != last) until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    last = status;
  }
  ASSERT_NE(status.find("'built'"), std::string::npos) << status;
  std::printf("the old index asked %d times beside the build\n", asked);
  const auto now = [&](const std::string& q) { return e.run(q); };
  std::vector<std::string> wrong = unfound(now, "w", own);
  if (wrong.size() > 10) wrong.resize(10);
  EXPECT_EQ(wrong, std::vector<std::string>{});
}

// With the shared parts' fast path off, every transaction, reading or
// writing, reads the graph from the store; with it on, only the first.
TEST(HnswShared, WithTheirBitOffEveryTransactionReadsTheGraphFromTheStore) {
  for (const bool off : {false, true}) {
    SCOPED_TRACE(off ? "off" : "on");
    Store s;
    int reads = 0;
    const auto side = [&](bool write) {
      auto r = std::make_unique<Side>(std::make_unique<LayerReads>(s.store->transaction(write, false), reads), s.stores,
                                      s.e.session);
      if (off) r->opt.fast_paths.off = static_cast<ctx::FastPaths::Mask>(ctx::FastPath::HnswShared);
      return r;
    };
    std::vector<int> counted;
    for (int round = 0; round < 3; ++round) {
      reads = 0;
      EXPECT_EQ(side(false)->run(kOldAsk), Lines{"[t:0]"});
      counted.push_back(reads > 0);
    }
    for (int round = 0; round < 2; ++round) {
      reads = 0;
      auto w = side(true);
      EXPECT_FALSE(any_error(w->run("UPDATE t:" + std::to_string(round + 1) + " SET v = " + numbers(round + 1, 4, 9) +
                                    " RETURN NONE;")));
      ASSERT_TRUE(w->tx->commit());
      counted.push_back(reads > 0);
    }
    const std::vector<int> want = off ? std::vector<int>{1, 1, 1, 1, 1} : std::vector<int>{1, 0, 0, 0, 0};
    EXPECT_EQ(counted, want) << "which transactions read layers: three searches, two writers";
  }
}

}  // namespace
}  // namespace engine::ds::hnsw_redefine_test
