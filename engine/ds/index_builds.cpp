// Start-up of the background index builds that a stop or a crash cut short:
// their indexes still carry the marker DEFINE INDEX ... CONCURRENTLY wrote.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/dbs/executor.h"
#include "engine/ds/datastore.h"
#include "engine/idx/builder.h"
#include "engine/idx/given_kinds.h"
#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/define.h"

namespace engine::ds {

namespace {

// A marked index with the namespace and database it was found under; its table's name is in the
// statement's own `what`.
struct Marked {
  std::string ns, db;
  sql::DefineIndexStatement ix;
};

// Walks every namespace, database, table and index, and keeps an index when its `ib` key exists.
// The key's value plays no part: the resume below writes it empty.
Result<std::vector<Marked>> marked_indexes(kvs::Transaction& tx) {
  std::vector<Marked> out;
  for (const auto& ns : *TRY(tx.all_ns()))
    for (const auto& db : *TRY(tx.all_db(ns.name)))
      for (const auto& tb : *TRY(tx.all_tb(ns.name, db.name)))
        for (const auto& ix : *TRY(tx.all_tb_indexes(ns.name, db.name, tb.name)))
          if (TRY(tx.get(key::index::ib(ns.name, db.name, tb.name, ix.name)))) out.push_back({ns.name, db.name, ix});
  return out;
}

}  // namespace

Result<void> Datastore::resume_index_builds() const {
  std::vector<Marked> marked;
  {
    auto tx = TRY(transaction(kvs::TransactionType::Read, kvs::LockType::Optimistic));
    // Held without TRY so that the read transaction is cancelled even when the scan fails; the
    // error is passed on only after that.
    auto found = marked_indexes(*tx);
    (void)tx->cancel();
    marked = TRY(std::move(found));
  }
  // One write transaction per index: if the third of five fails, the first two stay committed and
  // the last two are not tried.
  for (const Marked& m : marked) {
    auto tx = TRY(transaction(kvs::TransactionType::Write, kvs::LockType::Optimistic));
    // A lambda, so that a TRY failing at any step lands in `r` and the transaction is abandoned in
    // one place.
    auto step = [&]() -> Result<void> {
      const std::string& tb = m.ix.what;
      // Entries, full-text state and queue start over; the marker stays.
      TRY(tx->delp(key::index::index_prefix(m.ns, m.db, tb, m.ix.name)));
      TRY(tx->del(key::index::bs(m.ns, m.db, tb, m.ix.name)));
      TRY(idx::begin_entries(*tx, m.ns, m.db, m.ix));
      // Set after the deletes, in the same transaction, so the cleared state is never committed
      // without its marker.
      TRY(tx->set(key::index::ib(m.ns, m.db, tb, m.ix.name), kvs::Val{}));
      auto root = TRY(ctx::Context::for_query(parts()));
      root.set_evaluator(dbs::evaluator());
      root.set_transaction(tx);
      // Freezing consumes `root`, so the evaluator and transaction must be set before it.
      const ctx::ContextPtr c = ctx::Context::freeze(std::move(root));
      ctx::Options opt = ctx::Options::new_for_session(switches(), ctx::Session::system_editor());
      opt.ns = std::make_shared<const std::string>(m.ns);
      opt.db = std::make_shared<const std::string>(m.db);
      return index_builder_->build(c, opt, m.ix);
    };
    if (auto r = step(); !r) return kvs::abandon(*tx, std::move(r.error()));
    TRY(tx->commit());
  }
  return {};
}

}  // namespace engine::ds
