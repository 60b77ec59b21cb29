/*
 * Turns a relation record into a graph edge and looks for edges that already exist. Each step acts
 * only on a document whose work is a WorkRelate and otherwise changes nothing. store_edges puts
 * the ends on the current value, store_edge_keys writes the graph keys, and skip_linked_pair reads
 * those same keys to decide whether a pair is linked. Access to stored keys goes through the
 * context's transaction under its lock.
 */
#include "engine/doc/edges.h"

#include <array>

#include "engine/eval/data_id.h"
#include "engine/key/thing.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/data.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/value_ops.h"

namespace engine::doc {

namespace {

using sql::Value;

const sql::Idiom& marker_path() {
  static const sql::Idiom marker({sql::Part{sql::Part::Field{"__"}}});
  return marker;
}

bool enforced(const sql::DefineTableStatement& tb) {
  const auto* rel = std::get_if<sql::TableType::Relation>(&tb.kind.v);
  return rel && rel->v.enforced;
}

}  // namespace

Result<void> store_edges(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef) {
  auto tb = TRY(doc.table(ctx, opt));
  if (tb->drop) return {};
  const auto* rel = std::get_if<WorkRelate>(&doc.work);
  if (!rel) return {};
  std::string_view ns = TRY(opt.selected_ns());
  std::string_view db = TRY(opt.selected_db());
  // The id itself is unused; the call makes a record without one fail before the ends are checked
  // or anything is written.
  TRY(doc.id());
  if (enforced(*tb)) {
    std::shared_ptr<kvs::Transaction> tx = TRY(ctx->tx());
    auto guard = TRY(tx->lock());
    for (const sql::Thing* end : {&rel->from, &rel->to}) {
      if (!TRY(guard->exists(key::thing::encode(ns, db, end->tb, end->id))))
        return fail(err::IdNotFound(*end));
    }
  }
  // The value is touched only after both ends have passed, so a refused relation leaves the
  // current value as it was.
  Value& cur = doc.current.value_mut();
  sql::value_ops::put(cur, marker_path().parts, Value(true));
  sql::value_ops::put(cur, eval::in_path().parts, Value(rel->from));
  sql::value_ops::put(cur, eval::out_path().parts, Value(rel->to));
  return {};
}

Result<void> store_edge_keys(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef) {
  const auto* rel = std::get_if<WorkRelate>(&doc.work);
  if (!rel) return {};
  auto tb = TRY(doc.table(ctx, opt));
  if (tb->drop) return {};
  std::string_view ns = TRY(opt.selected_ns());
  std::string_view db = TRY(opt.selected_db());
  SharedThing r = TRY(doc.id());
  const sql::Thing& a = rel->from;
  const sql::Thing& b = rel->to;
  // For a:1->e:1->b:1 these are a:1 -> e:1, e:1 <- a:1, e:1 -> b:1 and b:1 <- e:1, so the edge can
  // be found from either end and either end from the edge.
  const std::array keys = {
      key::graph::make(ns, db, a.tb, a.id, sql::Dir::Out, *r),
      key::graph::make(ns, db, r->tb, r->id, sql::Dir::In, a),
      key::graph::make(ns, db, r->tb, r->id, sql::Dir::Out, b),
      key::graph::make(ns, db, b.tb, b.id, sql::Dir::In, *r),
  };
  std::shared_ptr<kvs::Transaction> tx = TRY(ctx->tx());
  auto guard = TRY(tx->lock());
  for (const key::graph::Graph& k : keys) TRY(guard->set(key::graph::encode(k), kvs::Val{}));
  return {};
}

Result<void> skip_linked_pair(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm) {
  const auto* s = stm.get_if<sql::RelateStatement>();
  const auto* rel = std::get_if<WorkRelate>(&doc.work);
  if (!s || !s->uniq || !rel) return {};
  std::string_view ns = TRY(opt.selected_ns());
  std::string_view db = TRY(opt.selected_db());
  SharedThing r = TRY(doc.id());
  const sql::Thing& a = rel->from;
  std::shared_ptr<kvs::Transaction> tx = TRY(ctx->tx());
  auto guard = TRY(tx->lock());
  kvs::Range range{TRY(key::graph::prefix_edge_table(ns, db, a.tb, a.id, sql::Dir::Out, r->tb)),
                   TRY(key::graph::suffix_edge_table(ns, db, a.tb, a.id, sql::Dir::Out, r->tb))};
  // Each edge of the table leaving `in`; one whose out is `out` links them.
  for (;;) {
    std::vector<kvs::Key> batch = TRY(guard->keys(range, 1000));
    for (const kvs::Key& k : batch) {
      key::graph::Graph g = TRY(key::graph::decode(k));
      // g.ft and g.fk name the edge; if its key towards `to` exists, the pair is linked.
      key::graph::Graph back = key::graph::make(ns, db, g.ft, g.fk, sql::Dir::Out, rel->to);
      if (TRY(guard->exists(key::graph::encode(back)))) return fail(err::Ignore());
    }
    // A short batch means the range is used up: 2500 keys come as 1000, 1000 and 500, while
    // exactly 1000 need a second, empty batch.
    if (batch.size() < 1000) break;
    // A zero byte added to the last key gives the smallest key after it, so the next batch neither
    // repeats nor misses one.
    range.start = kvs::append(batch.back(), 0x00);
  }
  return {};
}

}  // namespace engine::doc
