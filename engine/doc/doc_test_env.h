#pragma once
// The pipeline tests' world: a real RocksDB store in a scratch directory,
// definitions committed from DEFINE texts, statements and values read from
// text, and documents built by hand for one statement.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "engine/doc/document.h"
#include "engine/ctx/evaluator.h"
#include "engine/ctx/workers.h"
#include "engine/eval/compute.h"
#include "engine/eval/stored.h"
#include "engine/sql/statement/control.h"
#include "engine/key/catalogue.h"
#include "engine/key/thing.h"
#include "engine/kvs/cache/ds.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tx/test_support.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/fmt.h"
#include "engine/sql/value_ops.h"
#include "engine/syn/expr.h"
#include "engine/syn/query.h"

namespace engine::doc::fixture {

using sql::Value;

inline Value val(std::string_view text) {
  auto v = syn::value(text);
  if (!v) ADD_FAILURE() << text << ": " << v.error().message();
  return v ? std::move(*v) : Value();
}

inline sql::Thing thing(std::string_view text) {
  Value v = val(text);
  const sql::Thing* t = v.get_if<sql::Thing>();
  if (!t) ADD_FAILURE() << text << " is no record id";
  return t ? *t : sql::Thing{};
}

inline sql::Statement statement(std::string_view text) {
  auto q = syn::parse(text);
  if (!q || q->statements.empty()) {
    ADD_FAILURE() << text << ": " << (q ? "no statement" : q.error().message());
    return {};
  }
  return std::move(q->statements.front());
}

// The data statement a text holds, as the pipeline refers to it.
inline StatementRef ref(const sql::Statement& s) {
  using S = sql::Statement;
  if (auto* x = std::get_if<S::Create>(&s.v)) return *x->v;
  if (auto* x = std::get_if<S::Update>(&s.v)) return *x->v;
  if (auto* x = std::get_if<S::Upsert>(&s.v)) return *x->v;
  if (auto* x = std::get_if<S::Delete>(&s.v)) return *x->v;
  if (auto* x = std::get_if<S::Relate>(&s.v)) return *x->v;
  if (auto* x = std::get_if<S::Insert>(&s.v)) return *x->v;
  if (auto* x = std::get_if<S::Select>(&s.v)) return *x->v;
  if (auto* x = std::get_if<S::Live>(&s.v)) return *x->v;
  if (auto* x = std::get_if<S::Show>(&s.v)) return *x->v;
  ADD_FAILURE() << "no data statement";
  static const sql::SelectStatement none;
  return none;
}

template <class T>
std::string message(const Result<T>& r) {
  return r ? std::string("ok") : r.error().message();
}

class Store {
 public:
  Store() : ds_(*kvs::rocksdb::RocksdbDatastore::open(dir_ / "db")) {}

  std::shared_ptr<kvs::Transaction> tx(bool write = true) {
    return std::make_shared<kvs::Transaction>(kvs::Transactor(ds_.transaction(write, false)));
  }
  // A writeable transaction whose every basic operation `seen` hears of.
  std::shared_ptr<kvs::Transaction> watched_tx(kvs::test::WatchedBackend::Seen seen) {
    return std::make_shared<kvs::Transaction>(
        kvs::Transactor(std::make_unique<kvs::test::WatchedBackend>(ds_.transaction(true, false), std::move(seen))));
  }

  // Commits the definitions of a query of DEFINE TABLE and DEFINE FIELD
  // statements, in the namespace and database "test".
  void define(std::string_view query) {
    auto q = syn::parse(query);
    ASSERT_TRUE(q) << q.error().message();
    auto t = tx();
    for (const sql::Statement& s : q->statements) {
      const auto* d = std::get_if<sql::Statement::Define>(&s.v);
      ASSERT_TRUE(d) << "not a definition";
      if (const auto* tb = std::get_if<sql::DefineStatement::Table>(&d->v->v)) {
        sql::DefineTableStatement def = tb->v;
        def.cache_fields_ts = base::uuid::Uuid::new_v7();
        ASSERT_TRUE(t->set(key::database::tb::encode("test", "test", def.name), def));
      } else if (const auto* fd = std::get_if<sql::DefineStatement::Field>(&d->v->v)) {
        ASSERT_TRUE(t->set(key::table::fd::encode("test", "test", fd->v.what, sql::to_string(fd->v.name)), fd->v));
      } else {
        FAIL() << "only tables and fields here";
      }
    }
    ASSERT_TRUE(t->ensure_ns("test", false));
    ASSERT_TRUE(t->ensure_db("test", "test", false));
    ASSERT_TRUE(t->commit());
  }

  // The stored record, or NONE.
  Value record(std::string_view id) {
    auto t = tx(false);
    sql::Thing rid = thing(id);
    auto bytes = t->get(key::thing::encode("test", "test", rid.tb, rid.id));
    EXPECT_TRUE(bytes) << bytes.error().message();
    if (!bytes || !*bytes) return Value();
    auto v = eval::value_from_stored(std::move(**bytes));
    EXPECT_TRUE(v) << v.error().message();
    return v ? std::move(*v) : Value();
  }

 private:
  kvs::rocksdb::test::TempDir dir_;
  kvs::rocksdb::RocksdbDatastore ds_;
};

// Runs a block's value entries and RETURN; nothing else is needed here.
class BlockEvaluator final : public ctx::Evaluator {
 public:
  Result<Value> subquery(const sql::Subquery&, const ctx::ContextPtr&, const ctx::Options&, const Doc*) override {
    return fail(err::unreachable("no subqueries here"));
  }
  Result<Value> block(const sql::Block& b, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                      const Doc* doc) override {
    Value last;
    for (const sql::BlockEntry& e : b.entries) {
      if (auto* v = std::get_if<sql::BlockEntry::Value>(&e.v)) last = TRY(eval::compute(v->v, ctx, opt, doc));
      else if (auto* o = std::get_if<sql::BlockEntry::Output>(&e.v))
        return fail(eval::return_signal(TRY(eval::compute_catch_return(o->v->what, ctx, opt, doc))));
      else
        return fail(err::unreachable("no such block entry here"));
    }
    return last;
  }
  Result<Value> function(const sql::Function&, const ctx::ContextPtr&, const ctx::Options&, const Doc*) override {
    return fail(err::unreachable("no functions here"));
  }
};

// One statement's context and options over a transaction of the store,
// its PARALLEL stages on a pool of its own size, as on a machine of
// several processors whatever this one has.
struct Exec {
  static const std::shared_ptr<ctx::Workers>& workers() {
    static const auto w = std::make_shared<ctx::Workers>(4);
    return w;
  }

  std::shared_ptr<kvs::Transaction> tx;
  ctx::ContextPtr ctx;
  ctx::Options opt{.fast_paths = ctx::FastPaths::all()};

  explicit Exec(Store& s, bool with_cache = false) : tx(s.tx()) {
    ctx::Context c = ctx::Context::background();
    c.set_transaction(tx);
    c.set_evaluator(std::make_shared<BlockEvaluator>());
    c.set_workers(workers());
    if (with_cache) c.set_cache(std::make_shared<kvs::cache::ds::DatastoreCache>(100));
    ctx = ctx::Context::freeze(std::move(c));
    ctx::Session session;
    session.ns = "test";
    session.db = "test";
    opt = ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, session);
  }
};

// A document for the record `id` as stored (`stored` NONE: a new record).
inline Document document(std::string_view id, std::string_view stored = "NONE", DocumentWork work = WorkPlain{}) {
  return Document(std::make_shared<const sql::Thing>(thing(id)), nullptr, std::nullopt, val(stored), std::move(work),
                  false);
}

inline WorkRelate relate(std::string_view from, std::string_view to, std::string_view data = "") {
  WorkRelate w{thing(from), thing(to), nullptr};
  if (!data.empty()) w.data = std::make_shared<const Value>(val(data));
  return w;
}

// Records tb:1 .. tb:n stored as { id, n }, every tenth with the extra
// fields too.
inline void put_records(Store& s, std::string_view tb, int n, std::string_view extra = "") {
  auto tx = s.tx();
  for (int i = 1; i <= n; ++i) {
    std::string body = "{ id: " + std::string(tb) + ":" + std::to_string(i) + ", n: " + std::to_string(i);
    if (!extra.empty() && i % 10 == 0) body += ", " + std::string(extra);
    ASSERT_TRUE(tx->set(key::thing::encode("test", "test", tb, sql::Id(i)), val(body + " }")));
  }
  ASSERT_TRUE(tx->commit());
}

// An object or array text in canonical form; any other text (an error) as it is.
inline std::string canon(std::string_view text) {
  return text.starts_with("{") || text.starts_with("[") ? val(text).to_string() : std::string(text);
}

// What a record that fails a WHERE or permission condition leaves.
inline constexpr const char* kIgnored = "Conditional clause is not truthy";

}  // namespace engine::doc::fixture
